#include "dns/srvlookup.h"
#include "servers/dns/dnsmasqserver.h"
#include "servers/dns/fakednsserver.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace veltrane {
namespace {

using test::DnsmasqServer;

// Domains that publish their POP3 service in DNS, and some that publish it oddly.
class Pop3ServiceLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new DnsmasqServer;
        ASSERT_TRUE(server_->start({
            // Both services, the plain one at the better priority: TLS is still taken.
            "--srv-host=_pop3s._tcp.both.example,pop.both.example,995,20,0",
            "--srv-host=_pop3._tcp.both.example,plain.both.example,110,0,0",
            // Only the plain port, on a port of its own.
            "--srv-host=_pop3._tcp.plain.example,mail.plain.example,1110,0,0",
            // Two TLS servers: the lower priority wins, then the higher weight.
            "--srv-host=_pop3s._tcp.many.example,backup.many.example,995,10,100",
            "--srv-host=_pop3s._tcp.many.example,light.many.example,995,5,1",
            "--srv-host=_pop3s._tcp.many.example,heavy.many.example,9995,5,50",
            // "Not offered" over TLS, offered in plain.
            "--srv-host=_pop3s._tcp.refuses.example",
            "--srv-host=_pop3._tcp.refuses.example,pop.refuses.example,110,0,0",
            // An address but no service record.
            "--host-record=nosrv.example,192.0.2.7",
            "--local=/example/",
        })) << server_->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static DnsmasqServer* server_;
};
DnsmasqServer* Pop3ServiceLookup::server_ = nullptr;

TEST_F(Pop3ServiceLookup, TlsFirstThenPriorityThenWeight) {
    struct Case {
        const char* domain;
        std::optional<Pop3Service> expected;
    };
    const Case cases[] = {
        {"both.example", Pop3Service{"pop.both.example", 995, true}},
        {"plain.example", Pop3Service{"mail.plain.example", 1110, false}},
        {"many.example", Pop3Service{"heavy.many.example", 9995, true}},
        {"refuses.example", Pop3Service{"pop.refuses.example", 110, false}},
        {"nosrv.example", std::nullopt},
        {"missing.example", std::nullopt},
    };
    for (const Case& c : cases) {
        const Pop3ServiceResult found = findPop3Service(c.domain, server_->address());
        EXPECT_EQ(found.service, c.expected) << c.domain;
        EXPECT_EQ(found.error, "") << c.domain;
    }
}

TEST_F(Pop3ServiceLookup, TheRecordsAsTheyCame) {
    const SrvLookupResult many = lookUpSrv("_pop3s._tcp.many.example", server_->address());
    ASSERT_TRUE(many.ok) << many.error;
    EXPECT_EQ(many.records.size(), 3u);
    const SrvLookupResult refused = lookUpSrv("_pop3s._tcp.refuses.example", server_->address());
    ASSERT_TRUE(refused.ok) << refused.error;
    ASSERT_EQ(refused.records.size(), 1u);
    EXPECT_EQ(refused.records[0].target, ""); // "." : not offered
}

// A server that never answers ends the lookup at its limit with an error, not with "none".
TEST(Pop3ServiceLookupFaults, SilenceAndABadServerAreErrors) {
    test::FakeDnsServer silent(test::FakeDnsServer::Reply::Silent);
    ASSERT_TRUE(silent.listening());
    const SrvLookupResult late = lookUpSrv("_pop3s._tcp.both.example", silent.address(), 300ms);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, "no answer came in time");

    // The plain name is not asked after the TLS one went unanswered: the user hears at once.
    const Pop3ServiceResult unanswered = findPop3Service("both.example", silent.address(), 300ms);
    EXPECT_FALSE(unanswered.service);
    EXPECT_EQ(unanswered.error, "no answer came in time");
    ASSERT_FALSE(silent.queries().empty());
    for (const QByteArray& query : silent.queries())
        EXPECT_FALSE(query.contains("\x05_pop3\x04_tcp"));

    const SrvLookupResult bad = lookUpSrv("_pop3s._tcp.both.example", "not a server");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("cannot be used"), std::string::npos) << bad.error;
}

} // namespace
} // namespace veltrane
