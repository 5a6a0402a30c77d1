// The whole veltrane-check process checking one Dovecot mailbox of 500 messages (2 to 51 KB) from
// 120 sender domains, half of which do not exist, each sending from a host of its own: with the
// sender-domain check on and with it off (DomainCheckSideBySide), and with two DNS blocklist
// zones on top of the domain check against the domain check alone (BlocklistsSideBySide), each
// pair run in turn so that the ratio is taken pair by pair. The POP3 server sits behind a TCP
// proxy and dnsmasq behind a UDP proxy, each holding every datagram or chunk back 10 ms each way
// (a 20 ms round trip); the UDP proxy also loses 1 % of the queries.
//
//   build/bench/domaincheck_bench
//   build/bench/domaincheck_bench --serve   (sets everything up, prints the three commands (on,
//                                            off, lists), and serves until its input ends, for
//                                            an outside timer)
//
// Where the time went with 1 % loss: the headers of the whole mailbox arrive within a few tens
// of milliseconds near the end of the listing, so the check with the domain check on ends when
// the last of about 120 lookups has its answer. With at most 48 in flight they went out in three
// waves of a round trip each, and a lost query was asked again only after at least 50 ms. Now up
// to 128 go out at once, a lost query is asked again after two round trips of what the server has
// been answering in (about 45 ms here), to the next server when there are several, while the
// first try may still answer.
//
// Figures on the development machine (2 cores shared with other work, load average 7 to 9;
// Debian 12, Dovecot 2.3.19, dnsmasq 2.90), wall time of the whole process, medians of 15 pairs,
// five runs of build/bench/domaincheck_bench:
//   domain check on/off          1.11  1.06  1.13  1.24  1.15   (on 438 to 488 ms)
//   blocklists on/off            1.12  1.14  1.13  1.08  1.22   (lists 492 to 557 ms)
// On a quiet machine (no other work), five runs: on/off 1.34 1.34 1.32 1.32 1.28 (on 226 to 241 ms,
// off 171 to 184 ms); blocklists 1.22 1.22 1.22 1.19 1.19. The domain check adds 53 to 59 ms, about
// what it added under load (about three round trips); the ratio is higher because the check without
// it is faster on idle cores.
// Timed from outside with --serve, 21 pairs each, in turn: on/off 1.14 (1.20 with the resolver
// before this change, 48 in flight and retries after at least 50 ms, in the same session; the
// new check with the domain check on against the old one 0.92); lists/on 1.10.

#include "servers/dns/dnsmasqserver.h"
#include "servers/dns/udpproxy.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/tcpproxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>
#include <random>
#include <string>

namespace veltrane {
namespace {

constexpr int Messages = 500;
constexpr int Domains = 120; // the first half exist, the second half do not
constexpr auto HalfTrip = std::chrono::milliseconds(10);
constexpr double QueryLoss = 0.01;

std::string domain(int d) {
    return d < Domains / 2 ? "real" + std::to_string(d) + ".example" : "gone" + std::to_string(d) + ".example";
}

// The host that sends the mail of a domain; those of every sixth existing domain are on the first
// blocklist.
std::string sendingHost(int d) {
    return "198.51.100." + std::to_string(d + 1);
}
bool blocklisted(int d) {
    return d < Domains / 2 && d % 6 == 0;
}

// The sender domain of each message: drawn at random (seeded), so new domains keep turning up
// until late in the listing, as in a real mailbox; every domain is used at least once.
std::vector<int> senderDomains() {
    std::mt19937 random(2026);
    std::vector<int> domains(Messages);
    for (int i = 0; i < Messages; ++i)
        domains[static_cast<size_t>(i)] = i < Domains ? i : static_cast<int>(random() % Domains);
    std::shuffle(domains.begin(), domains.end(), random);
    return domains;
}

std::string message(int i, int d) {
    const std::string n = std::to_string(i);
    const std::string from = "sender" + n + "@" + domain(d);
    std::string text = "Return-Path: <" + from + ">\r\n";
    // The first hop is the sending host, one per sender domain; the others are forged.
    for (int hop = 0; hop < 3; ++hop)
        text += "Received: from relay" + std::to_string(hop) + ".example.net (relay" + std::to_string(hop) +
                ".example.net [" + (hop == 0 ? sendingHost(d) : "192.0.2." + std::to_string(hop + 1)) +
                "])\r\n\tby mx.example.com with ESMTPS id " + n +
                "\r\n\tfor <joe@example.com>; Tue, 9 Mar 1999 10:20:30 +0100\r\n";
    text += "From: \"Sender " + n + "\" <" + from + ">\r\nTo: joe@example.com\r\nSubject: Message " + n +
            " of the benchmark\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\nMessage-ID: <" + n +
            ".bench@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    const size_t size = 2048 + static_cast<size_t>((i * 7919) % 50) * 1024; // 2 to 51 KB
    while (text.size() < size)
        text += "Body line of message " + n + ", long enough to look like prose, and then some more.\r\n";
    return text;
}

// Dovecot, dnsmasq, the two proxies and two data folders that differ only in the domain check.
struct Setup {
    test::DovecotServer dovecot;
    test::DnsmasqServer dnsmasq;
    std::unique_ptr<test::TcpProxy> pop3Proxy;
    std::unique_ptr<test::UdpProxy> dnsProxy;
    QTemporaryDir on, off, lists, config;
    int expectedMarks = 0;
    int expectedListMarks = 0; // with the blocklists as well
    std::string error;

