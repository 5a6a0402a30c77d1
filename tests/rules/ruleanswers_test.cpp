/*
 * Round-trip tests between dialog answers and stored rule rows for the subject, sender, header and
 * exception lists. Each parameterized case writes an answer into row 1 of an empty list, compares
 * every cell and the icon, and then reads the row back into a fresh answer. Conditions without a
 * text clear the text and case cells, an edit keeps a row's hit count, and rows no dialog writes
 * still read into a usable answer. Further tests check the country table and its picks, and the
 * sizes of the keyword pick lists.
 */
#include "message/markstate.h"
#include "rules/ruleanswers.h"
#include "support/paramname.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Cells = std::vector<std::string>;

// Collects the cells of a row from column 0 up, so a case can compare the whole row as one vector.
Cells cellsOf(const RuleList& list, int row) {
    Cells cells;
    for (int c = 0; c < list.columnCount(); ++c)
        cells.push_back(list.cell(c, row));
    return cells;
}

// Each row: a dialog's answer, the row it becomes, and the answer that row gives back to a dialog.
template <class Answer>
struct Conversion {
    const char* name;
    Answer answer;
    Cells cells;
    int icon;
    Answer back;
};

using SubjectCase = Conversion<SubjectAnswer>;
class SubjectRows : public ::testing::TestWithParam<SubjectCase> {};

// The fields of a SubjectAnswer are condition index, text, case and deletes. In these cases the
// icon is 0 when deletes is true and 1 when it is false, and a new row's Hits cell starts at "0".
TEST_P(SubjectRows, AnswerToRowAndBack) {
    const SubjectCase& c = GetParam();
    RuleList list(RuleListKind::Subject);
    writeSubjectRow(list, 1, c.answer);
    EXPECT_EQ(cellsOf(list, 1), c.cells);
    EXPECT_EQ(list.icon(1), c.icon);
    SubjectAnswer back;
    readSubjectRow(list, 1, back);
    EXPECT_EQ(back, c.back);
}

// Condition indices 0 to 6 map to the What names in the order listed. For example, 1 is stored as
// "Contains (whole word)" and 6 as "Is UPPERCASE".
INSTANTIATE_TEST_SUITE_P(
    EveryCondition, SubjectRows,
    ::testing::Values(
        SubjectCase{"Contains",
                    {0, "free", false, true},
                    {"", "Contains", "free", "No", "Yes", "0"},
                    0,
                    {0, "free", false, true}},
        SubjectCase{"WholeWordCaseQuestion",
                    {1, "Cash", true, false},
                    {"", "Contains (whole word)", "Cash", "Yes", "No", "0"},
                    1,
                    {1, "Cash", true, false}},
        SubjectCase{
            "Equals", {2, "Hi", false, true}, {"", "Equals", "Hi", "No", "Yes", "0"}, 0, {2, "Hi", false, true}},
        SubjectCase{"StartsWith",
                    {3, "Re:", false, true},
                    {"", "Starts with", "Re:", "No", "Yes", "0"},
                    0,
                    {3, "Re:", false, true}},
        SubjectCase{
            "EndsWith", {4, "!!", false, false}, {"", "Ends with", "!!", "No", "No", "0"}, 1, {4, "!!", false, false}},
        // The conditions without a text empty "Matches" and "Case", whatever was typed.
        SubjectCase{"IsBlankEmptiesCells",
                    {5, "typed", true, true},
                    {"", "Is blank", "", "", "Yes", "0"},
                    0,
                    {5, "", false, true}},
        SubjectCase{"IsUppercase",
                    {6, "typed", false, false},
                    {"", "Is UPPERCASE", "", "", "No", "0"},
                    1,
                    {6, "", false, false}}),
    test::ParamName());

using SenderCase = Conversion<SenderAnswer>;
class SenderRows : public ::testing::TestWithParam<SenderCase> {};

// The fields of a SenderAnswer are field choice (0 for e-mail address, 1 for domain name),
// condition index, text and deletes. Sender rows have no Case cell, so the Yes/No after the text
// is Del?.
TEST_P(SenderRows, AnswerToRowAndBack) {
    const SenderCase& c = GetParam();
    RuleList list(RuleListKind::Sender);
    writeSenderRow(list, 1, c.answer);
    EXPECT_EQ(cellsOf(list, 1), c.cells);
    EXPECT_EQ(list.icon(1), c.icon);
    SenderAnswer back;
    readSenderRow(list, 1, back);
    EXPECT_EQ(back, c.back);
}

