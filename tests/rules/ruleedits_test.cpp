/*
 * Tests for the rule-list editing commands, the keyword and address import, quick-add from
 * messages and the preview count. Each test builds RuleList grids with the helpers below, runs one
 * command and reads the cells back. In these grids row 0 holds the headings and the data rows
 * start at 1. The preview test also builds message entries with FillEntry and checks that
 * countMarked leaves their marks and the rules' hit counts as they were.
 */
#include "message/markstate.h"
#include "rules/ruleedits.h"
#include "rules/rulepreview.h"
#include "support/paramname.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The "Matches" cells of the data rows, in order.
std::vector<std::string> patterns(const RuleList& list, int column = SubjectColumn::Matches) {
    std::vector<std::string> out;
    // Starting at row 1 leaves out the headings row, so a list whose only data row is blank yields
    // a single empty string rather than nothing.
    for (int row = 1; row < list.rowCount(); ++row)
        out.push_back(list.cell(column, row));
    return out;
}

RuleList subjects(std::initializer_list<const char*> words) {
    RuleList list(RuleListKind::Subject);
    // Each word becomes one Contains rule that ignores case, deletes, has 0 hits and carries the
    // Delete icon; the rules are appended in the order given.
    for (const char* w : words)
        appendRule(list, {"", "Contains", w, "No", "Yes", "0"}, Mark::Delete);
    return list;
}

TEST(RuleCommands, InsertFillsTheEmptyRowOrGoesBeforeTheSelection) {
    RuleList empty(RuleListKind::Subject);
    // A fresh list already holds one blank data row, and the test expects insertRule to reuse it
    // and return its row rather than add a row.
    EXPECT_EQ(insertRule(empty, 1), 1);
    EXPECT_EQ(empty.rowCount(), 2); // the count still reads 1

    RuleList list = subjects({"a", "b", "c"});
    // With row 3 selected, the new rule takes row 3 and pushes "c" down, so the list reads a, b,
    // new, c.
    const int row = insertRule(list, 3);
    EXPECT_EQ(row, 3);
    list.setCell(SubjectColumn::Matches, row, "new");
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"a", "b", "new", "c"}));
    // A selection off the list inserts at its nearest end.
    EXPECT_EQ(insertRule(list, 0), 1);
    // last is taken before the insert: with headings, the rule inserted at row 1 and a, b, new, c
    // there are six rows, so it is 5, and a selection of 99 is treated as row 5.
    const int last = list.rowCount() - 1;
    EXPECT_EQ(insertRule(list, 99), last);
}

TEST(RuleCommands, DeleteMovesUpAndDown) {
    RuleList one = subjects({"only"});
    // Deleting the only rule leaves one blank row with no icon, the same state a new list starts
    // in.
    deleteRule(one, 1);
    EXPECT_EQ(one.rowCount(), 2);
    EXPECT_EQ(patterns(one), (std::vector<std::string>{""}));
    EXPECT_EQ(one.icon(1), std::nullopt);

    RuleList list = subjects({"a", "b", "c"});
    // Row 2 is "b"; afterwards the list holds headings, a and c, so a count of 3 after deleting
    // row 0 shows nothing was removed.
    deleteRule(list, 2);
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"a", "c"}));
    deleteRule(list, 0); // the headings are never a rule
    EXPECT_EQ(list.rowCount(), 3);

    list = subjects({"a", "b", "c"});
    // Each move returns the row the rule ends on; the first rule cannot go up and the last cannot
    // go down, so those calls return their own row and change nothing.
    EXPECT_EQ(moveRuleUp(list, 1), 1);
    EXPECT_EQ(moveRuleUp(list, 3), 2);
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(moveRuleDown(list, 3), 3);
    EXPECT_EQ(moveRuleDown(list, 1), 2);
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(RuleCommands, OnlyNeighbouringDuplicatesGo) {
    RuleList list(RuleListKind::Subject);
    for (const char* w : {"a", "a", "b", "a", "a", "a"})
        appendRule(list, {"", "Contains", w, "No", "Yes", "0"}, 0);
    appendRule(list, {"", "Contains", "a", "No", "Yes", "3"}, 0); // other hits: another rule
    // Only runs of adjacent equal rows collapse. The leading pair of "a" becomes one and "b"
    // stays. The run of three "a" becomes one, and the last "a" stays because its Hits cell
    // differs. That gives a, b, a, a, with the hits-3 rule at row 4.
    DeleteDupsFromGrid(list);
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"a", "b", "a", "a"}));
    EXPECT_EQ(list.cell(SubjectColumn::Hits, 4), "3");

    // Exceptions that differ only in their icon: the lower one goes.
    RuleList exceptions(RuleListKind::Exception);
    appendRule(exceptions, {"E-mail address", "Equals", "x@y.example", "No", "0", "", "5"}, 5);
    appendRule(exceptions, {"E-mail address", "Equals", "x@y.example", "No", "0", "", "9"}, 9);
    DeleteDupsFromGrid(exceptions);
    // Headings plus one rule remain, and the kept one is the upper row with icon 5, even though
    // the last cells ("5" and "9") differ as well.
    EXPECT_EQ(exceptions.rowCount(), 2);
    EXPECT_EQ(exceptions.icon(1), 5);
}

