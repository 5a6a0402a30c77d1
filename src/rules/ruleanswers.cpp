/*
 * Converts between the typed answers of the rule dialogs (subject, sender, header, exception) and
 * the rows of a RuleList, and holds the pick lists those dialogs offer. Conditions travel as
 * indexes into StoredConditions; each list kind offers a subset, and only offered indexes are
 * written, or read back from stored names. The write functions fill the rule cells and then the
 * mark and hit columns; the read functions parse the same cells back into the answer, leaving
 * fields they cannot decode as the caller set them. Header rows of special kinds are told apart by
 * label texts in their What or Matches cells.
 */
#include "rules/ruleanswers.h"

#include "message/markstate.h"
#include "rules/authresults.h"

#include <algorithm>

namespace veltrane {

namespace {

// The position is the condition index used throughout: Equals is 2, EndsWith 4, MatchesPattern 10,
// DoesNotContain 11, DoesNotMatchPattern 12; offeredConditions and blockCountry rely on these
// positions.
constexpr std::array<std::string_view, 13> StoredConditions{
    ConditionName::Contains,           ConditionName::ContainsWholeWord, ConditionName::Equals,
    ConditionName::StartsWith,         ConditionName::EndsWith,          ConditionName::IsBlank,
    ConditionName::IsUppercase,        ConditionName::AllNumeric,        ConditionName::HalfNumeric,
    ConditionName::FirstCharNumeric,   ConditionName::MatchesPattern,    ConditionName::DoesNotContain,
    ConditionName::DoesNotMatchPattern};

// A linear search is enough, as no offered list holds more than 13 entries.
bool offered(RuleListKind kind, int index) {
    const std::vector<int>& all = offeredConditions(kind);
    return std::find(all.begin(), all.end(), index) != all.end();
}

std::string yesNo(bool flag) {
    return std::string(flag ? RuleText::Yes : RuleText::No);
}

// Writes the stored name of a condition the dialog offers; an index it does not offer leaves the
// cell as it was.
void writeCondition(RuleList& list, int column, int row, int index) {
    if (offered(list.kind(), index))
        list.setCell(column, row, std::string(storedConditionName(index)));
}

// A name the list kind does not offer gives -1, and the caller's index keeps whatever value it
// had.
void readCondition(const RuleList& list, int column, int row, int& index) {
    if (const int found = conditionIndex(list.cell(column, row), list.kind()); found >= 0)
        index = found;
}

// CheckGridAdv gets the new delete flag before the Delete cell is written; Hits is set to "0" only
// when empty, so an edited rule keeps its count.
void writeMarkAndHits(RuleList& list, int row, bool deletes) {
    CheckGridAdv(list, row, deletes);
    list.setCell(SubjectColumn::Delete, row, yesNo(deletes));
    if (list.cell(SubjectColumn::Hits, row).empty())
        list.setCell(SubjectColumn::Hits, row, "0");
}

} // namespace

// The header lines an exception may test; readExceptionRow falls back to the first entry for any
// other What text.
const std::array<std::string_view, 5> ExceptionLines{RuleText::SubjectField, RuleText::CcField, RuleText::ReplyToField,
                                                     RuleText::ToField, RuleText::AnyHeader};

// Indexes outside 0 to 12, such as the -1 from conditionIndex, give an empty view instead of
// reading past the array.
std::string_view storedConditionName(int index) {
    return index >= 0 && index < static_cast<int>(StoredConditions.size())
               ? StoredConditions[static_cast<size_t>(index)]
               : std::string_view();
}

// Only the kind's offered indexes are searched, so a name such as AllNumeric (7) stored in a
// subject list gives -1.
int conditionIndex(std::string_view storedName, RuleListKind kind) {
    for (int i : offeredConditions(kind))
        if (StoredConditions[static_cast<size_t>(i)] == storedName)
            return i;
    return -1;
}

// Subject lacks the numeric tests 7 to 9, header also lacks IsBlank and IsUppercase, and
// exceptions offer only the five comparisons 0 to 4; a kind not listed in the switch gets the
// exception set.
const std::vector<int>& offeredConditions(RuleListKind kind) {
    static const std::vector<int> subject{0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
    static const std::vector<int> sender{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    static const std::vector<int> header{0, 1, 2, 3, 4, 10, 11, 12};
    static const std::vector<int> exception{0, 1, 2, 3, 4};
    switch (kind) {
    case RuleListKind::Subject:
        return subject;
    case RuleListKind::Sender:
        return sender;
    case RuleListKind::Header:
        return header;
    case RuleListKind::Exception:
        break;
    }
    return exception;
}

// The second range is inclusive at both ends, so every index between the two pattern conditions
// also takes a text.
bool conditionTakesText(int index) {
    return (index >= 0 && index < ConditionsWithText) ||
           (index >= MatchesPatternIndex && index <= DoesNotMatchPatternIndex);
}

bool conditionTakesPattern(int index) {
    return index == MatchesPatternIndex || index == DoesNotMatchPatternIndex;
}

// Keeps the text before the first ')': "3) Inbox" gives "3"; an entry without ')' comes back
// whole.
std::string mailboxEntryNumber(std::string_view entry) {
    return std::string(entry.substr(0, entry.find(')')));
}

// Cuts at the first MailboxSeparator, or returns the whole text when there is none; writeHeaderRow
// uses it so a To text never carries an older mailbox part.
std::string withoutMailboxPart(std::string_view text) {
    return std::string(text.substr(0, text.find(RuleText::MailboxSeparator)));
}

// -- Answer to row ----------------------------------------------------------------------------

void writeSubjectRow(RuleList& list, int row, const SubjectAnswer& answer) {
    // Text and case are written first and then blanked when the offered condition takes no text;
    // for a condition the subject kind does not offer they stay, and the condition cell keeps its
    // old value.
    writeCondition(list, SubjectColumn::What, row, answer.condition);
    list.setCell(SubjectColumn::Matches, row, answer.text);
    list.setCell(SubjectColumn::Case, row, yesNo(answer.caseSensitive));
    if (!conditionTakesText(answer.condition) && offered(RuleListKind::Subject, answer.condition)) {
        list.setCell(SubjectColumn::Matches, row, "");
        list.setCell(SubjectColumn::Case, row, "");
    }
    writeMarkAndHits(list, row, answer.deletes);
}

void writeSenderRow(RuleList& list, int row, const SenderAnswer& answer) {
    // Part 0 stores the email-address label and any other part the domain-name label;
    // readSenderRow maps only the email label back to 0.
    list.setCell(SenderColumn::What, row,
                 std::string(answer.part == 0 ? RuleText::EmailAddress : RuleText::DomainName));
    writeCondition(list, SenderColumn::Condition, row, answer.condition);
    // A condition that takes no text stores an empty Matches cell, whatever text the answer holds.
    list.setCell(SenderColumn::Matches, row, conditionTakesText(answer.condition) ? answer.text : std::string());
    writeMarkAndHits(list, row, answer.deletes);
}

void writeHeaderRow(RuleList& list, int row, const HeaderAnswer& answer) {
    // Written first as a plain header rule; the special kinds below then overwrite What and
    // Matches with their label texts.
    writeCondition(list, SubjectColumn::What, row, answer.condition);
    list.setCell(SubjectColumn::Matches, row, answer.header);
    list.setCell(SubjectColumn::Case, row, yesNo(answer.caseSensitive));
    writeMarkAndHits(list, row, answer.deletes);
    using Kind = HeaderAnswer::Kind;
    // Header returns here and keeps its own case flag; every other kind falls through to a forced
    // Case of No, and its label in What replaces the written condition name.
    switch (answer.kind) {
    case Kind::Header:
        return;
    case Kind::ReplyToMismatch:
        list.setCell(SubjectColumn::What, row, std::string(RuleText::Sender));
        list.setCell(SubjectColumn::Matches, row, std::string(RuleText::DoesNotMatchReplyTo));
        break;
    case Kind::ToDoesNotContain:
        list.setCell(SubjectColumn::What, row, std::string(RuleText::ToDoesNotContain));
        // The To text without any old mailbox part, the separator, then only the number of the
        // chosen entry: to "boss" with mailbox "2) Work" gives "boss", the separator and "2".
        list.setCell(SubjectColumn::Matches, row,
                     withoutMailboxPart(answer.to) + std::string(RuleText::MailboxSeparator) +
                         mailboxEntryNumber(answer.mailbox));
        break;
    case Kind::FromEqualsTo:
        list.setCell(SubjectColumn::What, row, std::string(RuleText::Sender));
        list.setCell(SubjectColumn::Matches, row, std::string(RuleText::EqualsToField));
        break;
    case Kind::AuthResult:
        list.setCell(SubjectColumn::What, row, std::string(RuleText::AuthenticationResults));
        // Method and result are joined with '=' in one Matches cell.
        list.setCell(SubjectColumn::Matches, row, answer.authMethod + "=" + answer.authResult);
        break;
    }
    list.setCell(SubjectColumn::Case, row, std::string(RuleText::No));
}

// Address and Domain rules always store Equals by name whatever answer.condition holds; only Line
// rules go through the offered-condition check.
void writeExceptionRow(RuleList& list, int row, const ExceptionAnswer& answer) {
    using Kind = ExceptionAnswer::Kind;
    switch (answer.kind) {
    case Kind::Address:
        list.setCell(ExceptionColumn::What, row, std::string(RuleText::EmailAddress));
        list.setCell(ExceptionColumn::Matches, row, answer.address);
        list.setCell(ExceptionColumn::Condition, row, std::string(ConditionName::Equals));
        break;
    case Kind::Domain:
        list.setCell(ExceptionColumn::What, row, std::string(RuleText::DomainName));
        list.setCell(ExceptionColumn::Matches, row, answer.domain);
        list.setCell(ExceptionColumn::Condition, row, std::string(ConditionName::Equals));
        break;
    case Kind::Line:
        list.setCell(ExceptionColumn::What, row, answer.line);
        list.setCell(ExceptionColumn::Matches, row, answer.text);
        writeCondition(list, ExceptionColumn::Condition, row, answer.condition);
        break;
    }
    list.setCell(ExceptionColumn::Case, row, yesNo(answer.caseSensitive));
    if (list.cell(ExceptionColumn::Hits, row).empty())
        list.setCell(ExceptionColumn::Hits, row, "0");
    // An out-of-range choice becomes the nearest end of the exception mark range; the same value
    // goes to the IconIndex cell and to the row's shown icon.
    const int icon =
        std::clamp(answer.icon, static_cast<int>(Mark::FirstException), static_cast<int>(Mark::LastException));
    list.setCell(ExceptionColumn::IconIndex, row, std::to_string(icon));
    list.setIcon(row, icon);
}

// -- Row to answer ----------------------------------------------------------------------------

void readSubjectRow(const RuleList& list, int row, SubjectAnswer& answer) {
    // In subject lists the condition name lives in the What column.
    readCondition(list, SubjectColumn::What, row, answer.condition);
    answer.text = list.cell(SubjectColumn::Matches, row);
    answer.caseSensitive = list.flag(SubjectColumn::Case, row);
    answer.deletes = list.flag(SubjectColumn::Delete, row);
}

void readSenderRow(const RuleList& list, int row, SenderAnswer& answer) {
    // Any What text other than the email-address label, an empty cell included, reads as the
    // domain part 1.
    answer.part = list.cell(SenderColumn::What, row) == RuleText::EmailAddress ? 0 : 1;
    readCondition(list, SenderColumn::Condition, row, answer.condition);
    answer.deletes = list.flag(SenderColumn::Delete, row);
    // For a condition without text answer.text keeps the value the caller gave it.
    if (conditionTakesText(answer.condition))
        answer.text = list.cell(SenderColumn::Matches, row);
}

void readHeaderRow(const RuleList& list, int row, HeaderAnswer& answer) {
    readCondition(list, SubjectColumn::What, row, answer.condition);
    const std::string& what = list.cell(SubjectColumn::What, row);
    const std::string& matches = list.cell(SubjectColumn::Matches, row);
    answer.header = matches;
    answer.caseSensitive = list.flag(SubjectColumn::Case, row);
    answer.deletes = list.flag(SubjectColumn::Delete, row);
    using Kind = HeaderAnswer::Kind;
    // These checks run in order and later ones win: a row whose What names authentication results
    // or contains the To label becomes that kind even when Matches holds another label.
    if (matches == RuleText::DoesNotMatchReplyTo) {
        answer.header.clear();
        answer.kind = Kind::ReplyToMismatch;
    }
    if (matches == RuleText::EqualsToField) {
        answer.header.clear();
        answer.kind = Kind::FromEqualsTo;
    }
    if (what == RuleText::AuthenticationResults) {
        answer.header.clear();
        answer.kind = Kind::AuthResult;
        // When the Matches cell does not parse, the kind is still AuthResult but method and result
        // keep their earlier values.
        if (const auto condition = parseAuthCondition(matches)) {
            answer.authMethod = condition->method;
            answer.authResult = condition->result;
        }
    }
    // Matches splits at the first separator: the text before it goes to `to`, everything after it
    // to `mailbox`; with no separator the mailbox is empty.
    if (what.find(RuleText::ToDoesNotContain) != std::string::npos) {
        answer.header.clear();
        answer.kind = Kind::ToDoesNotContain;
        answer.to = withoutMailboxPart(matches);
        const size_t sep = matches.find(RuleText::MailboxSeparator);
        answer.mailbox =
            sep == std::string::npos ? std::string() : matches.substr(sep + RuleText::MailboxSeparator.size());
    }
}

void readExceptionRow(const RuleList& list, int row, ExceptionAnswer& answer) {
    using Kind = ExceptionAnswer::Kind;
    const std::string& what = list.cell(ExceptionColumn::What, row);
    const std::string& matches = list.cell(ExceptionColumn::Matches, row);
    // The What cell picks the kind; a line name outside ExceptionLines is read as the first entry.
    if (what == RuleText::DomainName) {
        answer.kind = Kind::Domain;
        answer.domain = matches;
    } else if (what == RuleText::EmailAddress) {
        answer.kind = Kind::Address;
        answer.address = matches;
    } else {
        answer.kind = Kind::Line;
        answer.text = matches;
        const bool known = std::find(ExceptionLines.begin(), ExceptionLines.end(), what) != ExceptionLines.end();
        answer.line = std::string(known ? std::string_view(what) : ExceptionLines[0]);
    }
    readCondition(list, ExceptionColumn::Condition, row, answer.condition);
    answer.caseSensitive = list.flag(ExceptionColumn::Case, row);
    // An icon cell exceptionIcon cannot read gives the first exception mark, whereas loading the
    // list file fails on such a cell.
    answer.icon = exceptionIcon(list, row).value_or(Mark::FirstException);
}

// An EndsWith (index 4) rule on the domain part, so a suffix such as ".de" matches every domain
// under it.
void blockCountry(SenderAnswer& answer, std::string_view suffix) {
    answer.part = 1;
    answer.condition = 4;
    answer.text = std::string(suffix);
}

// The header form uses the same EndsWith condition on a plain header rule, ignoring case.
void blockCountry(HeaderAnswer& answer, std::string_view suffix) {
    answer.kind = HeaderAnswer::Kind::Header;
    answer.condition = 4;
    answer.header = std::string(suffix);
    answer.caseSensitive = false;
}

// -- Pick lists -------------------------------------------------------------------------------

const std::vector<std::string_view>& senderKeywords() {
    // Built once on first call; the views point at string literals and so stay valid for the whole
    // run.
    static const std::vector<std::string_view> words{
        "bigbucks",    "bulkemail", "business",   "cableguys", "canceranswer",
        "careers",     "cash",      "casino",     "clubmail",  "credaid",
        "credaide",    "credit",    "directmail", "dontreply", "energy",
        "erotic",      "floodgate", "fortune",    "freedom",   "freesoftware",
        "friend",      "friends",   "global",     "golf",      "gorgeousgirls",
        "health",      "help",      "helpcrdt",   "homebiz",   "hotbabe69",
        "important",   "info",      "internet",   "market",    "nobody",
        "opportunity", "platinum",  "politics",   "profit",    "promotion",
        "psychic",     "remove",    "sales",      "scoop",     "selective.marketing",
        "sender",      "sexy",      "stop",       "stopnow",   "success",
        "video",       "virtual",   "wealth",     "xxx"};
    return words;
}

const std::vector<std::string_view>& subjectKeywords() {
    // Some words appear in two spellings, as "mlm" and "MLM", which differ only for case-sensitive
    // rules.
    static const std::vector<std::string_view> words{
        "!!",          "$$",          "==",           "adult site", "adults only",
        "advertise",   "advertising", "bulk",         "buy",        "call 800",
        "dollar",      "exciting",    "extra income", "for only",   "free",
        "guaranteed",  "help wanted", "huge",         "income",     "incredible deal",
        "lottery",     "make money",  "market",       "million",    "MLM",
        "mlm",         "naked",       "nude",         "offer",      "opportunity",
        "please read", "profit",      "read this",    "rich",       "save $",
        "secret",      "sex",         "spam",         "specials",   "weight",
        "win $",       "women",       "work at home", "XXX"};
    return words;
}

const std::vector<std::string_view>& headerKeywords() {
    // Some entries hold a header name with a value, as "X-Mailer: Floodgate", others a header name
    // alone.
    static const std::vector<std::string_view> words{"X-1",
                                                     "X-Advertisement",
                                                     "X-Authentication-Warning",
                                                     "X-BulkEmail",
                                                     "X-Distribution: Bulk",
                                                     "X-Distribution: Mass",
                                                     "X-Distribution: Moderate",
                                                     "X-Mailer: Emailer Platinum",
                                                     "X-Mailer: Extractor",
                                                     "X-Mailer: eMarksman",
                                                     "X-Mailer: Floodgate",
                                                     "X-Mailer: Group Mail",
                                                     "X-Mailer: Millennium Mailer",
                                                     "X-Removal",
                                                     "X-Sender: News Breaker"};
    return words;
}

// A row is the suffix, a tab, then the rest; the suffix gets a leading dot, so "de\tGermany" gives
// ".de" and "Germany", and a row without a tab gives all of it as the suffix and an empty second
// part.
CountryPick pickCountry(std::string_view tableRow) {
    const size_t tab = tableRow.find('\t');
    if (tab == std::string_view::npos)
        return {"." + std::string(tableRow), std::string()};
    return {"." + std::string(tableRow.substr(0, tab)), std::string(tableRow.substr(tab + 1))};
}

} // namespace veltrane
