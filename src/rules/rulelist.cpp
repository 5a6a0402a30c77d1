/*
 * Holds one rule grid in memory: rows of text cells, an optional icon per row and a width per
 * column, laid out by the list's kind. Row 0 holds the headings and each later row a rule. A row
 * stores cells only as far as the furthest column written with text, and any read past that or out
 * of range gives an empty cell. Each change goes through changed(), which draws a new revision
 * from a counter shared by all lists unless only the hits column changed. The free functions at
 * the end mark a row's icon, count a hit and read an exception's icon number.
 */
#include "rules/rulelist.h"

#include "base/inifile.h"
#include "base/number.h"
#include "message/markstate.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace veltrane {

namespace {

// A static empty string lets cell() return a reference even for cells that are not stored.
const std::string EmptyCell;

// The arrays have room for the widest layout; only the first `columns` entries are used.
struct Layout {
    std::array<std::string_view, 7> headings;
    std::array<int, 7> widths;
    int columns;
};

const Layout& layoutOf(RuleListKind kind) {
    // Widths in pixels that fit the headings and the longest condition names in the grids' font.
    static const Layout subject{{"", "What", "Matches", "Case", "Del?", "Hits"}, {20, 150, 212, 45, 40, 45}, 6};
    // The header grid has the same columns as the subject grid, so both are addressed with
    // SubjectColumn.
    static const Layout header{{"", "What", "Matches", "Case", "Del?", "Hits"}, {20, 150, 212, 45, 40, 45}, 6};
    static const Layout sender{{"", "What", "Condition", "Matches", "Del?", "Hits"}, {20, 105, 150, 162, 40, 45}, 6};
    static const Layout exception{
        {"What", "Condition", "Matches", "Case?", "Hits", "", ""}, {100, 150, 150, 50, 45, 25, 20}, 7};
    switch (kind) {
    case RuleListKind::Sender:
        return sender;
    case RuleListKind::Exception:
        return exception;
    case RuleListKind::Header:
        return header;
    case RuleListKind::Subject:
        break;
    }
    return subject;
}

} // namespace

RuleList::RuleList(RuleListKind kind) : kind_(kind) {
    reset();
}

int RuleList::layoutColumnCount() const {
    return layoutOf(kind_).columns;
}

int RuleList::hitsColumn() const {
    // Exceptions keep hits in their own column; the other three layouts have it at SubjectColumn's
    // position.
    return kind_ == RuleListKind::Exception ? ExceptionColumn::Hits : static_cast<int>(SubjectColumn::Hits);
}

int RuleList::deleteColumn() const {
    // -1 for exceptions, whose layout has no "Del?" column.
    return kind_ == RuleListKind::Exception ? -1 : static_cast<int>(SubjectColumn::Delete);
}

const std::string& RuleList::cell(int column, int row) const {
    // The row's own size bounds the read, since a row may hold fewer cells than the list has
    // columns.
    if (!validRow(row) || column < 0 || column >= static_cast<int>(rows_[row].size()))
        return EmptyCell;
    return rows_[row][column];
}

void RuleList::setCell(int column, int row, std::string text) {
    if (!validRow(row) || column < 0 || column >= columnCount())
        return;
    std::vector<std::string>& cells = rows_[row];
    // An empty text written past the stored cells neither grows the row nor counts as a change.
    if (column >= static_cast<int>(cells.size())) {
        if (text.empty())
            return;
        cells.resize(static_cast<size_t>(column) + 1);
    }
    cells[column] = std::move(text);
    changed(column);
}

bool RuleList::operator==(const RuleList& other) const {
    // Revisions are not compared, and cells are read through cell(), so a row missing trailing
    // cells equals one holding them empty.
    if (kind_ != other.kind_ || widths_ != other.widths_ || icons_ != other.icons_ || rowCount() != other.rowCount())
        return false;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (cell(c, r) != other.cell(c, r))
                return false;
    return true;
}

int RuleList::columnWidth(int column) const {
    return column >= 0 && column < columnCount() ? widths_[column] : 0;
}

void RuleList::setColumnWidth(int column, int width) {
    if (column >= 0 && column < columnCount())
        widths_[column] = width;
}

std::optional<int> RuleList::icon(int row) const {
    return validRow(row) ? icons_[row] : std::nullopt;
}

void RuleList::setIcon(int row, std::optional<int> icon) {
    if (validRow(row))
        icons_[row] = icon;
}

void RuleList::insertRow(int before) {
    // before may equal rowCount(), which appends.
    before = std::clamp(before, 0, rowCount());
    rows_.insert(rows_.begin() + before, std::vector<std::string>());
    icons_.insert(icons_.begin() + before, std::nullopt);
    changed();
}

void RuleList::removeRow(int row) {
    if (!validRow(row))
        return;
    if (rowCount() <= 2 && row > 0) {
        clearRow(row); // a list keeps its one (empty) data row
        return;
    }
    rows_.erase(rows_.begin() + row);
    icons_.erase(icons_.begin() + row);
    changed();
}

