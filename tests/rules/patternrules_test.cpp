/*
 * Tests pattern rules from the compiled pattern up to the rule files. Patterns are compiled with a
 * case flag and a cap on matching work, and a bad pattern is reported as a compiler message with a
 * position. The subject, sender and header lists use them through the Classifier for "Matches
 * pattern", "Does not contain" and "Does not match pattern". The tests also cover hit counts,
 * reason lines, edit refusals, preview counts and reading and saving rule files. The PatternRules
 * fixture keeps entries and infos index-aligned, and classify() only looks at the first message. A
 * pattern that reaches its match cap counts as no match, whether the condition is plain or
 * negated.
 */
#include "rules/classifier.h"
#include "rules/listfile.h"
#include "rules/rulebook.h"
#include "rules/ruleedits.h"
#include "rules/rulepreview.h"
#include "rules/textpattern.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// A header that makes a nested quantifier try every way of splitting it before it fails.
const std::string Hostile = "Subject: " + std::string(40, 'a') + "!";
// Paired with Hostile, this pattern must report OverLimit, never NoMatch. Rules that use it must
// then treat the message as unmatched, and the pattern is listed once in PatternsOverLimit.
const std::string Backtracker = "(a+)+$";

// Each case compiles its pattern with its own case flag and compares the three-way Result.
// Case-insensitive matching works on bytes, so input that is not valid UTF-8 still matches byte
// escapes.
TEST(TextPattern, BytesCaseAndLimits) {
    struct Case {
        const char* pattern;
        bool caseSensitive;
        std::string text;
        TextPattern::Result expected;
    };
    using R = TextPattern::Result;
    const std::vector<Case> cases = {
        {"^win.*\\$\\d+", false, "WIN big: $500", R::Match},
        {"^win", true, "WIN big", R::NoMatch},
        {"caf\xc3\xa9", false, "CAF\xc3\xa9 ouvert", R::Match}, // bytes; only a to z fold
        {"\\xff", true, std::string("\xff\xfe not UTF-8"), R::Match},
        {"(*UTF)x", true, "x", R::NoMatch}, // refused below: never compiles
        {Backtracker.c_str(), false, Hostile, R::OverLimit},
        {"(*LIMIT_MATCH=999999999)(a+)+$", false, Hostile, R::OverLimit}, // a pattern cannot raise the cap
    };
    for (const Case& c : cases) {
        const auto pattern = TextPattern::compile(c.pattern, c.caseSensitive);
        // Patterns starting "(*UTF)" are expected to fail to compile, so the Result listed for
        // that case is never compared.
        if (std::string(c.pattern).starts_with("(*UTF)")) {
            EXPECT_EQ(pattern, nullptr);
            continue;
        }
        // ASSERT ends the test here, so match() is never called through a null pattern.
        ASSERT_NE(pattern, nullptr) << c.pattern;
        EXPECT_EQ(pattern->match(c.text), c.expected) << c.pattern;
    }
}

// Positions are one-based: "*x" fails at its first character, and "a(b" fails at 4, one past its
// last. patternProblem gives nullopt for a valid pattern. patternRefusal wraps the same message in
// the sentence shown to the user.
TEST(TextPattern, CompilerMessageAndPosition) {
    EXPECT_EQ(patternProblem("a(b", false), "missing closing parenthesis at position 4");
    EXPECT_EQ(patternProblem("x{2,1}", false), "numbers out of order in {} quantifier at position 6");
    EXPECT_EQ(patternProblem("ok[a-z]+", true), std::nullopt);
    EXPECT_EQ(patternRefusal("*x", false),
              "The pattern is not a valid regular expression: quantifier does not follow a repeatable item at "
              "position 1.");
}

class PatternRules : public ::testing::Test {
protected:
    // Each call adds one message with a fixed size of 1000. The entry and its info are pushed
    // together, so index i in entries always belongs to index i in infos.
    void message(HeaderLines headers) {
        MessageInfo info;
        info.size = 1000;
        headers.push_back("X-Last: end"); // the last line is never examined by line rules
        info.headerLines = std::move(headers);
        entries.push_back(FillEntry(info));
        infos.push_back(std::move(info));
    }
    // The mark is reset first because classify() can be called again on the same message, as in
    // PatternIsCompiledOncePerRuleEdit. Without the reset, a mark from the earlier rules could
    // remain.
    MarkState classify() {
        entries.front().mark = Mark::None;
        classifier.MarkForDeletion(entries, infos, 0);
        return entries.front().mark;
    }