    Setup() {
        dovecot.addUser("joe", "secret");
        const std::vector<int> domains = senderDomains();
        for (int i = 0; i < Messages; ++i) {
            dovecot.addMessage("joe", message(i + 1, domains[static_cast<size_t>(i)]));
            const int d = domains[static_cast<size_t>(i)];
            expectedMarks += d >= Domains / 2 ? 1 : 0;
            expectedListMarks += d >= Domains / 2 || blocklisted(d) ? 1 : 0;
        }
        if (!dovecot.start()) {
            error = dovecot.error();
            return;
        }
        QStringList records;
        for (int d = 0; d < Domains / 2; ++d)
            records << QString::fromStdString("--mx-host=" + domain(d) + ",mail." + domain(d) + ",10");
        for (int d = 0; d < Domains; ++d)
            if (blocklisted(d))
                records << QString::fromStdString("--address=/" + std::to_string(d + 1) +
                                                  ".100.51.198.bl1.example/127.0.0.2");
        records << "--local=/example/";
        if (!dnsmasq.start(records)) {
            error = dnsmasq.error().toStdString();
            return;
        }
        pop3Proxy = std::make_unique<test::TcpProxy>(dovecot.port(), HalfTrip);
        dnsProxy = std::make_unique<test::UdpProxy>(dnsmasq.port(), HalfTrip, QueryLoss, 7);
        const QString blocklists = "[Blocklists]\r\nZones=bl1.example bl2.example\r\n";
        for (auto [folder, settings] : {std::pair{&on, QString("[Known]\r\nValid=1\r\n")},
                                        {&off, QString("[Known]\r\nValid=0\r\n")},
                                        {&lists, "[Known]\r\nValid=1\r\n" + blocklists}}) {
            for (const auto& [name, text] :
                 {std::pair{QString("veltrane.ini"), settings}, {QString("pw"), QString("secret\n")}}) {
                QFile file(folder->filePath(name));
                file.open(QIODevice::WriteOnly);
                file.write(text.toUtf8());
            }
        }
    }

    QProcessEnvironment environment(const QTemporaryDir& home) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("VELTRANE_HOME", home.path());
        e.insert("XDG_CONFIG_HOME", config.path());
        e.insert("VELTRANE_DNS_SERVER", QString::fromStdString(dnsProxy->address()));
        return e;
    }
    QStringList arguments(const QTemporaryDir& home) const {
        return {"--mailbox",       "1",
                "--server",        QString::fromStdString(pop3Proxy->address()),
                "--user",          "joe",
                "--password-file", home.filePath("pw"),
                "--log",           home.filePath("check.log")};
    }

