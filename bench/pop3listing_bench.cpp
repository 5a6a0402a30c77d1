// Listing a Dovecot mailbox (LIST n and TOP n 1 for every message) through a loopback proxy that
// holds every chunk back half a round trip each way: 5,000 messages at 100 ms and at 20 ms round
// trip, and 500 messages at 40 ms (20 ms each way); each figure paired run by run with the raw
// pipelined floor at the same round trip:
//   - floor:   a raw client that sends the login and every command at once, without waiting even
//              for the greeting, and reads until the server hangs up: the wire's own cost;
//   - client:  the POP3 client in this process, meeting the server for the first time, and knowing
//              it from an earlier session;
//   - window:  the client with a fixed window of about 1,000 pairs (20 KB of commands);
//   - checker: the whole veltrane-check process, as cron runs it, knowing the server.
// Each iteration runs the floor and then the candidate; "ratio" is the median of the pairs' ratios.
// Also the peak memory of listing 10,000 messages, in this process and in the whole checker, and,
// without a proxy, Python's poplib doing the same loop one command at a time.
//
//   build/bench/pop3listing_bench                  (about three minutes)
//   build/bench/pop3listing_bench --benchmark_filter='rtt_ms:40'    (the 500 messages alone)
//
// Figures on the development machine (2 cores shared with four other builds, load 8 to 10,
// Debian 12, Dovecot 2.3.19), medians of 5 pairs, in ms, the connection plain and allowed to
// upgrade (security None, no pop3://):
//                                   20 ms round trip, 5,000       40 ms round trip, 500
//                                  floor   this   ratio         floor   this   ratio
//   client, first contact            656    930    1.44           141    281    2.07
//   client, server known             830   1040    1.25           140    299    2.28
//   checker, server known                                         148    564    3.05
// No command names a message number before the session's STAT has counted it, and nothing follows
// PASS before its answer, and no credential leaves before the CAPA reply of a connection that may
// still switch to TLS: the client waits for the greeting, CAPA, the login and STAT, three round
// trips more than the floor, which sends everything before the greeting. Where the listing's data
// outweighs a round trip (5,000 messages) that is within 1.5 times the floor; for 500 messages at
// 40 ms it is about twice the floor, and no design that keeps those three rules can do better than
// floor + 3 round trips (260 ms here). A server known to pipeline over TLS (or pop3://) saves the
// CAPA round trip, as the login then goes with CAPA. The checker adds its process start, the
// classification of every message, the log and the saved rules.

