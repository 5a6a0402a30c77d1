/*
 * Paints the depth of Qt charts as graphics items laid over a chart's plot. For a bar series, each
 * bar with a positive value gets a darker side face and a lighter top face. For a pie series, the
 * whole pie is drawn as a tilted disc with a shaded front rim, lit slice tops and labels on short
 * arms. Both items are children of the chart at FacesZ and rebuild every shape from the plot area
 * and the series on each paint, keeping no geometry between paints. Their private changed() is
 * wired to the chart's plot-area signal and to the series' data and visibility signals, and
 * setDepth goes the same way, so each of these leads to fresh geometry and a repaint.
 */
#include "ui/chartdepth.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QFontMetricsF>
#include <QHorizontalBarSeries>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace veltrane {

namespace {

// Above the grid and the axes, below the series (the chart's own layers lie at whole numbers).
constexpr qreal FacesZ = 3.5;

// Repaints on zoom, pan or relabelling: a value axis reports its range, and a category axis its
// range and its list of names. Axes of other types go unwatched, and only axes attached at the
// time this runs are hooked.
void connectAxes(QObject* receiver, QAbstractSeries* series, const std::function<void()>& changed) {
    for (QAbstractAxis* axis : series->attachedAxes()) {
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            QObject::connect(values, &QValueAxis::rangeChanged, receiver, changed);
        else if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) {
            QObject::connect(categories, &QBarCategoryAxis::rangeChanged, receiver, changed);
            QObject::connect(categories, &QBarCategoryAxis::categoriesChanged, receiver, changed);
        }
    }
}

} // namespace

// Parented to the chart, so the item sits in the chart's scene and goes with it; the series is
// held through a QPointer, which paint and offset check, so a deleted series draws nothing.
BarDepthItem::BarDepthItem(QChart* chart, QAbstractBarSeries* series)
    : QGraphicsObject(chart), chart_(chart), series_(series) {
    setZValue(FacesZ);
    const auto changed = [this] { this->changed(); };
    connect(chart, &QChart::plotAreaChanged, this, changed);
    connect(series, &QAbstractSeries::visibleChanged, this, changed);
    connect(series, &QAbstractBarSeries::countChanged, this, changed);
    // Hooks the value and colour signals of each set it is given: once for the sets present now,
    // and again through barsetsAdded for each later batch.
    const auto watch = [this, changed](const QList<QBarSet*>& sets) {
        for (QBarSet* set : sets) {
            connect(set, &QBarSet::valuesAdded, this, changed);
            connect(set, &QBarSet::valuesRemoved, this, changed);
            connect(set, &QBarSet::valueChanged, this, changed);
            connect(set, &QBarSet::colorChanged, this, changed);
        }
    };
    watch(series->barSets());
    connect(series, &QAbstractBarSeries::barsetsAdded, this, watch);
    connectAxes(this, series, changed);
}

void BarDepthItem::setDepth(int percent) {
    depth_ = percent;
    changed();
}

// prepareGeometryChange must come first because boundingRect follows the offset, which moves with
// the plot area, the depth and the number of bars; without it the scene would keep the old
// rectangle and leave stale faces behind.
void BarDepthItem::changed() {
    prepareGeometryChange();
    update();
}

// The depth in pixels is 35% of the depth's share of the plot's smaller side, e.g. a 400 by 300
// plot at depth 15 gives 300 × 0.15 × 0.35 = 15.75, then capped by the bar thickness below.
QPointF BarDepthItem::offset() const {
    const QRectF plot = chart_->plotArea();
    qreal d = std::min(plot.width(), plot.height()) * depth_ / 100.0 * 0.35;
    // No deeper than most of a bar is thick, so the top of one stays clear of the next.
    if (series_ && !series_->barSets().isEmpty()) {
        // A bar is the category span times the series' bar width, split among the sets: a 400 px
        // wide plot with 7 categories, bar width 0.5 and 3 sets gives 400 / 7 × 0.5 / 3 ≈ 9.5 px,
        // times 0.75 ≈ 7.1, so the 15.75 above drops to 7.1. With no category axis the whole plot
        // counts as one category.
        int categories = 1;
        for (QAbstractAxis* axis : series_->attachedAxes())
            if (const auto* names = qobject_cast<QBarCategoryAxis*>(axis))
                categories = std::max<int>(1, static_cast<int>(names->count()));
        const bool across = qobject_cast<QHorizontalBarSeries*>(series_) != nullptr;
        const qreal span = across ? plot.height() : plot.width();
        d = std::min(d, span / categories * series_->barWidth() / series_->barSets().size() * 0.75);
    }
    return {d, -d};
}

QRectF BarDepthItem::boundingRect() const {
    const QPointF off = offset();
    // The plot area grown upwards and rightwards by the offset, plus a pixel for the pen on the
    // back edges.
    return chart_->plotArea().adjusted(0, off.y() - 1, off.x() + 1, 0);
}

void BarDepthItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!series_ || !series_->isVisible() || depth_ <= 0)
        return;
    const QPointF off = offset();
    const bool across = qobject_cast<QHorizontalBarSeries*>(series_) != nullptr;
    const QList<QBarSet*> sets = series_->barSets();
    const qreal groupWidth = series_->barWidth();
    const qreal width = sets.isEmpty() ? 0 : groupWidth / sets.size();
    painter->save();
    // Faces of bars mapped outside the plot after a zoom or pan stay within the plot and its depth
    // margin.
    painter->setClipRect(boundingRect());
    painter->setRenderHint(QPainter::Antialiasing);
    for (qsizetype j = 0; j < sets.size(); ++j) {
        QBarSet* set = sets[j];
        const QColor colour = set->color();
        painter->setPen(QPen(set->borderColor().isValid() ? set->borderColor() : colour.darker(150), 1));
        for (qsizetype i = 0; i < set->count(); ++i) {
            const qreal value = set->at(i);
            if (value <= 0)
                continue;
            // Category i's group is centred on i, and set j takes the j-th slice of it: group
            // width 0.5, 3 sets, i = 2, j = 1 give 2 − 0.25 + 0.167 ≈ 1.917 to 2.083.
            const qreal from = static_cast<qreal>(i) - groupWidth / 2 + static_cast<qreal>(j) * width;
            // A horizontal series swaps the roles: categories run along y and values along x.
            const QPointF a = across ? QPointF(0, from) : QPointF(from, 0);
            const QPointF b = across ? QPointF(value, from + width) : QPointF(from + width, value);
            const QRectF bar =
                QRectF(chart_->mapToPosition(a, series_), chart_->mapToPosition(b, series_)).normalized();
            if (bar.isEmpty())
                continue;
            // The side first, then the top, which meets it along the back edge.
            const QPointF side[] = {bar.topRight(), bar.bottomRight(), bar.bottomRight() + off, bar.topRight() + off};
            painter->setBrush(colour.darker(140));
            painter->drawPolygon(side, 4);
            const QPointF top[] = {bar.topLeft(), bar.topRight(), bar.topRight() + off, bar.topLeft() + off};
            painter->setBrush(colour.lighter(125));
            painter->drawPolygon(top, 4);
        }
    }
    painter->restore();
}

PieDepthItem::PieDepthItem(QChart* chart, QPieSeries* series) : QGraphicsObject(chart), chart_(chart), series_(series) {
    setZValue(FacesZ);
    const auto changed = [this] { this->changed(); };
    connect(chart, &QChart::plotAreaChanged, this, changed);
    connect(series, &QPieSeries::added, this, changed);
    connect(series, &QPieSeries::removed, this, changed);
    connect(series, &QPieSeries::sumChanged, this, changed);
    connect(series, &QAbstractSeries::visibleChanged, this, changed);
}

void PieDepthItem::setDepth(int percent) {
    depth_ = percent;
    changed();
}

void PieDepthItem::changed() {
    prepareGeometryChange();
    update();
}

QRectF PieDepthItem::boundingRect() const {
    return chart_->plotArea();
}

void PieDepthItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!series_ || !series_->isVisible())
        return;
    const QList<QPieSlice*> slices = series_->slices();
    // Negative values count as zero here and in the spans below, so such a slice gets an empty
    // span and no face.
    qreal total = 0;
    for (const QPieSlice* s : slices)
        total += std::max<qreal>(0, s->value());

    const QRectF plot = chart_->plotArea();
    const QFont font = chart_->font();
    const QFontMetricsF metrics(font);
    qreal labelWidth = 0;
    for (const QPieSlice* s : slices)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(s->label()));
    // Seen from above at a slant: the disc is an ellipse, its rim as thick as the depth.
    constexpr qreal Tilt = 0.55;
    const qreal arm = 22;
    // Half the width left after the widest label, an arm and 6 px on each side; likewise half the
    // height left after a text line and an arm above and below.
    const qreal roomX = (plot.width() - 2 * (labelWidth + arm + 6)) / 2;
    const qreal roomY = (plot.height() - 2 * (metrics.height() + arm)) / 2;
    const qreal thickFactor = depth_ / 100.0 * 1.2;
    // The disc and its rim reach rx × (Tilt + thickFactor / 2) above and below the plot's centre,
    // hence the division. E.g. depth 15 gives thickFactor 0.18; with roomX 150 and roomY 100, 100
    // / 0.64 ≈ 156, so rx = 150, ry = 82.5 and thick = 27. The radius never falls below 10 px.
    const qreal rx = std::max<qreal>(10, std::min(roomX, roomY / (Tilt + thickFactor / 2)));
    const qreal ry = rx * Tilt;
    const qreal thick = rx * thickFactor;
    const QPointF centre = plot.center() - QPointF(0, thick / 2);
    const QRectF top(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry);
    const QRectF bottom = top.translated(0, thick);
    // A point on the top ellipse at an angle counted anticlockwise from three o'clock with y up,
    // dropped by down onto the bottom ellipse when given.
    const auto at = [&](qreal degrees, qreal down = 0) {
        const qreal r = degrees * std::numbers::pi / 180;
        return QPointF(centre.x() + rx * std::cos(r), centre.y() - ry * std::sin(r) + down);
    };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (total <= 0) {
        // Nothing to share out: the empty disc.
        painter->setPen(QPen(QColor(160, 160, 160), 1));
        painter->setBrush(QColor(235, 235, 235));
        QPainterPath rim;
        rim.moveTo(at(180));
        // From nine o'clock along the front half of the top ellipse, down at three o'clock, and
        // back along the front half of the bottom ellipse.
        rim.arcTo(top, 180, 180);
        rim.lineTo(at(0, thick));
        rim.arcTo(bottom, 0, -180);
        rim.closeSubpath();
        painter->drawPath(rim);
        painter->drawEllipse(top);
        painter->restore();
        return;
    }

    // Each slice from its angle going clockwise from twelve o'clock; angles count anticlockwise
    // from three o'clock, as the painter's arcs do.
    struct Span {
        QPieSlice* slice;
        qreal low, high;
    };
    std::vector<Span> spans;
    // 90 is twelve o'clock and the spans run down from it, so a 75/25 split gives −180 to 90 for
    // the first slice and −270 to −180 for the second.
    qreal high = 90;
    for (QPieSlice* s : slices) {
        const qreal sweep = std::max<qreal>(0, s->value()) / total * 360;
        spans.push_back({s, high - sweep, high});
        high -= sweep;
    }

    // The front of the rim: the part of each slice between nine and three o'clock below the centre.
    QLinearGradient shade(top.left(), 0, top.right(), 0);
    for (const Span& s : spans) {
        // Only −180 to 0, the lower half, faces the viewer; angles below −180 are the upper-left
        // quarter again and so lie behind, like those above 0.
        const qreal a = std::max<qreal>(s.low, -180), b = std::min<qreal>(s.high, 0);
        if (thick <= 0 || b <= a)
            continue;
        const QColor colour = s.slice->color();
        shade.setStops({{0, colour.darker(175)}, {0.35, colour.darker(115)}, {1, colour.darker(190)}});
        QPainterPath rim;
        rim.moveTo(at(a));
        // Along the top edge from a to b, down at b, back along the bottom edge to a, then closed
        // up to the start.
        rim.arcTo(top, a, b - a);
        rim.lineTo(at(b, thick));
        rim.arcTo(bottom, b, a - b);
        rim.closeSubpath();
        painter->setPen(QPen(colour.darker(200), 0.8));
        painter->setBrush(shade);
        painter->drawPath(rim);
    }
    // The top, lit from the upper left.
    for (const Span& s : spans) {
        if (s.high <= s.low)
            continue;
        const QColor colour = s.slice->color();
        QLinearGradient light(top.topLeft(), top.bottomRight());
        light.setStops({{0, colour.lighter(135)}, {1, colour.darker(108)}});
        QPainterPath face;
        face.moveTo(centre);
        face.arcTo(top, s.high, s.low - s.high);
        face.closeSubpath();
        painter->setPen(QPen(colour.darker(160), 0.8));
        painter->setBrush(light);
        painter->drawPath(face);
    }
    // The marks: each slice's text at the end of an arm from the middle of its edge.
    painter->setFont(font);
    for (const Span& s : spans) {
        if (s.slice->label().isEmpty())
            continue;
        const qreal middle = (s.low + s.high) / 2;
        const qreal r = middle * std::numbers::pi / 180;
        const bool front = std::sin(r) < 0;
        const QPointF from = at(middle, front ? thick : 0);
        // Front slices start their arm at the rim's lower edge so it clears the rim. The elbow
        // lies 70% of an arm out along the slice's direction, and an 8 px tail then runs sideways.
        // The text sits right of the tail on the right half and ends 3 px left of it on the left
        // half.
        const QPointF elbow = from + QPointF(std::cos(r) * arm * 0.7, -std::sin(r) * arm * 0.7);
        const bool right = std::cos(r) >= 0;
        const QPointF end = elbow + QPointF(right ? 8 : -8, 0);
        painter->setPen(QPen(QColor(90, 90, 90), 1));
        painter->drawLine(from, elbow);
        painter->drawLine(elbow, end);
        const qreal w = metrics.horizontalAdvance(s.slice->label());
        const QRectF box(right ? end.x() + 3 : end.x() - 3 - w, end.y() - metrics.height() / 2, w, metrics.height());
        painter->setPen(Qt::black);
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, s.slice->label());
    }
    painter->restore();
}

} // namespace veltrane
