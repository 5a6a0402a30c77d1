#pragma once

#include "message/messageentry.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

// The message list as the tree view shows it: one row per message entry in server order (row i is
// message i + 1), the columns Subject, Sender, Size and Date, the mark as the row's picture. It
// reads the main model's entries in place and is told of every change; no cell can be edited. It
// never sorts itself: a sorting proxy sits between it and the view, so its row numbers stay the
// server's message numbers.
//
// A check appends tens of thousands of rows and marks each as it arrives; the views are told of
// them in batches, at most once a repaint, as rows added at the end and the rows whose marks changed.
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

    // The entries were emptied (or their strings changed) / one was appended at `row` / the mark of
    // one row, or of any, changed. Only the first is passed on at once; the others wait for flush().
    void listCleared();
    void rowAppended(int row);
    void rowChanged(int row);
    void rowsChanged();
    // Tells the views of every change still held back; runs by itself shortly after a change.
    void flush();

    // The order of two rows by a column, as the headings sort: strings without case, the size as a
    // number, the date as a date (one that cannot be read first). Each row's key is made once.
    bool lessThan(int leftRow, int rightRow, int column) const;

private:
    struct SortKey {
        bool ready = false;
        bool valid = true; // a date that could be read
        qint64 number = 0; // size, or date in milliseconds
        QString text;      // subject or sender, case-folded
    };
    QString markTip(int row) const;
    QDateTime dateOf(int row) const;
    // The date of a row as the locale's parser reads it, only faster: the strings of the list are
    // the locale's own numeric formats, read here field by field; anything else goes to the parser.
    std::optional<std::pair<QDate, QTime>> quickDateOf(const QString& text) const;
    const SortKey& sortKey(int row, int column) const;
    void markDirty(int first, int last);

    const std::vector<MessageEntry>& entries_;
    ReasonSource reasons_;
    mutable std::array<std::vector<SortKey>, ColumnCount> sortKeys_;
    // The fields of the formats dates are shown in (date and time, date alone), read once.
    struct DateField {
        QChar kind; // d, M, y, h (with AP), H, m, s, A (AM/PM), N (month name); a null QChar for literal text
        int width;  // digits at least (1 or 2; 4 for years)
        QString literal;
    };
    struct DateReading {
        std::array<std::vector<DateField>, 2> formats; // empty when a format cannot be read field by field
        QString am, pm;
        std::vector<std::pair<QString, int>> monthNames; // longest first
    };
    mutable std::optional<DateReading> dateReading_;
    static std::optional<std::vector<DateField>> dateFieldsOf(const QString& format);
    int shown_ = 0; // rows announced to the views so far
    // Rows announced before whose marks changed since the last flush; none while first > last.
    int dirtyFirst_ = 0;
    int dirtyLast_ = -1;
    QTimer flushTimer_;
};

// The sorting proxy in front of the list: nothing is filtered out, so no row is ever tested, and
// rows are compared by the keys the list made once for each.
class MessageListSorter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool filterAcceptsRow(int, const QModelIndex&) const override { return true; }
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const MessageListModel* list_ = nullptr; // the source, when it is a message list
};

} // namespace veltrane
