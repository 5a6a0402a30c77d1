// The client against a hostile server that claims two billion messages, sends endless or padded
// replies or trickles them: every case ends in the right listing or a clear error that names the
// server, and the memory of this process (its peak, as the system counts it) stays bounded. Each
// test runs in a process of its own, so the peak is the test's.
#include "mail/deletedmail.h"
#include "mail/eventlog.h"
#include "mail/pop3client.h"
#include "message/headers.h"
#include "servers/pop3/scriptedpop3server.h"
#include "support/memorymeasure.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace veltrane {
namespace {

using test::EventLog;
using test::HostileMailbox;
using test::ScriptedPop3Server;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One mebibyte, 1,048,576 bytes, the unit for the listing ceilings and the memory bounds below.
constexpr size_t MB = 1024 * 1024;

// Reads the process's peak resident set size, which getrusage reports in kilobytes on Linux, and
// turns it into bytes. Being a high-water mark, it never falls between cases.
size_t peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// Members are built in declaration order: the server first, so its address exists for the
// constructor; the log after the client it watches; peakBefore last, so the server's and client's
// own allocations count as the baseline.
struct Hostile {
    ScriptedPop3Server server;
    Pop3Client client;
    EventLog log{client};
    size_t peakBefore = peakMemory();

    // Tests change settings after construction and before calling ListHeaders.
    explicit Hostile(HostileMailbox mailbox) : server(std::move(mailbox)) {
        client.settings().server = server.address();
        client.settings().userName = "joe";
        client.settings().password = "secret";
        client.settings().timeOut = std::chrono::seconds(10);
        client.settings().security = ConnectionSecurity::None; // the scripted server has no TLS
    }
    // How much the peak memory of the process grew since the start.
    size_t growth() const { return peakMemory() - peakBefore; }
};

// Builds the whole repeated block in memory and returns it with the end as a second element. For
// example, ("x\r\n", 3, "E") gives {"x\r\nx\r\nx\r\n", "E"}.
std::vector<std::string> repeated(const std::string& line, size_t times, const std::string& end) {
    std::string block;
    for (size_t i = 0; i < times; ++i)
        block += line;
    return {block, end};
}

TEST(Pop3Hostile, BrokenUniqueIdListings) {
    struct Case {
        const char* name;
        long long count;
        std::string line;
        size_t ceiling;
        std::string error; // after "The server 127.0.0.1:port " or "The listing of 127.0.0.1:port "
    };
    // The two long-id cases expect the quoted line cut to its first 40 characters ("1 " and 38
    // u's) plus "...". A 71-character id is one over the limit. Only the valid-line case has a
    // small ceiling, so it is the only one the ceiling should end.
    const Case cases[] = {
        {"endless 60 KB lines", 2147483647, "1 " + std::string(60 * 1024, 'u'), 512 * MB,
         "sent a unique id longer than 70 characters in its UIDL listing: \"1 " + std::string(38, 'u') + "...\""},
        {"an id one character too long", 2147483647, "1 " + std::string(71, 'u'), 512 * MB,
         "sent a unique id longer than 70 characters in its UIDL listing: \"1 " + std::string(38, 'u') + "...\""},
        {"endless valid lines", 2147483647, "1 abcdefghij", 8 * MB,
         "was stopped in its UIDL listing: the server sent more than 8 MB of header data"},
        {"more lines than messages", 3, "2 abc", 512 * MB,
         "sent more lines in its UIDL listing than the 3 messages it counted"},
    };
    // Each case gets its own server and client. Because the peak is process-wide, a later case's
    // growth counts only what exceeds the peak of earlier cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileMailbox box;
        box.count = c.count;
        box.uidlLine = c.line;
        Hostile h(box);
        h.client.settings().listingCeiling = c.ceiling;

        const Status status = h.client.ListHeaders();

        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), StartsWith("The "));
        EXPECT_THAT(status.error(), HasSubstr(h.server.address() + " " + c.error));
        // The last logged event must repeat the returned error, prefixed with "Error ".
        EXPECT_EQ(h.log.events.back(), "Error " + status.error());
        // After a failed listing, no message is kept, and the connection is closed.
        EXPECT_EQ(h.client.InfoCount(), 0);
        EXPECT_FALSE(h.client.Connected());
        // The memory bound is checked only where resident size tells usage. At 32 MB it lies far
        // below the 512 MB ceiling, so the endless 60 KB lines must be stopped by the id length
        // check, not by the ceiling.
        if (test::residentSizeTellsUsage) {
            EXPECT_LT(h.growth(), 32 * MB);
        }
    }
}

