// The client over a transport of the test's own, plugged in through the transport interface: the
// conversation must not depend on sockets, and the shared waiting must turn a dropped line into
// the client's usual failure.
#include "mail/eventlog.h"
#include "mail/pop3client.h"
#include "mail/pop3transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace veltrane {
namespace {

using test::EventLog;
using ::testing::ElementsAre;

// Answers each command line at once from a table, with no event loop at all. Once nothing more
// is to come, a wait finds the line closed.
class TableTransport : public Pop3Transport {
public:
    // Keys are whole command lines without their CRLF, for example "STAT". A command missing from
    // the table, such as the client's CAPA, gets "-ERR unknown command".
    std::map<std::string, std::string> replies;
    std::vector<std::string> written;
    std::string hangUpAfter; // the command after whose reply the server drops the line

    // Marks the line both attached and open, and queues the greeting at once, so the client's
    // first read finds it without waiting. The address and timeout are ignored.
    End connect(const ServerAddress&, ReadTimeout) override {
        attached_ = open_ = true;
        deliver("+OK ready\r\n");
        return End::Done;
    }
    End startTls(const std::string&, ReadTimeout) override { return End::Done; }
    bool write(const std::string& bytes) override {
        if (!attached_) {
            failure_ = "not connected";
            return false;
        }
        // Splits the written bytes at each CRLF, so a batch such as "STAT\r\nLIST\r\n" records two
        // lines and queues their two replies in order.
        for (size_t start = 0; start < bytes.size();) {
            const size_t end = bytes.find("\r\n", start);
            const std::string line = bytes.substr(start, end - start);
            start = end + 2;
            written.push_back(line);
            // After the drop, commands are still recorded in written but get no reply. This is why
            // STAT can appear in written while the client waits in vain.
            if (!open_)
                continue;
            const auto reply = replies.find(line);
            deliver(reply != replies.end() ? reply->second : "-ERR unknown command\r\n");
            // The line closes only after the reply to the hang-up command has been queued, so the
            // client still reads that reply before it finds the line dropped.
            open_ = line != hangUpAfter;
        }
        return true;
    }
    // Unread input is dropped, so the reconnect in ApplyFlags starts again from a fresh greeting.
    void close() override {
        attached_ = open_ = false;
        input_.clear();
    }
    bool attached() const override { return attached_; }
    bool connected() const override { return attached_; }
    bool open() const override { return open_; }
    bool encrypted() const override { return false; }
    void pull() override {}

protected:
    // Every reply is queued during write, so a wait can bring nothing new. Closing the line here
    // is what the shared waiting reports as the remote host closing the connection.
    void waitForEvent(qint64) override { open_ = false; }
    void interrupt() override {}
    std::string streamError() const override { return {}; }

private:
    void deliver(const std::string& bytes) {
        input_.append(bytes);
        bytesReceived_ += bytes.size();
    }
    bool attached_ = false;
    bool open_ = false;
};

// Security None keeps the session plain. wire stays a plain pointer to the transport, which the
// client owns after the move.
struct Plugged {
    Pop3Client client;
    EventLog log{client};
    TableTransport* wire = nullptr;

    Plugged() {
        client.settings().server = "pop.example";
        client.settings().userName = "joe";
        client.settings().password = "secret";
        client.settings().security = ConnectionSecurity::None;
        auto transport = std::make_unique<TableTransport>();
        wire = transport.get();
        // The reply to "TOP 2 1" carries a dot-stuffed body line. "LIST 2" and "DELE 2" serve the
        // deletion pass.
        wire->replies = {
            {"USER joe", "+OK\r\n"},
            {"PASS secret", "+OK logged in\r\n"},
            {"STAT", "+OK 2 300\r\n"},
            {"LIST", "+OK\r\n1 100\r\n2 200\r\n.\r\n"},
            {"TOP 1 1", "+OK\r\nSubject: one\r\nMessage-ID: <1@x>\r\n\r\n.\r\n"},
            {"TOP 2 1", "+OK\r\nSubject: two\r\nMessage-ID: <2@x>\r\n\r\n..dotted\r\n.\r\n"},
            {"LIST 2", "+OK 2 200\r\n"},
            {"DELE 2", "+OK\r\n"},
            {"QUIT", "+OK bye\r\n"},
        };
        client.setTransport(std::move(transport));
    }
};

TEST(Pop3TransportTest, ListsAndDeletesOverAPluggedTransport) {
    Plugged p;
    ASSERT_TRUE(p.client.ListHeaders().ok());
    ASSERT_EQ(p.client.InfoCount(), 2);
    // Info(1) is the second message. Its header lines stop at the blank line, so the dotted body
    // line is not among them.
    EXPECT_THAT(p.client.Info(1).headerLines, ElementsAre("Subject: two", "Message-ID: <2@x>"));
    EXPECT_THAT(p.wire->written,
                ElementsAre("CAPA", "USER joe", "PASS secret", "STAT", "LIST", "TOP 1 1", "TOP 2 1", "QUIT"));
    EXPECT_THAT(p.log.take(), ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1", "Closing",
                                          "Closed", "InfoUpdated"));

    // ApplyFlags opens a new session. Item 1 is message 2, which is checked with "LIST 2" and "TOP
    // 2 1" before "DELE 2" is sent.
    p.wire->written.clear();
    p.client.FlagForDeletion(1);
    ASSERT_TRUE(p.client.ApplyFlags().ok());
    EXPECT_THAT(p.wire->written,
                ElementsAre("CAPA", "USER joe", "PASS secret", "STAT", "LIST 2", "TOP 2 1", "DELE 2", "QUIT"));
    EXPECT_THAT(p.client.deletedItems(), ElementsAre(1));
    EXPECT_TRUE(p.client.removedOnServer());
}

TEST(Pop3TransportTest, ALineDroppedAfterTheLoginIsTheClientsUsualFailure) {
    Plugged p;
    // The reply to PASS still arrives, then the line drops, so listing fails right after the
    // login.
    p.wire->hangUpAfter = "PASS secret";
    const Status listed = p.client.ListHeaders();
    const std::string expected =
        "The server pop.example stopped answering after the login (The remote host closed the connection)";
    EXPECT_EQ(listed.error(), expected);
    EXPECT_THAT(p.log.take(), ElementsAre("Open", "Closing", "Closed", "Error " + expected));
    EXPECT_FALSE(p.client.Connected());
}

} // namespace
} // namespace veltrane
