/*
 * Keeps the message list's columns fitted to the viewport. `base_` holds each column's own width,
 * and `extra_` holds the share of the spare viewport width added to Subject and Sender.
 * `fitColumns` works out `extra_` and applies base plus extra whenever the viewport resizes or the
 * base widths are set. `sectionResized` turns a user's drag back into a base width by taking off
 * the current extra, and `fitting_` keeps the view's own `setColumnWidth` calls from being handled
 * as drags. `viewportEvent` also answers tooltip events, showing the mark's tip over the Subject
 * picture or the full text over a cut-off Subject or Sender cell.
 */
#include "ui/messagelistview.h"

#include "ui/messagelistmodel.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>

namespace veltrane {

namespace {
constexpr int SharedFloor = 60; // Subject and Sender give back spare width down to this
constexpr int TextMargin = 8;   // the style's margins on both sides of a cell's text
} // namespace

MessageListView::MessageListView(QWidget* parent) : QTreeView(parent) {
    // With last-section stretching off, the last column no longer soaks up the leftover width;
    // `fitColumns` hands that width to Subject and Sender instead.
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(24);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) { sectionResized(section, newSize); });
}

void MessageListView::setBaseWidths(const std::array<int, 4>& widths) {
    // Only positive entries replace a base width, so zero or negative entries keep the current
    // one; the columns are then refitted at once.
    for (size_t i = 0; i < base_.size(); ++i)
        if (widths[i] > 0)
            base_[i] = widths[i];
    fitColumns();
}

void MessageListView::fitColumns() {
    // With no model, or with fewer columns than the model's full count, the widths are left as
    // they are.
    if (!model() || model()->columnCount() < MessageListModel::ColumnCount)
        return;
    const int subject = base_[MessageListModel::Subject];
    const int sender = base_[MessageListModel::Sender];
    int total = 0;
    for (int w : base_)
        total += w;
    const int spare = viewport()->width() - total;
    // Shared in proportion to the two columns' own widths; a negative share shrinks them.
    int forSubject = subject + sender > 0 ? spare * subject / (subject + sender) : spare / 2;
    int forSender = spare - forSubject;
    // Shrinking stops at `SharedFloor`: in the example above, -209 is raised to 60-220 = -160 and
    // -191 to -140. A column whose base is already under 60 gets min(0, ...) = 0, so it is never
    // shrunk.
    forSubject = std::max(forSubject, std::min(0, SharedFloor - subject));
    forSender = std::max(forSender, std::min(0, SharedFloor - sender));
    // `extra_` is kept so that `sectionResized` can subtract the fitted share from a dragged
    // width.
    extra_ = {forSubject, forSender, 0, 0};
    // `setColumnWidth` emits `sectionResized`; the flag makes those calls skip the drag handling.
    fitting_ = true;
    for (int i = 0; i < MessageListModel::ColumnCount; ++i)
        setColumnWidth(i, base_[static_cast<size_t>(i)] + extra_[static_cast<size_t>(i)]);
    fitting_ = false;
}

void MessageListView::sectionResized(int section, int newSize) {
    if (fitting_ || section < 0 || section >= MessageListModel::ColumnCount)
        return;
    // The user's drag: the column keeps the width it was dragged to until the window changes size.
    base_[static_cast<size_t>(section)] =
        std::max(header()->minimumSectionSize(), newSize - extra_[static_cast<size_t>(section)]);
}

bool MessageListView::textCutOff(const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    // Example: text 180 pixels wide needs 188; with a decoration and a 16-pixel icon size, it
    // needs 188+16+4 = 208, and it counts as cut off in any narrower column.
    int needed = fontMetrics().horizontalAdvance(text) + TextMargin;
    if (!index.data(Qt::DecorationRole).isNull())
        needed += iconSize().width() + TextMargin / 2;
    return needed > columnWidth(index.column());
}

bool MessageListView::overMarkPicture(const QModelIndex& index, const QPoint& at) const {
    // Only Subject cells have the mark picture, taken to span from the cell's left edge over the
    // icon width plus half the margin.
    if (index.column() != MessageListModel::Subject)
        return false;
    const QRect cell = visualRect(index);
    return at.x() < cell.left() + iconSize().width() + TextMargin / 2;
}

bool MessageListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The view handles the resize first, and the refit then reads the viewport's new width;
        // the base handler's result is passed back unchanged.
        const bool handled = QTreeView::viewportEvent(event);
        fitColumns();
        return handled;
    }
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QString tip;
    if (index.isValid()) {
        // Over the picture the mark's tip wins, even where the subject text is cut off too.
        if (overMarkPicture(index, help->pos()))
            tip = index.data(MessageListModel::MarkTipRole).toString();
        else if ((index.column() == MessageListModel::Subject || index.column() == MessageListModel::Sender) &&
                 textCutOff(index))
            tip = index.data(Qt::ToolTipRole).toString();
    }
    // Returning true even here keeps the base view from showing its own tooltip, so `ToolTipRole`
    // text appears only when the text is cut off.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // Passing the cell's rect lets the tip go away once the pointer leaves that cell.
        QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
    }
    return true;
}

} // namespace veltrane