// The count is left unset, yet the expected error names 2147483647 counted messages.
TEST(Pop3Hostile, HugeHeadersTimesAHugeCountStopAtTheCeiling) {
    struct Case {
        const char* name;
        std::string line; // repeated to make each header
        size_t lines;
    };
    const Case cases[] = {
        {"100,000 one-byte lines each", "x\r\n", 100000},
        {"1.2 MB each", "X-Pad: " + std::string(1000, 'p') + "\r\n", 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileMailbox box;
        // Every message number gets the same padded header. Capturing c by reference holds, since
        // h ends with the loop iteration.
        box.top = [&c](long long) { return repeated(c.line, c.lines, "Subject: after the padding\r\n\r\nbody\r\n"); };
        Hostile h(box);
        // Each 1.2 MB header is 1200 × 1007 = 1,208,400 bytes, so 16,777,216 bytes take about 13
        // headers before the stop. The one-byte-line headers are 300,000 bytes, about 55. Both are
        // over the 5 asserted.
        h.client.settings().listingCeiling = 16 * MB;

        const Status status = h.client.ListHeaders();

        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), StartsWith("The listing of " + h.server.address() + " was stopped at message "));
        EXPECT_THAT(status.error(), HasSubstr(" of the 2147483647 it counted: the server sent more than 16 MB of "
                                              "header data"));
        EXPECT_EQ(h.log.events.back(), "Error " + status.error());
        // What was listed before the ceiling is kept, each header cut and still showing its subject.
        ASSERT_GT(h.client.InfoCount(), 5);
        EXPECT_TRUE(h.client.Info(0).headerCut);
        EXPECT_EQ(GetHeader(h.client.Info(0).headerLines, "Subject"), "after the padding");
        if (test::residentSizeTellsUsage) {
            EXPECT_LT(h.growth(), 16 * MB + 24 * MB);
        }
    }
}

// The padding is 12000 × 108 = 1,296,000 bytes before From. The header is cut, but the sender and
// the folded subject after the padding must survive, while X-After, between them, is dropped.
TEST(Pop3Hostile, PaddedHeaderKeepsItsSenderAndSubject) {
    HostileMailbox box;
    box.count = 1;
    box.top = [](long long) {
        return repeated("X-Pad: " + std::string(100, 'p') + "\r\n", 12000,
                        "From: Spammer <spammer@spam.example>\r\nX-After: dropped\r\n"
                        "Subject: Cheap\r\n\tpills\r\n\r\nbody\r\n");
    };
    Hostile h(box);
    const Status status = h.client.ListHeaders();
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_EQ(h.client.InfoCount(), 1);
    const MessageInfo& info = h.client.Info(0);
    EXPECT_TRUE(info.headerCut);
    // The entry unfolds "Cheap\r\n\tpills" into "Cheap pills" and takes the bare address from the
    // From line.
    const MessageEntry entry = FillEntry(info);
    EXPECT_EQ(entry.sender, "spammer@spam.example");
    EXPECT_EQ(entry.subject, "Cheap pills");
    EXPECT_THAT(info.headerLines, ::testing::Not(::testing::Contains("X-After: dropped")));
    if (test::residentSizeTellsUsage) {
        EXPECT_LT(h.growth(), 24 * MB);
    }
}

