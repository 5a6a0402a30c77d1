// Listing the headers of 500 messages on popa3d (a server without PIPELINING) through a loopback
// proxy that holds every chunk back 20 ms each way, side by side:
//   - client:  the POP3 client in this process, listing every header (ListHeaders);
//   - mpop:    mpop with a header filter that leaves every message on the server, so it reads
//              each header and nothing else, as a spam filter run by hand would.
// Each iteration runs both, client first; the figures are the medians. popa3d is unpacked and run
// as the interop tests do (root only); mpop must be installed (`apt-get install mpop`), it is not
// a dependency of the project.
//
//   build/bench/popa3d_bench                  (about four minutes)
//
// Figures on the development machine (2 cores shared with other builds, load 7 to 9, Debian 12,
// popa3d 1.0.3, mpop 1.4.18), medians of 3 runs, in seconds:
//                                        client   mpop   client/mpop
//   LIST n and TOP n 1 per message        43.7    39.1      1.12
//   one LIST, then TOP n 1 per message    21.9    40.7      0.54
// Both now cost one round trip per message (mpop sends one TOP n 0 each, after one LIST and one
// UIDL). popa3d itself answers each command some 20 ms late even on loopback, and mpop starts its
// filter once per message, which is most of the rest of its time.

#include "mail/pop3client.h"
#include "servers/pop3/tcpproxy.h"
#include "servers/pop3/unpackedpop3server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace veltrane {
namespace {

using test::TcpProxy;
using test::UnpackedPop3Server;

constexpr int Messages = 500;
constexpr auto Delay = std::chrono::milliseconds(20);

std::string message(int i) {
    const std::string n = std::to_string(i);
    std::string text = "Return-Path: <sender" + n + "@example.org>\n";
    for (int hop = 0; hop < 3; ++hop)
        text += "Received: from relay" + std::to_string(hop) + ".example.net\n\tby mx.example.com with ESMTPS id " + n +
                "\n\tfor <joe@example.com>; Tue, 9 Mar 1999 10:20:30 +0100\n";
    text += "From: \"Sender " + n + "\" <sender" + n + "@example.org>\nTo: joe@example.com\nSubject: Message " + n +
            "\nDate: Tue, 9 Mar 1999 10:20:30 +0100\nMessage-ID: <" + n + ".bench@example.org>\n\n";
    for (int line = 0; line < 20; ++line)
        text += "Body line " + std::to_string(line) + " of message " + n + ", long enough to look like prose.\n";
    return text;
}

struct Setup {
    UnpackedPop3Server server{UnpackedPop3Server::Kind::Popa3d, {}};
    std::unique_ptr<TcpProxy> proxy;
    QTemporaryDir dir;
    bool ok = false;
};

Setup& setup() {
    static Setup s;
    static bool started = false;
    if (!started) {
        started = true;
        s.server.addUser("alice", "secret");
        if (!s.server.start()) {
            std::fprintf(stderr, "popa3d: %s\n", s.server.error().c_str());
            return s;
        }
        for (int i = 0; i < Messages; ++i)
            s.server.addMessage("alice", message(i));
        s.proxy = std::make_unique<TcpProxy>(s.server.port(), Delay);
        // Exit code 2: leave the message on the server, download nothing more of it.
        QFile filter(s.dir.path() + "/filter.sh");
        filter.open(QIODevice::WriteOnly);
        filter.write("#!/bin/sh\ncat >/dev/null\nexit 2\n");
        filter.close();
        filter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        s.ok = true;
    }
    return s;
}

void Client(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("popa3d did not start (root only)");
        return;
    }
    for (auto _ : state) {
        Pop3Client client;
        client.settings().server = s.proxy->address();
        client.settings().userName = "alice";
        client.settings().password = "secret";
        client.settings().security = ConnectionSecurity::None; // popa3d has no TLS
        const Status listed = client.ListHeaders();
        if (!listed.ok() || client.Infos().size() != Messages) {
            state.SkipWithError(listed.ok() ? "wrong count" : listed.error().c_str());
            return;
        }
    }
}

void Mpop(benchmark::State& state) {
    Setup& s = setup();
    const QString mpop = QStandardPaths::findExecutable("mpop");
    if (!s.ok || mpop.isEmpty()) {
        state.SkipWithError(s.ok ? "mpop is not installed" : "popa3d did not start (root only)");
        return;
    }
    for (auto _ : state) {
        QFile::remove(s.dir.path() + "/uidls");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(mpop,
                      {"--host=127.0.0.1", "--port=" + QString::number(s.proxy->port()), "--tls=off", "--auth=user",
                       "--user=alice", "--passwordeval=echo secret", "--only-new=off", "--keep=on",
                       "--filter=" + s.dir.path() + "/filter.sh", "--delivery=mbox," + s.dir.path() + "/delivered",
                       "--uidls-file=" + s.dir.path() + "/uidls", "--quiet"});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            state.SkipWithError(("mpop failed: " + process.readAll().toStdString()).c_str());
            return;
        }
    }
}

BENCHMARK(Client)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(Mpop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