TEST(RuleCommands, SortingByTextAndByHits) {
    RuleList list(RuleListKind::Subject);
    // Appended as rows 1 to 4; the insert below then puts a row at 3 that has only its Matches
    // cell set and a blank Hits cell.
    const std::pair<const char*, const char*> rules[] = {{"beta", "10"}, {"Alpha", "2"}, {"alpha", "x"}, {"Beta", "0"}};
    for (const auto& [word, hits] : rules)
        appendRule(list, {"", "Contains", word, "No", "Yes", hits}, 0);
    list.insertRow(3); // a row that names nothing must not end the list before the rules below it
    list.setCell(SubjectColumn::Matches, 3, "aaa");

    sortRules(list, SubjectColumn::Matches);
    // Text order ignores case but puts the capitalised spelling first on a tie (Alpha before
    // alpha, Beta before beta). The row holding only "aaa" goes last. Row 4 is now "beta", whose
    // Hits is still 10.
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"Alpha", "alpha", "Beta", "beta", "aaa"}));
    EXPECT_EQ(list.cell(SubjectColumn::Hits, 4), "10"); // cells travel with their row

    sortRules(list, SubjectColumn::Hits);
    // Hits sort by number, so 10 follows 2; the non-number "x" comes first and the blank Hits of
    // the "aaa" row comes last.
    EXPECT_EQ(patterns(list, SubjectColumn::Hits), (std::vector<std::string>{"x", "0", "2", "10", ""}));
}

TEST(RuleCommands, GridCellRules) {
    struct Case {
        RuleListKind kind;
        std::vector<int> editable, sortable;
        int highlighted;
    };
    // Columns 0 to 6 are probed below; for example Sender lists allow editing only columns 3 and
    // 5, while Exception lists can also be sorted by column 0.
    const Case cases[] = {{RuleListKind::Subject, {2, 5}, {2, 5}, 2},
                          {RuleListKind::Header, {5}, {2, 5}, 2},
                          {RuleListKind::Sender, {3, 5}, {3, 5}, 3},
                          {RuleListKind::Exception, {2, 4}, {0, 2, 4}, 2}};
    for (const Case& c : cases) {
        std::vector<int> editable, sortable;
        for (int column = 0; column < 7; ++column) {
            if (cellEditable(c.kind, column))
                editable.push_back(column);
            if (columnSortable(c.kind, column))
                sortable.push_back(column);
        }
        EXPECT_EQ(editable, c.editable);
        EXPECT_EQ(sortable, c.sortable);
        EXPECT_EQ(highlightedColumn(c.kind), c.highlighted);
    }
    // acceptableHits takes only non-empty runs of decimal digits, leading zeros included; signs,
    // spaces, separators, decimal points and a 20-digit value are refused.
    for (const char* good : {"0", "12", "007"})
        EXPECT_TRUE(acceptableHits(good)) << good;
    for (const char* bad : {"", "-1", "+1", "1_2", "_", "abc", " 1", "1.5", "99999999999999999999"})
        EXPECT_FALSE(acceptableHits(bad)) << bad;
}