// Conditions run from 0 "Contains" to 9 "First char numeric". From index 5 on, the text cell is
// written empty, so back always carries an empty text.
INSTANTIATE_TEST_SUITE_P(
    EveryCondition, SenderRows,
    ::testing::Values(
        SenderCase{"AddressContains",
                   {0, 0, "cash", true},
                   {"", "E-mail address", "Contains", "cash", "Yes", "0"},
                   0,
                   {0, 0, "cash", true}},
        SenderCase{"DomainWholeWord",
                   {1, 1, "bulk", false},
                   {"", "Domain name", "Contains (whole word)", "bulk", "No", "0"},
                   1,
                   {1, 1, "bulk", false}},
        SenderCase{"Equals",
                   {0, 2, "a@b.example", true},
                   {"", "E-mail address", "Equals", "a@b.example", "Yes", "0"},
                   0,
                   {0, 2, "a@b.example", true}},
        SenderCase{"StartsWith",
                   {0, 3, "info", true},
                   {"", "E-mail address", "Starts with", "info", "Yes", "0"},
                   0,
                   {0, 3, "info", true}},
        SenderCase{"EndsWith",
                   {1, 4, ".UK", true},
                   {"", "Domain name", "Ends with", ".UK", "Yes", "0"},
                   0,
                   {1, 4, ".UK", true}},
        // From "Is blank" on the text field is hidden: nothing typed reaches the row.
        SenderCase{
            "IsBlank", {0, 5, "typed", true}, {"", "E-mail address", "Is blank", "", "Yes", "0"}, 0, {0, 5, "", true}},
        SenderCase{"IsUppercase",
                   {0, 6, "", true},
                   {"", "E-mail address", "Is UPPERCASE", "", "Yes", "0"},
                   0,
                   {0, 6, "", true}},
        SenderCase{"AllNumeric",
                   {0, 7, "typed", true},
                   {"", "E-mail address", "All numeric", "", "Yes", "0"},
                   0,
                   {0, 7, "", true}},
        SenderCase{
            "HalfNumeric", {1, 8, "", false}, {"", "Domain name", "50% numeric", "", "No", "0"}, 1, {1, 8, "", false}},
        SenderCase{"FirstCharNumeric",
                   {0, 9, "", true},
                   {"", "E-mail address", "First char numeric", "", "Yes", "0"},
                   0,
                   {0, 9, "", true}}),
    test::ParamName());

using Header = HeaderAnswer::Kind;
using HeaderCase = Conversion<HeaderAnswer>;

// Builds a HeaderAnswer in field order. The To address and the mailbox default to empty for kinds
// that do not use them.
HeaderAnswer hdr(Header kind, int condition, std::string header, bool caseSensitive, bool deletes, std::string to = "",
                 std::string mailbox = "") {
    return {kind, condition, std::move(header), caseSensitive, deletes, std::move(to), std::move(mailbox)};
}
class HeaderRows : public ::testing::TestWithParam<HeaderCase> {};

// Every header kind is written into the same six-column row. The special kinds store "Sender" or
// their own phrase where plain header rules keep their condition name.
TEST_P(HeaderRows, AnswerToRowAndBack) {
    const HeaderCase& c = GetParam();
    RuleList list(RuleListKind::Header);
    writeHeaderRow(list, 1, c.answer);
    EXPECT_EQ(cellsOf(list, 1), c.cells);
    EXPECT_EQ(list.icon(1), c.icon);
    HeaderAnswer back;
    readHeaderRow(list, 1, back);
    EXPECT_EQ(back, c.back);
}

