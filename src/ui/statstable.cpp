/*
 * Presents one table of a LogStatistics, either the traffic table or the deleted-spam table, to Qt
 * views. The model keeps only rows_, which holds record numbers into the statistics' check or
 * deletion records. reload copies the statistics' current row order, and sort reorders those
 * numbers. cell turns a record number and a column into display text through stats_.text. The
 * statistics are held by reference, so they must outlive the model, and the model sees new rows
 * only after reload. csv writes its output through the same headings and cells that the view
 * shows.
 */
#include "ui/statstable.h"

#include "activity/csvtext.h"
#include "base/displaytext.h"

#include <QDate>
#include <algorithm>
#include <charconv>

namespace veltrane {

namespace {

// Headings are indexed by column; the two arrays have 5 and 7 entries, matching columnCount.
const char* const TrafficHeadings[] = {"Date", "Time", "Server", "Mailbox", "# Mail"};
const char* const DeletedHeadings[] = {"Date", "Time", "Server", "Mailbox", "Size", "Sender", "Domain"};

// Parses the leading digits; "2048" gives 2048, "12 KB" gives 12, and "" or "abc" gives -1, so an
// unreadable size sorts before 0 in ascending order.
long long numberOf(std::string_view text) {
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc() ? n : -1;
}

} // namespace

StatsTableModel::StatsTableModel(const LogStatistics& stats, Table table, QObject* parent)
    : QAbstractTableModel(parent), stats_(stats), table_(table) {}

void StatsTableModel::reload() {
    // Resets the model around the copy so views drop any indexes and selections from the old rows.
    beginResetModel();
    const RowList& rows = table_ == Table::Traffic ? stats_.trafficRows() : stats_.deletedRows();
    rows_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        rows_[i] = rows[i];
    endResetModel();
}

int StatsTableModel::rowCount(const QModelIndex& parent) const {
    // Reports one row even when there are no records; cell returns empty text for it because
    // recordCount is 0.
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(rows_.size()));
}

int StatsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (table_ == Table::Traffic ? 5 : 7);
}

QString StatsTableModel::cell(int row, int column) const {
    // This guard is what makes the placeholder row of an empty table show blank cells.
    if (row < 0 || row >= recordCount())
        return {};
    const std::uint32_t record = rows_[static_cast<size_t>(row)];
    if (table_ == Table::Traffic)
        return displayText(stats_.text(stats_.checks()[record], static_cast<LogStatistics::CheckColumn>(column)));
    return displayText(stats_.text(stats_.deletions()[record], static_cast<LogStatistics::DeletionColumn>(column)));
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cell(index.row(), index.column());
    // Column 4 is "# Mail" in the traffic table and "Size" in the deleted table; both are
    // right-aligned as numbers.
    const bool numeric =
        (table_ == Table::Traffic && index.column() == 4) || (table_ == Table::Deleted && index.column() == 4);
    if (role == Qt::TextAlignmentRole && numeric)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text is given; the vertical header gets nothing from here.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return QString::fromLatin1(table_ == Table::Traffic ? TrafficHeadings[section] : DeletedHeadings[section]);
}

void StatsTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    const auto textOf = [this, column](std::uint32_t record) {
        return table_ == Table::Traffic
                   ? stats_.text(stats_.checks()[record], static_cast<LogStatistics::CheckColumn>(column))
                   : stats_.text(stats_.deletions()[record], static_cast<LogStatistics::DeletionColumn>(column));
    };
    // A key per row, computed once: sorting a million rows compares them many times.
    std::vector<std::pair<long long, std::string_view>> keys(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        const std::string_view text = textOf(rows_[i]);
        // The key stays 0 for text columns, so those rows compare by text alone. Column 4 compares
        // by number, then by text, and column 0 by day, then by text.
        long long key = 0;
        if (column == 4)
            key = numberOf(text);
        else if (column == 0)
            key = table_ == Table::Traffic ? stats_.recordDay(stats_.checks()[rows_[i]])
                                           : stats_.recordDay(stats_.deletions()[rows_[i]]);
        keys[i] = {key, text};
    }
    std::vector<size_t> order_(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    // A stable sort keeps file order among equal keys. Descending swaps the arguments instead of
    // negating the comparison, so equal keys keep their order in both directions.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        return order == Qt::AscendingOrder ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    // The layout signal comes only after the keys are sorted, so views see one change. The keys
    // point into the statistics' text, which must not change during the sort.
    emit layoutAboutToBeChanged();
    std::vector<std::uint32_t> sorted(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i)
        sorted[i] = rows_[order_[i]];
    rows_ = std::move(sorted);
    emit layoutChanged();
}

std::string StatsTableModel::csv() const {
    std::vector<std::string> cells;
    for (int c = 0; c < columnCount(); ++c)
        cells.push_back(headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    std::string out = csvRecord(cells);
    // Loops over recordCount rather than rowCount, so an empty table writes only the heading line,
    // not the placeholder row.
    for (int r = 0; r < recordCount(); ++r) {
        cells.clear();
        for (int c = 0; c < columnCount(); ++c)
            cells.push_back(cell(r, c).toStdString());
        out += csvRecord(cells);
    }
    return out;
}

} // namespace veltrane
