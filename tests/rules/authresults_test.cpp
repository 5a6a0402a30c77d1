/*
 * Tests how Authentication-Results headers are parsed into an authserv-id and a list of method
 * verdicts, how the one header written by the mailbox's provider is picked out of a message, and
 * how the classifier acts on its verdicts. The ProviderVerdicts fixture keeps a RuleBook, a
 * Classifier over it, and parallel vectors of entries and message infos that MarkForDeletion reads
 * by index. Each mailbox number maps to a provider id in book.options.providerIds, either set by
 * the test or learned from the mail. The last test checks that the rule dialog's answer survives a
 * round trip through a rule row.
 */
#include "rules/authresults.h"
#include "rules/classifier.h"
#include "rules/ruleanswers.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(AuthResults, ParsesVerdictsCommentsAndQuotes) {
    // This one header has parenthesised comments, a quoted value containing ';', a fold (CRLF then
    // tab), a "dkim/1" version suffix and an uppercase "FAIL". All of these must be handled to
    // yield the four lowercase verdicts below.
    const auto header = parseAuthResults(
        " mx.provider.example 1; (the provider's view) spf=pass (sender IP is 192.0.2.1) smtp.mailfrom=a@b.example;"
        " dkim/1 = FAIL (bad signature) header.d=\"b;example\";\r\n\tdmarc=fail (p=reject) header.from=b.example;"
        " arc=none");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->authservId, "mx.provider.example");
    EXPECT_EQ(header->verdicts,
              (std::vector<AuthVerdict>{{"spf", "pass"}, {"dkim", "fail"}, {"dmarc", "fail"}, {"arc", "none"}}));
    EXPECT_FALSE(parseAuthResults(" spf=pass smtp.mailfrom=x")) << "no authserv-id: nobody to trust";
    EXPECT_FALSE(parseAuthResults(""));
    // "none" after the id is a valid header with no verdicts, not a parse failure.
    const auto none = parseAuthResults(" mx.example; none");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->verdicts.empty());
}

TEST(AuthResults, DkimPassAnywhereWins) {
    // One "pass" among several verdicts for a method decides it. A method with no verdict gives
    // the empty string.
    AuthResults header{"mx", {{"dkim", "fail"}, {"dkim", "pass"}, {"spf", "softfail"}, {"spf", "pass"}}, ""};
    EXPECT_EQ(methodResult(header, "dkim"), "pass");
    EXPECT_EQ(methodResult(header, "dmarc"), "");
    // Without a pass, "fail" is returned over "none".
    EXPECT_EQ(methodResult(AuthResults{"mx", {{"dkim", "fail"}, {"dkim", "none"}}, ""}, "dkim"), "fail");
}

// Only the topmost header carrying the provider's authserv-id speaks; whatever a sender wrote below
// it, with any id, is never read.
TEST(AuthResults, TrustedHeaderTable) {
    struct Case {
        const char* name;
        HeaderLines lines;
        std::string provider;
        std::string dmarc; // the provider's dmarc verdict found; empty: none
    };
    const std::string own = "Authentication-Results: mx.provider.example; spf=fail; dmarc=fail header.from=x";
    // The header is found by exact id and ignoring case: "mx.provider.example.evil" is a different
    // id. A forged header with the provider's own id counts only when it sits below the provider's
    // topmost one. With no provider known, nothing is trusted.
    const std::vector<Case> cases = {
        {"ProviderOnTop", {own, "Received: from x", "Subject: s"}, "mx.provider.example", "fail"},
        {"ForgedPassBelowTheProvider",
         {"Received: by mx.provider.example", own, "Received: from relay.sender.example",
          "Authentication-Results: mx.provider.example; dmarc=pass", "Subject: s"},
         "mx.provider.example",
         "fail"},
        {"ForgedOtherIdAbove",
         {"Authentication-Results: relay.example; dmarc=pass", own, "Subject: s"},
         "mx.provider.example",
         "fail"},
        {"OnlyAForeignHeader",
         {"Authentication-Results: evil.example; dmarc=fail", "Subject: s"},
         "mx.provider.example",
         ""},
        {"IdWithoutRegardToCase",
         {"authentication-results: MX.Provider.Example;\tdmarc=none", "Subject: s"},
         "mx.provider.example",
         "none"},
        {"FoldedOverLines",
         {"Authentication-Results: mx.provider.example;", "\tspf=pass smtp.mailfrom=a.example;", "\tdmarc=fail",
          "Subject: s"},
         "mx.provider.example",
         "fail"},
        {"NoProviderKnown", {own}, "", ""},
        {"SimilarIdIsAnother",
         {"Authentication-Results: mx.provider.example.evil; dmarc=pass", own},
         "mx.provider.example",
         "fail"},
    };
    for (const Case& c : cases) {
        const auto trusted = trustedAuthResults(c.lines, c.provider);
        // When no header is trusted, the result is the empty string, which matches the cases that
        // expect none.
        EXPECT_EQ(trusted ? methodResult(*trusted, "dmarc") : std::string(), c.dmarc) << c.name;
    }
}