// ReplyToMismatch is written with Case "No" even though its answer asks for case. Its back answer
// therefore has caseSensitive false, while deletes survives.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, HeaderRows,
    ::testing::Values(HeaderCase{"Contains",
                                 hdr(Header::Header, 0, "X-Mailer: Floodgate", true, true),
                                 {"", "Contains", "X-Mailer: Floodgate", "Yes", "Yes", "0"},
                                 0,
                                 hdr(Header::Header, 0, "X-Mailer: Floodgate", true, true)},
                      HeaderCase{"WholeWord",
                                 hdr(Header::Header, 1, "Bulk", false, false),
                                 {"", "Contains (whole word)", "Bulk", "No", "No", "0"},
                                 1,
                                 hdr(Header::Header, 1, "Bulk", false, false)},
                      HeaderCase{"Equals",
                                 hdr(Header::Header, 2, "X-1", false, true),
                                 {"", "Equals", "X-1", "No", "Yes", "0"},
                                 0,
                                 hdr(Header::Header, 2, "X-1", false, true)},
                      HeaderCase{"StartsWith",
                                 hdr(Header::Header, 3, "X-", false, true),
                                 {"", "Starts with", "X-", "No", "Yes", "0"},
                                 0,
                                 hdr(Header::Header, 3, "X-", false, true)},
                      HeaderCase{"EndsWith",
                                 hdr(Header::Header, 4, ".UK", false, true),
                                 {"", "Ends with", ".UK", "No", "Yes", "0"},
                                 0,
                                 hdr(Header::Header, 4, ".UK", false, true)},
                      HeaderCase{"ReplyToMismatch",
                                 hdr(Header::ReplyToMismatch, 0, "", true, true),
                                 {"", "Sender", "does not match Reply-to", "No", "Yes", "0"},
                                 0,
                                 hdr(Header::ReplyToMismatch, 0, "", false, true)},
                      HeaderCase{"FromEqualsTo",
                                 hdr(Header::FromEqualsTo, 0, "", false, false),
                                 {"", "Sender", "equals To field", "No", "No", "0"},
                                 1,
                                 hdr(Header::FromEqualsTo, 0, "", false, false)},
                      // The address loses a mailbox part left in the field; the mailbox entry gives its number;
                      // back in the dialog the field shows the address alone and the number picks the entry.
                      HeaderCase{"ToDoesNotContain",
                                 hdr(Header::ToDoesNotContain, 0, "", true, true, "me@home.example - MailBox #2",
                                     "3) me - server pop.home.example"),
                                 {"", "To does not contain", "me@home.example - MailBox #3", "No", "Yes", "0"},
                                 0,
                                 hdr(Header::ToDoesNotContain, 0, "", false, true, "me@home.example", "3")}),
    test::ParamName());

using Exception = ExceptionAnswer::Kind;
using ExceptionCase = Conversion<ExceptionAnswer>;
class ExceptionRows : public ::testing::TestWithParam<ExceptionCase> {};

// Exception rows hold line, condition, text, case, hits "0", an empty cell and the icon number as
// text. The list's icon must equal the answer's icon.
TEST_P(ExceptionRows, AnswerToRowAndBack) {
    const ExceptionCase& c = GetParam();
    RuleList list(RuleListKind::Exception);
    writeExceptionRow(list, 1, c.answer);
    EXPECT_EQ(cellsOf(list, 1), c.cells);
    EXPECT_EQ(list.icon(1), c.icon);
    ExceptionAnswer back;
    readExceptionRow(list, 1, back);
    EXPECT_EQ(back, c.back);
}

// Builds a header-line exception. The address and domain fields are left at their defaults.
ExceptionAnswer lineRule(const std::string& line, int condition, const std::string& text, bool caseSensitive,
                         int icon) {
    ExceptionAnswer a;
    a.kind = Exception::Line;
    a.line = line;
    a.condition = condition;
    a.text = text;
    a.caseSensitive = caseSensitive;
    a.icon = icon;
    return a;
}

// The default condition 0 is what the dialog starts with. The stored condition cell is "Equals",
// so the back answer for address and domain rows uses condition 2.
ExceptionAnswer addressRule(Exception kind, const std::string& text, int icon, bool caseSensitive = false,
                            int condition = 0) {
    ExceptionAnswer a;
    a.condition = condition;
    a.kind = kind;
    (kind == Exception::Address ? a.address : a.domain) = text;
    a.icon = icon;
    a.caseSensitive = caseSensitive;
    return a;
}

