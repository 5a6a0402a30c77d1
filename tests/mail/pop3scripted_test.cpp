// The client over real sockets against the scripted POP3 server: the faults a real server will
// not produce, name and port handling, and TLS against a server that does not speak it.
#include "mail/eventlog.h"
#include "mail/pop3client.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/scriptedpop3server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::EventLog;
using test::ScriptedPop3Server;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// RFC 1939 alone: a server that refuses CAPA.
const std::string Login = "S: +OK ready\n"
                          "C: CAPA\n"
                          "S: -ERR unknown command\n"
                          "C: USER joe\n"
                          "S: +OK\n"
                          "C: PASS secret\n"
                          "S: +OK\n"
                          "C: STAT\n";

// The header of message n, asked for by TOP.
std::string top(int n) {
    const std::string i = std::to_string(n);
    return "C: TOP " + i + " 1\nS: +OK\nS: Subject: message " + i + "\nS: Message-ID: <" + i +
           "@x>\nS:\nS: body\nS: .\n";
}

// Message n's size and header as a pipelining server's listing (or a deletion) asks for them.
std::string message(int n) {
    const std::string i = std::to_string(n);
    return "C: LIST " + i + "\nS: +OK " + i + " 100\n" + top(n);
}

// Every size in one LIST, as a server without pipelining is asked for them (of `total` messages).
std::string sizes(int total) {
    std::string text = "C: LIST\nS: +OK\n";
    for (int n = 1; n <= total; ++n)
        text += "S: " + std::to_string(n) + " 100\n";
    return text + "S: .\n";
}

struct Client {
    Pop3Client client;
    EventLog log{client};
    explicit Client(const std::string& server) {
        client.settings().server = server;
        client.settings().userName = "joe";
        client.settings().password = "secret";
        client.settings().timeOut = std::chrono::seconds(10);
        client.settings().security = ConnectionSecurity::None; // the scripted server has no TLS
    }
};

TEST(Pop3Scripted, ServerWithoutCapaGetsExactlyTheBasicSequence) {
    ScriptedPop3Server server({Login + "S: +OK 2 200\n" + sizes(2) + top(1) + top(2) + "C: QUIT\nS: +OK bye\nCLOSE\n"});
    Client c(server.address());
    const Status status = c.client.ListHeaders();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_THAT(server.problems(), IsEmpty());
    EXPECT_EQ(server.received(0), "CAPA\r\nUSER joe\r\nPASS secret\r\nSTAT\r\nLIST\r\nTOP 1 1\r\nTOP 2 1\r\nQUIT\r\n");
    EXPECT_EQ(c.client.InfoCount(), 2);
}

TEST(Pop3Scripted, RepliesSplitAcrossReadsAndALongHeaderLine) {
    const std::string longValue(2000, 'v');
    ScriptedPop3Server server({"R: +OK rea\nW: 30\nR: dy\\r\nW: 30\nR: \\n\n"
                               "C: CAPA\nS: -ERR\nC: USER joe\nS: +OK\nC: PASS secret\nS: +OK\nC: STAT\nS: +OK 1 10\n"
                               "C: LIST\nS: +OK\nS: 1 10\nS: .\nC: TOP 1 1\n"
                               "R: +OK\\r\\nX-Long: " +
                               longValue.substr(0, 700) + "\nW: 30\nR: " + longValue.substr(700) +
                               "\\r\nW: 30\nR: \\nSubject: s\\r\\n\\r\\nbody\\r\\n.\\r\nW: 30\nR: \\n\n"
                               "C: QUIT\nS: +OK\nCLOSE\n"});
    Client c(server.address());
    const Status status = c.client.ListHeaders();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_THAT(server.problems(), IsEmpty());
    ASSERT_EQ(c.client.InfoCount(), 1);
    EXPECT_THAT(c.client.Info(0).headerLines, ElementsAre("X-Long: " + longValue, "Subject: s"));
}

TEST(Pop3Scripted, ResetMidListingIsASocketError) {
    ScriptedPop3Server server({Login + "S: +OK 3 300\n" + sizes(3) + top(1) + "C: TOP 2 1\nS: +OK\nS: Subj\nRESET\n"});
    Client c(server.address());
    const Status status = c.client.ListHeaders();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), ::testing::AnyOf("The remote host closed the connection", "Connection reset by peer"));
    EXPECT_THAT(c.log.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "Closing", "Closed",
                                          "Error " + status.error()));
    EXPECT_FALSE(c.client.Connected());
}

