#pragma once

#include "rules/rulelist.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The row commands of the spam settings window on a rule list. Rows count from 1 (row 0 holds
// the headings); a list always keeps one data row.

// True when the list holds no rule: only its one data row, and that row names nothing (column 1,
// the condition or the tested part, is empty).
bool holdsNoRule(const RuleList& list);

// Where a new rule goes: the empty data row of a list without rules, else a new row inserted
// before the selected one (which moves down). Returns the row to write.
int insertRule(RuleList& list, int selectedRow);
// Appends a rule's cells (and icon) at the end, or fills the empty row of a list without rules.
int appendRule(RuleList& list, const std::vector<std::string>& cells, int icon);
// Puts a rule's cells (and icon) directly under the headings, every other rule one row down.
void insertFirstRule(RuleList& list, const std::vector<std::string>& cells, int icon);

// Removes the row; the one data row of a list is emptied instead.
void deleteRule(RuleList& list, int row);
// Swap the row with its neighbour; the row the moved rule now stands in (unchanged when it could
// not move).
int moveRuleUp(RuleList& list, int row);
int moveRuleDown(RuleList& list, int row);

// Removes every row equal, cell for cell, to the row right above it (only neighbours count). In the
// exception list the hidden icon index is not compared.
void DeleteDupsFromGrid(RuleList& list);

// Sorts the rules ascending by one column: text without regard to case (ties by exact text), the
// hit count as a number. Rows that name nothing stay after the rules, so no rule is cut off from
// the list by a blank row sorted before it.
void sortRules(RuleList& list, int column);

// What the user may do with a grid's cells.
bool cellEditable(RuleListKind kind, int column);
bool columnSortable(RuleListKind kind, int column);
// The column whose text is drawn bold (a delete rule) or blue (a question rule); -1 for none.
int highlightedColumn(RuleListKind kind);
// A typed hit count: numeric characters only, reading as an integer of 0 or more.
bool acceptableHits(std::string_view text);
// A typed rule text of nothing but spaces, tabs and line ends. Such a text is found in nearly every
// line (and the empty text is never "contained"), so a rule made of it would catch good mail.
bool blankRuleText(std::string_view text);
// The error the rule's own dialog gives when the text it looks for is blank: empty when the rule
// in `row` looks for no text (its condition is "Is blank or empty" and the like).
std::string blankMatchesRefusal(const RuleList& list, int row);
// The error a rule dialog or the grid gives when a pattern does not compile, with the compiler's
// complaint and where in the pattern it stopped. Empty when the text is no pattern or compiles.
std::string patternRefusal(std::string_view pattern, bool caseSensitive);
// The same for `text` typed into the row's "Matches" cell: empty unless the row's condition takes a
// pattern.
std::string patternCellRefusal(const RuleList& list, int row, std::string_view text);
// The first rule of the list whose pattern does not compile: "row 3: missing closing parenthesis
// at position 7". Nothing when every pattern compiles.
std::optional<std::string> damagedPattern(const RuleList& list);

// The lines an import dialog keeps on OK: every line dropped that equals the line before it
// (exactly; an empty first line counts as equal to the nothing before it).
std::vector<std::string> withoutRepeatedLines(const std::vector<std::string>& lines);
// The entries imported from the dialog's lines: the blank ones skipped, the others trimmed.
std::vector<std::string> importedEntries(const std::vector<std::string>& lines);
// The rows an import adds.
void importKeyword(RuleList& subject, const std::string& keyword);
void importAddress(RuleList& exceptions, const std::string& address);

// The rules of one message marked for deletion from the main window's list, each put first in its
// list: the subject as an exact, case-sensitive subject rule, the sender as an exact address rule,
// both deleting and counted once. A message without a subject adds nothing.
void addToList(RuleList& subject, RuleList& sender, const std::string& subjectText, const std::string& senderText,
               bool addSubject, bool addSender);
// An exception that always accepts the sender's address, appended. A sender that is empty adds
// nothing: an address exception of nothing would accept every message.
void addSenderException(RuleList& exceptions, const std::string& sender);

} // namespace veltrane