// Line exceptions keep their line name, condition, text, case and icon unchanged on the way back.
// Only address and domain rows change their condition to 2.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ExceptionRows,
    ::testing::Values(ExceptionCase{"Address",
                                    addressRule(Exception::Address, "mum@home.example", 3),
                                    {"E-mail address", "Equals", "mum@home.example", "No", "0", "", "3"},
                                    3,
                                    addressRule(Exception::Address, "mum@home.example", 3, false, 2)},
                      // The case box is written whatever the kind.
                      ExceptionCase{"DomainCaseKept",
                                    addressRule(Exception::Domain, "list.example", 11, true),
                                    {"Domain name", "Equals", "list.example", "Yes", "0", "", "11"},
                                    11,
                                    addressRule(Exception::Domain, "list.example", 11, true, 2)},
                      ExceptionCase{"SubjectContains",
                                    lineRule("Subject:", 0, "minutes", false, 4),
                                    {"Subject:", "Contains", "minutes", "No", "0", "", "4"},
                                    4,
                                    lineRule("Subject:", 0, "minutes", false, 4)},
                      ExceptionCase{"CcWholeWord",
                                    lineRule("CC:", 1, "team", true, 5),
                                    {"CC:", "Contains (whole word)", "team", "Yes", "0", "", "5"},
                                    5,
                                    lineRule("CC:", 1, "team", true, 5)},
                      ExceptionCase{"ReplyToEquals",
                                    lineRule("Reply-To:", 2, "a@b.example", false, 14),
                                    {"Reply-To:", "Equals", "a@b.example", "No", "0", "", "14"},
                                    14,
                                    lineRule("Reply-To:", 2, "a@b.example", false, 14)},
                      ExceptionCase{"ToStartsWith",
                                    lineRule("To:", 3, "me", false, 6),
                                    {"To:", "Starts with", "me", "No", "0", "", "6"},
                                    6,
                                    lineRule("To:", 3, "me", false, 6)},
                      ExceptionCase{"AnyHeaderEndsWith",
                                    lineRule("Any Header", 4, "example", false, 3),
                                    {"Any Header", "Ends with", "example", "No", "0", "", "3"},
                                    3,
                                    lineRule("Any Header", 4, "example", false, 3)}),
    test::ParamName());

// Hits are set before the row is written. Writing an answer must leave that count in place, for
// subject and exception rows alike.
TEST(RuleRows, EditKeepsHitsInsertStartsAtZero) {
    RuleList subject(RuleListKind::Subject);
    subject.setCell(SubjectColumn::Hits, 1, "7");
    writeSubjectRow(subject, 1, {2, "new", false, true});
    EXPECT_EQ(subject.cell(SubjectColumn::Hits, 1), "7");
    RuleList exceptions(RuleListKind::Exception);
    exceptions.setCell(ExceptionColumn::Hits, 1, "12");
    writeExceptionRow(exceptions, 1, addressRule(Exception::Domain, "x.example", 3));
    EXPECT_EQ(exceptions.cell(ExceptionColumn::Hits, 1), "12");
}

TEST(RuleRows, RowsFromFilesTheDialogsDoNotWrite) {
    // A condition no dialog offers leaves the dialog's own choice.
    RuleList subject(RuleListKind::Subject);
    subject.setCell(SubjectColumn::What, 1, "Sounds like");
    SubjectAnswer s{3, "", false, true};
    readSubjectRow(subject, 1, s);
    EXPECT_EQ(s.condition, 3);

    // "Subject" without a colon, and a field no entry names, show as "Subject:"; no icon is 3.
    RuleList exceptions(RuleListKind::Exception);
    // The first row lacks the colon and has an empty icon cell. The second names an unknown field
    // and has a non-numeric icon.
    exceptions.addRule({"Subject", "Contains", "x", "No", "0", "", ""});
    exceptions.addRule({"X-List:", "Contains", "y", "No", "0", "", "abc"});
    for (int row : {1, 2}) {
        ExceptionAnswer e;
        // The line is preset to "CC:", so the check below proves the read replaces it rather than
        // leaving it.
        e.line = "CC:";
        readExceptionRow(exceptions, row, e);
        EXPECT_EQ(e.kind, Exception::Line);
        EXPECT_EQ(e.line, "Subject:");
        EXPECT_EQ(e.icon, Mark::FirstException);
    }

    // A "To does not contain" row without a mailbox part keeps its whole address.
    RuleList header(RuleListKind::Header);
    // Without a " - MailBox #" part, the whole cell goes to the To field and the mailbox stays
    // empty.
    header.addRule({"", "To does not contain", "me@home.example", "No", "Yes", "0"});
    HeaderAnswer h;
    readHeaderRow(header, 1, h);
    EXPECT_EQ(h.kind, Header::ToDoesNotContain);
    EXPECT_EQ(h.to, "me@home.example");
    EXPECT_EQ(h.mailbox, "");
}

