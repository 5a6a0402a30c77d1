// The client against a real Dovecot started by each test: listing, a fresh session for each operation, refusals,
// time-outs, cancel, TLS both ways, pipelining and deletion.
#include "mail/eventlog.h"
#include "mail/pop3client.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/tcpproxy.h"

#include <QEventLoop>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::DovecotServer;
using test::EventLog;
using test::TcpProxy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string message(int i) {
    const std::string n = std::to_string(i);
    return "From: Sender " + n + " <s" + n + "@example.org>\r\nTo: joe@example.net\r\nSubject: Message " + n +
           "\r\nMessage-ID: <" + n +
           "@example.org>\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\n"
           "Body line one\r\n.a line that begins with a dot\r\nlast\r\n";
}

// Splits text at CRLF up to the first empty line, which gives the header block. The loop stops at
// the end of the text or when end == start. message(i) gives five lines: From, To, Subject,
// Message-ID and Date. Text with no CRLF gives none.
HeaderLines headerOf(const std::string& text) {
    HeaderLines lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos && end != start; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Sets an environment variable for the life of a test.
class ScopedEnv {
public:
    // Records whether the variable existed and its old value before setting it, so the destructor
    // can put it back.
    ScopedEnv(const char* name, const QString& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    // Restores the earlier value, or removes a variable that was not set before, so one test's
    // setting does not reach the next test.
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

class Pop3Dovecot : public ::testing::Test {
protected:
    // Replaces any earlier server with a new one that has user joe and messages 1 to messages,
    // then points the client at its plain address.
    void startServer(int messages, DovecotServer::Options options = {}) {
        server_ = std::make_unique<DovecotServer>(options);
        server_->addUser("joe", "secret");
        for (int i = 1; i <= messages; ++i)
            server_->addMessage("joe", message(i));
        ASSERT_TRUE(server_->start()) << server_->error();
        client_.settings().server = server_->address();
        client_.settings().userName = "joe";
        client_.settings().password = "secret";
        // Twenty seconds bound each wait, so a stuck server fails the test instead of hanging it.
        client_.settings().timeOut = std::chrono::seconds(20);
        // A plain server; the TLS cases choose their own.
        client_.settings().security = ConnectionSecurity::None;
    }

    std::unique_ptr<DovecotServer> server_;
    Pop3Client client_;
    // Declared after client_, so the client exists when the log connects to its signals.
    EventLog log_{client_};
};

TEST_F(Pop3Dovecot, ListsEveryMessageAndEndsTheSession) {
    startServer(3);
    const Status status = client_.ListHeaders();
    ASSERT_TRUE(status.ok()) << status.error() << server_->log();

    EXPECT_EQ(client_.MessageCount(), 3);
    ASSERT_EQ(client_.InfoCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client_.Info(i).headerLines, headerOf(message(i + 1)));
        EXPECT_EQ(client_.Info(i).size, static_cast<long long>(message(i + 1).size()));
        EXPECT_FALSE(client_.Info(i).remove);
    }
    // A listing opens the session, raises one event per row counted from 0, and closes the session
    // before InfoUpdated.
    EXPECT_THAT(log_.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1",
                                         "NextInfoUpdated 2", "Closing", "Closed", "InfoUpdated"));
    EXPECT_FALSE(client_.Connected());
    EXPECT_TRUE(client_.capabilities().pipelining);
}

TEST_F(Pop3Dovecot, EmptyMailbox) {
    startServer(0);
    ASSERT_TRUE(client_.ListHeaders().ok());
    EXPECT_EQ(client_.MessageCount(), 0);
    EXPECT_EQ(client_.InfoCount(), 0);
    // An empty mailbox raises no per-row events, but the session still opens, closes and ends with
    // InfoUpdated.
    EXPECT_THAT(log_.events, ElementsAre("Open", "UpdatingInfo", "Closing", "Closed", "InfoUpdated"));
}

TEST_F(Pop3Dovecot, PipeliningGivesTheSameItemsAsOneCommandAtATime) {
    startServer(40);
    // The proxy records the bytes each connection sends, indexed from 0 in connection order.
    TcpProxy tap(server_->port());
    client_.settings().server = tap.address();
    // A pipelineBytes of 0 sends one command at a time. This first run gives the reference rows
    // and events.
    client_.settings().pipelineBytes = 0;
    ASSERT_TRUE(client_.ListHeaders().ok());
    const std::vector<MessageInfo> oneByOne = client_.Infos();
    const std::vector<std::string> oneByOneEvents = log_.take();

    // A window of some eight pairs, refilled as replies come, and the default that takes them all.
    for (size_t window : {size_t{150}, Pop3Settings().pipelineBytes}) {
        SCOPED_TRACE(window);
        // 150 bytes holds a few command pairs in flight. The second value is the default from a
        // new Pop3Settings.
        client_.settings().pipelineBytes = window;
        ASSERT_TRUE(client_.ListHeaders().ok());
        ASSERT_EQ(client_.Infos().size(), oneByOne.size());
        for (size_t i = 0; i < oneByOne.size(); ++i) {
            EXPECT_EQ(client_.Infos()[i].headerLines, oneByOne[i].headerLines);
            EXPECT_EQ(client_.Infos()[i].size, oneByOne[i].size);
        }
        // The events must match the one-at-a-time run exactly, so pipelining changes nothing the
        // caller sees.
        EXPECT_EQ(log_.take(), oneByOneEvents);
    }
    // Both pipelined sessions sent the same commands, only their timing differs; one command at a
    // time reads every size with one LIST.
    ASSERT_EQ(tap.connections(), 3u);
    // Connection 0 is the one-at-a-time run, and 1 and 2 are the two pipelined runs.
    EXPECT_EQ(tap.clientBytes(1), tap.clientBytes(2));
    EXPECT_THAT(tap.clientBytes(1), HasSubstr("STAT\r\nUIDL\r\nLIST 1\r\nTOP 1 1\r\n"));
    // The pipelined session ends with the pair for message 40 and then QUIT.
    EXPECT_THAT(tap.clientBytes(1), HasSubstr("LIST 40\r\nTOP 40 1\r\nQUIT\r\n"));
    EXPECT_THAT(tap.clientBytes(0), HasSubstr("STAT\r\nUIDL\r\nLIST\r\nTOP 1 1\r\nTOP 2 1\r\n"));
    EXPECT_THAT(tap.clientBytes(0), Not(HasSubstr("LIST 1")));
}

TEST_F(Pop3Dovecot, EveryListingEndsItsSessionAndTheNextSeesNewMail) {
    startServer(2);
    TcpProxy tap(server_->port());
    client_.settings().server = tap.address();
    ASSERT_TRUE(client_.ListHeaders().ok());
    // The session ends with QUIT right after the listing, so the mailbox is not held between
    // checks.
    EXPECT_FALSE(client_.Connected());
    EXPECT_THAT(tap.clientBytes(0), HasSubstr("QUIT\r\n"));
    server_->addMessage("joe", message(3)); // arrives between the checks

    ASSERT_TRUE(client_.ListHeaders().ok());
    EXPECT_EQ(client_.InfoCount(), 3);
    EXPECT_EQ(client_.Info(2).headerLines, headerOf(message(3)));
    // The second listing opened its own connection.
    EXPECT_EQ(tap.connections(), 2u);
}

// The mail program takes 15 of 20 messages between two checks, then 5 arrive: every listing is
// the mailbox as it is, and no command names a number the session's STAT did not count.
TEST_F(Pop3Dovecot, AMailboxThatShrinksAndGrowsBetweenChecksListsRightAtEveryStep) {
    startServer(20);
    TcpProxy tap(server_->port());
    client_.settings().server = tap.address();
    // Given a ServerMemory, the client keeps what a server offered from one session to the next.
    ServerMemory memory;
    client_.settings().memory = &memory;
    std::vector<int> expected; // the message numbers of message() in the mailbox, in order
    for (int n = 1; n <= 20; ++n)
        expected.push_back(n);
    // Runs one listing and checks every row against expected, in order, then checks the last event
    // and the commands sent on the newest connection.
    auto listsRight = [&](const char* step) {
        SCOPED_TRACE(step);
        // Empties the log, so back() below is this listing's last event.
        log_.take();
        const Status status = client_.ListHeaders();
        ASSERT_TRUE(status.ok()) << status.error() << server_->log();
        ASSERT_EQ(client_.InfoCount(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(client_.Info(static_cast<int>(i)).headerLines, headerOf(message(expected[i])));
            EXPECT_EQ(client_.Info(static_cast<int>(i)).size, static_cast<long long>(message(expected[i]).size()));
        }
        EXPECT_EQ(log_.events.back(), "InfoUpdated");
        // connections() - 1 is the index of the session just made.
        const std::string sent = tap.clientBytes(tap.connections() - 1);
        const std::string count = std::to_string(expected.size());
        // The login and STAT go before any number; the numbers are exactly STAT's. The server
        // offers SASL PLAIN, which an automatic login takes ("\0joe\0secret").
        EXPECT_EQ(sent.rfind("CAPA\r\nAUTH PLAIN AGpvZQBzZWNyZXQ=\r\nSTAT\r\nUIDL\r\n", 0), 0u) << sent;
        EXPECT_THAT(sent, HasSubstr("LIST " + count + "\r\nTOP " + count + " 1\r\nQUIT\r\n"));
        // No LIST for one past STAT's count: with 10 messages, "LIST 11" must not appear.
        EXPECT_THAT(sent, Not(HasSubstr("LIST " + std::to_string(expected.size() + 1) + "\r\n")));
    };
    listsRight("first contact");
    // After the first session the memory holds that the server offers pipelining, under the proxy
    // address with the default port 110.
    ASSERT_TRUE(memory.recall(ParseServer(tap.address(), 110))->offered.pipelining);

    // Removing index 0 fifteen times takes messages 1 to 15, leaving 16 to 20, which matches the
    // erase below.
    for (int taken = 0; taken < 15; ++taken)
        server_->removeMessage("joe", 0);
    expected.erase(expected.begin(), expected.begin() + 15);
    listsRight("15 fewer");
    for (int n = 21; n <= 25; ++n) {
        server_->addMessage("joe", message(n));
        expected.push_back(n);
    }
    listsRight("5 more");
    // A mailbox unchanged since the last check must list the same ten messages again.
    listsRight("unchanged");
}

TEST_F(Pop3Dovecot, ApopLogsInWithoutSendingThePassword) {
    // Built by hand rather than with startServer, so APOP can be allowed before the server starts.
    server_ = std::make_unique<DovecotServer>();
    server_->allowApop();
    server_->addUser("joe", "secret");
    server_->addMessage("joe", message(1));
    ASSERT_TRUE(server_->start()) << server_->error();
    TcpProxy tap(server_->port());
    client_.settings().server = tap.address();
    client_.settings().userName = "joe";
    client_.settings().security = ConnectionSecurity::None;
    client_.settings().login = LoginMethod::Apop;
    client_.settings().timeOut = std::chrono::seconds(20);

    client_.settings().password = "secret";
    const Status status = client_.ListHeaders();
    ASSERT_TRUE(status.ok()) << status.error() << server_->log();
    ASSERT_EQ(client_.InfoCount(), 1);
    EXPECT_EQ(client_.Info(0).headerLines, headerOf(message(1)));

    // The same client with a wrong password gets the server's -ERR refusal, and the session is
    // closed.
    client_.settings().password = "wrong";
    const Status refused = client_.ListHeaders();
    EXPECT_THAT(refused.error(), StartsWith("-ERR"));
    EXPECT_FALSE(client_.Connected());

    ASSERT_EQ(tap.connections(), 2u);
    // Neither connection carries the password or a USER command: both log in with APOP.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_THAT(tap.clientBytes(i), HasSubstr("APOP joe "));
        EXPECT_THAT(tap.clientBytes(i), Not(HasSubstr("secret")));
        EXPECT_THAT(tap.clientBytes(i), Not(HasSubstr("USER")));
    }
    // The refused session still ends with QUIT.
    EXPECT_TRUE(tap.clientBytes(1).ends_with("QUIT\r\n")) << tap.clientBytes(1);
}

// Each login against a Dovecot that offers it (the passwords stored in clear, from which it
// derives the SCRAM and CRAM-MD5 secrets), and a wrong password refused under the mechanism's name.
TEST_F(Pop3Dovecot, EveryPasswordLoginGetsIn) {
    // Each row gives the server's mechanisms, whether APOP is allowed, the login the client is set
    // to, and the command the login must begin with.
    const struct {
        const char* mechanisms; // Dovecot's auth_mechanisms
        bool apop;
        LoginMethod login;
        const char* sent; // how the login begins
    } rows[] = {
        {"scram-sha-256", false, LoginMethod::ScramSha256, "AUTH SCRAM-SHA-256 "},
        {"scram-sha-1", false, LoginMethod::ScramSha1, "AUTH SCRAM-SHA-1 "},
        {"cram-md5", false, LoginMethod::CramMd5, "AUTH CRAM-MD5\r\n"},
        {"plain", false, LoginMethod::Plain, "AUTH PLAIN "},
        {"plain", true, LoginMethod::Apop, "APOP joe "},
        {"plain", false, LoginMethod::UserPass, "USER joe\r\n"},
        {"plain cram-md5 scram-sha-1 scram-sha-256", true, LoginMethod::Automatic, "AUTH SCRAM-SHA-256 "},
        {"plain cram-md5", true, LoginMethod::Automatic, "AUTH CRAM-MD5\r\n"},
    };
    // The two Automatic rows show the choice: with all four mechanisms it takes SCRAM-SHA-256, and
    // with plain and cram-md5 it takes CRAM-MD5 even though APOP is allowed.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mechanisms) + (row.apop ? " apop, " : ", ") + std::string(loginWord(row.login)));
        // A new server and proxy for each row, so connection indexes 0 and 1 belong to this row.
        server_ = std::make_unique<DovecotServer>();
        server_->offerMechanisms(row.mechanisms);
        if (row.apop)
            server_->allowApop();
        server_->addUser("joe", "secret");
        server_->addMessage("joe", message(1));
        ASSERT_TRUE(server_->start()) << server_->error();
        TcpProxy tap(server_->port());
        client_.settings().server = tap.address();
        client_.settings().userName = "joe";
        client_.settings().password = "secret";
        client_.settings().security = ConnectionSecurity::None;
        client_.settings().login = row.login;

        const Status status = client_.ListHeaders();
        ASSERT_TRUE(status.ok()) << status.error() << server_->log();
        EXPECT_EQ(client_.InfoCount(), 1);
        EXPECT_THAT(tap.clientBytes(0), StartsWith(std::string("CAPA\r\n") + row.sent));

        client_.settings().password = "wrong";
        const Status refused = client_.ListHeaders();
        ASSERT_FALSE(refused.ok());
        // For Automatic the expected caption follows the row's first command: SCRAM-SHA-256 if it
        // names SCRAM, otherwise CRAM-MD5.
        const LoginMethod chosen =
            row.login == LoginMethod::Automatic
                ? (std::string(row.sent).find("SCRAM") != std::string::npos ? LoginMethod::ScramSha256
                                                                            : LoginMethod::CramMd5)
                : row.login;
        EXPECT_THAT(refused.error(), StartsWith("-ERR [AUTH]"));
        // The refusal names the login method's caption in parentheses after the server's text.
        EXPECT_THAT(refused.error(), HasSubstr("(" + std::string(loginCaption(chosen)) + " login refused)"));
        // One refused login and QUIT: nothing else is tried on a plain connection.
        EXPECT_THAT(tap.clientBytes(1), StartsWith(std::string("CAPA\r\n") + row.sent));
        EXPECT_TRUE(tap.clientBytes(1).ends_with("QUIT\r\n")) << tap.clientBytes(1);
        EXPECT_EQ(tap.connections(), 2u);
    }
}

