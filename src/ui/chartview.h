#pragma once

#include <QChartView>
#include <QLineSeries>
#include <QPointer>
#include <vector>

class QAreaSeries;
class QRubberBand;

namespace veltrane {

// A chart view with the statistics' gestures: drag with the left button from upper left to lower
// right to zoom into the rectangle, the other way to reset; drag with the right button to move.
// Line series may be given depth: each gets a ribbon behind it, shifted up and right by the depth
// in percent, as if the lines stood in a room. Controls handed to setBottomRow sit in one row
// along the bottom edge.
class StatsChartView : public QChartView {
    Q_OBJECT
public:
    explicit StatsChartView(QChart* chart, QWidget* parent = nullptr, bool gestures = true);

    void setBottomRow(std::vector<QWidget*> controls);
    // The line gets a ribbon whose colour is a darker shade of its pen; the ribbon follows the
    // line's points and visibility.
    void addDepth(QLineSeries* line);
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
    int depth_ = 5;
    QRubberBand* band_ = nullptr;
    QPoint pressAt_;
    QPoint lastMove_;
    bool zooming_ = false, moving_ = false;
};

} // namespace veltrane
