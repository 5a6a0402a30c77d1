#pragma once

#include "activity/logstatistics.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

namespace veltrane {

// One of the two tables of the statistics window over the rows of the last fillInGrids: the
// traffic (checks) or the deleted spam. It sorts its own order of rows, the sizes and counts as
// numbers and the dates by the day they name. With no rows it shows one row of empty cells.
class StatsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Table { Traffic, Deleted };
    StatsTableModel(const LogStatistics& stats, Table table, QObject* parent = nullptr);

    // Takes the rows of the statistics afresh, in file order.
    void reload();
    int recordCount() const { return static_cast<int>(rows_.size()); }
    QString cell(int row, int column) const;
    // The headings, and every row as shown, as CSV.
    std::string csv() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    const LogStatistics& stats_;
    Table table_;
    std::vector<std::uint32_t> rows_;
};

} // namespace veltrane