class ProviderVerdicts : public ::testing::Test {
protected:
    // Each message gets its entry from FillEntry and keeps its info at the same index, as
    // MarkForDeletion expects.
    void message(HeaderLines headers) {
        MessageInfo info;
        headers.push_back("X-Last: end");
        info.headerLines = std::move(headers);
        entries.push_back(FillEntry(info));
        infos.push_back(std::move(info));
    }
    // The mark is reset first, so the result reflects only this run and not a mark left by an
    // earlier call.
    MarkState classify(int index = 0) {
        entries.at(static_cast<size_t>(index)).mark = Mark::None;
        classifier.MarkForDeletion(entries, infos, index);
        return entries.at(static_cast<size_t>(index)).mark;
    }

    RuleBook book;
    // The classifier is declared after book because members are constructed in declaration order
    // and it is built from book.
    Classifier classifier{book};
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
};

const std::string ProviderFail = "Authentication-Results: mx.provider.example; spf=softfail; dmarc=fail";
const std::string ForgedPass = "Authentication-Results: mx.provider.example; spf=pass; dmarc=pass";

TEST_F(ProviderVerdicts, StarterRuleIsOffUntilSwitchedOnAndAsksOnly) {
    // Provider ids are keyed by mailbox number. The function given to setMailboxNumber decides
    // which key the classifier reads.
    book.options.providerIds[1] = "mx.provider.example";
    classifier.setMailboxNumber([] { return 1; });
    message({ProviderFail, "Received: from sender", ForgedPass, "Subject: s"});
    // The provider's dmarc=fail on top does nothing while the starter rule is off.
    EXPECT_EQ(classify(), Mark::None);
    book.options.dmarcFailOn = true;
    // Once switched on, the rule only asks (Question) and never deletes.
    EXPECT_EQ(classify(), Mark::Question);
    const auto why = classifier.explain(entries[0], infos[0].headerLines);
    EXPECT_EQ(why.reasons, std::vector<std::string>{"Question :  Provider's verdict dmarc=fail in header "
                                                    "Authentication-Results \"" +
                                                    ProviderFail + "\" "});
    // The mailbox checked decides whose provider is trusted.
    classifier.setMailboxNumber([] { return 2; });
    // Mailbox 2 has no provider id, so no header is trusted and the mark stays None.
    EXPECT_EQ(classify(), Mark::None);
}

