/*
 * Exercises Classifier against a RuleBook whose subject, sender, header and exception lists are
 * filled row by row through the fixture's helpers. Each message is turned into a MessageInfo and a
 * MessageEntry made by FillEntry. MarkForDeletion sets the entry's mark and raises the hits cell
 * of each row that fires, while explain returns a mark and reason lines without touching the entry
 * or any counter. The tests pin down the exception rows, a size test that replaces an earlier
 * mark, the rule lists scanned in order where a delete stops further rows, the SenderChecks hooks
 * for domain and blacklist lookups, classification nested inside a lookup, and serverToIndex.
 */
#include "rules/classifier.h"
#include "rules/mailboxes.h"

#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace veltrane {
namespace {

// A rule book built row by row, and messages built from header lines.
class ClassifierTest : public ::testing::Test {
protected:
    // Subject rows hold, in order: an empty first cell, condition, pattern, case flag, delete flag
    // and a hits count starting at "0". The new row and its delete flag also go through
    // CheckGridAdv. Rows are numbered from 1.
    int subjectRule(const std::string& condition, const std::string& pattern, bool deletes,
                    bool caseSensitive = false) {
        const int row =
            book.subject.addRule({"", condition, pattern, caseSensitive ? "Yes" : "No", deletes ? "Yes" : "No", "0"});
        CheckGridAdv(book.subject, row, deletes);
        return row;
    }
    // Sender rows have no case flag. What to test (address or domain) comes before the condition,
    // and the hits count starts at "0".
    int senderRule(const std::string& what, const std::string& condition, const std::string& pattern, bool deletes) {
        return book.sender.addRule({"", what, condition, pattern, deletes ? "Yes" : "No", "0"});
    }
    // Header rows have the same cells as subject rows but skip the CheckGridAdv step.
    int headerRule(const std::string& condition, const std::string& pattern, bool deletes, bool caseSensitive = false) {
        return book.header.addRule({"", condition, pattern, caseSensitive ? "Yes" : "No", deletes ? "Yes" : "No", "0"});
    }
    // Exception rows hold what, condition, pattern, case flag, hits, an empty cell and the icon.
    // The tests expect the icon to be the mark given to an accepted message, and an empty icon to
    // give mark 3.
    int exceptionRule(const std::string& what, const std::string& condition, const std::string& pattern,
                      const std::string& icon = "", bool caseSensitive = false) {
        return book.exceptions.addRule({what, condition, pattern, caseSensitive ? "Yes" : "No", "0", "", icon});
    }
    // The default size of 1000 avoids both size tests unless a test sets a size.
    void message(HeaderLines headers, long long size = 1000) {
        MessageInfo info;
        info.size = size;
        // The last header line is never examined by the line rules; a trailing line keeps the
        // tests about the others.
        headers.push_back("X-Last: end");
        info.headerLines = std::move(headers);
        // FillEntry derives the entry the classifier marks; the MessageInfo at the same index
        // keeps the header lines.
        entries.push_back(FillEntry(info));
        infos.push_back(std::move(info));
    }
    // An index of -1 classifies every entry; either way the mark of the chosen entry, or of entry
    // 0, is returned.
    MarkState classify(int index = 0) {
        classifier.MarkForDeletion(entries, infos, index);
        return entries.at(static_cast<size_t>(index == -1 ? 0 : index)).mark;
    }
    // Records the explanation's mark in explainedMark and returns its reason lines.
    std::vector<std::string> explain(int index = 0) {
        Classifier::Explanation why = classifier.explain(entries.at(static_cast<size_t>(index)),
                                                         infos.at(static_cast<size_t>(index)).headerLines);
        explainedMark = why.mark;
        return why.reasons;
    }
    // Reads the hits cell of a row as text, which is how the counters are compared.
    std::string hits(const RuleList& list, int row) const { return list.cell(list.hitsColumn(), row); }

