#include "dns/mxresolver.h"
#include "mail/mailfixture.h"
#include "rules/blacklist.h"
#include "rules/domaincheck.h"
#include "rules/spamsenderchecks.h"
#include "servers/dns/dnsmasqserver.h"
#include "servers/dns/fakednsserver.h"

#include <QUdpSocket>
#include <gtest/gtest.h>
#include <set>

using namespace std::chrono_literals;

namespace veltrane {
namespace {

// The real resolver, with a record of what was asked and of how many questions were open at once.
class WatchingResolver : public DomainResolver {
public:
    explicit WatchingResolver(DomainResolver& resolver) : resolver_(resolver) {}
    void ask(const std::string& domain, Done done) override {
        asked.push_back(domain);
        mostOpen = std::max(mostOpen, ++open_);
        resolver_.ask(domain, [this, done = std::move(done)](const DomainAnswer& answer) {
            --open_;
            done(answer);
        });
    }
    void waitFor(const std::function<bool()>& enough) override { resolver_.waitFor(enough); }

    std::vector<std::string> asked;
    int mostOpen = 0;

private:
    DomainResolver& resolver_;
    int open_ = 0;
};

// The check of a mailbox with the domain check wired in as the main window wires it.
class CheckWithDomainsTest : public test::MailFixture {
protected:
    void useDnsServer(const QString& address, std::chrono::milliseconds limit = 10s) {
        mx.emplace(address, limit);
        watching.emplace(*mx);
        domains.emplace(*watching, rules.options);
        checks.emplace(blacklist, *domains);
        model.classifier().setSenderChecks(&*checks);
    }
    std::vector<MarkState> marks() const {
        std::vector<MarkState> result;
        for (const auto& e : model.entries())
            result.push_back(e.mark);
        return result;
    }