TEST_F(Pop3Dovecot, WrongPasswordIsTheServersRefusal) {
    // At first contact, and known to pipeline.
    startServer(1);
    TcpProxy tap(server_->port());
    client_.settings().server = tap.address();
    ServerMemory memory;
    // The pass with known false is the first contact with the server. The pass with known true
    // first runs a good listing with memory set, so the server is known to pipeline.
    for (bool known : {false, true}) {
        SCOPED_TRACE(known);
        if (known) {
            client_.settings().memory = &memory;
            ASSERT_TRUE(client_.ListHeaders().ok());
            log_.take();
        }
        client_.settings().password = "wrong";
        const Status status = client_.ListHeaders();
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), StartsWith("-ERR [AUTH]"));
        // A refused login raises only Open. The error reaches the caller only through the returned
        // status.
        EXPECT_THAT(log_.take(), ElementsAre("Open"));
        EXPECT_FALSE(client_.Connected());

        client_.settings().password = "secret";
        EXPECT_TRUE(client_.ListHeaders().ok());
        EXPECT_EQ(client_.InfoCount(), 1);
        log_.take();
    }
    // Nothing follows the refused login but QUIT; no other login is tried ("\0joe\0wrong").
    ASSERT_EQ(tap.connections(), 5u);
    // Five connections in all: wrong (0) and right (1) at first contact, then the listing that
    // fills the memory (2), wrong (3) and right (4). Both refused sessions send the same bytes
    // whether the server was known or not.
    EXPECT_EQ(tap.clientBytes(0), "CAPA\r\nAUTH PLAIN AGpvZQB3cm9uZw==\r\nQUIT\r\n");
    EXPECT_EQ(tap.clientBytes(3), "CAPA\r\nAUTH PLAIN AGpvZQB3cm9uZw==\r\nQUIT\r\n");
}

