#include "rules/listfile.h"

#include "base/atomicfile.h"
#include "base/number.h"
#include "message/markstate.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

namespace {

// Larger tables than this are not rule lists anyone keeps; refusing them keeps a damaged or
// hostile file from claiming gigabytes before a single cell is read.
constexpr long long MaxColumns = 64;
constexpr long long MaxRows = 200000;
// Empty rows after the last cell are taken on the first line's word up to this many; beyond it the
// line claims more than the file holds.
constexpr int MaxTrailingEmptyRows = 1024;

std::optional<long long> number(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return parseNumber<long long>(text);
}

std::string escapeCell(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '\r')
            c = '\t';
        else if (c == '\n')
            c = '\b';
    }
    return out;
}

std::string unescapeCell(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\t')
            c = '\r';
        else if (c == '\b')
            c = '\n';
    }
    return out;
}

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

struct WidthLine {
    int column;
    int width;
};

struct CellLine {
    int column;
    int row;
    std::string_view text; // as in the file, escapes and all
};

std::optional<WidthLine> widthLine(std::string_view line) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma < 3)
        return std::nullopt;
    const auto column = number(line.substr(3, comma - 3));
    const auto width = number(line.substr(comma + 1));
    if (!column || !width || *column < 0 || *column >= MaxColumns || *width < 0 || *width > 100000)
        return std::nullopt;
    return WidthLine{static_cast<int>(*column), static_cast<int>(*width)};
}

std::optional<CellLine> cellLine(std::string_view line, int columnLimit) {
    const size_t first = line.find(',');
    if (first == std::string_view::npos)
        return std::nullopt;
    const size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto column = number(line.substr(0, first));
    const auto row = number(line.substr(first + 1, second - first - 1));
    if (!column || !row || *column < 0 || *row < 0 || *column >= columnLimit || *row >= MaxRows)
        return std::nullopt;
    return CellLine{static_cast<int>(*column), static_cast<int>(*row), line.substr(second + 1)};
}

bool emptyRow(const RuleList& list, int row) {
    for (int column = 0; column < list.columnCount(); ++column)
        if (!list.cell(column, row).empty())
            return false;
    return true;
}

Status bringToLayout(RuleList& list, const QString& path) {
    const int columns = list.layoutColumnCount();
    list.truncateColumns(columns);
    // An older exception layout without icons (5 columns) or without the hidden icon index (6)
    // gets its missing columns at the end, so "Hits" stays column 4.
    if (list.columnCount() < columns)
        list.insertColumns(list.columnCount(), columns - list.columnCount());
    while (list.rowCount() < 2)
        list.insertRow(list.rowCount());

    for (int row = 1; row < list.rowCount(); ++row) {
        // An empty row is no rule and shows no icon, as in a list that was never saved.
        if (emptyRow(list, row)) {
            list.setIcon(row, std::nullopt);
            continue;
        }
        if (list.kind() != RuleListKind::Exception) {
            CheckGridAdv(list, row, list.flag(SubjectColumn::Delete, row));
            continue;
        }
        const auto icon = exceptionIcon(list, row);
        if (!icon)
            return Status::failure("'" + list.cell(ExceptionColumn::IconIndex, row) +
                                   "' is not a valid integer value (the icon of row " + std::to_string(row) + " in " +
                                   shownPath(path).toStdString() + ")");
        list.setIcon(row, *icon);
    }
    return Status::success();
}

} // namespace

std::string listFileText(const RuleList& list) {
    std::string out;
    out += std::to_string(list.columnCount()) + "," + std::to_string(list.rowCount()) + "\r\n";
    for (int c = 0; c < list.columnCount(); ++c)
        out += "cw " + std::to_string(c) + "," + std::to_string(list.columnWidth(c)) + "\r\n";
    for (int r = 0; r < list.rowCount(); ++r) {
        for (int c = 0; c < list.columnCount(); ++c) {
            const std::string& text = list.cell(c, r);
            if (!text.empty())
                out += std::to_string(c) + "," + std::to_string(r) + "," + escapeCell(text) + "\r\n";
        }
    }
    return out;
}

Status parseListFile(const std::string& bytes, const QString& path, RuleList& list) {
    std::string_view rest(bytes);
    auto nextLine = [&rest]() {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // CR LF is the format; a file whose lines end in LF alone reads the same.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };

    const std::string_view head = nextLine();
    const size_t comma = head.find(',');
    const long long columns = number(head.substr(0, comma)).value_or(0);
    const long long rows = comma == std::string_view::npos ? 0 : number(head.substr(comma + 1)).value_or(0);
    if (columns <= 0 || rows <= 0 || columns > MaxColumns || rows > MaxRows) {
        list.reset();
        return Status::failure("File contains no data or corrupt file " + shownPath(path).toStdString());
    }

    // The first line's size is a claim, the cells are what the file holds. A list that another
    // program or a hand edit left with an understated size still has every cell read (the list
    // grows to hold them); cells of columns the layout drops anyway are not kept.
    const int keptColumns = list.layoutColumnCount();
    std::vector<WidthLine> widths;
    std::vector<CellLine> cells;
    int lastColumn = -1;
    int lastRow = -1;
    while (!rest.empty()) {
        const std::string_view line = nextLine();
        if (line.empty())
            continue;
        if (line.starts_with("cw")) {
            if (const auto width = widthLine(line))
                widths.push_back(*width);
        } else if (const auto cell = cellLine(line, keptColumns); cell && !cell->text.empty()) {
            // A cell without text reads as absent, and is not written again: it sizes nothing.
            cells.push_back(*cell);
            lastColumn = std::max(lastColumn, cell->column);
            lastRow = std::max(lastRow, cell->row);
        }
    }
    const int columnCount = std::max(static_cast<int>(std::min<long long>(columns, keptColumns)), lastColumn + 1);
    const int rowCount =
        std::max(lastRow + 1, static_cast<int>(std::min<long long>(rows, lastRow + 1 + MaxTrailingEmptyRows)));
    list.setSize(columnCount, rowCount);
    for (const WidthLine& width : widths)
        list.setColumnWidth(width.column, width.width);
    for (const CellLine& cell : cells)
        list.setCell(cell.column, cell.row, unescapeCell(cell.text));
    return bringToLayout(list, path);
}

Status readListFile(const QString& path, RuleList& list) {
    if (!QFile::exists(path)) {
        list.reset();
        return Status::success();
    }
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return Status::failure("File " + shownPath(path).toStdString() + " not found");
    return parseListFile(*bytes, path, list);
}

Status writeListFile(const QString& path, const RuleList& list) {
    return writeFileAtomically(path, listFileText(list));
}

} // namespace veltrane