    RuleBook book;
    Classifier classifier{book};
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
    MarkState explainedMark = Mark::None; // the mark the last explanation found
};

// An accepted exception ends classification before any list runs: its own counter rises and the
// matching subject rule stays at "0".
TEST_F(ClassifierTest, ExceptionBeatsEverythingAndCountsOnlyItself) {
    const int spam = subjectRule("Contains", "free", true);
    const int ok = exceptionRule("E-mail address", "Equals", "friend@home.example", "9");
    message({"From: Friend <friend@home.example.org>", "Subject: free lunch"});
    EXPECT_EQ(classify(), 9); // a complete address also accepts a longer one that starts with it
    EXPECT_EQ(hits(book.exceptions, ok), "1");
    EXPECT_EQ(hits(book.subject, spam), "0");
}

// Each case starts from an empty book and one message, with an exception whose icon is empty.
// Accepted therefore means mark 3, and refused means no mark.
TEST_F(ClassifierTest, ExceptionTargets) {
    struct Case {
        const char* name;
        std::vector<std::string> exception; // what, condition, matches
        HeaderLines headers;
        bool accepted;
    };
    // Domain Equals accepts a subdomain ("mail.home.example") but not a domain merely starting
    // with the pattern. "Subject" without a colon tests the value, "CC:" finds a Cc line in any
    // case, and Equals "" accepts when the field is absent. Any Header never sees the appended
    // X-Last line. Neither "Is blank" nor an unknown condition can accept.
    const std::vector<Case> cases = {
        {"DomainEndsWith", {"Domain name", "Equals", "HOME.example"}, {"From: a@mail.home.example"}, true},
        {"DomainOtherDomain", {"Domain name", "Equals", "home.example"}, {"From: a@home.example.net"}, false},
        {"SubjectWithoutColon", {"Subject", "Starts with", "[list]"}, {"Subject: [LIST] news"}, true},
        {"NamedField", {"CC:", "Contains", "team@"}, {"Cc: team@work.example"}, true},
        {"NamedFieldAbsent", {"Reply-To:", "Equals", ""}, {"From: x@y.z"}, true},
        {"AnyHeaderLine", {"Any Header", "Contains", "X-Company: ours"}, {"X-Company: ours", "Subject: s"}, true},
        {"AnyHeaderOnlyInLastLine", {"Any Header", "Contains", "X-Last"}, {"Subject: s"}, false},
        {"ConditionNotForExceptions", {"Subject", "Is blank", ""}, {"Subject: "}, false},
        {"UnknownCondition", {"Subject", "Matches regex", "x"}, {"Subject: x"}, false},
    };
    for (const Case& c : cases) {
        // Book, entries and infos are reset, so no row or hit count carries over from the previous
        // case.
        book = RuleBook();
        entries.clear();
        infos.clear();
        exceptionRule(c.exception[0], c.exception[1], c.exception[2]);
        message(c.headers);
        EXPECT_EQ(classify(), c.accepted ? 3 : Mark::None) << c.name;
    }
}

// An exception row with every cell empty is passed over, and the row after it still applies.
TEST_F(ClassifierTest, EmptyExceptionRowIsSkippedNotTheEnd) {
    exceptionRule("", "", "");
    exceptionRule("Subject", "Contains", "hello", "5");
    message({"Subject: hello"});
    EXPECT_EQ(classify(), 5);
}

// The third subject row has an empty condition cell, and it stops the list: the delete rule after
// it, which would match, is never reached.
TEST_F(ClassifierTest, EmptyWhatEndsRuleList) {
    subjectRule("Contains", "aaa", false);
    subjectRule("Contains", "bbb", false);
    book.subject.addRule({"", "", "ccc", "No", "Yes", "0"});
    subjectRule("Contains", "ccc", true);
    message({"Subject: ccc"});
    EXPECT_EQ(classify(), Mark::None);
}

// The smaller-size test marks Question, but the lists still run and a delete rule overrides that
// mark and counts its hit.
TEST_F(ClassifierTest, SizeMarksOverEarlierMarkAndListsStillRun) {
    book.options.smallerOn = true;
    book.options.smallerDeletes = false;
    const int rule = subjectRule("Contains", "win", true);
    message({"Subject: you win"}, 50);
    // Here the size of 50 is below the limit applied by the smaller test.
    EXPECT_EQ(classify(), Mark::Delete);
    EXPECT_EQ(hits(book.subject, rule), "1");

    book.options.largerOn = true;
    book.options.largerLimit = 100;
    // A size equal to the larger limit does not count as larger.
    message({"Subject: quiet"}, 100); // exactly the limit: no match
    EXPECT_EQ(classify(1), Mark::None);
    entries[1].mark = Mark::Delete;
    // The size test reads the entry's size text, not MessageInfo::size, so changing it here is
    // enough.
    entries[1].size = "101";
    book.options.largerDeletes = false;
    EXPECT_EQ(classify(1), Mark::Question); // the size test overrides a mark left from before
    // A size text that is not all digits produces no size mark, with both size tests on.
    entries[1].size = "12abc";
    entries[1].mark = Mark::None;
    EXPECT_EQ(classify(1), Mark::None);
}

// A Delete mark already on the entry skips the rule lists entirely, so no hit is counted.
TEST_F(ClassifierTest, DeleteMarkSkipsTheListsOnALaterPass) {
    const int rule = subjectRule("Contains", "x", false);
    message({"Subject: x"});
    entries[0].mark = Mark::Delete;
    EXPECT_EQ(classify(), Mark::Delete);
    EXPECT_EQ(hits(book.subject, rule), "0");
}

// Each rule is Equals "subject" against "SUBJECT" (matching with case ignored) or against "other"
// (never matching). A matching Question rule lets later rows run; a matching Delete rule stops the
// rows after it uncounted.
TEST_F(ClassifierTest, ScanOrderAndPrecedence) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> rules; // (matches, deletes) per subject rule
        MarkState mark;
        std::vector<std::string> hits;
    };
    const std::vector<Case> cases = {
        {"QuestionThenDelete", {{true, false}, {true, true}}, Mark::Delete, {"1", "1"}},
        {"DeleteThenQuestion", {{true, true}, {true, false}}, Mark::Delete, {"1", "0"}},
        {"QuestionOnly", {{false, true}, {true, false}}, Mark::Question, {"0", "1"}},
        {"Nothing", {{false, true}, {false, false}}, Mark::None, {"0", "0"}},
    };
    for (const Case& c : cases) {
        book = RuleBook();
        entries.clear();
        infos.clear();
        for (const auto& [hit, deletes] : c.rules)
            subjectRule("Equals", hit ? "subject" : "other", deletes);
        message({"Subject: SUBJECT"});
        EXPECT_EQ(classify(), c.mark) << c.name;
        // Rows are numbered from 1, so rule i of the case is row i + 1.
        for (size_t i = 0; i < c.hits.size(); ++i)
            EXPECT_EQ(hits(book.subject, static_cast<int>(i) + 1), c.hits[i]) << c.name << " rule " << i + 1;
    }
}

