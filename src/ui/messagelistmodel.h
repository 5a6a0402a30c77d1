#pragma once

#include "message/messageentry.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// The message list as the tree view shows it: one row per message entry in server order (row i is
// message i + 1), the columns Subject, Sender, Size and Date, the mark as the row's picture. It
// reads the main model's entries in place and is told of every change; no cell can be edited. It
// never sorts itself: a sorting proxy sits between it and the view, so its row numbers stay the
// server's message numbers.
class MessageListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Subject, Sender, Size, Date, ColumnCount };
    enum Role {
        SortRole = Qt::UserRole + 1, // text without case, size as a number, date as a date
        MarkTipRole,                 // what the mark means and the rules that set it
    };
    // The reason lines of a row's mark, asked only when the tip is shown.
    using ReasonSource = std::function<std::vector<std::string>(int row)>;

    explicit MessageListModel(const std::vector<MessageEntry>& entries, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void setReasonSource(ReasonSource source) { reasons_ = std::move(source); }

    // The entries were emptied / one was appended at `row` / marks of existing rows changed.
    void listCleared();
    void rowAppended(int row);
    void rowsChanged();

private:
    QString markTip(int row) const;
    QDateTime dateOf(int row) const;

    const std::vector<MessageEntry>& entries_;
    ReasonSource reasons_;
    mutable std::vector<std::optional<QDateTime>> dates_; // read from the date texts once, for sorting
    int shown_ = 0;                                       // rows announced to the views so far
};

} // namespace veltrane
