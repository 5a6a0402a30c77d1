/*
 * Implements StatsChartView, which draws depth effects for its chart's series and handles the zoom
 * and pan gestures. A line gets a ribbon, an area series between a copy of the line and the line
 * shifted by the depth, and refreshDepth recomputes it from the line's points. Bar and pie series
 * are handed to BarDepthItem and PieDepthItem, which setDepth updates together with the ribbons.
 * With gestures on, left drags zoom through a rubber band and right drags scroll; with them off,
 * presses go to QChartView. Bottom-row controls are reparented to the view and laid out again on
 * each resize.
 */
#include "ui/chartview.h"

#include "ui/chartdepth.h"

#include <QAbstractBarSeries>
#include <QAreaSeries>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPieSeries>
#include <QRubberBand>
#include <QValueAxis>
#include <algorithm>

namespace veltrane {

StatsChartView::StatsChartView(QChart* chart, QWidget* parent, bool gestures)
    : QChartView(chart, parent), gestures_(gestures) {
    setRenderHint(QPainter::Antialiasing);
    // The built-in band is off; mousePressEvent shows its own.
    setRubberBand(QChartView::NoRubberBand); // ours: it knows which way the drag goes
}

void StatsChartView::setBottomRow(std::vector<QWidget*> controls) {
    // QPointer entries become null when a control is deleted, and layoutBottomRow skips them.
    bottomRow_.assign(controls.begin(), controls.end());
    for (QWidget* w : controls)
        w->setParent(this);
    layoutBottomRow();
}

void StatsChartView::layoutBottomRow() {
    int left = 5;
    for (const QPointer<QWidget>& w : bottomRow_) {
        if (!w)
            continue;
        const QSize size = w->sizeHint().expandedTo(w->minimumSize());
        // Controls sit 4 pixels above the bottom edge, 5 pixels apart from x 5; for example,
        // widths 80 and 60 place them at x 5 and x 90.
        w->setGeometry(left, height() - 4 - size.height(), std::max(size.width(), w->minimumWidth()), size.height());
        left += w->width() + 5;
    }
}

void StatsChartView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    layoutBottomRow();
}

void StatsChartView::addDepth(QLineSeries* line) {
    // back and front are owned by the view; the area is built over them on the next line.
    Ribbon r{line, new QLineSeries(this), new QLineSeries(this), nullptr};
    r.area = new QAreaSeries(r.back, r.front);
    QColor fill = line->pen().color().darker(130);
    fill.setAlpha(110);
    r.area->setBrush(fill);
    r.area->setPen(QPen(line->pen().color().darker(150), 1));
    // Behind the lines: the chart draws series in the order they were added.
    const QList<QAbstractSeries*> series = chart()->series();
    for (QAbstractSeries* s : series)
        chart()->removeSeries(s);
    chart()->addSeries(r.area);
    for (QAbstractSeries* s : series)
        chart()->addSeries(s);
    // Each series, the new area included, is attached to every axis again.
    for (QAbstractAxis* axis : chart()->axes())
        for (QAbstractSeries* s : chart()->series())
            s->attachAxis(axis);
    // Area series get no legend entry, so only the lines show in the legend.
    for (QLegendMarker* m : chart()->legend()->markers())
        if (qobject_cast<QAreaSeries*>(m->series()))
            m->setVisible(false);
    connect(line, &QAbstractSeries::visibleChanged, this,
            [area = r.area, line] { area->setVisible(line->isVisible()); });
    ribbons_.push_back(r);
    refreshDepth();
}

void StatsChartView::addDepth(QAbstractBarSeries* bars) {
    auto* item = new BarDepthItem(chart(), bars);
    item->setDepth(depth_);
    blocks_.emplace_back(item);
}

void StatsChartView::addDepth(QPieSeries* pie) {
    // A zero pie size keeps the chart from drawing the slices, which stay for the legend.
    pie->setPieSize(0);
    disc_ = new PieDepthItem(chart(), pie);
    disc_->setDepth(depth_);
}

void StatsChartView::setDepth(int percent) {
    depth_ = percent;
    for (const QPointer<BarDepthItem>& item : blocks_)
        if (item)
            item->setDepth(percent);
    if (disc_)
        disc_->setDepth(percent);
    refreshDepth();
}

void StatsChartView::refreshDepth() {
    // Without ribbons the vertical axis range is left as it is.
    if (ribbons_.empty())
        return;
    double minX = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const Ribbon& r : ribbons_)
        for (const QPointF& p : r.line->points()) {
            // The first point seeds both the minimum and maximum of x.
            minX = any ? std::min(minX, p.x()) : p.x();
            maxX = any ? std::max(maxX, p.x()) : p.x();
            maxY = std::max(maxY, p.y());
            any = true;
        }
    // At 100 percent the shift is 15 percent of the x span; for example, x from 0 to 48 at depth 5
    // gives 0.36. dy uses at least 1, so all-zero lines still get a visible ribbon.
    const double dx = (maxX - minX) * depth_ / 100.0 * 0.15;
    const double dy = std::max(maxY, 1.0) * depth_ / 100.0 * 0.15;
    for (const Ribbon& r : ribbons_) {
        QList<QPointF> moved = r.line->points();
        for (QPointF& p : moved)
            p += QPointF(dx, dy);
        r.back->replace(moved);
        r.front->replace(r.line->points());
    }
    // Room above the highest line and its ribbon.
    for (QAbstractAxis* axis : chart()->axes(Qt::Vertical))
        if (auto* value = qobject_cast<QValueAxis*>(axis)) {
            // For example, a top of 200 at depth 5 gives 200 × 1.08 + 1.5 = 217.5, which
            // applyNiceNumbers then rounds to tidy ticks.
            value->setRange(0, std::max(maxY, 1.0) * 1.08 + dy);
            value->applyNiceNumbers();
        }
}

void StatsChartView::mousePressEvent(QMouseEvent* event) {
    if (!gestures_)
        return QChartView::mousePressEvent(event);
    // The move step for panning is measured from the press point.
    pressAt_ = lastMove_ = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        zooming_ = true;
        // The band is made once, on the first left press, as a child of the viewport.
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
        band_->setGeometry(QRect(pressAt_, QSize()));
        band_->show();
    } else if (event->button() == Qt::RightButton) {
        moving_ = true;
    }
    event->accept();
}

void StatsChartView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (zooming_ && band_) {
        band_->setGeometry(QRect(pressAt_, at).normalized());
    } else if (moving_) {
        const QPoint step = at - lastMove_;
        // x is negated and y kept, since screen y grows downward, so the content follows the
        // pointer.
        chart()->scroll(-step.x(), step.y());
        lastMove_ = at;
    } else {
        QChartView::mouseMoveEvent(event);
    }
}

void StatsChartView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (zooming_) {
        zooming_ = false;
        if (band_)
            band_->hide();
        // A drag of more than 4 pixels right and down zooms into its rectangle, one more than 4
        // pixels left and up resets the zoom, and any other drag changes nothing.
        if (at.x() > pressAt_.x() + 4 && at.y() > pressAt_.y() + 4)
            chart()->zoomIn(QRectF(mapToScene(pressAt_), mapToScene(at)).normalized());
        else if (at.x() < pressAt_.x() - 4 && at.y() < pressAt_.y() - 4)
            chart()->zoomReset();
        event->accept();
    } else if (moving_) {
        moving_ = false;
        event->accept();
    } else {
        QChartView::mouseReleaseEvent(event);
    }
}

} // namespace veltrane