TEST_F(Pop3Dovecot, ServerThatStopsAnsweringTimesOut) {
    startServer(1);
    // 300 ms is short enough to run out while the server is paused.
    client_.settings().timeOut = std::chrono::milliseconds(300);
    server_->pause();
    const Status status = client_.ListHeaders();
    // The server is resumed only after ListHeaders has given up.
    server_->resume();
    EXPECT_EQ(status.error(), "Operation timed out");
    // The time-out also comes as an error event with the same text.
    EXPECT_EQ(log_.events.back(), "Error Operation timed out");
    EXPECT_FALSE(client_.Connected());
}

TEST_F(Pop3Dovecot, CancelDuringListing) {
    startServer(6);
    // One command at a time, so the pause leaves the client waiting on a single reply.
    client_.settings().pipelineBytes = 0;
    // While the third row is handled, the server stalls and the user presses Cancel.
    QObject::connect(&client_, &Pop3Client::OnNextInfoUpdated, [this](int i) {
        // i counts from 0, so 2 is the third row. The timer is on the client, so Cancel runs from
        // the event loop while ListHeaders waits.
        if (i == 2) {
            server_->pause();
            QTimer::singleShot(100, &client_, [this] { client_.Cancel(); });
        }
    });
    const Status status = client_.ListHeaders();
    server_->resume();

    EXPECT_EQ(status.error(), "Operation has been canceled");
    // Cancel is followed by the session closing and then by the error event.
    EXPECT_THAT(log_.events,
                ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1", "NextInfoUpdated 2",
                            "Cancel", "Closing", "Closed", "Error Operation has been canceled"));
    // A canceled listing removes nothing.
    EXPECT_EQ(server_->messages("joe").size(), 6u);
}

