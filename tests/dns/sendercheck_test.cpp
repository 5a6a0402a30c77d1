/*
 * Tests that the classifier, once given sender checks built from a blacklist and a DNS-backed
 * domain check, marks each message by the domain of its Reply-To or From address. One dnsmasq
 * serves the whole suite. Each test builds messages with message(), runs MarkForDeletion, and
 * compares four things: the marks, the names the resolver was asked for, the unknown-domain count
 * kept in the options, and the explanation texts. A counting wrapper records every lookup, which
 * shows that each domain is asked once, in lower case, and never when the checks are off. A
 * separate case uses failing or absent servers to show that an undecided domain is only noted,
 * never marked or counted.
 */
#include "dns/mxresolver.h"
#include "rules/blacklist.h"
#include "rules/classifier.h"
#include "rules/domaincheck.h"
#include "rules/spamsenderchecks.h"
#include "servers/dns/dnsmasqserver.h"
#include "servers/dns/fakednsserver.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace veltrane {
namespace {

// The real resolver, with a record of the names it was asked for.
class CountingResolver : public DomainResolver {
public:
    // Holds a reference only, so the wrapped MxResolver must outlive this object; in the fixture,
    // mx is declared before resolver for that reason.
    explicit CountingResolver(MxResolver& resolver) : resolver_(resolver) {}
    // The name is recorded before the call is forwarded, so asked lists every lookup the check
    // issued, in order, repeats included.
    void ask(const std::string& domain, Done done) override {
        asked.push_back(domain);
        resolver_.ask(domain, std::move(done));
    }
    // Waiting is forwarded unchanged, so the domain check's wait drives the real resolver's
    // answers.
    void waitFor(const std::function<bool()>& enough) override { resolver_.waitFor(enough); }
    std::vector<std::string> asked;

private:
    MxResolver& resolver_;
};

// The classification with the blacklist and the domain check wired in as the main window wires
// them, against a real dnsmasq.
class SenderCheckTest : public ::testing::Test {
protected:
    // The server is started once and shared by every test; each fixture's mx member reads its
    // address, so this must run before any fixture is built.
    static void SetUpTestSuite() {
        server_ = new test::DnsmasqServer;
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // One blacklisted address and one blacklisted domain; the checks are attached before any
    // MarkForDeletion call.
    void SetUp() override {
        blacklist.assign({"spammer@good.example", "junk.example"});
        classifier.setSenderChecks(&checks);
    }

    // Every message gets size 1000 and a Subject line; entries and infos are appended together so
    // that index i names the same message in both.
    void message(HeaderLines headers) {
        MessageInfo info;
        info.size = 1000;
        headers.push_back("Subject: hello");
        info.headerLines = std::move(headers);
        entries.push_back(FillEntry(info));
        infos.push_back(std::move(info));
    }
    std::vector<MarkState> marks() const {
        std::vector<MarkState> result;
        for (const auto& e : entries)
            result.push_back(e.mark);
        return result;
    }
    // at() throws on an index outside the messages added.
    std::vector<std::string> explain(int index) {
        return classifier
            .explain(entries.at(static_cast<size_t>(index)), infos.at(static_cast<size_t>(index)).headerLines)
            .reasons;
    }

    static test::DnsmasqServer* server_;
    // Member order matters because each member takes references to members declared above it: mx
    // to the already started server, resolver to mx, domains to resolver and book.options, checks
    // to blacklist and domains, and classifier to book.
    MxResolver mx{server_->address(), 10s};
    CountingResolver resolver{mx};
    RuleBook book;
    lbKnown blacklist;
    DomainCheck domains{resolver, book.options};
    SpamSenderChecks checks{blacklist, domains};
    Classifier classifier{book};
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
};
test::DnsmasqServer* SenderCheckTest::server_ = nullptr;

TEST_F(SenderCheckTest, MarksBlacklistedSendersAndUnknownDomains) {
    message({"From: a@good.example"});
    message({"From: Spam <b@missing.example>"});
    message({"From: c@MISSING.Example"});
    message({"From: d@nomx.example"});
    message({"From: e@elsewhere.test"});                                // refused: not checked
    message({"From: spammer@good.example"});                            // listed address
    message({"From: x@junk.example"});                                  // listed domain, and unknown
    message({"From: f@good.example", "Reply-To: <g@missing.example>"}); // Reply-to decides

    // A check classifies each message twice.
    classifier.MarkForDeletion(entries, infos, -1);
    classifier.MarkForDeletion(entries, infos, -1);

    // Worked through: missing.example is unknown in either letter case, so it gets Question;
    // nomx.example exists and stays unmarked; the refused elsewhere.test is not judged;
    // junk.example is both unknown and listed, and KnownSpammer wins; in the last message the
    // Reply-To domain, missing.example, decides over the good From.
    EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::None, Mark::Question, Mark::Question, Mark::None, Mark::None,
                                               Mark::KnownSpammer, Mark::KnownSpammer, Mark::Question}));
    // Five distinct domains, each asked once in the order first seen, in lower case; the second
    // pass adds no lookup.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"good.example", "missing.example", "nomx.example",
                                                        "elsewhere.test", "junk.example"}));
    // The count is kept as a string and counts distinct domains: missing.example (three messages)
    // and junk.example give "2", not 4.
    EXPECT_EQ(book.options.unknownDomains, "2");
    EXPECT_EQ(classifier.UncheckedDomains, (std::map<std::string, std::string>{
                                               {"elsewhere.test", "Domain server refused to return the information"}}));

    EXPECT_EQ(explain(6), (std::vector<std::string>{
                              "Question :  Reply to or From (junk.example)  is an \"Unknown domain\" ",
                              "Delete   :  Domain \"junk.example\" is on the KNOWN SPAMMER BLACKLIST (you may edit if "
                              "this is in error)",
                          }));
    EXPECT_EQ(explain(5), (std::vector<std::string>{
                              "Delete   :  E-mail \"spammer@good.example\" is on the KNOWN SPAMMER BLACKLIST (you may "
                              "edit if this is in error)",
                          }));
    EXPECT_EQ(explain(4), (std::vector<std::string>{
                              "Note     :  Reply to or From (elsewhere.test)  domain not checked: Domain server "
                              "refused to return the information",
                          }));
    // The explain calls reuse the stored results: no new lookups and no change to the count.
    EXPECT_EQ(resolver.asked.size(), 5u);
    EXPECT_EQ(book.options.unknownDomains, "2");
}