// "Is UPPERCASE" takes the subject as written; mixed case does not match.
TEST_F(ClassifierTest, UppercaseRuleLooksAtTheSubjectAsWritten) {
    subjectRule("Is UPPERCASE", "", true);
    message({"Subject: Make Money Fast"});
    EXPECT_EQ(classify(), Mark::None);
    message({"Subject: MAKE MONEY FAST"});
    EXPECT_EQ(classify(1), Mark::Delete);
}

// With the case flag set, "FREE" does not match "free".
TEST_F(ClassifierTest, CaseFlagOfSubjectRules) {
    subjectRule("Contains", "FREE", true, true);
    message({"Subject: free stuff"});
    EXPECT_EQ(classify(), Mark::None);
    message({"Subject: FREE stuff"});
    EXPECT_EQ(classify(1), Mark::Delete);
}

// An E-mail address rule tests the part before the at sign, and a Domain name rule tests the part
// after it.
TEST_F(ClassifierTest, SenderRulesTestTheRightPart) {
    struct Case {
        const char* name;
        const char* what;
        const char* condition;
        const char* pattern;
        const char* from;
        bool matches;
    };
    // No From line gives an empty address, which counts as all numeric. An address without an at
    // sign is treated as its own domain. "<>" is blank.
    const std::vector<Case> cases = {
        {"AllNumericLocalPart", "E-mail address", "All numeric", "", "From: 12345@spam.example", true},
        {"AllNumericDomainNot", "Domain name", "All numeric", "", "From: 12345@spam.example", false},
        {"AllNumericDomainDigits", "Domain name", "All numeric", "", "From: 1@234", true},
        {"AllNumericEmptyAddress", "E-mail address", "All numeric", "", "X-No-From: 1", true},
        {"UppercaseLocalPart", "E-mail address", "Is UPPERCASE", "", "From: BIGDEAL@lower.example", true},
        {"MixedCaseLocalPart", "E-mail address", "Is UPPERCASE", "", "From: BigDeal@LOWER.EXAMPLE", false},
        {"ContainsWholeAddress", "E-mail address", "Contains", "@SPAM.", "From: a@spam.example", true},
        {"DomainEquals", "Domain name", "Equals", "spam.example", "From: a@SPAM.example", true},
        {"DomainWithoutAt", "Domain name", "Equals", "localonly", "From: localonly", true},
        {"FirstCharNumeric", "E-mail address", "First char numeric", "", "From: 9lives@x.example", true},
        {"BlankAddress", "E-mail address", "Is blank", "", "From: <>", true},
    };
    for (const Case& c : cases) {
        book = RuleBook();
        entries.clear();
        infos.clear();
        senderRule(c.what, c.condition, c.pattern, true);
        message({c.from});
        EXPECT_EQ(classify(), c.matches ? Mark::Delete : Mark::None) << c.name;
    }
}