// Each table row begins with an abbreviation ended by a tab. The test joins those abbreviations
// with single spaces and compares the result with the expected order, so any added, dropped or
// moved row fails. The abbreviations are used exactly as stored.
TEST(CountryPicker, TableAndPicks) {
    const auto& table = countryTable();
    ASSERT_EQ(table.size(), 243u);
    const char* abbreviations =
        "AF AL DZ AS AD AO AI AQ AG AR AM AW AC AU AT AZ BS BH BD BB BY BE BZ BJ BM BT BO BA BW BV BR IO BN BG BF BI "
        "KH CM CA CV KY CF TD CL CN CX CC CO KM CD CG CK CR CI HR CU CY CZ DK DJ DM DO TP EC EG SV GQ ER EE ET FK FO "
        "FJ FI FR GF PF TF GA GM GE DE GH GI GR GL GD GP GU GT GN GW GY HT HM VA HN HK HU IS IN ID IR IQ IE IM IL IT "
        "JM JP JE JO KZ KE KI KP KR KW KG LA LV LB LS LR LY LI LT LU MO MK MG MW MY MV ML MT MH MQ MR MU YT MX FM MD "
        "MC MN MS MA MZ MM NA NR NP NL AN NC NZ NI NE NG NU NF MP NO OM PK PW PA PG PY PE PH PN PL PT PR QA RE RO RU "
        "RW KN LC VC WS SM ST SA SN SC SL SG SK SI Sb SO ZA GS ES LK SH PM SD SR SJ SZ SE CH SY TW TJ TZ TH TG TK TO "
        "TT TN TR TM TC TV UG UA AE UK US UM UY UZ VU VA VE VN VG VI WF EH YE YU ZR ZM ZW";
    std::string shown;
    for (std::string_view row : table)
        shown += (shown.empty() ? "" : " ") + std::string(row.substr(0, row.find('\t')));
    EXPECT_EQ(shown, abbreviations);

    // Looks up the first row with the given abbreviation. If no row matches, it returns a default
    // CountryPick.
    auto find = [&table](std::string_view abbreviation) {
        for (std::string_view row : table)
            if (row.substr(0, row.find('\t')) == abbreviation)
                return pickCountry(row);
        return CountryPick{};
    };
    // The suffix is a dot plus the abbreviation as stored, letter case included. The country name
    // is kept exactly, including the trailing space of "New Zealand ".
    EXPECT_EQ(find("UK").suffix, ".UK");
    EXPECT_EQ(find("UK").country, "United Kingdom");
    EXPECT_EQ(find("Sb").suffix, ".Sb");
    EXPECT_EQ(find("NZ").country, "New Zealand ");
    EXPECT_EQ(find("CD").country, "Congo, Democratic People's Republic");

    // blockCountry turns a sender answer into a domain "Ends with" rule on the suffix and keeps
    // deletes. A header answer becomes a plain Header rule with condition 4 and case off, and its
    // text is replaced by the suffix.
    SenderAnswer sender{0, 0, "typed", true};
    blockCountry(sender, ".UK");
    EXPECT_EQ(sender, (SenderAnswer{1, 4, ".UK", true}));
    HeaderAnswer header = hdr(Header::FromEqualsTo, 1, "X-1", true, false);
    blockCountry(header, ".UK");
    EXPECT_EQ(header, (hdr(Header::Header, 4, ".UK", false, false)));
}

// Entries 24 and 25 differ only in letter case, and both are kept as separate entries of the
// subject list.
TEST(PickLists, SizesAndTwinEntries) {
    EXPECT_EQ(senderKeywords().size(), 54u);
    EXPECT_EQ(subjectKeywords().size(), 44u);
    EXPECT_EQ(headerKeywords().size(), 15u);
    EXPECT_EQ(subjectKeywords()[24], "MLM");
    EXPECT_EQ(subjectKeywords()[25], "mlm");
}

} // namespace
} // namespace veltrane