TEST_F(SenderCheckTest, OptionsDecideMarksAndWhetherTheChecksRun) {
    message({"From: x@junk.example"});
    message({"From: a@missing.example"});

    // A delete mark from the domain check is never turned into a known-spammer mark.
    book.options.domainCheckDeletes = true;
    // With domainCheckDeletes set, the unknown missing.example is marked Delete rather than
    // Question.
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::Delete, Mark::Delete}));

    book.options.domainCheckOn = false;
    book.options.blacklistOn = false;
    for (auto& e : entries)
        e.mark = Mark::None;
    resolver.asked.clear();
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::None, Mark::None}));
    // With both checks off, not a single name goes to the resolver.
    EXPECT_TRUE(resolver.asked.empty());

    book.options.blacklistOn = true;
    // The blacklist alone marks junk.example as KnownSpammer, while missing.example stays unmarked
    // because the domain check is still off.
    classifier.MarkForDeletion(entries, infos, -1);
    EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::KnownSpammer, Mark::None}));
}

// One way the DNS server can fail: the reply the fake sends, the response code it sends with
// ErrorCode, and the reason text expected for missing.example, which is null when only a non-empty
// reason can be checked.
struct OutageCase {
    const char* name;
    std::optional<test::FakeDnsServer::Reply> reply; // none: no DNS server listens at all
    int code;
    const char* why;
};

// However the DNS server fails, a domain it did not declare non-existent is neither marked nor
// counted, and it is not asked about again in the run, even with the delete mark chosen.
TEST(SenderCheckOutage, AFailingServerMarksNothing) {
    using Reply = test::FakeDnsServer::Reply;
    const OutageCase cases[] = {
        {"silence", Reply::Silent, 0, "the DNS server did not answer"},
        {"server failure", Reply::ErrorCode, 2, "Domain server failure"},
        {"refusal", Reply::ErrorCode, 5, "Domain server refused to return the information"},
        {"no server at all", std::nullopt, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::FakeDnsServer> server;
        // Loopback port 1 is the address used when no server is started.
        QString address = "127.0.0.1:1";
        if (c.reply) {
            server.emplace(*c.reply, c.code);
            ASSERT_TRUE(server->listening());
            address = server->address();
        }
        // The 300 ms limit keeps the silent case short.
        MxResolver mx(address, 300ms);
        RuleBook book;
        book.options.domainCheckDeletes = true;
        lbKnown blacklist;
        DomainCheck domains(mx, book.options);
        SpamSenderChecks checks(blacklist, domains);
        Classifier classifier(book);
        classifier.setSenderChecks(&checks);
        std::vector<MessageEntry> entries;
        std::vector<MessageInfo> infos;
        for (const char* from : {"From: a@missing.example", "From: b@MISSING.example", "From: c@other.invalid"}) {
            MessageInfo info;
            info.headerLines = {from, "Subject: hi"};
            entries.push_back(FillEntry(info));
            infos.push_back(info);
        }
        // The query count is taken after the first pass, so the second pass can be shown to add
        // none.
        classifier.MarkForDeletion(entries, infos, -1);
        const size_t queries = server ? server->queries().size() : 0;
        classifier.MarkForDeletion(entries, infos, -1);

        for (const MessageEntry& e : entries)
            EXPECT_EQ(e.mark, Mark::None);
        EXPECT_EQ(book.options.unknownDomains, "0");
        // Two unchecked domains: missing.example in both letter cases, and other.invalid.
        EXPECT_EQ(classifier.UncheckedDomains.size(), 2u);
        const std::string why = classifier.UncheckedDomains["missing.example"];
        if (c.why)
            EXPECT_EQ(why, c.why);
        else
            EXPECT_FALSE(why.empty());
        if (server) {
            // The first pass asked at least once for each of the two distinct domains.
            EXPECT_GE(queries, 2u);
            EXPECT_EQ(server->queries().size(), queries) << "an undecided domain is kept for the run";
        }
    }
}

} // namespace
} // namespace veltrane