void RuleList::clearRow(int row) {
    if (!validRow(row))
        return;
    rows_[row].clear();
    icons_[row] = std::nullopt;
    changed();
}

void RuleList::moveRow(int from, int to) {
    if (!validRow(from) || !validRow(to) || from == to)
        return;
    // The row is taken out before the erase; `to` is the index it ends at afterwards, so a move by
    // one swaps neighbours: moving 3 to 2 puts the old row 2 at 3.
    auto row = std::move(rows_[from]);
    auto icon = icons_[from];
    rows_.erase(rows_.begin() + from);
    icons_.erase(icons_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(row));
    icons_.insert(icons_.begin() + to, icon);
    changed();
}

int RuleList::addRule(const std::vector<std::string>& cells) {
    // The single data row counts as free only when every stored cell is empty; the new rule's icon
    // is left as it was.
    const bool onlyEmptyRow =
        rowCount() == 2 && std::all_of(rows_[1].begin(), rows_[1].end(), [](const auto& c) { return c.empty(); });
    const int row = onlyEmptyRow ? 1 : rowCount();
    if (!onlyEmptyRow)
        insertRow(row);
    for (int c = 0; c < std::min(columnCount(), static_cast<int>(cells.size())); ++c)
        setCell(c, row, cells[c]);
    changed();
    return row;
}

void RuleList::reset() {
    const Layout& layout = layoutOf(kind_);
    widths_.assign(layout.widths.begin(), layout.widths.begin() + layout.columns);
    // Two rows: the headings and the one empty data row.
    rows_.assign(2, std::vector<std::string>());
    icons_.assign(2, std::nullopt);
    writeHeadings();
}

void RuleList::writeHeadings() {
    const Layout& layout = layoutOf(kind_);
    for (int c = 0; c < std::min(columnCount(), layout.columns); ++c)
        setCell(c, 0, std::string(layout.headings[c]));
    changed();
}

void RuleList::setSize(int columns, int rows) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    const Layout& layout = layoutOf(kind_);
    // Columns past the layout's get 64 pixels. Every row, the headings included, comes out empty,
    // so the headings need writeHeadings afterwards.
    widths_.assign(columns, 64);
    for (int c = 0; c < std::min(columns, layout.columns); ++c)
        widths_[c] = layout.widths[c];
    rows_.assign(rows, std::vector<std::string>());
    icons_.assign(rows, std::nullopt);
    changed();
}

void RuleList::insertColumns(int at, int count) {
    at = std::clamp(at, 0, columnCount());
    const Layout& layout = layoutOf(kind_);
    // Rows not reaching `at` stay short; their missing cells read as empty anyway.
    for (auto& row : rows_)
        if (static_cast<int>(row.size()) > at)
            row.insert(row.begin() + at, count, std::string());
    for (int i = 0; i < count; ++i) {
        const int c = at + i;
        // Each new column takes the layout's width for its new index, or 64 past the layout.
        widths_.insert(widths_.begin() + c, c < layout.columns ? layout.widths[c] : 64);
    }
    changed();
}

void RuleList::truncateColumns(int count) {
    // Only a smaller count cuts widths and cells; the list never grows here.
    if (count >= columnCount())
        return;
    widths_.resize(count);
    for (auto& row : rows_)
        if (static_cast<int>(row.size()) > count)
            row.resize(count);
    changed();
}

void RuleList::changed(int column) {
    // Drawn from one counter for all lists, so a list replaced by another never shows a revision
    // a cache has already seen for different content.
    static std::atomic<uint64_t> counter{0};
    // A change to the hits column keeps the revision, so counting a hit with BumpUpGrid does not
    // make the rules look changed.
    if (column != hitsColumn())
        revision_ = ++counter;
}

void CheckGridAdv(RuleList& list, int row, bool deletes) {
    // The headings row and rows past the end get no mark.
    if (row <= 0 || row >= list.rowCount())
        return;
    list.setIcon(row, deletes ? Mark::Delete : Mark::Question);
}

void BumpUpGrid(RuleList& list, int row) {
    const int column = list.hitsColumn();
    // The count is rewritten as text; setCell ignores a row out of range.
    list.setCell(column, row, addToDecimalCount(list.cell(column, row), 1));
}

std::optional<int> exceptionIcon(const RuleList& list, int row) {
    const std::string& text = list.cell(ExceptionColumn::IconIndex, row);
    // A row with no stored icon number gets the first exception icon, while text that does not
    // parse as an integer gives no icon at all.
    if (text.empty())
        return Mark::FirstException;
    auto value = parseIniInteger(text);
    if (!value)
        return std::nullopt;
    // Only the twelve exception icons are marks an exception may give; anything else (a hand-edited
    // file) falls back to the default rather than pointing past the icon list.
    if (*value < Mark::FirstException || *value > Mark::LastException)
        return Mark::FirstException;
    return static_cast<int>(*value);
}

} // namespace veltrane