// A Question header row counts every matching line: three Received lines give 3.
TEST_F(ClassifierTest, HeaderRowsCountEveryMatchingLineOfAQuestionRule) {
    const int question = headerRule("Starts with", "Received:", false);
    message({"Received: a", "Received: b", "Received: c", "Subject: s"});
    EXPECT_EQ(classify(), Mark::Question);
    EXPECT_EQ(hits(book.header, question), "3");

    // The added Delete row counts only the first matching line.
    const int del = headerRule("Starts with", "Received:", true);
    classify();
    // Counts accumulate across classifications, so a second pass adds another 3 to the Question
    // row.
    EXPECT_EQ(hits(book.header, question), "6");
    EXPECT_EQ(hits(book.header, del), "1"); // the first matching line of a delete rule ends it
}

// A row that misses in between does not stop the scan. "Bulk" matches "bulk" because the case flag
// is off.
TEST_F(ClassifierTest, HeaderQuestionThenMissThenDelete) {
    headerRule("Contains", "X-Mailer: Floodgate", false);
    headerRule("Contains", "nothing here", true);
    headerRule("Contains", "Bulk", true);
    message({"X-Mailer: Floodgate 3", "Precedence: bulk"});
    EXPECT_EQ(classify(), Mark::Delete);
}

// The pattern names an address and a mailbox number. The rule applies only when the classifier's
// mailbox callback returns that number.
TEST_F(ClassifierTest, ToDoesNotContainAppliesToItsMailboxOnly) {
    int mailbox = 3;
    classifier.setMailboxNumber([&mailbox] { return mailbox; });
    // With the callback returning 3, the row for mailbox 2 does not apply.
    headerRule("To does not contain", "me@home.example - MailBox #2", true);
    message({"To: someone@else.example"});
    EXPECT_EQ(classify(), Mark::None);
    mailbox = 2;
    EXPECT_EQ(classify(), Mark::Delete);
    // A To line containing the address in other case, inside angle brackets with a name, does not
    // trigger the rule.
    message({"To: \"Me\" <ME@home.example>"});
    EXPECT_EQ(classify(1), Mark::None);
    // A message with no To line is not marked by this rule.
    message({"Subject: no To at all"});
    EXPECT_EQ(classify(2), Mark::None);
}

// Sender header rows take their pattern from a fixed set of phrases, comparing From with Reply-To
// or To.
TEST_F(ClassifierTest, SenderHeaderRules) {
    struct Case {
        const char* name;
        const char* pattern;
        HeaderLines headers;
        bool matches;
    };
    // Without a Reply-To the rule does not fire. A Reply-To with no From does fire, and addresses
    // are compared with case and display names set aside.
    const std::vector<Case> cases = {
        {"NoReplyTo", "does not match Reply-to", {"From: a@x.example"}, false},
        {"ReplyToElsewhere", "does not match Reply-to", {"From: a@x.example", "Reply-to: b@y.example"}, true},
        {"ReplyToSame", "does not match Reply-to", {"From: A@X.example", "Reply-To: Al <a@x.example>"}, false},
        {"ReplyToButNoFrom", "does not match Reply-to", {"Reply-to: b@y.example"}, true},
        {"FromEqualsTo", "equals To field", {"From: me@x.example", "To: <ME@x.example>"}, true},
        {"FromDiffersFromTo", "equals To field", {"From: me@x.example", "To: you@x.example"}, false},
        {"NoTo", "equals To field", {"From: me@x.example"}, false},
    };
    for (const Case& c : cases) {
        book = RuleBook();
        entries.clear();
        infos.clear();
        headerRule("Sender", c.pattern, true);
        message(c.headers);
        EXPECT_EQ(classify(), c.matches ? Mark::Delete : Mark::None) << c.name;
    }
}

