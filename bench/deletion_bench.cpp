// Deleting 200 of 1,000 messages of a Dovecot mailbox through a loopback proxy that holds every
// chunk back 10 ms each way (a 20 ms round trip), side by side:
//   - one command at a time: the header re-read (LIST, TOP, UIDL) and the DELE of each message
//     waiting for its reply before the next command, as the deletion ran before;
//   - pipelined: the re-reads in one window, the DELEs with the QUIT in the next;
//   - pipelined with copies: also each message downloaded (RETR, in the window) and stored,
//     synced to disk, in a deleted-mail folder before its DELE.
// Each figure is one ApplyFlags: a session of its own (connect, greeting, CAPA, login), the
// deletion and the QUIT. The listing before it and the refill of the mailbox after it are not
// timed.
//
//   build/bench/deletion_bench
//
// Figures on the development machine (2 cores shared with other builds, load average 6 to 7,
// Debian 12, Dovecot 2.3.19), wall time of one deletion of 200 messages, server known:
//   one command at a time           20400 ms
//   pipelined                         217-363 ms   (56 to 94 times faster)
//   pipelined, no delay               146-260 ms   (the same run side by side without the proxy's delay)
//   pipelined with copies             993 ms       (200 downloads and 200 syncs to disk)
// The pipelined run waits for 4 to 5 round trips: (pipelined - no delay) / 20 ms was 4.1, 5.1 and
// 5.2 in three of four pairs (one pair was lost in noise). By design they are the greeting, the
// login with CAPA and STAT in one write, the window of re-reads, and the DELEs with the QUIT.
//
// Copies kept and synced against listing + raw fetch of the same 200 messages, pair by pair
// (CopiesAgainstListingAndRawFetch, median of 7 pairs), each copy streamed to its file and one
// sync of the file system for each batch of copies:
//   build/bench/deletion_bench --benchmark_filter=CopiesAgainst
//   no other writer on the disk, load average 2.5 to 3.5: ratio 0.82 (301 ms against 369 ms),
//   0.85 (320 / 382), 0.79 (307 / 389), 0.83 (312 / 385)
//   while `dd` writes 1.5 GB files to the same file system: ratio 2.00 (1073 / 410)
//   a quiet machine, load average under 1: 0.90 (214 / 250), 0.92 (240 / 260), 0.93 (236 / 241)
// A sync waits for the file system's journal, and with it for the dirty data of every other writer:
// the figures of 2.3 to 2.8 measured earlier came from runs beside five compilers writing their
// objects. One fdatasync a copy and an fsync of the folder does not escape that (200 small files,
// measured beside the same `dd`: 180 to 460 ms against 8 to 790 ms for one syncfs; on a quiet disk
// 70 to 90 ms against 3 to 8 ms), so the batch keeps its single syncfs.

#include "mail/deletedmail.h"
#include "mail/pop3client.h"
#include "mail/servermemory.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/tcpproxy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr int Messages = 1000;
constexpr int Every = 5; // every fifth message is deleted: 200 of 1,000
constexpr auto HalfTrip = std::chrono::milliseconds(10);

std::string message(int i) {
    const std::string n = std::to_string(i);
    std::string text = "From: \"Sender " + n + "\" <sender" + n +
                       "@example.org>\r\nTo: joe@example.com\r\nSubject: A message of the benchmark, number " + n +
                       "\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\nMessage-ID: <" + n + ".bench@example.org>\r\n\r\n";
    for (int line = 0; line < 40; ++line)
        text += "Body line " + std::to_string(line) + " of message " + n + ", long enough to look like prose.\r\n";
    return text;
}

test::DovecotServer& server() {
    static std::unique_ptr<test::DovecotServer> instance = [] {
        auto s = std::make_unique<test::DovecotServer>();
        s->addUser("joe", "secret");
        for (int i = 1; i <= Messages; ++i)
            s->addMessage("joe", message(i));
        if (!s->start()) {
            fprintf(stderr, "%s\n", s->error().c_str());
            std::exit(1);
        }
        return s;
    }();
    return *instance;
}