TEST_F(Pop3Dovecot, DeletionRemovesTheFlaggedMessages) {
    startServer(4);
    ASSERT_TRUE(client_.ListHeaders().ok());
    log_.take();
    // Indexes count from 0, so 1 and 3 are messages 2 and 4, and messages 1 and 3 remain.
    client_.FlagForDeletion(1);
    client_.FlagForDeletion(3);

    const Status status = client_.ApplyFlags();

    ASSERT_TRUE(status.ok()) << status.error();
    // The Deleting events carry the same indexes, counted from 0.
    EXPECT_THAT(log_.events, ElementsAre("Open", "TransferringData", "Deleting 1", "Deleting 3", "DataTransfered",
                                         "Closing", "Closed"));
    EXPECT_THAT(server_->messages("joe"), ElementsAre(message(1), message(3)));
    ASSERT_TRUE(client_.ListHeaders().ok());
    // A new listing sees the two that are left.
    EXPECT_EQ(client_.InfoCount(), 2);
}

TEST_F(Pop3Dovecot, MessageTakenAwayBetweenListingAndDeletion) {
    startServer(3);
    ASSERT_TRUE(client_.ListHeaders().ok());
    log_.take();
    // Another mail program fetches the first message; message 2 of the listing is number 1 now.
    server_->removeMessage("joe", 0);
    // Index 1 meant message 2, but the server now gives that number to message 3. The client stops
    // with an error and deletes nothing, as the check below shows.
    client_.FlagForDeletion(1);

    const Status status = client_.ApplyFlags();

    EXPECT_EQ(status.error(), "IDs are different");
    EXPECT_EQ(log_.events.back(), "Error IDs are different");
    EXPECT_THAT(server_->messages("joe"), ElementsAre(message(2), message(3)));
}