// Index -1 walks every entry; an index past the end does nothing.
TEST_F(ClassifierTest, ClassifiesAllRowsWithMinusOne) {
    subjectRule("Contains", "spam", true);
    message({"Subject: ham"});
    message({"Subject: spam"});
    message({"Subject: more spam"});
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_EQ(entries[0].mark, Mark::None);
    EXPECT_EQ(entries[1].mark, Mark::Delete);
    EXPECT_EQ(entries[2].mark, Mark::Delete);
    classifier.MarkForDeletion(entries, infos, 7); // beyond the list: nothing happens
}

// The rule cells are read on each call, so an edit between calls takes effect at once.
TEST_F(ClassifierTest, RuleEditsBetweenCallsAreSeen) {
    const int row = subjectRule("Contains", "old", true);
    message({"Subject: new offer"});
    EXPECT_EQ(classify(), Mark::None);
    book.subject.setCell(SubjectColumn::Matches, row, "new");
    EXPECT_EQ(classify(), Mark::Delete);
}

// In explain mode every matching rule is reported, even after a Delete. Labels are padded to a
// common width, a quoted pattern is followed by a space, and case-sensitive rows add a suffix.
TEST_F(ClassifierTest, ReasonLinesCharacterForCharacter) {
    book.options.smallerOn = true;
    book.options.smallerDeletes = false;
    subjectRule("Contains", "win", true);
    subjectRule("Is UPPERCASE", "", false);
    subjectRule("Starts with", "YOU", false, true);
    senderRule("Domain name", "Ends with", ".example", false);
    senderRule("E-mail address", "All numeric", "", true);
    headerRule("Contains", "X-Mailer: Floodgate", true, true);
    // The "#0" row is reported with no mailbox callback set.
    headerRule("To does not contain", "me@home.example - MailBox #0", false);
    headerRule("Sender", "does not match Reply-to", true);
    message({"From: 123@bulk.example", "Reply-To: other@else.example", "To: you@there.example", "Subject: YOU WIN",
             "X-Mailer: Floodgate 2"},
            10);
    // The Size line reports the limit of 100; the message's size of 10 is below it.
    const std::vector<std::string> expected = {
        "Question :  Size smaller than \"100\" ",
        "Delete   :  Subject Contains \"win\" ",
        "Question :  Subject Is UPPERCASE",
        "Question :  Subject Starts with \"YOU\"  (Case Sensitive)",
        "Question :  Domain name Ends with \".example\" ",
        "Delete   :  E-mail address All numeric",
        "Delete   :  Header Contains \"X-Mailer: Floodgate\"  (Case Sensitive)",
        "Question :  Header \"you@there.example\" To does not contain \"me@home.example\" ",
        "Delete   :  Header Sender \"other@else.example does not match Reply-to 123@bulk.example\" ",
    };
    // explain returns these lines but the subject rows' hit counts stay at "0".
    EXPECT_EQ(explain(), expected);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(hits(book.subject, row), "0"); // explaining counts nothing
    EXPECT_EQ(explainedMark, Mark::Delete);
    EXPECT_EQ(entries[0].mark, Mark::None); // and leaves the entry as it was
}

// An exception reason line shows the header line only for a named field or Any Header. The case
// suffix appears on the Subject row but not on the E-mail address row, though both have "Yes".
TEST_F(ClassifierTest, ExceptionReasonLines) {
    struct Case {
        std::vector<std::string> exception; // what, condition, matches, case
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"Domain name", "Equals", "x.example", "No"}, "Exception :  Domain name Equals \"x.example\" "},
        {{"E-mail address", "Equals", "a@x.example", "Yes"}, "Exception :  E-mail address Equals \"a@x.example\" "},
        {{"Subject", "Contains", "Hi", "Yes"}, "Exception :  Subject Contains \"Hi\"  (Case Sensitive)"},
        {{"Subject:", "Contains", "hi", "No"}, "Exception :  Subject: Hi there Contains \"hi\" "},
        {{"Any Header", "Starts with", "subject", "No"},
         "Exception :  Any Header Subject: Hi there Starts with \"subject\" "},
    };
    for (const Case& c : cases) {
        book = RuleBook();
        entries.clear();
        infos.clear();
        // Cells are given directly so the case flag can be set per case; the icon is empty, giving
        // mark 3.
        book.exceptions.addRule({c.exception[0], c.exception[1], c.exception[2], c.exception[3], "0", "", ""});
        message({"From: a@x.example", "Subject: Hi there"});
        EXPECT_EQ(explain(), std::vector<std::string>{c.line});
        EXPECT_EQ(explainedMark, 3);
    }
}