#include "headlesschecker.h"
#include "mail/pop3client.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/tcpproxy.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane {
namespace {

constexpr int Messages = 5000;
constexpr int SmallMailbox = 500;
constexpr int BigMailbox = 10000;

// The user whose mailbox holds this many messages.
const char* userWith(int messages) {
    return messages == SmallMailbox ? "ann" : messages == BigMailbox ? "big" : "joe";
}

std::string message(int i) {
    const std::string n = std::to_string(i);
    std::string text = "Return-Path: <sender" + n + "@example.org>\r\n";
    for (int hop = 0; hop < 3; ++hop)
        text += "Received: from relay" + std::to_string(hop) + ".example.net (relay" + std::to_string(hop) +
                ".example.net [192.0.2." + std::to_string(hop + 1) + "])\r\n\tby mx.example.com with ESMTPS id " + n +
                "\r\n\tfor <joe@example.com>; Tue, 9 Mar 1999 10:20:30 +0100\r\n";
    text += "From: \"Sender " + n + "\" <sender" + n +
            "@example.org>\r\nTo: joe@example.com\r\n"
            "Subject: A message of the benchmark, number " +
            n +
            "\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\n"
            "Message-ID: <" +
            n + ".bench@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    for (int line = 0; line < 20; ++line)
        text += "Body line " + std::to_string(line) + " of message " + n + ", long enough to look like prose.\r\n";
    return text;
}

// One Dovecot for the whole run: "joe" has 5,000 messages, "big" 10,000.
test::DovecotServer& server() {
    static std::unique_ptr<test::DovecotServer> instance = [] {
        auto s = std::make_unique<test::DovecotServer>();
        s->addUser("joe", "secret");
        s->addUser("big", "secret");
        s->addUser("ann", "secret");
        for (int i = 1; i <= Messages; ++i)
            s->addMessage("joe", message(i));
        for (int i = 1; i <= SmallMailbox; ++i)
            s->addMessage("ann", message(i));
        for (int i = 1; i <= BigMailbox; ++i)
            s->addMessage("big", message(i));
        if (!s->start()) {
            fprintf(stderr, "%s\n", s->error().c_str());
            std::exit(1);
        }
        return s;
    }();
    return *instance;
}

// One proxy per round trip for the whole run.
int proxyPort(int roundTripMs) {
    static std::map<int, std::unique_ptr<test::TcpProxy>> proxies;
    auto& proxy = proxies[roundTripMs];
    if (!proxy)
        proxy = std::make_unique<test::TcpProxy>(server().port(), std::chrono::milliseconds(roundTripMs / 2));
    return proxy->port();
}

Status listOnce(int port, const std::string& user, size_t window, ServerMemory* memory, int* count = nullptr) {
    Pop3Client client;
    client.settings().server = "127.0.0.1:" + std::to_string(port);
    client.settings().userName = user;
    client.settings().password = "secret";
    client.settings().pipelineBytes = window;
    client.settings().memory = memory;
    client.settings().security = ConnectionSecurity::None; // the server has no TLS
    Status status = client.ListHeaders();
    if (count)
        *count = client.InfoCount();
    return status;
}

// Dovecot builds its index and cache on the first listing; no figure should include that.
void warmUp() {
    static bool done = [] {
        (void)listOnce(server().port(), "joe", Pop3Settings().pipelineBytes, nullptr);
        (void)listOnce(server().port(), "big", Pop3Settings().pipelineBytes, nullptr);
        (void)listOnce(server().port(), "ann", Pop3Settings().pipelineBytes, nullptr);
        return true;
    }();
    (void)done;
}

// The login and every command at once, then everything the server says until it hangs up.
bool rawFloor(int port, int messages) {
    const std::string commands = [messages] {
        std::string text = "USER " + std::string(userWith(messages)) + "\r\nPASS secret\r\nSTAT\r\n";
        for (int n = 1; n <= messages; ++n)
            text += "LIST " + std::to_string(n) + "\r\nTOP " + std::to_string(n) + " 1\r\n";
        return text + "QUIT\r\n";
    }();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    ::send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
    size_t received = 0;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        received += static_cast<size_t>(n);
    close(fd);
    return received > static_cast<size_t>(messages) * 800; // each header is some 850 bytes
}

enum class Candidate { ClientFirstContact, ClientKnown, ClientFixedWindow, CheckerKnown };

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Each iteration: the floor, then the candidate, at the same round trip. The iteration's time is
// the candidate's.
void VersusFloor(benchmark::State& state, Candidate candidate) {
    warmUp();
    const int roundTrip = static_cast<int>(state.range(0));
    const int messages = static_cast<int>(state.range(1));
    const char* user = userWith(messages);
    const int port = proxyPort(roundTrip);
    ServerMemory memory;
    std::unique_ptr<HeadlessChecker> checker;
    if (candidate == Candidate::ClientKnown)
        (void)listOnce(port, user, Pop3Settings().pipelineBytes, &memory);
    if (candidate == Candidate::CheckerKnown) {
        checker = std::make_unique<HeadlessChecker>(port, user);
        (void)checker->run(messages);
    }
    auto seconds = [](auto start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> floors, candidates, ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!rawFloor(port, messages)) {
            state.SkipWithError("floor: short reply");
            break;
        }
        const double floor = seconds(start);
        start = std::chrono::steady_clock::now();
        std::string error;
        int count = 0;
        switch (candidate) {
        case Candidate::ClientFirstContact:
            error = listOnce(port, user, Pop3Settings().pipelineBytes, nullptr, &count).error();
            break;
        case Candidate::ClientKnown:
            error = listOnce(port, user, Pop3Settings().pipelineBytes, &memory, &count).error();
            break;
        case Candidate::ClientFixedWindow:
            error = listOnce(port, user, 20 * 1024, nullptr, &count).error();
            break;
        case Candidate::CheckerKnown:
            error = checker->run(messages);
            count = messages;
            break;
        }
        const double took = seconds(start);
        if (!error.empty() || count != messages) {
            state.SkipWithError(error.empty() ? "short listing" : error.c_str());
            break;
        }
        state.SetIterationTime(took);
        floors.push_back(floor);
        candidates.push_back(took);
        ratios.push_back(took / floor);
    }
    state.counters["floor_ms"] = median(floors) * 1000;
    state.counters["this_ms"] = median(candidates) * 1000;
    state.counters["ratio"] = median(ratios);
}

