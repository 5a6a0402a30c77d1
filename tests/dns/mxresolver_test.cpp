/*
 * Tests MxResolver against a shared dnsmasq and a scripted FakeDnsServer that can stay silent,
 * answer late, echo, reply under a wrong identifier or return a chosen error code. lookUp blocks
 * while events keep running, so timers and nested lookups proceed inside it. lookUpLater queues a
 * callback, and waitFor runs events until a condition holds. The tests pin the error text for each
 * fault, how domainAnswerOf turns a result into Exists, Missing or Undecided, the bound on queries
 * in flight, retries under a fresh identifier and to the next server, and the bytes of each query.
 */
#include "dns/mxresolver.h"
#include "servers/dns/dnsmasqserver.h"
#include "servers/dns/fakednsserver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace veltrane {
namespace {

using test::DnsmasqServer;
using test::FakeDnsServer;

class DnsmasqTest : public ::testing::Test {
protected:
    // One dnsmasq is started for the whole suite and shared by its tests.
    static void SetUpTestSuite() {
        server_ = new DnsmasqServer;
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static DnsmasqServer* server_;
};
DnsmasqServer* DnsmasqTest::server_ = nullptr;

using Verdict = DomainAnswer::Verdict;

struct AnswerCase {
    const char* domain;
    bool ok;
    const char* error;
    std::vector<std::string> exchanges;
    Verdict verdict;
};

TEST_F(DnsmasqTest, AnswersAndErrorCodesDecideTheVerdict) {
    const AnswerCase cases[] = {
        {"good.example", true, "", {"mail.good.example"}, Verdict::Exists},
        {"GOOD.Example", true, "", {"mail.good.example"}, Verdict::Exists},
        {"nomx.example", true, "", {}, Verdict::Exists}, // an answer without MX record still counts
        {"missing.example", false, "Domain name does not exist", {}, Verdict::Missing},
        // A refusal says nothing about the domain.
        {"elsewhere.test", false, "Domain server refused to return the information", {}, Verdict::Undecided},
    };
    MxResolver resolver(server_->address(), 10s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        // lookUp returns only once an answer, an error or the time limit arrives.
        const MxLookupResult result = resolver.lookUp(c.domain);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.exchanges, c.exchanges);
        EXPECT_EQ(domainAnswerOf(result).verdict, c.verdict);
    }
}

TEST_F(DnsmasqTest, ManyLookupsAtOnceEachGetTheirOwnAnswer) {
    MxResolver resolver(server_->address(), 10s);
    std::map<std::string, MxLookupResult> results;
    std::vector<std::string> domains;
    for (int i = 0; i < 120; ++i)
        domains.push_back(i % 3 == 0 ? "good.example" : "missing" + std::to_string(i) + ".example");
    for (const std::string& domain : domains)
        resolver.lookUpLater(domain, [&results, domain](const MxLookupResult& r) { results[domain] = r; });
    // Repeats of good.example overwrite one entry, so waiting for 81 keys means every distinct
    // name has been answered.
    resolver.waitFor([&] { return results.size() == 81; });
    ASSERT_EQ(results.size(), 81u);
    for (const auto& [domain, result] : results) {
        SCOPED_TRACE(domain);
        EXPECT_EQ(result.ok, domain == "good.example");
        // Code 0 is a normal answer and code 3 the server's no-such-name reply.
        EXPECT_EQ(result.code, domain == "good.example" ? 0 : 3);
    }
}

TEST_F(DnsmasqTest, EnvironmentNamesTheServer) {
    qputenv("VELTRANE_DNS_SERVER", server_->address().toUtf8());
    // The server is read from the environment when the resolver is built, so unsetting it right
    // after changes nothing; the default limit is 60 s.
    MxResolver resolver;
    qunsetenv("VELTRANE_DNS_SERVER");
    EXPECT_EQ(resolver.server(), server_->address());
    EXPECT_EQ(resolver.timeLimit(), 60s);
    EXPECT_TRUE(resolver.lookUp("good.example").ok);
}

TEST_F(DnsmasqTest, EventsRunWhileALookupWaitsAndLookupsMayNest) {
    FakeDnsServer silent(FakeDnsServer::Reply::Silent);
    ASSERT_TRUE(silent.listening());
    MxResolver outer(silent.address(), 500ms);
    MxResolver inner(server_->address(), 10s);
    std::optional<MxLookupResult> nested;
    // Fires 20 ms into the outer lookup's 500 ms wait on a silent server, and the inner lookup
    // must finish inside that wait.
    QTimer::singleShot(20ms, [&] { nested = inner.lookUp("good.example"); });

    const MxLookupResult result = outer.lookUp("good.example");
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->ok);
    EXPECT_EQ(nested->exchanges, std::vector<std::string>{"mail.good.example"});
}