    RuleBook book;
    // Declared after book, so the book already exists when the classifier is built from it.
    Classifier classifier{book};
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
};

// The new conditions on each list that offers them, with the old ones they must not disturb.
TEST_F(PatternRules, ConditionTable) {
    struct Case {
        const char* name;
        RuleListKind list;
        // Subject and header rows hold blank, What, Matches, Case, Del? and Hits. Sender rows add
        // the address-or-domain choice after the blank and have no Case cell. Del? "Yes" gives
        // Delete and "No" gives Question.
        std::vector<std::string> cells; // as stored
        HeaderLines headers;
        MarkState mark;
    };
    // Worked example: "Subject: Your invoice 2291" ends in four digits, so "invoice \d{4}$" marks
    // Delete.
    const HeaderLines plain = {"From: Ann <ann@shop.example>", "Subject: Your invoice 2291", "X-Mailer: Mailer 7"};
    const std::vector<Case> cases = {
        {"SubjectPattern",
         RuleListKind::Subject,
         {"", "Matches pattern", "invoice \\d{4}$", "No", "Yes", "0"},
         plain,
         Mark::Delete},
        {"SubjectPatternCase",
         RuleListKind::Subject,
         {"", "Matches pattern", "INVOICE", "Yes", "Yes", "0"},
         plain,
         Mark::None},
        {"SubjectPatternNoCase",
         RuleListKind::Subject,
         {"", "Matches pattern", "INVOICE", "No", "No", "0"},
         plain,
         Mark::Question},
        {"SubjectNotContains",
         RuleListKind::Subject,
         {"", "Does not contain", "receipt", "No", "Yes", "0"},
         plain,
         Mark::Delete},
        {"SubjectNotContainsHeld",
         RuleListKind::Subject,
         {"", "Does not contain", "INVOICE", "No", "Yes", "0"},
         plain,
         Mark::None},
        {"SubjectNotContainsCase",
         RuleListKind::Subject,
         {"", "Does not contain", "INVOICE", "Yes", "Yes", "0"},
         plain,
         Mark::Delete},
        {"SubjectNotPattern",
         RuleListKind::Subject,
         {"", "Does not match pattern", "^Re:", "No", "Yes", "0"},
         plain,
         Mark::Delete},
        {"SubjectEmptyNegation",
         RuleListKind::Subject,
         {"", "Does not contain", "", "No", "Yes", "0"},
         plain,
         Mark::None},
        {"SubjectEmptyPattern",
         RuleListKind::Subject,
         {"", "Matches pattern", "", "No", "Yes", "0"},
         plain,
         Mark::None},
        {"SubjectBrokenPattern",
         RuleListKind::Subject,
         {"", "Matches pattern", "(invoice", "No", "Yes", "0"},
         plain,
         Mark::None},
        {"SenderDomainPattern",
         RuleListKind::Sender,
         {"", "Domain name", "Matches pattern", "^shop\\.", "Yes", "0"},
         plain,
         Mark::Delete},
        {"SenderAddressNotContains",
         RuleListKind::Sender,
         {"", "E-mail address", "Does not contain", "@shop.", "Yes", "0"},
         plain,
         Mark::None},
        {"SenderNotPattern",
         RuleListKind::Sender,
         {"", "E-mail address", "Does not match pattern", "\\.org$", "No", "0"},
         plain,
         Mark::Question},
        {"HeaderPatternAnyLine",
         RuleListKind::Header,
         {"", "Matches pattern", "^X-Mailer: Mailer [0-9]$", "No", "Yes", "0"},
         plain,
         Mark::Delete},
        {"HeaderNotContainsNoLineHolds",
         RuleListKind::Header,
         {"", "Does not contain", "List-Unsubscribe", "No", "Yes", "0"},
         plain,
         Mark::Delete},
        // Negated, a header rule asks about the whole header, not line by line.
        {"HeaderNotContainsOneLineHolds",
         RuleListKind::Header,
         {"", "Does not contain", "x-mailer", "No", "Yes", "0"},
         plain,
         Mark::None},
        {"HeaderNotPatternOneLineHolds",
         RuleListKind::Header,
         {"", "Does not match pattern", "^From:.*@shop", "Yes", "Yes", "0"},
         plain,
         Mark::None},
        {"HeaderNotContainsLastLineIgnored",
         RuleListKind::Header,
         {"", "Does not contain", "X-Last", "No", "Yes", "0"},
         plain,
         Mark::Delete},
        {"HostilePatternIsNoMatch",
         RuleListKind::Subject,
         {"", "Matches pattern", Backtracker, "No", "Yes", "0"},
         {Hostile},
         Mark::None},
        {"HostileNegationIsNoMatchEither",
         RuleListKind::Subject,
         {"", "Does not match pattern", Backtracker, "No", "Yes", "0"},
         {Hostile},
         Mark::None},
        {"HostileHeaderNegation",
         RuleListKind::Header,
         {"", "Does not match pattern", Backtracker, "No", "Yes", "0"},
         {Hostile, "X-Other: b"},
         Mark::None},
    };
    // Book, entries and infos are cleared for each case, so no rule or message from an earlier
    // case can affect the mark.
    for (const Case& c : cases) {
        book = RuleBook();
        entries.clear();
        infos.clear();
        // Any kind other than Subject or Sender selects the header list.
        RuleList& list = c.list == RuleListKind::Subject  ? book.subject
                         : c.list == RuleListKind::Sender ? book.sender
                                                          : book.header;
        list.addRule(c.cells);
        message(c.headers);
        EXPECT_EQ(classify(), c.mark) << c.name;
    }
}