TEST(Import, FiveLinesGiveThreeRules) {
    const std::vector<std::string> typed{"free", "free", "Free", "", "free"};
    // Only an exact repeat of the line just before it is dropped: the second "free" goes, but
    // "Free" differs in case and the last "free" follows a blank line.
    const auto kept = withoutRepeatedLines(typed);
    EXPECT_EQ(kept, (std::vector<std::string>{"free", "Free", "", "free"}));
    RuleList list(RuleListKind::Subject);
    for (const std::string& entry : importedEntries(kept))
        importKeyword(list, entry);
    EXPECT_EQ(patterns(list), (std::vector<std::string>{"free", "Free", "free"}));
    EXPECT_EQ(list.rowCount(), 4); // the empty row was filled, not left in front
    for (int row = 1; row < list.rowCount(); ++row) {
        EXPECT_EQ(list.cell(SubjectColumn::What, row), "Contains (whole word)");
        EXPECT_EQ(list.cell(SubjectColumn::Case, row), "No");
        EXPECT_EQ(list.cell(SubjectColumn::Delete, row), "Yes");
        EXPECT_EQ(list.cell(SubjectColumn::Hits, row), "0");
        EXPECT_EQ(list.icon(row), Mark::Delete);
    }
}

TEST(Import, LinesTrimmedBlankOnesSkippedAddressesAppended) {
    // A leading blank line is dropped, the adjacent "a" lines collapse, and the trailing blank
    // lines shrink to one.
    EXPECT_EQ(withoutRepeatedLines({"", "a", "a", "", ""}), (std::vector<std::string>{"a", ""}));
    // Spaces, tabs, carriage returns and backspaces around an entry are trimmed, and an entry that
    // is empty after trimming is skipped.
    EXPECT_EQ(importedEntries({"  cheap pills \t", " \r", "\t", "\bx\b"}),
              (std::vector<std::string>{"cheap pills", "x"}));

    RuleList exceptions(RuleListKind::Exception);
    importAddress(exceptions, "mum@home.example");
    importAddress(exceptions, "dad@home.example");
    // Headings plus two rules: the first address filled the blank row and the second was appended
    // after it, not put in front.
    ASSERT_EQ(exceptions.rowCount(), 3);
    EXPECT_EQ(exceptions.cell(ExceptionColumn::Matches, 2), "dad@home.example");
    for (int c : {0, 1, 3, 4, 6})
        EXPECT_EQ(exceptions.cell(c, 2), (std::vector<std::string>{"E-mail address", "Equals", "", "No", "0", "",
                                                                   "3"}[static_cast<size_t>(c)]));
    EXPECT_EQ(exceptions.icon(2), Mark::FirstException);
}

TEST(QuickAdd, MessagesGoFirstInReverseOrder) {
    RuleList subject = subjects({"old"});
    RuleList sender(RuleListKind::Sender);
    // The two flags are both true here; with the last one false, as further down, only the subject
    // list gets a rule.
    addToList(subject, sender, "first", "one@a.example", true, true);
    addToList(subject, sender, "second", "two@a.example", true, true);
    addToList(subject, sender, "third", "three@a.example", true, true);
    // Each call puts its rules at the top, so the latest message comes first and the existing
    // "old" rule is pushed to the end.
    EXPECT_EQ(patterns(subject), (std::vector<std::string>{"third", "second", "first", "old"}));
    EXPECT_EQ(patterns(sender, SenderColumn::Matches),
              (std::vector<std::string>{"three@a.example", "two@a.example", "one@a.example"}));
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(subject.cell(SubjectColumn::What, row), "Equals");
        EXPECT_EQ(subject.cell(SubjectColumn::Case, row), "Yes");
        EXPECT_EQ(subject.cell(SubjectColumn::Hits, row), "1");
        EXPECT_EQ(sender.cell(SenderColumn::What, row), "E-mail address");
        EXPECT_EQ(sender.cell(SenderColumn::Condition, row), "Equals");
        EXPECT_EQ(sender.cell(SenderColumn::Delete, row), "Yes");
        EXPECT_EQ(sender.cell(SenderColumn::Hits, row), "1");
        EXPECT_EQ(sender.icon(row), Mark::Delete);
    }

    RuleList s2(RuleListKind::Subject), f2(RuleListKind::Sender);
    addToList(s2, f2, "subject only", "x@a.example", true, false);
    // An empty subject stops the call entirely: even the sender, whose flag is set, is not added.
    addToList(s2, f2, "", "y@a.example", true, true); // no subject: nothing at all
    EXPECT_EQ(patterns(s2), (std::vector<std::string>{"subject only"}));
    EXPECT_TRUE(holdsNoRule(f2));
}