long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Runs first, so that the peak resident size of this process is the listing's.
void ClientMemory(benchmark::State& state) {
    warmUp();
    for (auto _ : state) {
        int count = 0;
        const Status status = listOnce(server().port(), "big", Pop3Settings().pipelineBytes, nullptr, &count);
        if (!status.ok() || count != BigMailbox)
            state.SkipWithError(status.ok() ? "short listing" : status.error().c_str());
    }
    state.counters["peak_RSS_MB"] = static_cast<double>(peakResidentKilobytes()) / 1024.0;
}

// The largest child this process has waited for: run before any other checker, it is the checker.
void CheckerMemory(benchmark::State& state) {
    warmUp();
    HeadlessChecker checker(server().port(), "big");
    for (auto _ : state)
        if (const std::string error = checker.run(BigMailbox); !error.empty())
            state.SkipWithError(error.c_str());
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_RSS_MB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
}

const char* const PoplibScript = R"(
import poplib, sys
box = poplib.POP3("127.0.0.1", int(sys.argv[1]))
box.user("joe")
box.pass_("secret")
count = box.stat()[0]
for n in range(1, count + 1):
    box.list(n)
    box.top(n, 1)
box.quit()
)";

void Poplib(benchmark::State& state) {
    warmUp();
    QTemporaryDir dir;
    QFile script(dir.filePath("list.py"));
    script.open(QIODevice::WriteOnly);
    script.write(PoplibScript);
    script.close();
    for (auto _ : state) {
        QProcess python;
        python.start("python3", {script.fileName(), QString::number(server().port())});
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
            state.SkipWithError(python.readAllStandardError().constData());
    }
}

BENCHMARK(ClientMemory)->Name("client_10000_messages_memory")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckerMemory)->Name("checker_10000_messages_memory")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(VersusFloor, client_first_contact, Candidate::ClientFirstContact)
    ->ArgNames({"rtt_ms", "messages"})
    ->Args({100, Messages})
    ->Args({20, Messages})
    ->Args({40, SmallMailbox})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(VersusFloor, client_known, Candidate::ClientKnown)
    ->ArgNames({"rtt_ms", "messages"})
    ->Args({100, Messages})
    ->Args({20, Messages})
    ->Args({40, SmallMailbox})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(VersusFloor, checker_known, Candidate::CheckerKnown)
    ->ArgNames({"rtt_ms", "messages"})
    ->Args({100, Messages})
    ->Args({20, Messages})
    ->Args({40, SmallMailbox})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(VersusFloor, client_fixed_20KB_window, Candidate::ClientFixedWindow)
    ->ArgNames({"rtt_ms", "messages"})
    ->Args({100, Messages})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Poplib)->Name("poplib_no_proxy")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