TEST(Pop3Scripted, SilentServerTimesOut) {
    ScriptedPop3Server server({"S: +OK ready\nC: CAPA\n"});
    Client c(server.address());
    c.client.settings().timeOut = std::chrono::milliseconds(200);
    EXPECT_EQ(c.client.ListHeaders().error(), "Operation timed out");
    EXPECT_THAT(c.log.events, ElementsAre("Open", "Closing", "Closed", "Error Operation timed out"));
}

TEST(Pop3Scripted, RefusalAfterLoginLeavesTheNextCheckAFreshSession) {
    ScriptedPop3Server server({Login + "S: +OK 1 100\nC: LIST\nS: -ERR not now\n",
                               Login + "S: +OK 1 100\n" + sizes(1) + top(1) + "C: QUIT\nS: +OK\nCLOSE\n"});
    Client c(server.address());
    EXPECT_EQ(c.client.ListHeaders().error(), "-ERR not now");
    ASSERT_TRUE(c.client.ListHeaders().ok());
    EXPECT_EQ(c.client.InfoCount(), 1);
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_THAT(server.problems(), IsEmpty());
}

TEST(Pop3Scripted, MailboxChangedBetweenListingAndDeletion) {
    // Between the check and the deletion another program took message 1 away: message 2 of the
    // listing is number 1 now and number 2 names the listing's message 3.
    ScriptedPop3Server server(
        {Login + "S: +OK 3 300\n" + sizes(3) + top(1) + top(2) + top(3) + "C: QUIT\nS: +OK\nCLOSE\n",
         Login + "S: +OK 2 200\nC: LIST 2\nS: +OK 2 100\nC: TOP 2 1\nS: +OK\nS: Subject: message 3\n"
                 "S: Message-ID: <3@x>\nS:\nS: .\nC: QUIT\nS: +OK\nCLOSE\n"});
    Client c(server.address());
    ASSERT_TRUE(c.client.ListHeaders().ok());
    c.client.FlagForDeletion(1);
    c.log.take();

    EXPECT_EQ(c.client.ApplyFlags().error(), "IDs are different");
    EXPECT_THAT(c.log.events, ElementsAre("Open", "TransferringData", "DataTransfered", "Closing", "Closed",
                                          "Error IDs are different"));
    EXPECT_THAT(server.received(1), Not(HasSubstr("DELE")));
    EXPECT_TRUE(c.client.deletedItems().empty());
    EXPECT_THAT(server.problems(), IsEmpty());
}

