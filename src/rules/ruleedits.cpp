/*
 * Edits the rows of a RuleList for the spam settings window's commands: placing, removing, moving,
 * deduplicating and sorting rules. It also checks typed cells and dialog answers, and builds the
 * rows that imports and the main window add. Every edit goes through RuleList's own row and cell
 * methods, so that class's bounds checks and revision changes still apply. A list with no rules is
 * one whose single data row names nothing; placing a rule fills that row instead of adding
 * another, and deleting the last rule empties it. Pattern checks look only at subject, header and
 * sender rows whose condition is one of the two pattern conditions.
 */
#include "rules/ruleedits.h"

#include "base/text.h"
#include "message/markstate.h"
#include "rules/ruleanswers.h"
#include "rules/textmatch.h"
#include "rules/textpattern.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace veltrane {

namespace {

constexpr int NameColumn = 1; // the condition (subject, header) or the tested part (sender)

// Only text that reads entirely as an integer of 0 or more counts. "12a" stops before its end and
// "+5" does not parse. "-3" parses but is negative, and a value past long long's range makes
// from_chars report an error; all of these give nothing.
std::optional<long long> hitCount(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// Clearing first keeps cells and the icon of an earlier rule from outliving the new cells; cells
// beyond the list's column count are dropped.
void writeRow(RuleList& list, int row, const std::vector<std::string>& cells, int icon) {
    list.clearRow(row);
    for (int c = 0; c < std::min(list.columnCount(), static_cast<int>(cells.size())); ++c)
        list.setCell(c, row, cells[static_cast<size_t>(c)]);
    list.setIcon(row, icon);
}

// A row that names nothing: no rule the classification would try.
bool namesNothing(const RuleList& list, int row) {
    // Exceptions keep what they test in their What column; the other lists use column 1.
    const int column = list.kind() == RuleListKind::Exception ? ExceptionColumn::What : NameColumn;
    return list.cell(column, row).empty();
}

} // namespace

bool holdsNoRule(const RuleList& list) {
    return list.rowCount() == 2 && list.cell(NameColumn, 1).empty();
}

int insertRule(RuleList& list, int selectedRow) {
    // An empty list reuses its one data row, cleared of any leftover cells, instead of growing a
    // blank row ahead of the new rule.
    if (holdsNoRule(list)) {
        list.clearRow(1);
        return 1;
    }
    // The row is held between 1 and the last data row, so a selection on the headings or past the
    // end inserts before row 1 or before the last rule. Example: 4 rows and selectedRow 9 give
    // max(1, 3) = 3, and row 3.
    const int row = std::clamp(selectedRow, 1, std::max(1, list.rowCount() - 1));
    list.insertRow(row);
    return row;
}

int appendRule(RuleList& list, const std::vector<std::string>& cells, int icon) {
    int row = 1;
    if (!holdsNoRule(list)) {
        row = list.rowCount();
        list.insertRow(row);
    }
    writeRow(list, row, cells, icon);
    return row;
}

void insertFirstRule(RuleList& list, const std::vector<std::string>& cells, int icon) {
    if (!holdsNoRule(list))
        list.insertRow(1);
    writeRow(list, 1, cells, icon);
}

void deleteRule(RuleList& list, int row) {
    // With one data row left, that row is emptied whatever row was asked for, so the list still
    // has its data row.
    if (list.rowCount() <= 2)
        list.clearRow(1);
    else if (row >= 1)
        list.removeRow(row);
}

int moveRuleUp(RuleList& list, int row) {
    // Row 1 cannot rise above the headings, and a row past the end stays where it is.
    if (row <= 1 || row >= list.rowCount())
        return row;
    list.moveRow(row, row - 1);
    return row - 1;
}

int moveRuleDown(RuleList& list, int row) {
    // The last data row, rowCount() - 1, has no row below it to swap with.
    if (row < 1 || row >= list.rowCount() - 1)
        return row;
    list.moveRow(row, row + 1);
    return row + 1;
}

void DeleteDupsFromGrid(RuleList& list) {
    // In the exception list the comparison stops before the icon index column; the unary plus
    // turns the enumerator into an int for std::min.
    const int compared = list.kind() == RuleListKind::Exception
                             ? std::min(list.columnCount(), +ExceptionColumn::IconIndex)
                             : list.columnCount();
    // Walking upward means a removal never shifts a row not yet compared, and stopping at row 2
    // never compares row 1 with the headings. Example: rows 3, 4 and 5 equal: 5 goes (equal to 4),
    // then 4 (equal to 3), leaving 3.
    for (int row = list.rowCount() - 1; row >= 2; --row) {
        bool same = true;
        for (int c = 0; c < compared && same; ++c)
            same = list.cell(c, row) == list.cell(c, row - 1);
        if (same)
            list.removeRow(row);
    }
}

void sortRules(RuleList& list, int column) {
    const int rows = list.rowCount() - 1;
    if (rows < 2)
        return;
    // order holds the data row numbers 1 to rows; stable_sort leaves rows that compare equal in
    // their current order.
    std::vector<int> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 1);
    const bool numeric = column == list.hitsColumn();
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool emptyA = namesNothing(list, a), emptyB = namesNothing(list, b);
        // A row naming nothing goes after any row naming something: a comes first exactly when b
        // is the empty one.
        if (emptyA != emptyB)
            return emptyB;
        const std::string& x = list.cell(column, a);
        const std::string& y = list.cell(column, b);
        if (numeric)
            return hitCount(x).value_or(0) < hitCount(y).value_or(0);
        const std::string fx = FoldCase(x), fy = FoldCase(y);
        // Case-folded text decides first, and only texts equal after folding fall back to exact
        // comparison, so "Apple" and "apple" always land in the same order.
        return fx != fy ? fx < fy : x < y;
    });
    // Every row is copied out before any is written back, since writing in place would overwrite
    // rows whose turn has not come yet.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::optional<int>> icons;
    for (int row : order) {
        std::vector<std::string> rowCells;
        rowCells.reserve(static_cast<size_t>(list.columnCount()));
        // All columns are copied, missing cells as empty strings, so writing the copy back
        // replaces every cell of the target row.
        for (int c = 0; c < list.columnCount(); ++c)
            rowCells.push_back(list.cell(c, row));
        cells.push_back(std::move(rowCells));
        icons.push_back(list.icon(row));
    }
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < list.columnCount(); ++c)
            list.setCell(c, i + 1, std::move(cells[static_cast<size_t>(i)][static_cast<size_t>(c)]));
        list.setIcon(i + 1, icons[static_cast<size_t>(i)]);
    }
}