// Lookups on one resolver share its channel: one started while another waits goes out at once,
// and at most MaxInFlight are out together, the rest following as places come free.
TEST(MxResolver, LookupsRunSideBySideUpToTheBound) {
    FakeDnsServer late(FakeDnsServer::Reply::ErrorCode, 0);
    late.setDelay(300ms);
    ASSERT_TRUE(late.listening());
    MxResolver resolver(late.address(), 20s);
    int answered = 0;
    // Twenty more lookups than the bound, each held 300 ms by the server, so at 50 ms exactly
    // MaxInFlight queries are out.
    const int total = MxResolver::MaxInFlight + 20;
    for (int i = 0; i < total; ++i)
        resolver.lookUpLater("d" + std::to_string(i) + ".example",
                             [&answered](const MxLookupResult& r) { answered += r.ok ? 1 : 0; });
    std::optional<MxLookupResult> nested;
    QTimer::singleShot(50ms, [&] {
        EXPECT_EQ(late.queries().size(), static_cast<size_t>(MxResolver::MaxInFlight));
        nested = resolver.lookUp("nested.example"); // waits inside the outer wait
    });
    resolver.waitFor([&] { return answered == total; });
    EXPECT_EQ(answered, total);
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->ok);
    // The total queued lookups plus the one nested lookup gives total + 1.
    EXPECT_EQ(late.queries().size(), static_cast<size_t>(total + 1)) << "no query was sent twice";
}

TEST(MxResolver, ALostQueryIsAskedAgainUnderAFreshIdentifier) {
    FakeDnsServer lossy(FakeDnsServer::Reply::ErrorCode, 3);
    // The first query gets no reply, so only a second try can bring back the code 3 answer.
    lossy.dropFirst(1);
    ASSERT_TRUE(lossy.listening());
    const MxLookupResult result = MxResolver(lossy.address(), 20s).lookUp("gone.example");
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(domainAnswerOf(result).verdict, Verdict::Missing);
    ASSERT_EQ(lossy.queries().size(), 2u);
    // The first two bytes, the identifier in the DNS header, differ between the tries, and
    // everything after them is the same.
    EXPECT_NE(lossy.queries()[0].left(2), lossy.queries()[1].left(2));
    EXPECT_EQ(lossy.queries()[0].mid(2), lossy.queries()[1].mid(2));
}

// A try sent again goes to the next server, and the first server's late answer still counts.
TEST(MxResolver, ALostQueryIsAskedOfTheNextServer) {
    FakeDnsServer silent(FakeDnsServer::Reply::Silent);
    FakeDnsServer gone(FakeDnsServer::Reply::ErrorCode, 3);
    ASSERT_TRUE(silent.listening() && gone.listening());
    // Both servers are given as one comma-separated text and tried in that order.
    MxResolver resolver(silent.address() + "," + gone.address(), 20s);
    const MxLookupResult result = resolver.lookUp("gone.example");
    EXPECT_EQ(result.code, 3);
    // One query each: the silent server is not asked again before the lookup moves on.
    EXPECT_EQ(silent.queries().size(), 1u);
    EXPECT_EQ(gone.queries().size(), 1u);

    // With the round trip known the next lookup moves on just as surely, only sooner.
    EXPECT_EQ(resolver.lookUp("other.example").code, 3);
    EXPECT_EQ(silent.queries().size(), 2u);
    EXPECT_EQ(gone.queries().size(), 2u);
}

TEST(MxResolver, SendsOneMxQueryWithRecursionAndAFreshIdentifier) {
    FakeDnsServer silent(FakeDnsServer::Reply::Silent);
    ASSERT_TRUE(silent.listening());
    // Each of the three lookups waits the full 150 ms, which the error text reports.
    MxResolver resolver(silent.address(), 150ms);
    for (int i = 0; i < 3; ++i) {
        const MxLookupResult result = resolver.lookUp("Mixed.Example");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "No answer within 150 ms");
    }
    // c-ares may send a query again before giving up; a repeat keeps its identifier.
    ASSERT_GE(silent.queries().size(), 3u);
    const QByteArray question = QByteArray("\x05Mixed\x07"
                                           "Example\x00",
                                           15) +
                                QByteArray("\x00\x0f\x00\x01", 4);
    std::set<QByteArray> ids;
    for (const QByteArray& query : silent.queries()) {
        // Every query is a 12-byte header followed by the question, with nothing appended.
        ASSERT_EQ(query.size(), 12 + question.size());
        EXPECT_EQ(query.mid(2, 10).toHex().toStdString(), "01000001000000000000")
            << "flags: a standard query, recursion desired; one question";
        EXPECT_EQ(query.mid(12), question) << "the name exactly as given, type MX, class IN";
        ids.insert(query.left(2));
    }
    // Three or more queries must carry at least two identifiers, since each lookup takes a fresh
    // one.
    EXPECT_GE(ids.size(), 2u) << "the identifier must not be fixed";
}