// Two rules reach the cap on each of three identical messages. The set still holds each pattern
// only once, and the subject rule's hit count stays "0" because reaching the cap counts as no
// match.
TEST_F(PatternRules, LimitIsReportedOncePerPatternAndExplained) {
    book.subject.addRule({"", "Matches pattern", Backtracker, "No", "Yes", "0"});
    book.header.addRule({"", "Matches pattern", "^Subject: (a|aa)+$", "No", "Yes", "0"});
    for (int i = 0; i < 3; ++i)
        message({Hostile});
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_EQ(classifier.PatternsOverLimit, (std::set<std::string>{Backtracker, "^Subject: (a|aa)+$"}));
    EXPECT_EQ(book.subject.cell(SubjectColumn::Hits, 1), "0");

    // The set is cleared before explain() so that the last check proves the explanation adds
    // nothing to it. Both capped patterns appear as Note reasons, and the mark stays None.
    classifier.PatternsOverLimit.clear();
    const auto why = classifier.explain(entries[0], infos[0].headerLines);
    EXPECT_EQ(why.mark, Mark::None);
    ASSERT_EQ(why.reasons.size(), 2u);
    EXPECT_EQ(why.reasons[0], "Note     :  Pattern gave up on this message (counted as no match) \"(a+)+$\" ");
    EXPECT_TRUE(classifier.PatternsOverLimit.empty()) << "an explanation reports in its reason lines only";
}

// Both rules have Del? "No", so the result is Question. The inline (?i) lets "^(?i)free\b" match
// "Free" even though the Case cell says Yes. The header list shares the subject column layout, so
// SubjectColumn::Hits reads its hit count. The header has three lines lacking "Message-ID", yet
// the count rises by only 1.
TEST_F(PatternRules, ReasonsAndHits) {
    const int row = book.header.addRule({"", "Does not contain", "Message-ID", "No", "No", "0"});
    book.subject.addRule({"", "Matches pattern", "^(?i)free\\b", "Yes", "No", "0"});
    message({"Subject: Free pills", "X-Other: 1", "X-Another: 2"});
    EXPECT_EQ(classify(), Mark::Question);
    EXPECT_EQ(book.header.cell(SubjectColumn::Hits, row), "1") << "a negated header rule counts once";
    const auto why = classifier.explain(entries[0], infos[0].headerLines);
    // Reasons come in this order: subject before header. A rule with case on ends with " (Case
    // Sensitive)", and one without ends with a single space.
    EXPECT_EQ(why.reasons, (std::vector<std::string>{
                               "Question :  Subject Matches pattern \"^(?i)free\\b\"  (Case Sensitive)",
                               "Question :  Header Does not contain \"Message-ID\" ",
                           }));
}