TEST(Pop3Hostile, SlowButSteadyHeaderIsWaitedForUpToItsCeiling) {
    // Twenty pieces 40 ms apart: 800 ms in all, each silence well inside the 300 ms time-out.
    const auto trickle = [](long long) {
        std::vector<std::string> pieces;
        for (int i = 0; i < 20; ++i)
            pieces.push_back("X-Slow-" + std::to_string(i) + ": yes\r\n");
        pieces.push_back("Subject: slow\r\n\r\n");
        return pieces;
    };
    struct Case {
        const char* name;
        std::chrono::milliseconds ceiling;
        std::string error;
    };
    const Case cases[] = {
        {"under the ceiling", std::chrono::minutes(30), ""},
        {"past the ceiling", std::chrono::milliseconds(400),
         "kept one reply coming for more than 400 ms without ending it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileMailbox box;
        box.count = 1;
        box.pipelining = false;
        box.top = trickle;
        box.pause = std::chrono::milliseconds(40);
        Hostile h(box);
        // The 300 ms idle time-out never fires on 40 ms gaps. Only replyCeiling, the limit on one
        // reply's total time, can stop it. At 400 ms against 800 ms, it does.
        h.client.settings().timeOut = std::chrono::milliseconds(300);
        h.client.settings().replyCeiling = c.ceiling;

        const Status status = h.client.ListHeaders();

        // An empty expected error marks the case that must succeed.
        if (c.error.empty()) {
            ASSERT_TRUE(status.ok()) << status.error();
            EXPECT_EQ(GetHeader(h.client.Info(0).headerLines, "Subject"), "slow");
        } else {
            EXPECT_EQ(status.error(), "The server " + h.server.address() + " " + c.error);
            EXPECT_EQ(h.log.events.back(), "Error " + status.error());
        }
    }
}

// A server that lists a small message and sends far more for its RETR: the kept copy and the
// memory stay within the copy limit, and the deletion verifies and goes on as with any message.
TEST(Pop3Hostile, RetrFarLargerThanListedKeepsItsHeaderWithinTheCopyLimit) {
    const std::string header = "Subject: small\r\nMessage-ID: <1@x>\r\n\r\n";
    const std::string line(1000, 'b');
    // 32,768 lines of 1000 bytes plus CRLF make 32,833,536 bytes of body, far past the 2 MB copy
    // limit.
    constexpr long long Lines = 32 * 1024;
    HostileMailbox box;
    box.count = 1;
    // The listing claims 264 bytes, far less than RETR delivers.
    box.listSize = 264;
    box.top = [&header](long long) { return std::vector<std::string>{header}; };
    box.retrHead = header;
    box.retrLine = line;
    box.retrLines = Lines;
    Hostile h(box);
    ASSERT_TRUE(h.client.ListHeaders().ok());
    h.client.FlagForDeletion(0);
    QTemporaryDir folder;
    DeletedMailBatch copies(folder.path(), QDateTime::currentDateTime(), "joe@hostile");
    // Copies must be attached before ApplyFlags, so the retrieved message is written to the batch
    // before DELE.
    h.client.keepCopiesIn(&copies);

    const Status status = h.client.ApplyFlags();

    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_THAT(h.client.deletedItems(), ::testing::ElementsAre(0));
    EXPECT_TRUE(h.client.removedOnServer());
    // received(1) holds the second connection's commands, from ApplyFlags: the message is checked
    // again with LIST and TOP before RETR, DELE and QUIT.
    EXPECT_THAT(h.server.received(1), HasSubstr("LIST 1\r\nTOP 1 1\r\nRETR 1\r\nDELE 1\r\nQUIT\r\n"));
    ASSERT_EQ(copies.pending().size(), 1u);
    QFile copy(copies.pending().at(0));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The header is 16 + 19 + 2 = 37 bytes, so received is 37 + 1002 × 32,768 = 32,833,573. That
    // is the size the kept copy reports after HeaderOnlyField, followed by the header alone.
    const long long received = static_cast<long long>(header.size() + (line.size() + 2) * Lines);
    EXPECT_EQ(copy.readAll().toStdString(),
              std::string(HeaderOnlyField) + std::to_string(received) + " bytes\r\n" + header);
    if (test::residentSizeTellsUsage) {
        // The bound allows the 2 MB copy limit plus 8 MB of overhead, not the 31 MB the server
        // sent.
        EXPECT_LT(h.growth(), 2 * MB + 8 * MB);
    }
}

} // namespace
} // namespace veltrane
