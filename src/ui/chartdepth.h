#pragma once

#include <QGraphicsObject>
#include <QPointer>

class QAbstractBarSeries;
class QChart;
class QPieSeries;

namespace veltrane {

// Depth for a bar chart: each bar gets a top and a side face, as if it were a block standing back
// from the plot by the depth (in percent of the plot's smaller side), lit from the upper left. The
// faces lie behind the bars the chart draws, so a bar in front hides what it should.
class BarDepthItem final : public QGraphicsObject {
    Q_OBJECT
public:
    BarDepthItem(QChart* chart, QAbstractBarSeries* series);
    void setDepth(int percent);
    // How far back the faces reach, in pixels.
    QPointF offset() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void changed();

    QChart* chart_;
    QPointer<QAbstractBarSeries> series_;
    int depth_ = 0;
};

// A pie seen from above at a slant, with a rim as thick as the depth: the slices of the series
// drawn as a tilted disc, the front of its rim shaded, each slice labelled with its text by a
// short arm. The series itself keeps its slices for the legend and draws nothing.
class PieDepthItem final : public QGraphicsObject {
    Q_OBJECT
public:
    PieDepthItem(QChart* chart, QPieSeries* series);
    void setDepth(int percent);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void changed();

    QChart* chart_;
    QPointer<QPieSeries> series_;
    int depth_ = 0;
};

} // namespace veltrane