bool cellEditable(RuleListKind kind, int column) {
    switch (kind) {
    case RuleListKind::Subject:
        // Header rules have only their hit count editable in the grid.
        return column == SubjectColumn::Matches || column == SubjectColumn::Hits;
    case RuleListKind::Header:
        return column == SubjectColumn::Hits;
    case RuleListKind::Sender:
        return column == SenderColumn::Matches || column == SenderColumn::Hits;
    case RuleListKind::Exception:
        return column == ExceptionColumn::Matches || column == ExceptionColumn::Hits;
    }
    return false;
}

bool blankRuleText(std::string_view text) {
    // The empty text counts as blank too, since all_of holds over no characters.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The row is read into default answers through the dialogs' own readers, and the message depends
// on the condition alone; whether the text really is blank is for the caller to test.
std::string blankMatchesRefusal(const RuleList& list, int row) {
    switch (list.kind()) {
    case RuleListKind::Subject: {
        SubjectAnswer answer;
        readSubjectRow(list, row, answer);
        return conditionTakesText(answer.condition) ? "The subject text cannot be left blank." : "";
    }
    case RuleListKind::Sender: {
        SenderAnswer answer;
        readSenderRow(list, row, answer);
        return conditionTakesText(answer.condition) ? "The Sender field cannot be left blank." : "";
    }
    case RuleListKind::Header: {
        HeaderAnswer answer;
        readHeaderRow(list, row, answer);
        if (answer.kind == HeaderAnswer::Kind::Header)
            return conditionTakesText(answer.condition) ? "The header text cannot be blank" : "";
        // Of the other header kinds, only "To does not contain" looks for a text.
        return answer.kind == HeaderAnswer::Kind::ToDoesNotContain ? "The TO field cannot be blank" : "";
    }
    case RuleListKind::Exception: {
        ExceptionAnswer answer;
        readExceptionRow(list, row, answer);
        switch (answer.kind) {
        // Address and domain exceptions always look for their text, so a blank one is always
        // refused.
        case ExceptionAnswer::Kind::Address:
            return "The email line cannot be blank";
        case ExceptionAnswer::Kind::Domain:
            return "The domain line cannot be blank";
        case ExceptionAnswer::Kind::Line:
            return conditionTakesText(answer.condition) ? "The subject line cannot be blank" : "";
        }
    }
    }
    return {};
}

std::string patternRefusal(std::string_view pattern, bool caseSensitive) {
    const auto problem = patternProblem(pattern, caseSensitive);
    return problem ? "The pattern is not a valid regular expression: " + *problem + "." : std::string();
}

namespace {

// The stored condition and the pattern of a row, for the lists whose rules may hold a pattern.
struct RowPattern {
    bool isPattern = false;
    bool caseSensitive = false;
    int matchesColumn = -1;
};

// Sender rows have no case column, so caseSensitive stays false for them. Exception rows never
// count as patterns here, and their matchesColumn stays -1.
RowPattern rowPattern(const RuleList& list, int row) {
    RowPattern p;
    std::string_view condition;
    switch (list.kind()) {
    case RuleListKind::Subject:
    case RuleListKind::Header:
        condition = list.cell(SubjectColumn::What, row);
        p.matchesColumn = SubjectColumn::Matches;
        p.caseSensitive = list.flag(SubjectColumn::Case, row);
        break;
    case RuleListKind::Sender:
        condition = list.cell(SenderColumn::Condition, row);
        p.matchesColumn = SenderColumn::Matches;
        break;
    case RuleListKind::Exception:
        return p;
    }
    // Only the two stored pattern names count; the text of any other condition is plain text and
    // is never compiled.
    p.isPattern = condition == ConditionName::MatchesPattern || condition == ConditionName::DoesNotMatchPattern;
    return p;
}

} // namespace

std::string patternCellRefusal(const RuleList& list, int row, std::string_view text) {
    const RowPattern p = rowPattern(list, row);
    return p.isPattern ? patternRefusal(text, p.caseSensitive) : std::string();
}

std::optional<std::string> damagedPattern(const RuleList& list) {
    // Row numbers in the message are the grid's own, counting from 1 under the headings.
    for (int row = 1; row < list.rowCount(); ++row) {
        const RowPattern p = rowPattern(list, row);
        if (!p.isPattern)
            continue;
        if (auto problem = patternProblem(list.cell(p.matchesColumn, row), p.caseSensitive))
            return "row " + std::to_string(row) + ": " + *problem;
    }
    return std::nullopt;
}

bool columnSortable(RuleListKind kind, int column) {
    switch (kind) {
    case RuleListKind::Subject:
    case RuleListKind::Header:
        return column == SubjectColumn::Matches || column == SubjectColumn::Hits;
    case RuleListKind::Sender:
        return column == SenderColumn::Matches || column == SenderColumn::Hits;
    case RuleListKind::Exception:
        return column == ExceptionColumn::What || column == ExceptionColumn::Matches || column == ExceptionColumn::Hits;
    }
    return false;
}

int highlightedColumn(RuleListKind kind) {
    return kind == RuleListKind::Sender ? +SenderColumn::Matches : +SubjectColumn::Matches;
}

bool acceptableHits(std::string_view text) {
    // hitCount also turns away the empty text, which passes the first test with zero characters
    // out of zero.
    return CountNumeric(text) == text.size() && hitCount(text).has_value();
}

std::vector<std::string> withoutRepeatedLines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    // before starts as an empty view, so an empty first line is dropped; it views strings held by
    // lines, which outlive the loop.
    std::string_view before;
    for (const std::string& line : lines) {
        // Only neighbours are compared: "a", "b", "a" keeps all three.
        if (line != before)
            kept.push_back(line);
        before = line;
    }
    return kept;
}