// pipelineBytes: 0 sends one command at a time. halfTrip: the proxy's delay each way.
void Deletion(benchmark::State& state, size_t pipelineBytes, bool copies,
              std::chrono::milliseconds halfTrip = HalfTrip) {
    test::TcpProxy proxy(server().port(), halfTrip);
    ServerMemory memory; // as the program has it: the listing before taught it the server
    QTemporaryDir folder;
    int next = Messages;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to 1,000 messages, listed.
        for (int have = static_cast<int>(server().messages("joe").size()); have < Messages; ++have)
            server().addMessage("joe", message(++next));
        Pop3Client client;
        client.settings().server = proxy.address();
        client.settings().userName = "joe";
        client.settings().password = "secret";
        client.settings().security = ConnectionSecurity::None; // the test server has no TLS
        client.settings().pipelineBytes = pipelineBytes;
        client.settings().memory = &memory;
        DeletedMailBatch batch(folder.path(), QDateTime::currentDateTime(), "joe@bench");
        if (copies)
            client.keepCopiesIn(&batch);
        Status status = client.ListHeaders();
        for (int i = Every - 1; i < client.InfoCount(); i += Every)
            client.FlagForDeletion(i);
        state.ResumeTiming();

        if (status.ok())
            status = client.ApplyFlags();

        state.PauseTiming();
        if (!status.ok() || client.deletedItems().size() != Messages / Every)
            state.SkipWithError(status.ok() ? "not every message was deleted" : status.error().c_str());
        state.ResumeTiming();
    }
    state.counters["deleted"] = Messages / Every;
}

// The yardstick of a deletion with copies: what any client must do to have the same 200 messages,
// listing the mailbox and then fetching them raw, all RETRs in one write after the login.
qint64 listingAndRawFetch(test::TcpProxy& proxy, ServerMemory& memory) {
    QElapsedTimer clock;
    clock.start();
    Pop3Client client;
    client.settings().server = proxy.address();
    client.settings().userName = "joe";
    client.settings().password = "secret";
    client.settings().security = ConnectionSecurity::None; // the test server has no TLS
    client.settings().memory = &memory;
    if (!client.ListHeaders().ok())
        return -1;
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(proxy.port()));
    QByteArray in;
    auto waitFor = [&](const QByteArray& end) {
        while (!in.endsWith(end))
            if (!socket.waitForReadyRead(10000))
                return false;
            else
                in += socket.readAll();
        return true;
    };
    std::string retrs;
    for (int n = Every; n <= Messages; n += Every)
        retrs += "RETR " + std::to_string(n) + "\r\n";
    if (!socket.waitForConnected(10000) || !waitFor("\r\n"))
        return -1;
    socket.write("USER joe\r\n");
    if (!waitFor("\r\n"))
        return -1;
    socket.write("PASS secret\r\n");
    in.clear();
    if (!waitFor("\r\n"))
        return -1;
    socket.write(QByteArray::fromStdString(retrs + "QUIT\r\n"));
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        in += socket.readAll();
    return clock.elapsed();
}

// A deletion with copies (as the program keeps them: each on disk before its DELE) against listing
// and raw fetching of the same messages, in turn, pair by pair on one server; the counter "ratio"
// is the median of the pairs' ratios.
void CopiesAgainstListingAndRawFetch(benchmark::State& state) {
    test::TcpProxy proxy(server().port(), HalfTrip);
    ServerMemory memory;
    QTemporaryDir folder;
    int next = Messages;
    std::vector<double> ratios, deletions, yardsticks;
    for (auto _ : state) {
        auto refill = [&] {
            for (int have = static_cast<int>(server().messages("joe").size()); have < Messages; ++have)
                server().addMessage("joe", message(++next));
        };
        refill();
        Pop3Client client;
        client.settings().server = proxy.address();
        client.settings().userName = "joe";
        client.settings().password = "secret";
        client.settings().security = ConnectionSecurity::None; // the test server has no TLS
        client.settings().memory = &memory;
        DeletedMailBatch batch(folder.path(), QDateTime::currentDateTime(), "joe@bench");
        client.keepCopiesIn(&batch);
        Status status = client.ListHeaders();
        for (int i = Every - 1; i < client.InfoCount(); i += Every)
            client.FlagForDeletion(i);
        QElapsedTimer clock;
        clock.start();
        if (status.ok())
            status = client.ApplyFlags();
        const qint64 deletion = clock.elapsed();
        refill();
        const qint64 yardstick = listingAndRawFetch(proxy, memory);
        if (!status.ok() || client.deletedItems().size() != Messages / Every || yardstick <= 0) {
            state.SkipWithError(status.ok() ? "not every message was deleted or fetched" : status.error().c_str());
            break;
        }
        ratios.push_back(static_cast<double>(deletion) / static_cast<double>(yardstick));
        deletions.push_back(static_cast<double>(deletion));
        yardsticks.push_back(static_cast<double>(yardstick));
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ratio"] = median(ratios);
    state.counters["deletion_ms"] = median(deletions);
    state.counters["listing_and_fetch_ms"] = median(yardsticks);
}

BENCHMARK(CopiesAgainstListingAndRawFetch)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(Deletion, one_command_at_a_time, 0, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Deletion, pipelined, 1024 * 1024, false)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same without the delay: the difference to the figure above, divided by the 20 ms round trip,
// is the number of round trips the deletion waits for.
BENCHMARK_CAPTURE(Deletion, pipelined_no_delay, 1024 * 1024, false, std::chrono::milliseconds(0))
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Deletion, pipelined_with_copies, 1024 * 1024, true)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