TEST(QuickAdd, SendersToExceptions) {
    RuleList exceptions(RuleListKind::Exception);
    // The same address may be added twice; only the empty one is refused.
    addSenderException(exceptions, "same@a.example");
    addSenderException(exceptions, "same@a.example");
    addSenderException(exceptions, ""); // would accept every message
    EXPECT_EQ(patterns(exceptions, ExceptionColumn::Matches),
              (std::vector<std::string>{"same@a.example", "same@a.example"}));
}

TEST(Preview, CountsWhatTheClassificationWouldMarkAndChangesNothing) {
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
    // Each message gets From, To and Subject header lines and is pre-marked Delete, so the test
    // can see that counting leaves the marks alone.
    auto add = [&](const std::string& sender, const std::string& subject, const std::string& to) {
        MessageInfo info;
        info.size = 100;
        info.headerLines = {"From: " + sender, "To: " + to, "Subject: " + subject, "X-Last: end"};
        entries.push_back(FillEntry(info));
        entries.back().mark = Mark::Delete;
        infos.push_back(info);
    };
    add("a@spam.example", "FREE offer", "me@home.example");
    add("b@home.example", "free lunch", "list@lists.example");
    add("c@home.example", "Minutes", "me@home.example");
    // The mailbox callback reports 2, which the To rules below are compared against.
    const ListedMessages listed{&entries, &infos, [] { return 2; }};

    RuleBook book;
    appendRule(book.subject, {"", "Contains", "free", "Yes", "Yes", "5"}, 0);
    // With Case "Yes" only "free lunch" matches; "FREE offer" differs in case and "Minutes" has no
    // "free".
    EXPECT_EQ(countMarked(book, listed), 1); // case distinguishes them
    book.subject.setCell(SubjectColumn::Case, 1, "No");
    EXPECT_EQ(countMarked(book, listed), 2);
    EXPECT_EQ(book.subject.cell(SubjectColumn::Hits, 1), "5");
    // Counting did not touch the rule's Hits cell or the message marks.
    EXPECT_EQ(entries[2].mark, Mark::Delete);

    RuleBook to;
    appendRule(to.header, {"", "To does not contain", "me@home.example - MailBox #2", "No", "Yes", "0"}, 0);
    // Only the second message is addressed elsewhere, so one matches while the rule names mailbox
    // 2.
    EXPECT_EQ(countMarked(to, listed), 1);
    to.header.setCell(SubjectColumn::Matches, 1, "me@home.example - MailBox #3");
    // With the suffix naming mailbox 3 and the callback reporting 2, the rule matches nothing.
    EXPECT_EQ(countMarked(to, listed), 0);

    RuleBook accepted;
    importAddress(accepted.exceptions, "c@home.example");
    // An exception list alone also counts its one matching sender.
    EXPECT_EQ(countMarked(accepted, listed), 1);

    EXPECT_EQ(matchSentence(3, 40), "Matches 3 of the 40 listed messages");
    // The sentence switches to the singular "message" for a count of one.
    EXPECT_EQ(matchSentence(0, 1), "Matches 0 of the 1 listed message");
    // Default-built ListedMessages count as no messages, so nothing is marked.
    EXPECT_EQ(countMarked(book, {}), 0);
}

} // namespace
} // namespace veltrane