TEST_F(Pop3Dovecot, RetrievalGivesTheMessageAsSent) {
    startServer(2);
    ASSERT_TRUE(client_.ListHeaders().ok());
    log_.take();
    // Index 1 is message 2.
    client_.FlagForRetrieval(1);

    ASSERT_TRUE(client_.ApplyFlags().ok());

    // The message data is handed over between Retrieving and Retrieved.
    EXPECT_THAT(log_.events, ElementsAre("Open", "TransferringData", "Retrieving 1", "UserMessageSave 1", "Retrieved 1",
                                         "DataTransfered", "Closing", "Closed"));
    // The saved data is the message as sent over the wire: the dot-led line gets an extra dot (".a
    // line" becomes "..a line") and the closing ".\r\n" is kept.
    std::string stuffed = message(2);
    stuffed.replace(stuffed.find("\r\n.a line") + 2, 1, "..");
    EXPECT_THAT(log_.saved, ElementsAre(stuffed + ".\r\n"));
    // Retrieval leaves both messages on the server.
    EXPECT_EQ(server_->messages("joe").size(), 2u);
}

class Pop3DovecotTls : public Pop3Dovecot {
protected:
    // Options{true} starts a server with TLS; the tests here use its tlsPort and caFile.
    void SetUp() override { startServer(2, DovecotServer::Options{true}); }
};