// For Any Header, explain reports every header line that matches. It stops at the first matching
// exception row, so the Subject row is not reported.
TEST_F(ClassifierTest, ExplainModeTriesEveryHeaderLine) {
    exceptionRule("Any Header", "Contains", "ours");
    exceptionRule("Subject", "Contains", "ours"); // the first matching exception ends the test
    message({"X-A: ours", "X-B: ours too", "Subject: ours"});
    EXPECT_EQ(explain(), (std::vector<std::string>{"Exception :  Any Header X-A: ours Contains \"ours\" ",
                                                   "Exception :  Any Header X-B: ours too Contains \"ours\" ",
                                                   "Exception :  Any Header Subject: ours Contains \"ours\" "}));
    // Explaining left the exception's counter at "0".
    EXPECT_EQ(hits(book.exceptions, 1), "0");
}

class FakeSenderChecks : public SenderChecks {
public:
    std::optional<DomainFinding> checkSenderDomain(const HeaderLines&) override {
        ++domainLookups;
        return finding;
    }
    std::optional<KnownSpammer> knownSpammer(const std::string& sender) override {
        if (sender == "known@spam.example")
            return KnownSpammer{"E-mail", sender};
        return std::nullopt;
    }
    std::optional<DomainFinding> finding;
    int domainLookups = 0;
};

// With both hooks on, the explanation reports an unknown domain as a Question and the blacklist
// hit as a Delete, and yields the KnownSpammer mark.
TEST_F(ClassifierTest, DomainCheckAndBlacklistHooks) {
    FakeSenderChecks checks;
    classifier.setSenderChecks(&checks);
    checks.finding = DomainFinding{"nowhere.example", true, {}};
    message({"From: known@spam.example"});
    const Classifier::Explanation why = classifier.explain(entries[0], infos[0].headerLines);
    EXPECT_EQ(why.reasons, (std::vector<std::string>{
                               "Question :  Reply to or From (nowhere.example)  is an \"Unknown domain\" ",
                               "Delete   :  E-mail \"known@spam.example\" is on the KNOWN SPAMMER BLACKLIST (you may "
                               "edit if this is in error)"}));
    EXPECT_EQ(why.mark, Mark::KnownSpammer);
    EXPECT_EQ(entries[0].mark, Mark::None); // a query: the entry keeps its mark

    // Once the domain finding deletes, classification yields Delete; the later blacklist hit does
    // not turn that into KnownSpammer.
    book.options.domainCheckDeletes = true;
    entries[0].mark = Mark::None;
    EXPECT_EQ(classify(), Mark::Delete); // a delete mark is never turned into a known-spammer mark

    // With both checks off, no lookup is made, so the call counter stays put.
    book.options.domainCheckOn = false;
    book.options.blacklistOn = false;
    const int before = checks.domainLookups;
    entries[0].mark = Mark::None;
    EXPECT_EQ(classify(), Mark::None);
    EXPECT_EQ(checks.domainLookups, before);
}

// A finding whose second field is false means the domain could not be checked. The message is left
// unmarked and the reason is recorded under the domain in lower case.
TEST_F(ClassifierTest, ADomainThatCouldNotBeCheckedLeavesTheMarkAlone) {
    FakeSenderChecks checks;
    classifier.setSenderChecks(&checks);
    book.options.domainCheckDeletes = true;
    checks.finding = DomainFinding{"Nowhere.Example", false, "the DNS server did not answer"};
    message({"From: a@Nowhere.Example"});
    message({"From: known@spam.example"});

    // The fake returns the same finding for both messages, so the map holds one key. The second
    // message is still caught by the blacklist.
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_EQ(entries[0].mark, Mark::None);
    EXPECT_EQ(entries[1].mark, Mark::KnownSpammer); // the blacklist still runs after it
    EXPECT_EQ(classifier.UncheckedDomains,
              (std::map<std::string, std::string>{{"nowhere.example", "the DNS server did not answer"}}));
    // An unchecked domain does not raise the unknownDomains option.
    EXPECT_EQ(book.options.unknownDomains, "0");

    classifier.UncheckedDomains.clear();
    // The Note line keeps the domain's case as found.
    EXPECT_EQ(explain(), std::vector<std::string>{"Note     :  Reply to or From (Nowhere.Example)  domain not "
                                                  "checked: the DNS server did not answer"});
    EXPECT_TRUE(classifier.UncheckedDomains.empty()) << "an explanation reports in its reason lines only";
    EXPECT_EQ(entries[0].mark, Mark::None);
}

