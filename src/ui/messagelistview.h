#pragma once

#include <QTreeView>
#include <array>

namespace veltrane {

// The message list's view. The Subject and Sender columns share whatever width the window has
// beyond the columns' own widths (and give some back, down to a floor, when it has less), so a
// wider window shows more of each subject instead of empty space after the date. A column the
// user drags keeps the width it is dragged to. Tooltips: the full subject and sender over a cell
// whose text is cut off, and what the mark means over the mark picture.
class MessageListView final : public QTreeView {
    Q_OBJECT
public:
    explicit MessageListView(QWidget* parent = nullptr);

    // The widths the columns have before the spare width is shared out (the ones worth keeping).
    std::array<int, 4> baseWidths() const { return base_; }
    void setBaseWidths(const std::array<int, 4>& widths);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void fitColumns();
    void sectionResized(int section, int newSize);
    // The cell's text does not fit its column.
    bool textCutOff(const QModelIndex& index) const;
    bool overMarkPicture(const QModelIndex& index, const QPoint& at) const;

    // The date column fits "12/31/2026 10:59:59 PM".
    std::array<int, 4> base_{220, 200, 60, 160};
    std::array<int, 4> extra_{};
    bool fitting_ = false;
};

} // namespace veltrane