    // One run of the checker; its wall time in milliseconds, or an error.
    double check(const QTemporaryDir& home, int marks, std::string& failure) const {
        QProcess checker;
        checker.setProcessEnvironment(environment(home));
        QElapsedTimer timer;
        timer.start();
        checker.start(VELTRANE_CHECK_PATH, arguments(home));
        const bool finished = checker.waitForFinished(600000);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const QByteArray out = checker.readAllStandardOutput();
        // Unknown domains get the question mark of the shipped settings: count the rows that have it.
        int questions = 0;
        for (const QByteArray& line : out.split('\n'))
            questions += line.split('\t').value(1) == "1" ? 1 : 0;
        if (!finished || checker.exitCode() != 0)
            failure = checker.readAllStandardError().toStdString();
        else if (!out.contains(QString("\nMessage Total: %1 ").arg(Messages).toUtf8()) || questions != marks)
            failure = "unexpected result: " + std::to_string(questions) + " marked, " + out.right(120).toStdString();
        return ms;
    }
};

Setup& setup() {
    static Setup instance;
    if (!instance.error.empty()) {
        std::cerr << instance.error << "\n";
        std::exit(1);
    }
    return instance;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Each iteration is one pair, in alternating order: the check `a` and the check `b`. The first
// pair warms Dovecot's index and the server memory and is not counted.
void sideBySide(benchmark::State& state, const QTemporaryDir& a, int aMarks, const QTemporaryDir& b, int bMarks) {
    Setup& s = setup();
    std::string failure;
    s.check(a, aMarks, failure);
    s.check(b, bMarks, failure);
    std::vector<double> aTimes, bTimes, ratios;
    for (auto _ : state) {
        double aMs = 0, bMs = 0;
        if (aTimes.size() % 2 == 0) {
            aMs = s.check(a, aMarks, failure);
            bMs = s.check(b, bMarks, failure);
        } else {
            bMs = s.check(b, bMarks, failure);
            aMs = s.check(a, aMarks, failure);
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        aTimes.push_back(aMs);
        bTimes.push_back(bMs);
        ratios.push_back(aMs / bMs);
        state.SetIterationTime((aMs + bMs) / 1000);
    }
    state.counters["a_ms"] = median(aTimes);
    state.counters["b_ms"] = median(bTimes);
    state.counters["a/b"] = median(ratios);
    state.counters["worst_a/b"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["queries_lost"] = static_cast<double>(s.dnsProxy->lost());
}

// a: the domain check on, b: off.
void DomainCheckSideBySide(benchmark::State& state) {
    Setup& s = setup();
    sideBySide(state, s.on, s.expectedMarks, s.off, 0);
}

// a: the domain check and two blocklist zones on, b: the domain check alone.
void BlocklistsSideBySide(benchmark::State& state) {
    Setup& s = setup();
    sideBySide(state, s.lists, s.expectedListMarks, s.on, s.expectedMarks);
}

BENCHMARK(DomainCheckSideBySide)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BlocklistsSideBySide)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sets everything up and prints the three commands, so an outside timer can run them in turn.
int serve() {
    Setup& s = setup();
    std::string failure;
    s.check(s.on, s.expectedMarks, failure);
    s.check(s.off, 0, failure);
    s.check(s.lists, s.expectedListMarks, failure);
    if (!failure.empty()) {
        std::cerr << failure << "\n";
        return 1;
    }
    for (auto [name, home] : {std::pair{"on", &s.on}, {"off", &s.off}, {"lists", &s.lists}}) {
        std::cout << name << ": env";
        const QProcessEnvironment e = s.environment(*home);
        for (const char* key : {"VELTRANE_HOME", "XDG_CONFIG_HOME", "VELTRANE_DNS_SERVER"})
            std::cout << ' ' << key << '=' << e.value(key).toStdString();
        std::cout << ' ' << VELTRANE_CHECK_PATH;
        for (const QString& a : s.arguments(*home))
            std::cout << ' ' << a.toStdString();
        std::cout << "\n";
    }
    std::cout.flush();
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--serve")
        return veltrane::serve();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
