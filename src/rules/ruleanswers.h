#pragma once

#include "rules/rulelist.h"
#include "rules/textmatch.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The condition captions the rule dialogs offer, by index. Each dialog offers a prefix of the
// first ten (sender 10, subject 7, header and exception 5) and, but for the exception dialog, the
// pattern and negated conditions after them. Only the stored names go into the lists.
inline constexpr std::array<std::string_view, 13> ConditionCaptions{"Contains",
                                                                    "Contains (whole word)",
                                                                    "Equals (exact match)",
                                                                    "Starts with",
                                                                    "Ends with",
                                                                    "Is blank or empty",
                                                                    "Is all UPPERCASE",
                                                                    "Is ALL numeric",
                                                                    "Is at least 1/2 numeric",
                                                                    "Starts with a number",
                                                                    "Matches pattern",
                                                                    "Does not contain",
                                                                    "Does not match pattern"};
inline constexpr int SenderConditions = 10;
inline constexpr int SubjectConditions = 7;
inline constexpr int HeaderConditions = 5;   // also the exception dialog
inline constexpr int ConditionsWithText = 5; // 0 to 4 look for a text, and so do the later ones
inline constexpr int MatchesPatternIndex = 10;
inline constexpr int DoesNotContainIndex = 11;
inline constexpr int DoesNotMatchPatternIndex = 12;

// The condition indexes a rule dialog offers, in the order of its pick list.
const std::vector<int>& offeredConditions(RuleListKind kind);
// Whether a condition looks for a text (a pattern included).
bool conditionTakesText(int index);
// Whether the text of the condition is a regular expression.
bool conditionTakesPattern(int index);

// The stored name of condition index 0 to 12 ("Equals" for 2); empty for another index.
std::string_view storedConditionName(int index);
// The index of a stored name among the conditions the list's dialog offers; -1 when it is none of
// them.
int conditionIndex(std::string_view storedName, RuleListKind kind);

// What each rule dialog answers, and what it starts with. The dialogs show these fields and the
// spam settings window turns them into a row and back.
struct SubjectAnswer {
    int condition = 0; // 0 to 6, 10 to 12
    std::string text;
    bool caseSensitive = false;
    bool deletes = true; // check mark; false: question mark

    bool operator==(const SubjectAnswer&) const = default;
};

struct SenderAnswer {
    int part = 1;      // 0 e-mail address, 1 domain name
    int condition = 2; // 0 to 12
    std::string text;
    bool deletes = true;

    bool operator==(const SenderAnswer&) const = default;
};

struct HeaderAnswer {
    enum class Kind { Header, ReplyToMismatch, ToDoesNotContain, FromEqualsTo, AuthResult };
    Kind kind = Kind::Header;
    int condition = 0; // 0 to 4, 10 to 12
    std::string header;
    bool caseSensitive = false;
    bool deletes = true;
    std::string to;                   // the address the To field must contain
    std::string mailbox;              // the mailbox entry ("3) name - server host"), or just its number
    std::string authMethod = "dmarc"; // an AuthResult rule: the provider's verdict it looks for
    std::string authResult = "fail";

    bool operator==(const HeaderAnswer&) const = default;
};

struct ExceptionAnswer {
    enum class Kind { Address, Domain, Line };
    Kind kind = Kind::Address;
    std::string address;
    std::string domain;
    std::string line = "Subject:"; // the header line tested by a Line rule
    std::string text;              // the text looked for on that line
    int condition = 0;             // 0 to 4, for a Line rule
    bool caseSensitive = false;
    int icon = 3; // 3 to 14

    bool operator==(const ExceptionAnswer&) const = default;
};

// The header lines an exception can test ("Subject:", "CC:", "Reply-To:", "To:", "Any Header").
extern const std::array<std::string_view, 5> ExceptionLines;

// A mailbox entry's number: its text before the first ")".
std::string mailboxEntryNumber(std::string_view entry);
// The "To does not contain" address: the text before " - MailBox #", or all of it.
std::string withoutMailboxPart(std::string_view text);

// A dialog's answer written into row `row`: the cells, the icon, and "0" hits unless the row
// already counts some (an edited rule keeps its count).
void writeSubjectRow(RuleList& list, int row, const SubjectAnswer& answer);
void writeSenderRow(RuleList& list, int row, const SenderAnswer& answer);
void writeHeaderRow(RuleList& list, int row, const HeaderAnswer& answer);
void writeExceptionRow(RuleList& list, int row, const ExceptionAnswer& answer);

// A row read into a dialog's starting values. Values the row does not name (an unknown condition)
// keep what `answer` held.
void readSubjectRow(const RuleList& list, int row, SubjectAnswer& answer);
void readSenderRow(const RuleList& list, int row, SenderAnswer& answer);
void readHeaderRow(const RuleList& list, int row, HeaderAnswer& answer);
void readExceptionRow(const RuleList& list, int row, ExceptionAnswer& answer);

// Blocking a country picked with its suffix (".UK"): the sender or header rule becomes "Ends with"
// that suffix, on the domain or on a header line without regard to case.
void blockCountry(SenderAnswer& answer, std::string_view suffix);
void blockCountry(HeaderAnswer& answer, std::string_view suffix);

// The keyword pick lists of the sender, subject and header dialogs, in the order shown.
const std::vector<std::string_view>& senderKeywords();
const std::vector<std::string_view>& subjectKeywords();
const std::vector<std::string_view>& headerKeywords();

// The country picker's table: "abbreviation<TAB>name" per row, in the order shown.
const std::vector<std::string_view>& countryTable();
struct CountryPick {
    std::string suffix;  // "." and the abbreviation as written
    std::string country; // everything after the tab
};
CountryPick pickCountry(std::string_view tableRow);

} // namespace veltrane