// "^a" matches "abc", which gives Delete. After the cell is edited to "^b", the mark must become
// None. If a pattern compiled for the old text were kept, the message would still be marked
// Delete.
TEST_F(PatternRules, PatternIsCompiledOncePerRuleEdit) {
    book.subject.addRule({"", "Matches pattern", "^a", "No", "Yes", "0"});
    message({"Subject: abc"});
    EXPECT_EQ(classify(), Mark::Delete);
    // The same list object edited in place: the new pattern must be the one used.
    book.subject.setCell(SubjectColumn::Matches, 1, "^b");
    EXPECT_EQ(classify(), Mark::None);
}

// patternCellRefusal checks a proposed Matches text against the condition already in that row. Row
// 1 is a pattern row, so "[a-" is refused and "a+" passes with an empty string. Row 2 is
// "Contains", so "(" is accepted as plain text. damagedPattern names the first stored row whose
// pattern fails, here row 2, or gives nullopt when none does.
TEST(PatternRuleEdits, GridAndDialogRefusals) {
    RuleList subject(RuleListKind::Subject);
    subject.addRule({"", "Matches pattern", "ok", "No", "Yes", "0"});
    subject.addRule({"", "Contains", "(", "No", "Yes", "0"});
    EXPECT_EQ(patternCellRefusal(subject, 1, "[a-"),
              "The pattern is not a valid regular expression: missing terminating ] for character class at position "
              "4.");
    EXPECT_EQ(patternCellRefusal(subject, 1, "a+"), "");
    EXPECT_EQ(patternCellRefusal(subject, 2, "("), "") << "plain text is no pattern";
    RuleList sender(RuleListKind::Sender);
    sender.addRule({"", "Domain name", "Does not match pattern", "ok", "Yes", "0"});
    EXPECT_NE(patternCellRefusal(sender, 1, "a)"), "");
    EXPECT_EQ(damagedPattern(sender), std::nullopt);
    sender.addRule({"", "Domain name", "Matches pattern", "a)", "Yes", "0"});
    EXPECT_EQ(damagedPattern(sender), "row 2: unmatched closing parenthesis at position 2");
}

// Worked count: "win \$\d+" without case matches message 0 ("win $500") and message 2 ("WIN $20"),
// which gives 2. Switching the row to "Does not match pattern" leaves only "minutes of the
// meeting", which gives 1.
TEST(PatternRuleEdits, PreviewCountsPatternAndNegatedRules) {
    std::vector<MessageInfo> infos(3);
    infos[0].headerLines = {"Subject: win $500 now", "X-Last: x"};
    infos[1].headerLines = {"Subject: minutes of the meeting", "X-Last: x"};
    infos[2].headerLines = {"Subject: WIN $20", "X-Last: x"};
    std::vector<MessageEntry> entries;
    for (const MessageInfo& info : infos)
        entries.push_back(FillEntry(info));
    const ListedMessages listed{&entries, &infos, [] { return 1; }};
    RuleBook book;
    book.subject.addRule({"", "Matches pattern", "win \\$\\d+", "No", "Yes", "0"});
    EXPECT_EQ(countMarked(book, listed), 2);
    book.subject.setCell(SubjectColumn::What, 1, "Does not match pattern");
    EXPECT_EQ(countMarked(book, listed), 1);
}