TEST_F(ProviderVerdicts, HeaderRulesOnVerdicts) {
    book.options.providerIds[1] = "mx.provider.example";
    classifier.setMailboxNumber([] { return 1; });
    struct Case {
        const char* name;
        std::string condition;
        HeaderLines headers;
        MarkState mark;
    };
    // In ForgedFailBelowIsIgnored, the pass header sits on top with the provider's id, so that is
    // the one read, and the fail below it is not. Conditions match even when written in another
    // case or with spaces around '='. A condition without "=" never matches.
    const std::vector<Case> cases = {
        {"SpfSoftfail", "spf=softfail", {ProviderFail, "Subject: s"}, Mark::Delete},
        {"SpfFailIsNotSoftfail", "spf=fail", {ProviderFail, "Subject: s"}, Mark::None},
        {"ForgedPassBelowIsIgnored", "dmarc=pass", {ProviderFail, ForgedPass, "Subject: s"}, Mark::None},
        {"ForgedFailBelowIsIgnored", "dmarc=fail", {ForgedPass, ProviderFail, "Subject: s"}, Mark::None},
        {"NoVerdictForTheMethod", "dkim=none", {ProviderFail, "Subject: s"}, Mark::None},
        {"StoredInOtherCase", "DMARC = Fail", {ProviderFail, "Subject: s"}, Mark::Delete},
        {"Unreadable", "dmarc", {ProviderFail, "Subject: s"}, Mark::None},
    };
    for (const Case& c : cases) {
        // The rule list and messages are rebuilt for each case, so the Hits counter starts from 0
        // every time.
        book.header = RuleList(RuleListKind::Header);
        entries.clear();
        infos.clear();
        const int row = book.header.addRule({"", "Authentication-Results", c.condition, "No", "Yes", "0"});
        message(c.headers);
        EXPECT_EQ(classify(), c.mark) << c.name;
        // Hits becomes "1" only for a case that marked the message for deletion.
        EXPECT_EQ(book.header.cell(SubjectColumn::Hits, row), c.mark == Mark::Delete ? "1" : "0") << c.name;
    }
}

TEST_F(ProviderVerdicts, ProviderIsLearnedFromThreeMessagesInARow) {
    classifier.setMailboxNumber([] { return 4; });
    book.options.dmarcFailOn = true;
    message({ProviderFail, "Subject: 1"});
    message({"Authentication-Results: forged.example; dmarc=pass", "Subject: 2"}); // breaks the run
    message({ProviderFail, "Subject: 3"});
    message({"Subject: no header at all"}); // no vote either way
    message({ProviderFail, "Subject: 5"});
    // Messages 3 and 5 follow the forged one, and the header-less message between them does not
    // break the run. That makes only two in a row, so no provider is learned yet.
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_TRUE(book.options.providerIds.empty());
    EXPECT_EQ(entries[4].mark, Mark::None) << "nothing is trusted before the provider is known";
    message({ProviderFail, "Subject: 6"});
    // Message 6 makes the third matching message in a row, so its id is stored for mailbox 4.
    classifier.MarkForDeletion(entries, infos, 5);
    EXPECT_EQ(book.options.providerIds, (std::map<int, std::string>{{4, "mx.provider.example"}}));
    EXPECT_EQ(classify(5), Mark::Question);
    // A named provider is never replaced by what the mail says.
    book.options.providerIds[4] = "named.example";
    // Four more classifications see the same provider id, yet the named id stays.
    for (int i = 0; i < 4; ++i)
        classify(0);
    EXPECT_EQ(book.options.providerIds[4], "named.example");
}

TEST(AuthRuleRows, DialogAnswerToRowAndBack) {
    RuleList list(RuleListKind::Header);
    HeaderAnswer answer;
    answer.kind = HeaderAnswer::Kind::AuthResult;
    answer.authMethod = "spf";
    answer.authResult = "softfail";
    answer.deletes = false;
    // Writing the answer fills a row whose header is "Authentication-Results" and whose condition
    // is "method=result". Reading the row back must restore every field, including the
    // non-deleting choice.
    writeHeaderRow(list, 1, answer);
    EXPECT_EQ(list.cell(SubjectColumn::What, 1), "Authentication-Results");
    EXPECT_EQ(list.cell(SubjectColumn::Matches, 1), "spf=softfail");
    HeaderAnswer read;
    readHeaderRow(list, 1, read);
    EXPECT_EQ(read.kind, HeaderAnswer::Kind::AuthResult);
    EXPECT_EQ(read.authMethod, "spf");
    EXPECT_EQ(read.authResult, "softfail");
    EXPECT_FALSE(read.deletes);
}

} // namespace
} // namespace veltrane