    lbKnown blacklist;
    std::optional<MxResolver> mx;
    std::optional<WatchingResolver> watching;
    std::optional<DomainCheck> domains;
    std::optional<SpamSenderChecks> checks;
};

std::vector<std::string> hitCounts(const RuleList& list) {
    std::vector<std::string> hits;
    for (int row = 1; row < list.rowCount(); ++row)
        hits.push_back(list.cell(list.hitsColumn(), row));
    return hits;
}

// The lookups run while the listing arrives, yet every row is classified as if it had been
// classified on its own the moment it arrived: the same marks, hit counts and unknown-domain count.
TEST_F(CheckWithDomainsTest, ParallelLookupsMarkAndCountAsOneMessageAtATime) {
    test::DnsmasqServer dnsmasq;
    ASSERT_TRUE(dnsmasq.start()) << dnsmasq.error().toStdString();
    const char* const senders[] = {"a@good.example",     "b@missing1.example", "c@nomx.example",
                                   "d@Missing1.Example", "e@missing2.example", "f@other.example",
                                   "g@missing3.example"};
    for (int i = 0; i < 28; ++i) {
        const std::string subject = i % 5 == 0 ? "Weekly notes " : (i % 7 == 3 ? "free offer " : "Hello ");
        std::string text = test::mail(senders[i % 7], subject + std::to_string(i));
        if (i % 9 == 4)
            text = "Reply-To: r@missing4.example\r\n" + text;
        dovecot.addMessage("alice", text);
    }
    // Asked about as it arrives, but never judged: the subject rule marks it first.
    dovecot.addMessage("alice", test::mail("x@onlyfree.example", "free money"));
    rules.options.domainCheckDeletes = true; // a delete mark skips the lists on the second pass
    rules.options.unknownDomains = "7";
    const RuleBook before = rules;
    useDnsServer(dnsmasq.address());

    ASSERT_TRUE(model.btListClick());
    ASSERT_EQ(model.entries().size(), 32u);

    // The same messages, classified one at a time, each waiting for its own lookup.
    RuleBook reference = before;
    MxResolver mxAlone(dnsmasq.address(), 10s);
    DomainCheck domainsAlone(mxAlone, reference.options);
    SpamSenderChecks checksAlone(blacklist, domainsAlone);
    Classifier alone(reference);
    alone.setSenderChecks(&checksAlone);
    std::vector<MessageEntry> entries;
    const std::vector<MessageInfo>& infos = model.client().Infos();
    for (size_t i = 0; i < infos.size(); ++i) {
        entries.push_back(FillEntry(infos[i]));
        alone.MarkForDeletion(entries, infos, static_cast<int>(i));
    }
    alone.MarkForDeletion(entries, infos, -1);

    std::vector<MarkState> expected;
    for (const auto& e : entries)
        expected.push_back(e.mark);
    EXPECT_EQ(marks(), expected);
    EXPECT_EQ(hitCounts(rules.subject), hitCounts(reference.subject));
    EXPECT_EQ(rules.options.unknownDomains, reference.options.unknownDomains);
    EXPECT_NE(rules.options.unknownDomains, "7");

    // Every domain was asked once, and classifying again asks nothing new.
    const std::set<std::string> distinct(watching->asked.begin(), watching->asked.end());
    EXPECT_EQ(distinct.size(), watching->asked.size());
    const size_t asked = watching->asked.size();
    model.MarkForDeletion(-1);
    EXPECT_EQ(watching->asked.size(), asked);
}

TEST_F(CheckWithDomainsTest, LookupsOfManyMessagesAreOnTheirWayTogether) {
    test::FakeDnsServer late(test::FakeDnsServer::Reply::ErrorCode, 0);
    late.setDelay(1500ms); // longer than the whole listing takes
    ASSERT_TRUE(late.listening());
    for (int i = 0; i < 12; ++i)
        dovecot.addMessage("alice", test::mail("x@d" + std::to_string(i) + ".example", "Hello"));
    useDnsServer(late.address());

    ASSERT_TRUE(model.btListClick());
    EXPECT_EQ(watching->mostOpen, 15);
    EXPECT_EQ(marks()[3], Mark::None);
    EXPECT_EQ(view.status, "Message Total: 15 Number Marked: 1");
}

struct OutageCase {
    const char* name;
    std::optional<int> code; // the scripted server's error code; none: silence
    const char* status;
};

// Only the DNS server's word that a domain does not exist marks a message; an outage leaves the
// marks to the other rules and says once, in the status text, that the check was skipped.
TEST_F(CheckWithDomainsTest, OnlyANonExistentDomainMarksAndAnOutageSaysSo) {
    rules.options.domainCheckDeletes = true;
    {
        SCOPED_TRACE("dnsmasq: the senders' domains do not exist");
        test::DnsmasqServer dnsmasq;
        ASSERT_TRUE(dnsmasq.start()) << dnsmasq.error().toStdString();
        useDnsServer(dnsmasq.address());
        ASSERT_TRUE(model.btListClick());
        EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::Delete, Mark::Delete, Mark::Delete}));
        // The second message's subject marked it before the domain check was reached.
        EXPECT_EQ(rules.options.unknownDomains, "2");
        EXPECT_EQ(view.status, "Message Total: 3 Number Marked: 3");
    }
    const std::string skipped = "Message Total: 3 Number Marked: 1 - Domain check skipped for 2 domains: ";
    const OutageCase cases[] = {
        {"silence", std::nullopt, "no answer from the DNS server"},
        {"server failure", 2, "Domain server failure"},
        {"refusal", 5, "Domain server refused to return the information"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rules.options.unknownDomains = "0";
        test::FakeDnsServer failing(c.code ? test::FakeDnsServer::Reply::ErrorCode : test::FakeDnsServer::Reply::Silent,
                                    c.code.value_or(0));
        ASSERT_TRUE(failing.listening());
        useDnsServer(failing.address(), 300ms);
        ASSERT_TRUE(model.btListClick());
        EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::None, Mark::Delete, Mark::Question}));
        EXPECT_EQ(rules.options.unknownDomains, "0");
        EXPECT_EQ(view.status, skipped + c.status);
        EXPECT_EQ(model.explain(0), std::vector<std::string>{"Note     :  Reply to or From (home.example)  domain "
                                                             "not checked: " +
                                                             std::string(c.code ? c.status : NoDnsAnswer)});

        // The verdicts are kept for the run: the next check asks nothing, and still says so.
        const size_t queries = failing.queries().size();
        ASSERT_TRUE(model.btListClick());
        EXPECT_EQ(failing.queries().size(), queries);
        EXPECT_EQ(view.status, skipped + c.status);
    }
}

TEST_F(CheckWithDomainsTest, NoDnsServerAtAllMarksNothing) {
    quint16 closedPort = 0;
    {
        QUdpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        closedPort = socket.localPort();
    }
    rules.options.domainCheckDeletes = true;
    useDnsServer(QString("127.0.0.1:%1").arg(closedPort));
    ASSERT_TRUE(model.btListClick());
    EXPECT_EQ(marks(), (std::vector<MarkState>{Mark::None, Mark::Delete, Mark::Question}));
    EXPECT_EQ(rules.options.unknownDomains, "0");
    EXPECT_EQ(view.status.rfind("Message Total: 3 Number Marked: 1 - Domain check skipped for 2 domains: ", 0), 0u)
        << view.status;
}

} // namespace
} // namespace veltrane