// A Cancel once the QUIT that carries out the DELEs has gone out: the server may already be
// removing the messages, so the client waits a short while for its answer instead of cutting the
// line and leaving the deletions unknown.
TEST(Pop3Scripted, CancelAfterTheDeletionsQuitWaitsForItsAnswer) {
    const std::string pipelining = "S: +OK ready\nC: CAPA\nS: +OK\nS: PIPELINING\nS: .\nC: USER joe\nS: +OK\n"
                                   "C: PASS secret\nS: +OK\nC: STAT\nS: +OK 1 100\n";
    const std::string reread = "C: LIST 1\nS: +OK 1 100\nC: TOP 1 1\nS: +OK\nS: Subject: message 1\n"
                               "S: Message-ID: <1@x>\nS:\nS: .\n";
    struct Case {
        const char* name;
        int quitAnswerAfterMs;
        bool deleted;
    };
    for (const Case& c : {Case{"answered within the wait", 300, true}, Case{"not answered in time", 3000, false}}) {
        SCOPED_TRACE(c.name);
        ScriptedPop3Server server({pipelining + message(1) + "C: QUIT\nS: +OK\nCLOSE\n",
                                   pipelining + reread + "C: DELE 1\nS: +OK\nC: QUIT\nW: " +
                                       std::to_string(c.quitAnswerAfterMs) + "\nS: +OK\nCLOSE\n"});
        Client client(server.address());
        client.client.settings().timeOut = std::chrono::milliseconds(1500);
        ASSERT_TRUE(client.client.ListHeaders().ok());
        client.client.FlagForDeletion(0);
        QObject::connect(&client.client, &Pop3Client::OnDataTransfered, [&client] { client.client.Cancel(); });

        const Status status = client.client.ApplyFlags();
        EXPECT_EQ(status.ok(), c.deleted) << status.error();
        EXPECT_EQ(client.client.deletedItems(), c.deleted ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_THAT(server.received(1), HasSubstr("DELE 1\r\nQUIT\r\n"));
    }
}

TEST(Pop3Scripted, ADownloadOrAHeaderMayTakeLongerThanOneWaitWhileDataKeepsComing) {
    // Every silence within a multi-line reply gets the full limit. The gaps (100 ms) leave the
    // limit (350 ms) a wide margin; together they pass it.
    const std::string trickle = "R: +OK\\r\\nSubject: slow\\r\\n\nW: 100\nR: \\r\\nline one\\r\\n\nW: 100\n"
                                "R: line two\\r\\n\nW: 100\nR: line three\\r\\n\nW: 100\nR: .\\r\\n\n";
    const std::string header = "C: TOP 1 1\nS: +OK\nS: Subject: slow\nS:\nS: .\n";
    ScriptedPop3Server server(
        {Login + "S: +OK 1 100\n" + sizes(1) + header + "C: QUIT\nS: +OK\nCLOSE\n",
         Login + "S: +OK 1 100\nC: LIST 1\nS: +OK 1 100\n" + header + "C: RETR 1\n" + trickle +
             "C: QUIT\nS: +OK\nCLOSE\n",
         Login + "S: +OK 1 100\n" + sizes(1) + "C: TOP 1 1\n" + trickle + "C: QUIT\nS: +OK\nCLOSE\n"});
    Client c(server.address());
    c.client.settings().timeOut = std::chrono::milliseconds(350);
    ASSERT_TRUE(c.client.ListHeaders().ok());
    c.client.FlagForRetrieval(0);

    const Status downloaded = c.client.ApplyFlags();
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_THAT(c.log.saved, ElementsAre("Subject: slow\r\n\r\nline one\r\nline two\r\nline three\r\n.\r\n"));

    const Status listed = c.client.ListHeaders();
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_THAT(c.client.Info(0).headerLines, ElementsAre("Subject: slow"));
    EXPECT_THAT(server.problems(), IsEmpty());
}

// A message STAT counts that the server then cannot list: the others are listed and the missing
// one is named; a deletion after it names each message by its own number, never the missing one.
TEST(Pop3Scripted, AMessageTheServerCannotListIsLeftOutNamedAndNeverTouched) {
    const std::string pipelining = "S: +OK ready\nC: CAPA\nS: +OK\nS: PIPELINING\nS: .\nC: USER joe\nS: +OK\n"
                                   "C: PASS secret\nS: +OK\nC: STAT\nS: +OK 3 300\n";
    const std::string plain = Login + "S: +OK 3 300\n";
    const std::string quit = "C: QUIT\nS: +OK\nCLOSE\n";
    const struct {
        const char* name;
        std::string listing, login;
    } cases[] = {
        {"pipelined, LIST and TOP refused",
         pipelining + message(1) +
             "C: LIST 2\nS: -ERR There's no message 2.\nC: TOP 2 1\nS: -ERR There's no message 2.\n" + message(3) +
             quit,
         pipelining},
        {"pipelined, TOP refused",
         pipelining + message(1) + "C: LIST 2\nS: +OK 2 100\nC: TOP 2 1\nS: -ERR gone\n" + message(3) + quit,
         pipelining},
        {"left out of the one LIST", plain + "C: LIST\nS: +OK\nS: 1 100\nS: 3 100\nS: .\n" + top(1) + top(3) + quit,
         plain},
        {"TOP refused, one at a time",
         plain + sizes(3) + top(1) + "C: TOP 2 1\nS: -ERR no such message\n" + top(3) + quit, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPop3Server server({c.listing, c.login + message(3) + "C: DELE 3\nS: +OK\n" + quit});
        Client client(server.address());

        const Status listed = client.client.ListHeaders();
        ASSERT_TRUE(listed.ok()) << listed.error();
        ASSERT_EQ(client.client.InfoCount(), 2);
        EXPECT_THAT(client.client.Info(1).headerLines, ::testing::Contains("Subject: message 3"));
        EXPECT_EQ(client.client.unlistedNote(), "Message 2 of the 3 the server " + server.address() +
                                                    " counted could not be listed and was left out");

        client.client.FlagForDeletion(1);
        const Status deleted = client.client.ApplyFlags();
        ASSERT_TRUE(deleted.ok()) << deleted.error();
        EXPECT_THAT(client.client.deletedItems(), ElementsAre(1));
        EXPECT_THAT(server.received(1), Not(HasSubstr(" 2")));
        EXPECT_THAT(server.problems(), IsEmpty());
    }
}

// SCRAM's first message carries a fresh nonce, so its exchanges are told by what comes back: a
// server that lets the user in without proving that it knows the password, and one whose answer
// does not continue the client's nonce (someone else's, or a replay), are not trusted.
TEST(Pop3Scripted, ScramServerThatProvesNothingIsNotTrusted) {
    const std::string offer = "S: +OK ready\nC: CAPA\nS: +OK\nS: SASL SCRAM-SHA-256 PLAIN\nS: .\n";
    const struct {
        const char* name;
        std::string script;
        std::string afterAuth; // what the client sends after its AUTH line
        std::string error;
    } cases[] = {
        {"let in without the server's proof", offer + "C: *\nS: +OK logged in\nC: QUIT\nS: +OK\nCLOSE\n", "QUIT\r\n",
         "The server 127.0.0.1:@ let joe in with SCRAM-SHA-256 without proving that it knows the password; the "
         "session was ended"},
        {"an answer to another client's nonce",
         offer + "C: *\nS: + cj1zb21lb25lZWxzZSxzPVFTWENSK1E2c2VrOGJmOTIsaT00MDk2\nC: *\nS: -ERR aborted\nC: QUIT\n"
                 "S: +OK\nCLOSE\n",
         "*\r\nQUIT\r\n", "The server 127.0.0.1:@ sent a SCRAM-SHA-256 message that cannot be answered ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPop3Server server({c.script});
        Client client(server.address());
        client.client.settings().login = LoginMethod::Automatic;
        const Status status = client.client.ListHeaders();
        ASSERT_FALSE(status.ok());
        std::string error = c.error;
        error.replace(error.find('@'), 1, std::to_string(server.port()));
        EXPECT_THAT(status.error(), StartsWith(error));
        EXPECT_THAT(server.problems(), IsEmpty());
        // SCRAM, chosen over PLAIN, and its first message: no channel binding, the user, a nonce.
        const std::string sent = server.received(0);
        const std::string auth = "CAPA\r\nAUTH SCRAM-SHA-256 ";
        ASSERT_THAT(sent, StartsWith(auth));
        const size_t end = sent.find("\r\n", auth.size());
        ASSERT_NE(end, std::string::npos);
        const QByteArray first =
            QByteArray::fromBase64(QByteArray::fromStdString(sent.substr(auth.size(), end - auth.size())));
        EXPECT_THAT(first.toStdString(), StartsWith("n,,n=joe,r="));
        EXPECT_EQ(sent.substr(end + 2), c.afterAuth);
    }
}

TEST(Pop3Scripted, StlsRefusedAfterBeingOffered) {
    ScriptedPop3Server server({"S: +OK ready\nC: CAPA\nS: +OK\nS: STLS\nS: .\nC: STLS\nS: -ERR TLS not ready\n"});
    Client c(server.address());
    // Connection security None: the refusal is the server's; on STARTTLS it says no password went.
    EXPECT_EQ(c.client.ListHeaders().error(), "-ERR TLS not ready");
    EXPECT_THAT(c.log.events, ElementsAre("Open"));
}

TEST(Pop3Scripted, PlainServerOnATlsAddress) {
    ScriptedPop3Server server({"S: +OK ready, in plain text\n"});
    Client c("pop3s://127.0.0.1:" + std::to_string(server.port()));
    const Status status = c.client.ListHeaders();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), StartsWith("TLS handshake failed: "));
    EXPECT_EQ(c.log.events.back(), "Error " + status.error());
}

TEST(Pop3Scripted, UnknownHostAndClosedPort) {
    Client unknown("no-such-host.invalid:110");
    EXPECT_EQ(unknown.client.ListHeaders().error(), "Error resolving remote host");
    EXPECT_THAT(unknown.log.events, ElementsAre("Open", "Error Error resolving remote host"));

    Client refused("127.0.0.1:" + std::to_string(test::freeLoopbackPort()));
    EXPECT_EQ(refused.client.ListHeaders().error(), "Connection refused");
    EXPECT_THAT(refused.log.events, ElementsAre("Open", "Error Connection refused"));
}

} // namespace
} // namespace veltrane