// One scripted reply. code and delay feed the server, error is MxLookupResult's text, and verdict
// and why are what domainAnswerOf gives; why is empty when the domain is missing.
struct FaultCase {
    const char* name;
    FakeDnsServer::Reply reply;
    int code;
    std::chrono::milliseconds delay;
    const char* error;
    Verdict verdict;
    const char* why;
};

// Only "name does not exist" is a verdict on the domain; every other failure leaves it undecided.
TEST(MxResolver, EveryFaultOfTheAnswerIsAFailure) {
    // For both silence and an answer after the limit, the error names the 300 ms, but the
    // verdict's why is this fixed text.
    const char* const silence = "the DNS server did not answer";
    const FaultCase cases[] = {
        {"not a response", FakeDnsServer::Reply::Echo, 0, 0ms, "This is not a response", Verdict::Undecided,
         "This is not a response"},
        {"format error", FakeDnsServer::Reply::ErrorCode, 1, 0ms, "Domain server was unable to interpret a query",
         Verdict::Undecided, "Domain server was unable to interpret a query"},
        {"server failure", FakeDnsServer::Reply::ErrorCode, 2, 0ms, "Domain server failure", Verdict::Undecided,
         "Domain server failure"},
        {"no such name", FakeDnsServer::Reply::ErrorCode, 3, 0ms, "Domain name does not exist", Verdict::Missing, ""},
        {"not implemented", FakeDnsServer::Reply::ErrorCode, 4, 0ms, "Not implemented", Verdict::Undecided,
         "Not implemented"},
        {"refused", FakeDnsServer::Reply::ErrorCode, 5, 0ms, "Domain server refused to return the information",
         Verdict::Undecided, "Domain server refused to return the information"},
        {"other code", FakeDnsServer::Reply::ErrorCode, 9, 0ms, "Domain server Error #9", Verdict::Undecided,
         "Domain server Error #9"},
        {"silence", FakeDnsServer::Reply::Silent, 0, 0ms, "No answer within 300 ms", Verdict::Undecided, silence},
        {"an answer after the limit", FakeDnsServer::Reply::ErrorCode, 3, 600ms, "No answer within 300 ms",
         Verdict::Undecided, silence},
        // An answer under another identifier is not ours: it is ignored, and the wait runs out.
        {"wrong identifier", FakeDnsServer::Reply::WrongId, 0, 0ms, "No answer within 300 ms", Verdict::Undecided,
         silence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, so no query or delay carries over to the next case.
        FakeDnsServer server(c.reply, c.code);
        server.setDelay(c.delay);
        ASSERT_TRUE(server.listening());
        const MxLookupResult result = MxResolver(server.address(), 300ms).lookUp("good.example");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        const DomainAnswer answer = domainAnswerOf(result);
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(answer.why, c.why);
    }
}

TEST(MxResolver, SocketErrorsAndBadInputFailAtOnce) {
    quint16 closedPort = 0;
    {
        QUdpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        // Binding to port 0 takes a free port, and the socket closes at the end of this block,
        // leaving that port with nothing behind it.
        closedPort = socket.localPort();
    }
    QElapsedTimer timer;
    timer.start();
    const MxLookupResult refused = MxResolver(QString("127.0.0.1:%1").arg(closedPort), 30s).lookUp("good.example");
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(domainAnswerOf(refused).verdict, Verdict::Undecided);
    EXPECT_EQ(domainAnswerOf(refused).why, refused.error);
    // The 25 s bound is below the 30 s limit, so passing shows the failure came from the socket,
    // not the timer.
    EXPECT_LT(timer.elapsed(), 25000) << "a refused port must not wait for the time-out: " << refused.error;

    // A host name is not accepted as the server.
    const MxLookupResult badServer = MxResolver("mail.example.com:53", 1s).lookUp("good.example");
    EXPECT_FALSE(badServer.ok);
    EXPECT_EQ(badServer.error, "The DNS server \"mail.example.com:53\" is not an IP address with an optional port");

    // A 64-letter label is longer than the 63 octets DNS allows in one label, so the name cannot
    // be put into a question.
    const MxLookupResult badName = MxResolver("127.0.0.1:9", 1s).lookUp(std::string(64, 'a') + ".example");
    EXPECT_FALSE(badName.ok);
    EXPECT_NE(badName.error.find("cannot be asked for"), std::string::npos) << badName.error;
}

} // namespace
} // namespace veltrane