// While an explanation waits for its domain lookup, the event loop may run a real classification
// (a check's row arriving). Each must be what it would be alone.
class NestedClassification : public SenderChecks {
public:
    // Runs the pending nested call at most once. exchange clears the member before the call, so a
    // nested lookup does not re-enter it.
    std::optional<DomainFinding> checkSenderDomain(const HeaderLines&) override {
        if (nested)
            std::exchange(nested, nullptr)();
        return std::nullopt;
    }
    std::optional<KnownSpammer> knownSpammer(const std::string&) override { return std::nullopt; }
    std::function<void()> nested;
};

// An explanation waits on its domain lookup. A real classification that runs during that wait must
// see only its own list and count its own hits.
TEST_F(ClassifierTest, ExplanationIsAQueryAndDoesNotLeakIntoAClassificationDuringItsWait) {
    const int spam = subjectRule("Contains", "free", true);
    NestedClassification checks;
    classifier.setSenderChecks(&checks);
    book.options.domainCheckOn = true;
    message({"Subject: free cruise"});
    message({"Subject: free pills"});
    entries[0].mark = Mark::Question; // the user's own mark
    std::vector<MessageEntry> otherList = {entries[1]};
    // The nested call classifies a separate list holding a copy of the second entry.
    checks.nested = [&] { classifier.MarkForDeletion(otherList, {infos[1]}, 0); };

    const Classifier::Explanation why = classifier.explain(entries[0], infos[0].headerLines);

    EXPECT_EQ(why.mark, Mark::Delete);
    EXPECT_EQ(why.reasons, std::vector<std::string>{"Delete   :  Subject Contains \"free\" "});
    EXPECT_EQ(entries[0].mark, Mark::Question);
    EXPECT_EQ(otherList[0].mark, Mark::Delete);
    // The counter shows "1", from the nested classification alone; the explanation added nothing.
    EXPECT_EQ(hits(book.subject, spam), "1"); // the nested classification's hit only
}

class TwoAccounts : public MailboxAccountsView {
public:
    // Mailboxes 2 and 5 share a server name that differs only in case; every other number has no
    // account.
    std::string server(int n) const override { return n == 2 ? "pop.Example.com" : (n == 5 ? "pop.example.com" : ""); }
    std::string userName(int n) const override { return n == 2 ? "Me" : (n == 5 ? "other" : ""); }
};

// serverToIndex returns the first mailbox whose server and user both match with case folded, and 0
// when none does.
TEST(ServerToIndex, FirstMailboxWithServerAndUserFoldedEqual) {
    TwoAccounts accounts;
    EXPECT_EQ(serverToIndex(accounts, "POP.example.com", "me"), 2);
    EXPECT_EQ(serverToIndex(accounts, "pop.example.com", "OTHER"), 5);
    EXPECT_EQ(serverToIndex(accounts, "pop.example.com", "nobody"), 0);
}

// The domain lookup runs the event loop; a Cancel handled meanwhile empties the list.
class ListEmptyingChecks : public SenderChecks {
public:
    // Holds a reference to the test's entry vector, so the lookup can empty that vector while
    // classification is running.
    explicit ListEmptyingChecks(std::vector<MessageEntry>& entries) : entries_(entries) {}
    std::optional<DomainFinding> checkSenderDomain(const HeaderLines&) override {
        entries_.clear();
        // shrink_to_fit releases the storage as well as the elements.
        entries_.shrink_to_fit();
        return DomainFinding{"gone.example", true, {}};
    }
    std::optional<KnownSpammer> knownSpammer(const std::string&) override { return KnownSpammer{"E-mail", "x"}; }

private:
    std::vector<MessageEntry>& entries_;
};

// Emptying the list during the first lookup ends the classification. Neither the second message
// nor the blacklist hook, which would mark every sender, acts on it.
TEST_F(ClassifierTest, ListEmptiedDuringTheDomainLookupEndsTheClassification) {
    ListEmptyingChecks checks(entries);
    classifier.setSenderChecks(&checks);
    message({"From: a@b.example"});
    message({"From: c@d.example"});
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_TRUE(entries.empty());
}

} // namespace
} // namespace veltrane
