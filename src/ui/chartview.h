#pragma once

#include <QChartView>
#include <QLineSeries>
#include <QPointer>
#include <vector>

class QAbstractBarSeries;
class QAreaSeries;
class QPieSeries;
class QRubberBand;

namespace veltrane {

class BarDepthItem;
class PieDepthItem;

// A chart view with the statistics' gestures: drag with the left button from upper left to lower
// right to zoom into the rectangle, the other way to reset; drag with the right button to move.
// Series may be given depth, in percent: a line gets a ribbon behind it, shifted up and right, as
// if the lines stood in a room; the bars of a bar series become blocks with a top and a side; a
// pie becomes a tilted disc with a rim. Controls handed to setBottomRow sit in one row along the
// bottom edge.
class StatsChartView : public QChartView {
    Q_OBJECT
public:
    explicit StatsChartView(QChart* chart, QWidget* parent = nullptr, bool gestures = true);

    void setBottomRow(std::vector<QWidget*> controls);
    // The line gets a ribbon whose colour is a darker shade of its pen; the ribbon follows the
    // line's points and visibility.
    void addDepth(QLineSeries* line);
    void addDepth(QAbstractBarSeries* bars);
    // The series keeps its slices (for the legend) but is drawn by the disc alone.
    void addDepth(QPieSeries* pie);
    void setDepth(int percent);
    int depth() const { return depth_; }
    // Call after the lines' points change.
    void refreshDepth();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Ribbon {
        QLineSeries* line;
        QLineSeries* back;  // the line moved by the depth
        QLineSeries* front; // a copy of the line
        QAreaSeries* area;
    };
    void layoutBottomRow();

    bool gestures_;
    std::vector<QPointer<QWidget>> bottomRow_;
    std::vector<Ribbon> ribbons_;
    std::vector<QPointer<BarDepthItem>> blocks_;
    QPointer<PieDepthItem> disc_;
    int depth_ = 5;
    QRubberBand* band_ = nullptr;
    QPoint pressAt_;
    QPoint lastMove_;
    bool zooming_ = false, moving_ = false;
};

} // namespace veltrane