TEST_F(Pop3DovecotTls, TlsFromTheFirstByteAndByStls) {
    // Points the client at the server's CA file for this test only, so the server's certificate
    // verifies.
    ScopedEnv authority("VELTRANE_CA_FILE", server_->caFile());
    bool encrypted = false; // asked while the session is open
    // Read from OnUpdatingInfo, while the session is still up, because the session is closed once
    // ListHeaders returns.
    QObject::connect(&client_, &Pop3Client::OnUpdatingInfo, [&] { encrypted = client_.encrypted(); });
    // The STLS session goes through a recording proxy: the login must never cross it in clear.
    TcpProxy tap(server_->port());
    struct Case {
        std::string server;
        std::optional<ConnectionSecurity> security;
        bool encrypted;
    };
    const Case cases[] = {
        {"pop3s://localhost:" + std::to_string(server_->tlsPort()), std::nullopt, true},
        {"localhost:" + std::to_string(server_->tlsPort()), ConnectionSecurity::Tls, true},
        {tap.address(), std::nullopt, true}, // STARTTLS, required by default
        {"pop3://127.0.0.1:" + std::to_string(server_->port()), std::nullopt, false},
    };
    // The second round sends the login with CAPA, right after the greeting or once TLS is up.
    ServerMemory memory;
    // One memory serves all rounds: the first round for each server learns what it offers, and the
    // second uses that.
    client_.settings().memory = &memory;
    for (const Case& c : cases)
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(c.server + " round " + std::to_string(round));
            client_.settings().server = c.server;
            client_.settings().security = c.security;
            const Status status = client_.ListHeaders();
            ASSERT_TRUE(status.ok()) << status.error();
            EXPECT_EQ(client_.InfoCount(), 2);
            EXPECT_EQ(encrypted, c.encrypted);
            EXPECT_EQ(client_.Info(1).headerLines, headerOf(message(2)));
            EXPECT_FALSE(client_.Connected());
            // After each round the server is remembered, and remembered as offering pipelining.
            const auto known = memory.recall(ServerFor(c.server, 110, c.security));
            ASSERT_TRUE(known);
            EXPECT_TRUE(known->offered.pipelining);
        }
    // Only the STARTTLS case went through the proxy, two rounds and so two connections.
    ASSERT_EQ(tap.connections(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Each proxied session begins with CAPA then STLS, and the password never crosses the
        // proxy in clear.
        EXPECT_EQ(tap.clientBytes(i).rfind("CAPA\r\nSTLS\r\n", 0), 0u) << i;
        EXPECT_THAT(tap.clientBytes(i), Not(HasSubstr("secret"))) << i;
    }
}