// A rule file written before the new conditions existed reads and writes back byte for byte, and an
// options file without the new keys gains none.
TEST(PatternRuleFiles, OldFilesReadAndWriteAsBefore) {
    // The list file starts with a "6,4" line and "cw" column widths, then has one
    // "column,row,text" line per filled cell, with row 0 holding the headers. Row 2 has no Matches
    // or Case cell. Reading and then saving must reproduce both files exactly.
    test::TempDataFolder folder;
    const std::string subject = "6,4\r\ncw 0,20\r\ncw 1,150\r\ncw 2,212\r\ncw 3,45\r\ncw 4,40\r\ncw 5,45\r\n"
                                "1,0,What\r\n2,0,Matches\r\n3,0,Case\r\n4,0,Del?\r\n5,0,Hits\r\n"
                                "1,1,Contains\r\n2,1,viagra\r\n3,1,No\r\n4,1,Yes\r\n5,1,12\r\n"
                                "1,2,Is UPPERCASE\r\n4,2,No\r\n5,2,0\r\n"
                                "1,3,Contains (whole word)\r\n2,3,(free\r\n3,3,Yes\r\n4,3,No\r\n5,3,3\r\n";
    const std::string ini = "[Smaller]\r\nQSmaller=0\r\nNum=100\r\nCheck=1\r\n[Larger]\r\nQLarger=0\r\nNum=20000\r\n"
                            "Check=1\r\n[Known]\r\nQMonitor=1\r\nValid=1\r\nQuestion=0\r\nNum=0\r\n";
    folder.write("subj.lst", subject);
    folder.write("veltrane.ini", ini);
    RuleBook book;
    ASSERT_TRUE(readSettings(book, folder.path()).ok()) << "\"(free\" is text, not a pattern, in an old rule";
    ASSERT_TRUE(Savesettings(book, folder.path()).ok());
    EXPECT_EQ(folder.read("subj.lst"), subject);
    EXPECT_EQ(folder.read("veltrane.ini"), ini);
}

// "^(win|prize" is 11 characters, so the missing parenthesis is reported at position 12, with the
// file path and row 2. The error comes back, but reading goes on: the exception list is filled,
// and the "casino" domain rule in row 1 still marks the message Delete.
TEST(PatternRuleFiles, DamagedPatternIsReportedAndItsFileKept) {
    test::TempDataFolder folder;
    const std::string sender = "6,3\r\n1,1,Domain name\r\n2,1,Contains\r\n3,1,casino\r\n4,1,Yes\r\n"
                               "1,2,E-mail address\r\n2,2,Matches pattern\r\n3,2,^(win|prize\r\n4,2,Yes\r\n";
    folder.write("from.lst", sender);
    folder.write("except.lst", "7,2\r\n0,1,Subject\r\n1,1,Contains\r\n2,1,hello\r\n");
    RuleBook book;
    EXPECT_EQ(readSettings(book, folder.path()).error(),
              folder.file("from.lst").toStdString() +
                  ", row 2: missing closing parenthesis at position 12. That rule matches nothing, and the file is "
                  "left as it is until the pattern is corrected.");
    // Everything else was read and still works.
    EXPECT_EQ(book.exceptions.cell(ExceptionColumn::Matches, 1), "hello");
    MessageInfo info;
    info.headerLines = {"From: a@casino.example", "Subject: x", "X-Last: x"};
    std::vector<MessageEntry> entries{FillEntry(info)};
    Classifier classifier(book);
    classifier.MarkForDeletion(entries, {info}, 0);
    EXPECT_EQ(entries[0].mark, Mark::Delete);

    // The hit count of the check would be written back with the list: not while the pattern is broken.
    EXPECT_EQ(Savesettings(book, folder.path()).error(),
              folder.file("from.lst").toStdString() +
                  ", row 2: missing closing parenthesis at position 12: the file is left unchanged until the "
                  "pattern is corrected");
    EXPECT_EQ(folder.read("from.lst"), sender);
    EXPECT_NE(folder.read("subj.lst"), "") << "the other files are written";

    // Once the cell holds a closed pattern, saving succeeds and row 2's Matches cell is written as
    // line "3,2,…".
    book.sender.setCell(SenderColumn::Matches, 2, "^(win|prize)");
    ASSERT_TRUE(Savesettings(book, folder.path()).ok());
    EXPECT_NE(folder.read("from.lst").find("3,2,^(win|prize)\r\n"), std::string::npos);
}

} // namespace
} // namespace veltrane