std::vector<std::string> importedEntries(const std::vector<std::string>& lines) {
    std::vector<std::string> entries;
    for (const std::string& line : lines) {
        if (IsBlank(line))
            continue;
        // A line of tabs alone is not blank, but would make a rule with nothing to look for: an
        // address exception of nothing accepts every sender.
        std::string entry = trimText(line);
        if (!entry.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Cells in subject-list order: no icon text, the whole-word condition, the keyword,
// case-insensitive, deleting, and no hits yet.
void importKeyword(RuleList& subject, const std::string& keyword) {
    appendRule(subject,
               {"", std::string(ConditionName::ContainsWholeWord), keyword, std::string(RuleText::No),
                std::string(RuleText::Yes), "0"},
               Mark::Delete);
}

// The default exception icon is both written as text into the icon index cell and set as the row's
// icon, with an empty sixth cell before it and 0 hits.
void importAddress(RuleList& exceptions, const std::string& address) {
    appendRule(exceptions,
               {std::string(RuleText::EmailAddress), std::string(ConditionName::Equals), address,
                std::string(RuleText::No), "0", "", std::to_string(Mark::FirstException)},
               Mark::FirstException);
}

void addToList(RuleList& subject, RuleList& sender, const std::string& subjectText, const std::string& senderText,
               bool addSubject, bool addSender) {
    if (subjectText.empty())
        return;
    // Each rule goes in at row 1 with a hit count of 1.
    if (addSubject)
        insertFirstRule(subject,
                        {"", std::string(ConditionName::Equals), subjectText, std::string(RuleText::Yes),
                         std::string(RuleText::Yes), "1"},
                        Mark::Delete);
    if (addSender)
        insertFirstRule(sender,
                        {"", std::string(RuleText::EmailAddress), std::string(ConditionName::Equals), senderText,
                         std::string(RuleText::Yes), "1"},
                        Mark::Delete);
}

void addSenderException(RuleList& exceptions, const std::string& sender) {
    if (sender.empty())
        return;
    importAddress(exceptions, sender);
}

} // namespace veltrane