// Someone between client and server takes STLS out of the CAPA reply: a mailbox on STARTTLS sends
// no password, says why, and the server is not remembered as one without STLS.
TEST_F(Pop3DovecotTls, StlsTakenOutOfCapaSendsNoPassword) {
    ScopedEnv authority("VELTRANE_CA_FILE", server_->caFile());
    TcpProxy attacker(server_->port());
    // Removes every "STLS\r\n", six bytes each time, from the server's replies before they reach
    // the client.
    attacker.setServerRewrite([](std::string bytes) {
        for (size_t at; (at = bytes.find("STLS\r\n")) != std::string::npos;)
            bytes.erase(at, 6);
        return bytes;
    });
    ServerMemory memory;
    const ServerAddress address = ParseServer(attacker.address(), 110);
    // The memory says the server offered STLS before, so the missing offer is not learned as a
    // fact.
    memory.remember(address, {{.stls = true, .pipelining = true, .uidl = true}});
    client_.settings().memory = &memory;
    client_.settings().server = attacker.address();
    client_.settings().security = ConnectionSecurity::StartTls;

    const Status status = client_.ListHeaders();

    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), HasSubstr("does not offer STLS"));
    EXPECT_THAT(status.error(), HasSubstr(attacker.address()));
    EXPECT_THAT(status.error(), HasSubstr("no password was sent"));
    EXPECT_EQ(log_.events.back(), "Error " + status.error());
    ASSERT_EQ(attacker.connections(), 1u);
    // Only CAPA and QUIT are sent: no STLS and no login.
    EXPECT_EQ(attacker.clientBytes(0), "CAPA\r\nQUIT\r\n");
    // The remembered STLS offer is kept as it was.
    EXPECT_TRUE(memory.recall(address)->offered.stls);
}

TEST_F(Pop3DovecotTls, DeletionOverTlsKeepsAnExactCopyOfEachMessageFirst) {
    ScopedEnv authority("VELTRANE_CA_FILE", server_->caFile());
    client_.settings().server = "pop3s://localhost:" + std::to_string(server_->tlsPort());
    ASSERT_TRUE(client_.ListHeaders().ok());
    client_.FlagForDeletion(0);
    client_.FlagForDeletion(1);
    std::vector<std::string> kept;
    // The copy keeper is called with each message before the deletion goes through; returning
    // success lets the deletion go on.
    client_.setCopyKeeper([&](const Pop3Client::KeptCopy& copy) {
        EXPECT_EQ(server_->messages("joe").size(), 2u); // nothing removed yet
        kept.push_back(copy.message);
        return Status::success();
    });

    const Status status = client_.ApplyFlags();

    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_THAT(kept, ElementsAre(message(1), message(2))); // dot-stuffing undone
    EXPECT_TRUE(server_->messages("joe").empty());
    // deletedItems lists the removed rows' indexes, counted from 0.
    EXPECT_THAT(client_.deletedItems(), ElementsAre(0, 1));
}

TEST_F(Pop3DovecotTls, UntrustedCertificateIsRefusedWithAClearText) {
    ScopedEnv noAuthority("VELTRANE_CA_FILE", "");
    // Direct TLS on the TLS port and STARTTLS on the plain port both fail with the same leading
    // text, and both leave the client disconnected.
    for (const std::string& server :
         {"pop3s://localhost:" + std::to_string(server_->tlsPort()), "localhost:" + std::to_string(server_->port())}) {
        SCOPED_TRACE(server);
        log_.take();
        client_.settings().server = server;
        const Status status = client_.ListHeaders();
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), StartsWith("The certificate of localhost could not be verified: "));
        EXPECT_EQ(log_.events.back(), "Error " + status.error());
        EXPECT_FALSE(client_.Connected());
    }
}

} // namespace
} // namespace veltrane
