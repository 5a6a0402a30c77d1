// The client's wire behaviour, fed byte by byte through a scripted stream: what it writes, how it
// reads replies that arrive in pieces, and what it makes of broken or hostile replies.
#include "mail/eventlog.h"
#include "mail/pop3client.h"
#include "mail/scriptedstream.h"

#include <QTimer>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::EventLog;
using test::ScriptedStream;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A client whose sessions run over scripted streams, one stream per session.
struct Wire {
    // A deque, so the reference that session() returns stays valid while later sessions are
    // appended; the client reads from these streams through plain pointers.
    std::deque<ScriptedStream> streams;
    // Index of the next stream the factory hands out, and so the number of connections the client
    // has asked for; tests check it to tell whether a session was opened at all.
    size_t opened = 0;
    // Every test drives this one client, either straight through or through the helpers that
    // script its streams.
    Pop3Client client;
    // Declared after client, so the client is already built when the log attaches to it; the log
    // records the client's events as strings such as "NextInfoUpdated 0" or "Error ...".
    EventLog log{client};

    // Defaults shared by every test: one user, one password, plain connection, and a five-second
    // timeout that tests of silence lower to 150 ms.
    Wire() {
        client.settings().server = "pop.example";
        client.settings().userName = "joe";
        client.settings().password = "secret";
        client.settings().timeOut = std::chrono::seconds(5);
        // A scripted stream cannot carry TLS; the cases that need it choose so themselves.
        client.settings().security = ConnectionSecurity::None;
        // Each connection the client opens takes the next scripted stream in order of creation;
        // once all have been taken the factory returns nullptr.
        client.setStreamFactory(
            [this]() -> QIODevice* { return opened < streams.size() ? &streams[opened++] : nullptr; });
    }
    // Adds a fresh stream for one more session and returns it for scripting; the script must be
    // complete before the operation runs, because the factory only hands out streams already in
    // the deque.
    ScriptedStream& session() { return streams.emplace_back(); }
};

// Greeting, CAPA and login of a server that knows no CAPA, with count messages waiting.
ScriptedStream& basicLogin(ScriptedStream& s, int count) {
    // CAPA is refused here, so the client learns no capabilities and goes one command at a time;
    // for count 2 the STAT reply is "+OK 2 1000\r\n".
    return s.greet({"+OK ready\r\n"})
        .on("CAPA", {"-ERR unknown command\r\n"})
        .on("USER joe", {"+OK\r\n"})
        .on("PASS secret", {"+OK logged in\r\n"})
        .on("STAT", {"+OK " + std::to_string(count) + " 1000\r\n"});
}

// A mailbox of three small messages, as LIST and TOP replies.
struct Listed {
    // Single-line reply to "LIST n", such as "+OK 1 120\r\n".
    std::string list;
    // Multi-line reply to "TOP n 1": status line, header lines, empty line, an optional body line,
    // and the ".\r\n" terminator.
    std::string top;
};
// Indexed by message number minus one; sizes 120, 220 and 330, and the third message has no body
// line, so no helper may ask for more than three messages.
const Listed Mailbox[] = {
    {"+OK 1 120\r\n", "+OK\r\nSubject: one\r\nFrom: a@one.example\r\nMessage-ID: <1@x>\r\n\r\nbody\r\n.\r\n"},
    {"+OK 2 220\r\n", "+OK\r\nSubject: two\r\nFrom: b@two.example\r\nMessage-ID: <2@x>\r\n\r\nbody\r\n.\r\n"},
    {"+OK 3 330\r\n", "+OK\r\nSubject: three\r\nFrom: c@three.example\r\nMessage-ID: <3@x>\r\n\r\n.\r\n"},
};

// The listing of a server that does not pipeline: every size in one LIST (of `total` messages),
// then the headers of the first `count` one TOP at a time.
ScriptedStream& listing(ScriptedStream& s, int count, int total = 0) {
    // Builds the multi-line LIST reply that carries every size in one go.
    std::string sizes = "+OK\r\n";
    // Runs to the larger of count and total, so LIST can announce messages whose TOP is never
    // scripted; substr(4) drops "+OK " from the single-line form, turning "+OK 2 220\r\n" into the
    // listing line "2 220\r\n".
    for (int n = 1; n <= std::max(count, total); ++n)
        sizes += Mailbox[n - 1].list.substr(4);
    // The whole listing ends with ".\r\n" appended to the accumulated lines.
    s.on("LIST", {sizes + ".\r\n"});
    // Only the first count messages get a TOP reply; a TOP for any later one finds no script.
    for (int n = 1; n <= count; ++n)
        s.on("TOP " + std::to_string(n) + " 1", {Mailbox[n - 1].top});
    return s;
}

// The listing of a server that pipelines: a LIST n / TOP n 1 pair per message.
ScriptedStream& pairs(ScriptedStream& s, int count) {
    // One single-line LIST and one TOP per message, registered in message order, as a pipelining
    // client asks for them.
    for (int n = 1; n <= count; ++n)
        s.on("LIST " + std::to_string(n), {Mailbox[n - 1].list})
            .on("TOP " + std::to_string(n) + " 1", {Mailbox[n - 1].top});
    return s;
}

// Every reply here is cut at awkward places, inside CR LF, inside a number and before the
// terminator, so the client has to join the pieces before it parses a line.
TEST(Pop3Protocol, ListsToTheLetterWithRepliesInPieces) {
    // Each piece handed to greet or on goes out as a separate read, so "+OK 2 3" and "20\r\n" must
    // be joined into a total size of 320.
    Wire wire;
    wire.session()
        .greet({"+OK POP3 ready\r", "\n"}) // split inside CR LF
        .on("CAPA", {"-", "ERR\r\n"})
        .on("USER joe", {"+OK\r\n"})
        .on("PASS secret", {"+OK\r\n"})
        .on("STAT", {"+OK 2 3", "20\r\n"})
        .on("LIST", {"+OK 2 messages\r\n1 1", "20\r\n2 200 extra\r", "\n.", "\r\n"})
        .on("TOP 1 1", {"+OK\r\nSubject: one\r\nFrom: a@b.example\r\n", "\r\nfirst body line\r\n", ".", "\r", "\n"})
        // No empty line: every line is a header line, the dot-stuffed one as it came and the terminator too.
        .on("TOP 2 1", {"+OK top follows\r\nSubject: two\r\n\tcontinued\r\n..dot\r", "\n.", "\r\n"})
        .on("QUIT", {"+OK bye\r\n"});

    // ListHeaders runs a whole session, from connect to QUIT, and returns only when it is over.
    const Status status = wire.client.ListHeaders();

    // The error text is printed with the failure, so a broken case names what the client
    // complained of.
    ASSERT_TRUE(status.ok()) << status.error();
    // A server without PIPELINING: one LIST for every size, then one TOP per message.
    EXPECT_EQ(wire.streams[0].written(),
              "CAPA\r\nUSER joe\r\nPASS secret\r\nSTAT\r\nLIST\r\nTOP 1 1\r\nTOP 2 1\r\nQUIT\r\n");
    // NextInfoUpdated carries the item's index, and InfoUpdated comes only after the connection
    // has closed.
    EXPECT_THAT(wire.log.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1",
                                             "Closing", "Closed", "InfoUpdated"));
    // MessageCount is STAT's count, 2 here, apart from the number of items actually listed.
    EXPECT_EQ(wire.client.MessageCount(), 2);
    ASSERT_EQ(wire.client.InfoCount(), 2);
    // The "2 200 extra" line shows that words after the size are tolerated: item 1's size is 200,
    // with the rest ignored.
    EXPECT_EQ(wire.client.Info(0).size, 120);
    // Only the lines before the empty line become header lines; "first body line" and the
    // terminator are kept out.
    EXPECT_THAT(wire.client.Info(0).headerLines, ElementsAre("Subject: one", "From: a@b.example"));
    EXPECT_EQ(wire.client.Info(1).size, 200);
    EXPECT_THAT(wire.client.Info(1).headerLines, ElementsAre("Subject: two", "\tcontinued", "..dot", "."));
    // Connected is false afterwards: each listing closes its own connection.
    EXPECT_FALSE(wire.client.Connected());
}

// Two listings in a row, each scripted as a full session of its own.
TEST(Pop3Protocol, EachListingIsASessionOfItsOwn) {
    Wire wire;
    listing(basicLogin(wire.session(), 2), 2).on("QUIT", {"+OK\r\n"});
    listing(basicLogin(wire.session(), 2), 2).on("QUIT", {"+OK\r\n"});

    ASSERT_TRUE(wire.client.ListHeaders().ok());
    ASSERT_TRUE(wire.client.ListHeaders().ok());
    // Two connections were opened: nothing is kept open between operations.
    EXPECT_EQ(wire.opened, 2u);
    // Both sessions wrote the same bytes, so the first listing left nothing behind that changes
    // the second.
    EXPECT_EQ(wire.streams[0].written(), wire.streams[1].written());
    // The events of both operations follow one another with no gap, each run ending in Closed and
    // then InfoUpdated.
    EXPECT_THAT(wire.log.take(),
                ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1", "Closing", "Closed",
                            "InfoUpdated", "Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1", "Closing",
                            "Closed", "InfoUpdated"));
}

// The same three messages are listed twice, and the two results must match item for item.
TEST(Pop3Protocol, PipeliningKeepsABoundedWindowAndGivesTheSameItems) {
    // The same mailbox, once from a server without CAPA and once from one that pipelines.
    Wire plain;
    // The reference run: CAPA refused, so one LIST and one TOP at a time.
    listing(basicLogin(plain.session(), 3), 3).on("QUIT", {"+OK\r\n"});
    ASSERT_TRUE(plain.client.ListHeaders().ok());

    Wire piped;
    // One pair "LIST 1\r\nTOP 1 1\r\n" is 17 bytes, so the window is 34: two pairs may be
    // outstanding, and a third waits until a reply frees room.
    piped.client.settings().pipelineBytes = 2 * std::string("LIST 1\r\nTOP 1 1\r\n").size(); // two pairs
    ScriptedStream& s = piped.session();
    // This CAPA offers PIPELINING and UIDL, so STAT and UIDL may go out together once the login is
    // answered; the UIDL reply is split across two reads.
    s.greet({"+OK ready\r\n"})
        .on("CAPA", {"+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\nUSER\r\n.\r\n"})
        .on("USER joe", {"+OK\r\n"})
        .on("PASS secret", {"+OK\r\n"})
        .on("STAT", {"+OK 3 1000\r\n"})
        .on("UIDL", {"+OK\r\n1 aaa\r\n2 bbb\r\n", "3 ccc\r\n.\r\n"});
    // Pairs for all three messages, then QUIT.
    pairs(s, 3).on("QUIT", {"+OK\r\n"});
    ASSERT_TRUE(piped.client.ListHeaders().ok());

    // Infos() and InfoCount() both give the number of listed items, three here.
    EXPECT_EQ(piped.client.Infos().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(piped.client.Info(static_cast<int>(i)).size, plain.client.Info(static_cast<int>(i)).size);
        EXPECT_EQ(piped.client.Info(static_cast<int>(i)).headerLines,
                  plain.client.Info(static_cast<int>(i)).headerLines);
    }
    // Pipelining changes only how the commands are grouped into writes, never the events the
    // client raises.
    EXPECT_EQ(piped.log.events, plain.log.events);
    // USER and PASS go in one write, STAT and the UIDL of the listing in the next once the login
    // is answered; two pairs go out at first, each message read lets one more go, and QUIT
    // follows the last pair.
    EXPECT_THAT(s.writes(), ElementsAre("CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n",
                                        "LIST 1\r\nTOP 1 1\r\nLIST 2\r\nTOP 2 1\r\n", "LIST 3\r\nTOP 3 1\r\nQUIT\r\n"));
    // unexpected() holds commands the script had no reply for; empty means the client sent nothing
    // beyond what the server was scripted to answer.
    EXPECT_TRUE(s.unexpected().empty());
}

// What a session writes, and in which writes, for each security and what the server offered last
// time: credentials never leave before the CAPA reply of a connection that may still switch to
// TLS has been read, nothing follows PASS before its answer, and no message number goes out
// before STAT has counted it.
TEST(Pop3Protocol, TheLoginWaitsForCapaWhereTLSMayStillComeAndPipelinesOnlyWithinAState) {
    // What the memory holds for a server known to pipeline and to offer UIDL; several cases start
    // from it and expect it again afterwards.
    const Capabilities pipelines{.stls = false, .pipelining = true, .uidl = true};
    const std::string capaPipelining = "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n";
    // With the default window, both pairs and QUIT fit in one write, as every pipelining case
    // below expects.
    const std::string listAndQuit = "LIST 1\r\nTOP 1 1\r\nLIST 2\r\nTOP 2 1\r\nQUIT\r\n";
    // One connection-security case: what the memory knew beforehand, what the server says now, and
    // both the writes and the memory expected afterwards.
    struct Case {
        const char* name;
        std::string server;
        ConnectionSecurity security;
        // nullopt means first contact: nothing is remembered about this server.
        std::optional<Capabilities> known;
        std::string capa;  // this session's CAPA reply (both of them when STLS is offered)
        bool stls = false; // the session upgrades with STLS first
        // Each element is one write call, so the grouping of commands is checked as well as their
        // order.
        std::vector<std::string> writes;
        // What the memory must hold after the session: the capabilities of this session's last
        // CAPA, not the ones remembered before it.
        Capabilities remembered;
    };
    const Case cases[] = {
        // TLS from the first byte: nothing can change the connection, a known pipeliner gets the login with CAPA.
        {"TLS, remembered pipelining",
         "pop.example",
         ConnectionSecurity::Tls,
         pipelines,
         capaPipelining,
         false,
         {"CAPA\r\nUSER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         pipelines},
        // The SASL mechanisms it offered make an automatic login wait for this CAPA's.
        {"TLS, remembered pipelining and SASL",
         "pop.example",
         ConnectionSecurity::Tls,
         Capabilities{.pipelining = true, .uidl = true, .sasl = {"PLAIN"}},
         "+OK\r\nUIDL\r\nPIPELINING\r\nSASL PLAIN\r\n.\r\n",
         false,
         {"CAPA\r\n", "AUTH PLAIN AGpvZQBzZWNyZXQ=\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         {.pipelining = true, .uidl = true, .sasl = {"PLAIN"}}},
        {"TLS, first contact",
         "pop.example",
         ConnectionSecurity::Tls,
         {},
         capaPipelining,
         false,
         {"CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         pipelines},
        // What went out in one write is read in order; the rest goes one command at a time, the
        // sizes in one LIST.
        {"TLS, no longer offering anything",
         "pop.example",
         ConnectionSecurity::Tls,
         pipelines,
         "-ERR\r\n",
         false,
         {"CAPA\r\nUSER joe\r\nPASS secret\r\n", "STAT\r\n", "LIST\r\n", "TOP 1 1\r\n", "TOP 2 1\r\n", "QUIT\r\n"},
         {}},
        // Plain, and allowed to upgrade: CAPA alone first, however well the server is known.
        {"none, remembered pipelining",
         "pop.example",
         ConnectionSecurity::None,
         pipelines,
         capaPipelining,
         false,
         {"CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         pipelines},
        {"none and pop3://, remembered pipelining",
         "pop3://pop.example",
         ConnectionSecurity::None,
         pipelines,
         capaPipelining,
         false,
         {"CAPA\r\nUSER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         pipelines},
        // STARTTLS: CAPA, STLS, and after the handshake CAPA again with the login of a known pipeliner.
        {"STARTTLS, remembered pipelining",
         "pop.example",
         ConnectionSecurity::StartTls,
         Capabilities{.stls = true, .pipelining = true, .uidl = true},
         "+OK\r\nSTLS\r\nUIDL\r\nPIPELINING\r\n.\r\n",
         true,
         {"CAPA\r\n", "STLS\r\n", "CAPA\r\nUSER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         {.stls = true, .pipelining = true, .uidl = true}},
        // STARTTLS chosen outweighs a pop3:// field.
        {"STARTTLS and pop3://, first contact",
         "pop3://pop.example",
         ConnectionSecurity::StartTls,
         {},
         "+OK\r\nSTLS\r\nUIDL\r\nPIPELINING\r\n.\r\n",
         true,
         {"CAPA\r\n", "STLS\r\n", "CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         {.stls = true, .pipelining = true, .uidl = true}},
        {"none, STLS offered: upgraded all the same",
         "pop.example",
         ConnectionSecurity::None,
         {},
         "+OK\r\nSTLS\r\nUIDL\r\nPIPELINING\r\n.\r\n",
         true,
         {"CAPA\r\n", "STLS\r\n", "CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n", listAndQuit},
         {.stls = true, .pipelining = true, .uidl = true}},
    };
    // Every case gets its own memory, client and stream, so no case sees what another left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The memory key, derived from the same server field, port 110 and security that the
        // client is given below, so remember and recall address the same entry as the client.
        const ServerAddress address = ServerFor(c.server, 110, c.security);
        ServerMemory memory;
        if (c.known)
            memory.remember(address, {*c.known});
        Wire wire;
        wire.client.settings().server = c.server;
        wire.client.settings().security = c.security;
        wire.client.settings().memory = &memory;
        ScriptedStream& s = wire.session();
        // Where STLS is offered, the same CAPA reply serves both before and after the upgrade.
        s.greet({"+OK ready\r\n"}).on("CAPA", {c.capa});
        // STLS is answered "+OK", after which the client sends CAPA again on the upgraded
        // connection.
        if (c.stls)
            s.on("STLS", {"+OK Begin TLS\r\n"}).on("CAPA", {c.capa});
        // The one case whose CAPA offers SASL PLAIN is scripted to log in with AUTH PLAIN; every
        // other case logs in with USER and PASS.
        if (c.capa.find("SASL PLAIN") != std::string::npos)
            s.on("AUTH PLAIN AGpvZQBzZWNyZXQ=", {"+OK\r\n"});
        else
            s.on("USER joe", {"+OK\r\n"}).on("PASS secret", {"+OK\r\n"});
        // STAT counts two messages, which limits the listing to messages 1 and 2.
        s.on("STAT", {"+OK 2 1000\r\n"});
        // A server offering PIPELINING gets UIDL with STAT and then one LIST/TOP pair per message;
        // otherwise one LIST with every size and a TOP per message.
        if (c.capa.find("PIPELINING") != std::string::npos) {
            s.on("UIDL", {"+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"});
            pairs(s, 2);
        } else {
            s.on("LIST", {"+OK\r\n1 120\r\n2 220\r\n.\r\n"})
                .on("TOP 1 1", {Mailbox[0].top})
                .on("TOP 2 1", {Mailbox[1].top});
        }
        s.on("QUIT", {"+OK\r\n"});

        // Every case must list both messages, however the login went.
        const Status status = wire.client.ListHeaders();

        ASSERT_TRUE(status.ok()) << status.error();
        ASSERT_EQ(wire.client.InfoCount(), 2);
        EXPECT_EQ(wire.client.Info(1).size, 220);
        // Item 1 holds the three header lines of Mailbox[1] only, without the empty line or body.
        EXPECT_EQ(wire.client.Info(1).headerLines,
                  (HeaderLines{"Subject: two", "From: b@two.example", "Message-ID: <2@x>"}));
        EXPECT_THAT(wire.log.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "NextInfoUpdated 1",
                                                 "Closing", "Closed", "InfoUpdated"));
        // The writes are compared as a whole vector, so a command moved into another write fails
        // the case.
        EXPECT_EQ(s.writes(), c.writes);
        // Nothing may be written before the greeting has been read.
        EXPECT_EQ(s.writtenBeforeGreeting(), "");
        EXPECT_TRUE(s.unexpected().empty());
        // An entry must exist afterwards even on first contact: the session itself records what
        // the server offered.
        const auto known = memory.recall(address);
        ASSERT_TRUE(known);
        EXPECT_EQ(known->offered.stls, c.remembered.stls);
        EXPECT_EQ(known->offered.pipelining, c.remembered.pipelining);
        EXPECT_EQ(known->offered.uidl, c.remembered.uidl);
        EXPECT_EQ(known->offered.sasl, c.remembered.sasl);
    }
}

// A mailbox that shrank or grew since the last listing: every number asked about is one STAT gave.
TEST(Pop3Protocol, NoCommandNamesAMessageNumberBeyondStatsCount) {
    // The key the client uses for "pop.example" on port 110 with the default security set in Wire.
    const ServerAddress address = ParseServer("pop.example", 110);
    // Each count is tried with and without pipelining; the memory says the mailbox offered UIDL
    // either way.
    for (const int now : {0, 1, 3}) {
        for (const bool pipelining : {false, true}) {
            SCOPED_TRACE(std::to_string(now) + (pipelining ? " messages, pipelining" : " messages"));
            ServerMemory memory;
            // The remembered capabilities match what CAPA says now, so only STAT's count differs
            // from what the client may expect.
            memory.remember(address, {{.pipelining = pipelining, .uidl = true}});
            Wire wire;
            wire.client.settings().memory = &memory;
            ScriptedStream& s = wire.session();
            s.greet({"+OK ready\r\n"})
                .on("CAPA", {pipelining ? "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n" : "+OK\r\nUIDL\r\n.\r\n"})
                .on("USER joe", {"+OK\r\n"})
                .on("PASS secret", {"+OK\r\n"})
                .on("STAT", {"+OK " + std::to_string(now) + " 1000\r\n"});
            // UIDL and LIST replies with exactly now lines, for example "1 id1\r\n" and "1
            // 120\r\n" when now is 1.
            std::string ids = "+OK\r\n";
            std::string sizes = "+OK\r\n";
            for (int n = 1; n <= now; ++n) {
                ids += std::to_string(n) + " id" + std::to_string(n) + "\r\n";
                sizes += Mailbox[n - 1].list.substr(4);
            }
            // UIDL is expected when there are messages, or when pipelining sends it with STAT
            // before the count is known; without pipelining an empty mailbox gets no UIDL at all.
            if (now > 0 || pipelining)
                s.on("UIDL", {ids + ".\r\n"});
            // With now 0 pairs() registers nothing, so any LIST or TOP would show up as
            // unexpected.
            if (pipelining) {
                pairs(s, now);
            } else if (now > 0) {
                s.on("LIST", {sizes + ".\r\n"});
                for (int n = 1; n <= now; ++n)
                    s.on("TOP " + std::to_string(n) + " 1", {Mailbox[n - 1].top});
            }
            s.on("QUIT", {"+OK\r\n"});

            // The run must succeed whatever the count, including zero.
            const Status status = wire.client.ListHeaders();

            ASSERT_TRUE(status.ok()) << status.error();
            EXPECT_TRUE(s.unexpected().empty()) << testing::PrintToString(s.unexpected());
            EXPECT_TRUE(s.scriptDone());
            // Exactly as many items as STAT counted, no more.
            ASSERT_EQ(wire.client.InfoCount(), now);
            // The sizes the Mailbox LIST lines give for messages 1 to 3.
            const long long expected[] = {120, 220, 330};
            for (int i = 0; i < now; ++i)
                EXPECT_EQ(wire.client.Info(i).size, expected[i]);
            const std::string& written = s.written();
            // No written text contains the first number beyond the count, for example " 4" when
            // STAT said 3.
            EXPECT_EQ(written.find(" " + std::to_string(now + 1)), std::string::npos) << written;
            // The numbers come after STAT's reply, never with the login.
            EXPECT_LT(written.find("STAT"),
                      written.find("LIST") == std::string::npos ? written.size() : written.find("LIST"));
        }
    }
}

// Each case records when this user may log in next; the fixed clock makes that an exact point in
// time.
TEST(Pop3Protocol, TheLoginDelayIsReadAndKeptWithEachAcceptedLogin) {
    const ServerAddress address = ParseServer("pop.example", 110);
    // The instant of every login in these cases; the expected next login is this plus the case's
    // wait in seconds.
    const QDateTime loggedIn(QDate(2026, 12, 11), QTime(9, 30));
    const std::string login = "USER joe\r\nPASS secret\r\nSTAT\r\n";
    // One login-delay case: what the server says before and after the login, what is written, what
    // is remembered, and the wait that follows.
    struct Case {
        const char* name;
        std::optional<Capabilities> known;
        std::string capa;     // the CAPA reply before the login
        std::string pass;     // the PASS reply
        // "-ERR" here still counts as a scripted CAPA: it is sent and refused.
        std::string userCapa; // the CAPA reply once logged in; empty: no CAPA expected there
        std::string uidl;     // the reply to a UIDL sent with the login; empty: none expected
        std::vector<std::string> writes;
        Capabilities remembered;
        // Measured from the login's instant.
        std::optional<int> wait; // seconds until the next login is welcome; nothing: at once
    };
    // Without a remembered pipeliner, USER and PASS go out one per write; a second CAPA follows
    // STAT only where the delay is said to vary by user; a refused password leaves no wait.
    const Case cases[] = {
        {"one delay for all",
         {},
         "+OK\r\nUSER\r\nLOGIN-DELAY 900\r\n.\r\n",
         "+OK\r\n",
         "",
         "",
         {"CAPA\r\n", "USER joe\r\n", "PASS secret\r\n", "STAT\r\n", "QUIT\r\n"},
         {.loginDelay = 900},
         900},
        // Before the login the delay is only a bound; this user's own comes with CAPA after it.
        {"varies by user",
         {},
         "+OK\r\nLOGIN-DELAY 900 USER\r\n.\r\n",
         "+OK\r\n",
         "+OK\r\nLOGIN-DELAY 300\r\n.\r\n",
         "",
         {"CAPA\r\n", "USER joe\r\n", "PASS secret\r\n", "STAT\r\n", "CAPA\r\n", "QUIT\r\n"},
         {.loginDelay = 900, .loginDelayPerUser = true},
         300},
        {"varies by user, none for this one",
         {},
         "+OK\r\nLOGIN-DELAY 900 USER\r\n.\r\n",
         "+OK\r\n",
         "+OK\r\nUIDL\r\n.\r\n",
         "",
         {"CAPA\r\n", "USER joe\r\n", "PASS secret\r\n", "STAT\r\n", "CAPA\r\n", "QUIT\r\n"},
         {.loginDelay = 900, .loginDelayPerUser = true},
         {}},
        {"varies by user, CAPA refused after the login: the bound holds",
         {},
         "+OK\r\nLOGIN-DELAY 900 USER\r\n.\r\n",
         "+OK\r\n",
         "-ERR not now\r\n",
         "",
         {"CAPA\r\n", "USER joe\r\n", "PASS secret\r\n", "STAT\r\n", "CAPA\r\n", "QUIT\r\n"},
         {.loginDelay = 900, .loginDelayPerUser = true},
         900},
        // A pipelining server known to vary by user gets the second CAPA in the login's write,
        // its reply read between STAT's and UIDL's.
        {"remembered, pipelining",
         Capabilities{.pipelining = true, .uidl = true, .loginDelay = 900, .loginDelayPerUser = true},
         "+OK\r\nPIPELINING\r\nUIDL\r\nLOGIN-DELAY 900 USER\r\n.\r\n",
         "+OK\r\n",
         "+OK\r\nPIPELINING\r\nUIDL\r\nLOGIN-DELAY 600\r\n.\r\n",
         "+OK\r\n.\r\n",
         {"CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nCAPA\r\nUIDL\r\n", "QUIT\r\n"},
         {.pipelining = true, .uidl = true, .loginDelay = 900, .loginDelayPerUser = true},
         600},
        // Known to pipeline but not to vary by user: the CAPA before the login tells the news,
        // and the user's own CAPA goes with STAT.
        {"remembered, pipelining, newly varying by user",
         Capabilities{.pipelining = true, .uidl = true},
         "+OK\r\nPIPELINING\r\nUIDL\r\nLOGIN-DELAY 900 USER\r\n.\r\n",
         "+OK\r\n",
         "+OK\r\nLOGIN-DELAY 120\r\n.\r\n",
         "+OK\r\n.\r\n",
         {"CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nCAPA\r\nUIDL\r\n", "QUIT\r\n"},
         {.pipelining = true, .uidl = true, .loginDelay = 900, .loginDelayPerUser = true},
         120},
        // A refused password is no login: the server has nothing to count.
        {"password refused",
         {},
         "+OK\r\nLOGIN-DELAY 900\r\n.\r\n",
         "-ERR [AUTH] no\r\n",
         "",
         "",
         {"CAPA\r\n", "USER joe\r\n", "PASS secret\r\n", "QUIT\r\n"},
         {.loginDelay = 900},
         {}},
    };
    // Clock, memory, client and stream are all new for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pins the time the memory reads, so the stored next login is exactly loggedIn plus the
        // delay.
        FixedClock clock(loggedIn);
        // The memory reads the time from this clock rather than the system's.
        ServerMemory memory({}, &clock);
        if (c.known)
            memory.remember(address, {*c.known});
        Wire wire;
        wire.client.settings().memory = &memory;
        ScriptedStream& s = wire.session();
        s.greet({"+OK ready\r\n"}).on("CAPA", {c.capa}).on("USER joe", {"+OK\r\n"}).on("PASS secret", {c.pass});
        // STAT follows only an accepted password; its count of 0 ends the listing without LIST,
        // TOP or UIDL, as the expected writes show.
        if (c.pass.starts_with("+OK"))
            s.on("STAT", {"+OK 0 0\r\n"});
        // The post-login CAPA is scripted only where the case expects it; a CAPA sent anyway would
        // be reported as unexpected.
        if (!c.userCapa.empty())
            s.on("CAPA", {c.userCapa});
        if (!c.uidl.empty())
            s.on("UIDL", {c.uidl});
        s.on("QUIT", {"+OK\r\n"});

        const Status status = wire.client.ListHeaders();

        // The operation succeeds exactly when PASS was accepted.
        EXPECT_EQ(status.ok(), c.pass.starts_with("+OK")) << status.error();
        EXPECT_EQ(s.writes(), c.writes);
        EXPECT_TRUE(s.unexpected().empty());
        // The memory must hold an entry even when the password was refused: the pre-login CAPA is
        // remembered regardless.
        const auto known = memory.recall(address);
        ASSERT_TRUE(known);
        EXPECT_EQ(known->offered.loginDelay, c.remembered.loginDelay);
        EXPECT_EQ(known->offered.loginDelayPerUser, c.remembered.loginDelayPerUser);
        EXPECT_EQ(known->offered.pipelining, c.remembered.pipelining);
        // For example, a per-user delay of 300 makes joe's next login loggedIn plus 300 seconds;
        // nullopt means he may log in again at once.
        const std::optional<QDateTime> next = memory.nextLogin(address, "joe");
        EXPECT_EQ(next, c.wait ? std::optional<QDateTime>(loggedIn.addSecs(*c.wait)) : std::nullopt);
        // Nobody logged in as ann, so no wait is recorded for her.
        EXPECT_FALSE(memory.nextLogin(address, "ann")); // each user's logins are their own
    }
}

// Each step is refused once, with a line that names it, so the error text shows which refusal
// ended the run.
TEST(Pop3Protocol, ServerRefusalsEndTheOperationWithTheServersLine) {
    // -ERR at each step of a listing; a refusal raises no OnError.
    const std::vector<std::string> steps = {"greeting", "USER joe", "PASS secret", "STAT", "LIST", "TOP 1 1", "QUIT"};
    for (const std::string& refused : steps) {
        SCOPED_TRACE(refused);
        Wire wire;
        ScriptedStream& s = wire.session();
        const std::string line = "-ERR no to " + refused;
        // Gives the refusal line for the step being refused in this round and the positive reply
        // for all others.
        auto reply = [&](const std::string& step, const std::string& positive) {
            return step == refused ? line + "\r\n" : positive;
        };
        // CAPA is refused in every round, so the client goes one command at a time without
        // capabilities.
        s.greet({reply("greeting", "+OK\r\n")})
            .on("CAPA", {"-ERR\r\n"})
            .on("USER joe", {reply("USER joe", "+OK\r\n")})
            .on("PASS secret", {reply("PASS secret", "+OK\r\n")})
            .on("STAT", {reply("STAT", "+OK 1 10\r\n")})
            .on("LIST", {reply("LIST", "+OK\r\n1 120\r\n.\r\n")})
            .on("TOP 1 1", {reply("TOP 1 1", Mailbox[0].top)})
            .on("QUIT", {reply("QUIT", "+OK\r\n")});

        const Status status = wire.client.ListHeaders();

        // A refused login is named, still ends with QUIT; other refusals drop the line.
        const bool loginRefused = refused == "USER joe" || refused == "PASS secret";
        // Every round fails, the one that refuses QUIT included.
        ASSERT_FALSE(status.ok());
        // Only a login refusal gets the parenthesis naming the method; any other refusal is
        // reported as the server's bare line.
        EXPECT_EQ(status.error(), loginRefused ? line + " (USER/PASS login refused)" : line);
        // A refusal is reported through the returned status only, never through an Error event.
        for (const std::string& event : wire.log.events)
            EXPECT_THAT(event, ::testing::Not(HasSubstr("Error")));
        // The written text ends with QUIT only after a refused login, or when QUIT itself was the
        // refused command; any other refusal drops the connection without it.
        EXPECT_EQ(s.written().ends_with("QUIT\r\n"), loginRefused || refused == "QUIT") << s.written();
        if (loginRefused) {
            EXPECT_FALSE(wire.client.Connected());
        }
    }
}

// How each login ends, byte for byte: what goes out, and what the operation says.
TEST(Pop3Protocol, LoginsByChoiceAndWhatTheyRefuse) {
    // RFC 1939's example: this timestamp and "tanstaaf" give this digest.
    const std::string apopGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
    // The expected APOP answer for the greeting's timestamp and the password "tanstaaf".
    const std::string digest = "c4c9334bac560ecc979e58001b3e22fb";
    // A CAPA that offers USER and PIPELINING but neither STLS nor SASL.
    const std::string noStls = "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n";
    // One login case: chosen security and method, the greeting, the scripted exchange, and the
    // bytes and error expected.
    struct Case {
        const char* name;
        ConnectionSecurity security;
        LoginMethod login;
        std::string greeting;
        // Registered in this order on the stream; the same command may appear twice with different
        // replies.
        std::vector<std::pair<std::string, std::string>> script; // command and reply, in order
        // All bytes written, compared as one string.
        std::string written;
        std::string error; // empty: logged in and listed an empty mailbox
        // The access token; empty for the password logins.
        std::string token{};
    };
    // SASL: the mechanisms this server offers, and the messages of RFC 2195's CRAM-MD5 example
    // challenge and of the tokens ("user=joe^Aauth=Bearer tok^A^A" and its OAUTHBEARER form).
    const std::string sasl = "+OK\r\nUSER\r\nSASL PLAIN CRAM-MD5 XOAUTH2 OAUTHBEARER\r\n.\r\n";
    // The challenge the script sends after "AUTH CRAM-MD5".
    const std::string cramChallenge = "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n";
    // The answer the client must send back for that challenge with user joe and the password set
    // below.
    const std::string cramAnswer = "am9lIDg1YTJkZWFlYjUyMDliMGY1NGQ0MDc1OWRhY2MyNGM0";
    const std::string xoauth2 = "dXNlcj1qb2UBYXV0aD1CZWFyZXIgdG9rAQE=";
    const std::string oauthbearer = "bixhPWpvZSwBaG9zdD1wb3AuZXhhbXBsZQFwb3J0PTExMAFhdXRoPUJlYXJlciB0b2sBAQ==";
    // 300 bytes of token, so that the encoded message no longer fits on the AUTH line.
    const std::string longToken(300, 't');
    // Built like the short XOAUTH2 message but with the long token, then base64-encoded by Qt, so
    // the test derives the expected bytes itself.
    const std::string longXoauth2 = QByteArray::fromStdString("user=joe\x01"
                                                              "auth=Bearer " +
                                                              longToken + "\x01\x01")
                                        .toBase64()
                                        .toStdString();
    // The end of every successful login: STAT finds an empty mailbox, then QUIT.
    const std::pair<std::string, std::string> statQuit[] = {{"STAT", "+OK 0 0\r\n"}, {"QUIT", "+OK\r\n"}};
    // Appends STAT and QUIT to the exchange of a login that is expected to succeed.
    auto then = [&](std::vector<std::pair<std::string, std::string>> steps) {
        steps.insert(steps.end(), std::begin(statQuit), std::end(statQuit));
        return steps;
    };
    // Cases that fail leave out STAT: after a refusal, an unoffered mechanism, or a missing STLS,
    // the client's next command is QUIT, and no password goes out where the connection cannot be
    // secured.
    const Case cases[] = {
        {"PLAIN chosen: the message goes with AUTH", ConnectionSecurity::None, LoginMethod::Plain, "+OK\r\n",
         then({{"CAPA", sasl}, {"AUTH PLAIN AGpvZQB0YW5zdGFhZg==", "+OK\r\n"}}),
         "CAPA\r\nAUTH PLAIN AGpvZQB0YW5zdGFhZg==\r\nSTAT\r\nQUIT\r\n", ""},
        {"CRAM-MD5 chosen: the server speaks first", ConnectionSecurity::None, LoginMethod::CramMd5, "+OK\r\n",
         then({{"CAPA", sasl}, {"AUTH CRAM-MD5", cramChallenge}, {cramAnswer, "+OK\r\n"}}),
         "CAPA\r\nAUTH CRAM-MD5\r\n" + cramAnswer + "\r\nSTAT\r\nQUIT\r\n", ""},
        {"automatic: CRAM-MD5 before APOP and PLAIN", ConnectionSecurity::None, LoginMethod::Automatic, apopGreeting,
         then({{"CAPA", sasl}, {"AUTH CRAM-MD5", cramChallenge}, {cramAnswer, "+OK\r\n"}}),
         "CAPA\r\nAUTH CRAM-MD5\r\n" + cramAnswer + "\r\nSTAT\r\nQUIT\r\n", ""},
        {"automatic: PLAIN before USER/PASS", ConnectionSecurity::None, LoginMethod::Automatic, "+OK\r\n",
         then({{"CAPA", "+OK\r\nSASL PLAIN LOGIN\r\n.\r\n"}, {"AUTH PLAIN AGpvZQB0YW5zdGFhZg==", "+OK\r\n"}}),
         "CAPA\r\nAUTH PLAIN AGpvZQB0YW5zdGFhZg==\r\nSTAT\r\nQUIT\r\n", ""},
        // Whoever refused it may be listening for the password.
        {"automatic: a refused CRAM-MD5 on a plain connection is not followed by the password in clear",
         ConnectionSecurity::None,
         LoginMethod::Automatic,
         "+OK\r\n",
         {{"CAPA", sasl}, {"AUTH CRAM-MD5", cramChallenge}, {cramAnswer, "-ERR [AUTH] no\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAUTH CRAM-MD5\r\n" + cramAnswer + "\r\nQUIT\r\n",
         "-ERR [AUTH] no (CRAM-MD5 login refused)"},
        {"a refusal about the mailbox is not followed by another login",
         ConnectionSecurity::None,
         LoginMethod::Automatic,
         apopGreeting,
         {{"CAPA", noStls}, {"APOP joe " + digest, "-ERR [IN-USE] busy\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAPOP joe " + digest + "\r\nQUIT\r\n",
         "-ERR [IN-USE] busy"},
        {"a mechanism the server does not offer is not tried",
         ConnectionSecurity::None,
         LoginMethod::ScramSha256,
         "+OK\r\n",
         {{"CAPA", sasl}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nQUIT\r\n",
         "The server pop.example does not offer the SCRAM-SHA-256 login (it offers PLAIN CRAM-MD5 XOAUTH2 "
         "OAUTHBEARER); choose Automatic or one it offers as the login of joe's mailbox"},
        {"a challenge that is not base64 ends the exchange with *",
         ConnectionSecurity::None,
         LoginMethod::CramMd5,
         "+OK\r\n",
         {{"CAPA", sasl}, {"AUTH CRAM-MD5", "+ not*base64\r\n"}, {"*", "-ERR aborted\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAUTH CRAM-MD5\r\n*\r\nQUIT\r\n",
         "The server pop.example sent a challenge that is not base64 (+ not*base64), so the CRAM-MD5 login of joe "
         "was abandoned"},
        {"STARTTLS required, not offered: PLAIN is not sent",
         ConnectionSecurity::StartTls,
         LoginMethod::Plain,
         "+OK\r\n",
         {{"CAPA", sasl}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nQUIT\r\n",
         "The server pop.example does not offer STLS, so the connection to joe's mailbox cannot be secured and no "
         "password was sent. Choose TLS or None as its connection security if the server has no STARTTLS."},
        {"XOAUTH2 chosen", ConnectionSecurity::None, LoginMethod::XOAuth2, "+OK\r\n",
         then({{"CAPA", sasl}, {"AUTH XOAUTH2 " + xoauth2, "+OK\r\n"}}),
         "CAPA\r\nAUTH XOAUTH2 " + xoauth2 + "\r\nSTAT\r\nQUIT\r\n", "", "tok"},
        {"XOAUTH2 refused: the server's status is answered with an empty line and named",
         ConnectionSecurity::None,
         LoginMethod::XOAuth2,
         "+OK\r\n",
         {{"CAPA", sasl},
          {"AUTH XOAUTH2 " + xoauth2, "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"},
          {"", "-ERR [AUTH] invalid token\r\n"},
          {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAUTH XOAUTH2 " + xoauth2 + "\r\n\r\nQUIT\r\n",
         "-ERR [AUTH] invalid token (XOAUTH2 login refused: {\"status\":\"401\"})",
         "tok"},
        {"a token too long for the AUTH line waits for the server's empty challenge", ConnectionSecurity::None,
         LoginMethod::XOAuth2, "+OK\r\n", then({{"CAPA", sasl}, {"AUTH XOAUTH2", "+ \r\n"}, {longXoauth2, "+OK\r\n"}}),
         "CAPA\r\nAUTH XOAUTH2\r\n" + longXoauth2 + "\r\nSTAT\r\nQUIT\r\n", "", longToken},
        {"automatic with a token: OAUTHBEARER", ConnectionSecurity::None, LoginMethod::Automatic, "+OK\r\n",
         then({{"CAPA", sasl}, {"AUTH OAUTHBEARER " + oauthbearer, "+OK\r\n"}}),
         "CAPA\r\nAUTH OAUTHBEARER " + oauthbearer + "\r\nSTAT\r\nQUIT\r\n", "", "tok"},
        {"automatic with a token the server has no mechanism for",
         ConnectionSecurity::None,
         LoginMethod::Automatic,
         "+OK\r\n",
         {{"CAPA", "+OK\r\nSASL PLAIN\r\n.\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nQUIT\r\n",
         "The server pop.example offers neither OAUTHBEARER nor XOAUTH2, so the access token of joe's mailbox "
         "cannot log in",
         "tok"},
        {"APOP chosen",
         ConnectionSecurity::None,
         LoginMethod::Apop,
         apopGreeting,
         {{"CAPA", noStls}, {"APOP joe " + digest, "+OK\r\n"}, {"STAT", "+OK 0 0\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAPOP joe " + digest + "\r\nSTAT\r\nQUIT\r\n",
         ""},
        {"automatic: APOP where the greeting allows it",
         ConnectionSecurity::None,
         LoginMethod::Automatic,
         apopGreeting,
         {{"CAPA", noStls}, {"APOP joe " + digest, "+OK\r\n"}, {"STAT", "+OK 0 0\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAPOP joe " + digest + "\r\nSTAT\r\nQUIT\r\n",
         ""},
        // Servers put a timestamp in the greeting whether or not they can check APOP for the user.
        {"automatic: APOP refused, USER/PASS once",
         ConnectionSecurity::None,
         LoginMethod::Automatic,
         apopGreeting,
         {{"CAPA", noStls},
          {"APOP joe " + digest, "-ERR no APOP secret\r\n"},
          {"USER joe", "+OK\r\n"},
          {"PASS tanstaaf", "+OK\r\n"},
          {"STAT", "+OK 0 0\r\n"},
          {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAPOP joe " + digest + "\r\nUSER joe\r\nPASS tanstaaf\r\nSTAT\r\nQUIT\r\n",
         ""},
        {"automatic: APOP and then USER/PASS refused",
         ConnectionSecurity::None,
         LoginMethod::Automatic,
         apopGreeting,
         {{"CAPA", noStls},
          {"APOP joe " + digest, "-ERR no\r\n"},
          {"USER joe", "+OK\r\n"},
          {"PASS tanstaaf", "-ERR [AUTH] wrong\r\n"},
          {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAPOP joe " + digest + "\r\nUSER joe\r\nPASS tanstaaf\r\nQUIT\r\n",
         "-ERR [AUTH] wrong (USER/PASS login refused; APOP was refused before it)"},
        {"USER/PASS chosen: no APOP after a refused USER",
         ConnectionSecurity::None,
         LoginMethod::UserPass,
         apopGreeting,
         {{"CAPA", "-ERR\r\n"}, {"USER joe", "-ERR use APOP\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nUSER joe\r\nQUIT\r\n",
         "-ERR use APOP (USER/PASS login refused)"},
        {"APOP chosen, greeting without a timestamp",
         ConnectionSecurity::None,
         LoginMethod::Apop,
         "+OK ready\r\n",
         {{"CAPA", noStls}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nQUIT\r\n",
         "The server pop.example does not allow APOP (its greeting carries no timestamp); choose USER/PASS as "
         "the login of joe's mailbox"},
        {"refused APOP ends with QUIT",
         ConnectionSecurity::None,
         LoginMethod::Apop,
         apopGreeting,
         {{"CAPA", noStls}, {"APOP joe " + digest, "-ERR [AUTH] no\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nAPOP joe " + digest + "\r\nQUIT\r\n",
         "-ERR [AUTH] no (APOP login refused)"},
        {"STARTTLS required, not offered",
         ConnectionSecurity::StartTls,
         LoginMethod::Automatic,
         apopGreeting,
         {{"CAPA", noStls}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nQUIT\r\n",
         "The server pop.example does not offer STLS, so the connection to joe's mailbox cannot be secured and no "
         "password was sent. Choose TLS or None as its connection security if the server has no STARTTLS."},
        {"STARTTLS required, CAPA refused",
         ConnectionSecurity::StartTls,
         LoginMethod::Automatic,
         "+OK\r\n",
         {{"CAPA", "-ERR what?\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nQUIT\r\n",
         "The server pop.example does not offer STLS, so the connection to joe's mailbox cannot be secured and no "
         "password was sent. Choose TLS or None as its connection security if the server has no STARTTLS."},
        {"STARTTLS required, STLS refused",
         ConnectionSecurity::StartTls,
         LoginMethod::Automatic,
         "+OK\r\n",
         {{"CAPA", "+OK\r\nSTLS\r\n.\r\n"}, {"STLS", "-ERR not now\r\n"}, {"QUIT", "+OK\r\n"}},
         "CAPA\r\nSTLS\r\nQUIT\r\n",
         "The server pop.example refused to start TLS for joe (-ERR not now); no password was sent"},
    };
    // Each case runs one session with its own client.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        // This password is the one the digest, the CRAM-MD5 answer and the PLAIN messages were
        // computed with.
        wire.client.settings().password = "tanstaaf";
        wire.client.settings().security = c.security;
        wire.client.settings().login = c.login;
        // An empty token leaves the password logins to the password; a non-empty one steers
        // Automatic towards the token mechanisms.
        wire.client.settings().accessToken = c.token;
        ScriptedStream& s = wire.session();
        s.greet({c.greeting});
        for (const auto& [command, reply] : c.script)
            s.on(command, {reply});

        const Status status = wire.client.ListHeaders();

        // Success shows as an empty string, so one comparison covers both outcomes.
        EXPECT_EQ(status.ok() ? std::string() : status.error(), c.error);
        // Checks every byte written, in order, regardless of how the writes were grouped.
        EXPECT_EQ(s.written(), c.written);
        EXPECT_TRUE(s.unexpected().empty());
        // The connection is closed at the end whether the login succeeded or not.
        EXPECT_FALSE(wire.client.Connected());
    }
}

// A server that takes the login and then goes silent (it lost what it read while handing the
// session over) is named in the error.
// The one LIST of a server without pipelining: only the numbers it gives are asked about, and
// what STAT counted beyond them is said, not asked for; a count far beyond what comes costs nothing.
TEST(Pop3Protocol, TheOneListNamesTheMessagesToAskAbout) {
    // STAT's reply without CR LF, the LIST reply, the messages asked for by TOP, and the expected
    // text.
    const struct {
        const char* name;
        std::string stat, list;
        std::vector<int> tops; // the messages asked for by TOP
        std::string result;    // the error, or else the note on what was left out
    } cases[] = {
        {"count far beyond the lines",
         "+OK 2147483647 0",
         "+OK\r\n1 10\r\n2 20\r\n.\r\n",
         {1, 2},
         "2147483645 messages of the 2147483647 the server pop.example counted could not be listed and were left out "
         "(3, 4, 5, 6, 7, ...)"},
        {"a message left out",
         "+OK 3 0",
         "+OK\r\n1 10\r\n3 30\r\n.\r\n",
         {1, 3},
         "Message 2 of the 3 the server pop.example counted could not be listed and was left out"},
        {"more lines than messages",
         "+OK 1 0",
         "+OK\r\n1 10\r\n2 20\r\n.\r\n",
         {},
         "The server pop.example sent more lines in its LIST reply than the 1 messages it counted"},
    };
    // Each case lists once, without pipelining, so the sizes come in one LIST.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        // The script is chained right after session(), so s refers to the new stream inside the
        // deque.
        ScriptedStream& s = wire.session()
                                .greet({"+OK\r\n"})
                                .on("CAPA", {"-ERR\r\n"})
                                .on("USER joe", {"+OK\r\n"})
                                .on("PASS secret", {"+OK\r\n"})
                                .on("STAT", {c.stat + "\r\n"})
                                .on("LIST", {c.list});
        // TOP is scripted only for the messages that LIST named; asking about any other would show
        // up as unexpected.
        for (const int n : c.tops)
            s.on("TOP " + std::to_string(n) + " 1", {Mailbox[n - 1].top});
        // QUIT is scripted in every case, the failing one included.
        s.on("QUIT", {"+OK\r\n"});
        // The largest count gives a success with a note naming the first numbers left out:
        // 2147483647 counted minus 2 listed is 2147483645; a LIST longer than the count fails
        // instead.
        const Status status = wire.client.ListHeaders();
        // On success the note on what was left out is compared, on failure the error; each case
        // expects exactly one of the two.
        EXPECT_EQ(status.ok() ? wire.client.unlistedNote() : status.error(), c.result);
        // Only the messages LIST named become items.
        EXPECT_EQ(wire.client.InfoCount(), static_cast<int>(c.tops.size()));
        EXPECT_TRUE(s.unexpected().empty());
        EXPECT_FALSE(wire.client.Connected());
    }
}

// Once with a server that closes the connection after STAT and once with one that goes quiet.
TEST(Pop3Protocol, SilenceRightAfterTheLoginIsToldAsSuch) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closes" : "silent");
        Wire wire;
        // A short timeout keeps the silent round quick.
        wire.client.settings().timeOut = std::chrono::milliseconds(150);
        ScriptedStream& s = wire.session();
        // PIPELINING is offered, so STAT and UIDL go out together once the login is answered.
        s.greet({"+OK\r\n"})
            .on("CAPA", {"+OK\r\nPIPELINING\r\nUIDL\r\n.\r\n"})
            .on("USER joe", {"+OK\r\n"})
            .on("PASS secret", {"+OK logged in.\r\n"});
        // onThenClose closes the stream once STAT has arrived; a plain on with no reply leaves the
        // client waiting until it times out.
        if (closes)
            s.onThenClose("STAT");
        else
            s.on("STAT");

        const Status status = wire.client.ListHeaders();

        // The underlying socket or timeout text is wrapped in a sentence that places the silence
        // right after the login.
        const std::string why = closes ? "The remote host closed the connection" : "Operation timed out";
        EXPECT_EQ(status.error(), "The server pop.example stopped answering after the login (" + why + ")");
        // Unlike a server refusal, this failure is raised through OnError, as the last event.
        EXPECT_EQ(wire.log.events.back(), "Error " + status.error());
        // STAT and UIDL shared one write, and nothing followed it.
        EXPECT_THAT(s.writes(), ElementsAre("CAPA\r\n", "USER joe\r\nPASS secret\r\n", "STAT\r\nUIDL\r\n"));
    }
}

// Each case breaks one setting and expects the check to fail before any connection is made.
TEST(Pop3Protocol, ParameterChecksComeFirst) {
    struct Case {
        std::string user, password, server, error;
        std::vector<std::string> events;
    };
    // An empty user name or password is reported before Open; an empty server is reported after
    // it; a password carrying CR LF is refused so the text after the break cannot go out as a
    // command.
    const Case cases[] = {
        {"", "secret", "pop.example", "UserName property is required", {"Error UserName property is required"}},
        {"joe", "", "pop.example", "Password property is required", {"Error Password property is required"}},
        {"joe", "secret", "", "Server property is required", {"Open", "Error Server property is required"}},
        {"joe",
         "secret\r\nDELE 1",
         "pop.example",
         "Password property must not contain line breaks",
         {"Error Password property must not contain line breaks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Wire wire;
        wire.client.settings().userName = c.user;
        wire.client.settings().password = c.password;
        wire.client.settings().server = c.server;
        // Every case fails before a stream is requested.
        const Status status = wire.client.ListHeaders();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.error);
        EXPECT_EQ(wire.log.events, c.events);
        // No case opens a connection, not even the one that raises Open.
        EXPECT_EQ(wire.opened, 0u);
    }
}

// A dial-up link that records what the client asks of it.
struct FakeDialUp : DialUpLink {
    // What hasEntry reports: whether a dial-up entry is chosen.
    bool entry = true;
    // Whether the link is up; dial sets it and hangUp clears it.
    bool up = false;
    // When non-empty, dial fails with this text and leaves the link down.
    std::string failure;
    // Shared record of dial-up calls; it must be set before the client uses the link, because dial
    // and hangUp write to it unchecked.
    std::vector<std::string>* calls = nullptr;
    bool hasEntry() const override { return entry; }
    bool active() const override { return up; }
    // Records the call first, so a failing dial shows up in the record as well.
    Status dial() override {
        calls->push_back("dial");
        if (!failure.empty())
            return Status::failure(failure);
        up = true;
        return Status::success();
    }
    // Records the hang-up and marks the link down.
    void hangUp() override {
        calls->push_back("hang up");
        up = false;
    }
};

// Dial-up calls and client events go into one vector, so their order relative to each other is
// checked.
TEST(Pop3Protocol, DialUpLinkIsDialedForTheSessionAndHungUpWithIt) {
    struct Case {
        const char* name;
        bool entry, alreadyUp;
        std::string failure;
        std::vector<std::string> expected; // dial-up calls and client events, in order
    };
    // Only a link dialed by the client itself is hung up again; one already up or without an entry
    // is left untouched, and a failed dial stops the operation before Open.
    const Case cases[] = {
        {"dialed here", true, false, "", {"dial", "Open", "Closing", "Closed", "hang up"}},
        {"already up", true, true, "", {"Open", "Closing", "Closed"}},
        {"no entry chosen", false, false, "", {"Open", "Closing", "Closed"}},
        {"dialing fails", true, false, "Line busy", {"dial"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        std::vector<std::string> calls;
        FakeDialUp link;
        link.entry = c.entry;
        link.up = c.alreadyUp;
        link.failure = c.failure;
        link.calls = &calls;
        wire.client.settings().dialUp = &link;
        // Each of the three signals pushes its name into the same vector the fake link writes to.
        for (auto signal : {&Pop3Client::OnOpen, &Pop3Client::OnClosing, &Pop3Client::OnClosed}) {
            const char* name = signal == &Pop3Client::OnOpen      ? "Open"
                               : signal == &Pop3Client::OnClosing ? "Closing"
                                                                  : "Closed";
            QObject::connect(&wire.client, signal, [&calls, name] { calls.push_back(name); });
        }
        // An empty mailbox: login, STAT of 0, then QUIT.
        basicLogin(wire.session(), 0).on("QUIT", {"+OK\r\n"});

        const Status status = wire.client.ListHeaders();

        // A failed dial returns the link's own text as the error.
        EXPECT_EQ(status.ok() ? std::string() : status.error(), c.failure);
        EXPECT_EQ(calls, c.expected);
        // A failed dial is not raised through OnError, and no other case raises an error either.
        EXPECT_THAT(wire.log.events, ::testing::Each(::testing::Not(HasSubstr("Error"))));
    }
}

// The OnError handler gets the text by reference; whatever it writes there is what the operation
// returns.
TEST(Pop3Protocol, ErrorTextCanBeChangedByTheHandler) {
    Wire wire;
    wire.client.settings().userName.clear();
    // Prefixes the text, so the returned error shows that the handler's change came through.
    QObject::connect(&wire.client, &Pop3Client::OnError, [](std::string& text) { text = "changed: " + text; });
    EXPECT_EQ(wire.client.ListHeaders().error(), "changed: UserName property is required");
}

// Three ways a reply fails to complete; each must end in a timeout, not in a hang.
TEST(Pop3Protocol, SilenceAndEndlessRepliesTimeOut) {
    struct Case {
        const char* name;
        std::function<void(ScriptedStream&)> script;
    };
    // No reply at all, a line that never gets CR LF, and a TOP reply that never gets its
    // terminator.
    const Case cases[] = {
        {"no reply at all", [](ScriptedStream& s) { s.greet({"+OK\r\n"}).on("CAPA"); }},
        {"reply line never ends", [](ScriptedStream& s) { s.greet({"+OK\r\n"}).on("CAPA", {"+OK and on"}); }},
        {"multi-line reply never ends",
         [](ScriptedStream& s) {
             basicLogin(s, 2)
                 .on("LIST", {"+OK\r\n1 10\r\n2 10\r\n.\r\n"})
                 .on("TOP 1 1", {"+OK\r\nSubject: x\r\n", "\r\nbody\r\n"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        // 150 ms keeps each case short.
        wire.client.settings().timeOut = std::chrono::milliseconds(150);
        c.script(wire.session());
        const Status status = wire.client.ListHeaders();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Operation timed out");
        // There must be at least three events before the last three are taken.
        ASSERT_GE(wire.log.events.size(), 3u);
        // Closing and Closed precede the error: the connection is dropped first and the failure
        // reported after.
        EXPECT_THAT(std::vector<std::string>(wire.log.events.end() - 3, wire.log.events.end()),
                    ElementsAre("Closing", "Closed", "Error Operation timed out"));
        EXPECT_FALSE(wire.client.Connected());
        // After a timeout the client drops the line without sending QUIT.
        EXPECT_THAT(wire.streams[0].written(), ::testing::Not(HasSubstr("QUIT")));
    }
}

// The client is waiting for the reply to TOP 2 when the cancel arrives.
TEST(Pop3Protocol, CancelWhileWaiting) {
    Wire wire;
    // LIST announces three messages, but only TOP 1 is answered; TOP 2 gets no reply.
    listing(basicLogin(wire.session(), 3), 1, 3).on("TOP 2 1"); // then silence
    // After item 0 a timer fires Cancel 20 ms later, while ListHeaders is still waiting; this
    // works only because the client runs the event loop while it waits, and it comes well inside
    // the five-second timeout.
    QObject::connect(&wire.client, &Pop3Client::OnNextInfoUpdated,
                     [&](int) { QTimer::singleShot(20, &wire.client, [&] { wire.client.Cancel(); }); });

    const Status status = wire.client.ListHeaders();

    EXPECT_EQ(status.error(), "Operation has been canceled");
    // Cancel precedes Closing, and the canceled operation reports an error event at the end.
    EXPECT_THAT(wire.log.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "Cancel", "Closing", "Closed",
                                             "Error Operation has been canceled"));
    // A canceled session sends no QUIT.
    EXPECT_THAT(wire.streams[0].written(), ::testing::Not(HasSubstr("QUIT")));
    EXPECT_FALSE(wire.client.Connected());
}

TEST(Pop3Protocol, CancelBetweenStepsMakesTheNextCommandFail) {
    // Cancel handled while the client is not waiting (say, during the classification of a row).
    for (size_t window : {0, 68}) {
        SCOPED_TRACE(window);
        Wire wire;
        // Set before the run, so the window applies to this session.
        wire.client.settings().pipelineBytes = window;
        ScriptedStream& s = wire.session();
        s.greet({"+OK\r\n"})
            .on("CAPA", {"+OK\r\nPIPELINING\r\n.\r\n"})
            .on("USER joe", {"+OK\r\n"})
            .on("PASS secret", {"+OK\r\n"})
            .on("STAT", {"+OK 3 100\r\n"});
        // The script matches the client's way of listing for each window.
        if (window > 0)
            pairs(s, 3);
        else
            listing(s, 3);
        // Cancel is called from inside the handler, while the client is not waiting for a reply.
        QObject::connect(&wire.client, &Pop3Client::OnNextInfoUpdated, [&](int i) {
            if (i == 0)
                wire.client.Cancel();
        });

        const Status status = wire.client.ListHeaders();

        // A cancel that arrives between steps shows up as the failure of the next command rather
        // than as the canceled text.
        EXPECT_EQ(status.error(), "You have to connect to the server first");
        EXPECT_THAT(wire.log.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "Cancel", "Closing",
                                                 "Closed", "Error You have to connect to the server first"));
    }
}

// The server answers TOP 1, then sends half of TOP 2's reply and closes the connection.
TEST(Pop3Protocol, ServerClosingMidListingIsASocketError) {
    Wire wire;
    // listing asks TOP only for message 1 while LIST names two, so TOP 2 is scripted separately.
    listing(basicLogin(wire.session(), 2), 1, 2).onThenClose("TOP 2 1", {"+OK\r\nSubject: cut short\r\n"});
    const Status status = wire.client.ListHeaders();
    // The closed connection is reported as the socket error, raised through OnError.
    EXPECT_EQ(status.error(), "The remote host closed the connection");
    EXPECT_THAT(wire.log.events, ElementsAre("Open", "UpdatingInfo", "NextInfoUpdated 0", "Closing", "Closed",
                                             "Error The remote host closed the connection"));
}

// Lines beyond the cap are cut rather than read without bound, and reading resumes at the next
// line.
TEST(Pop3Protocol, LongLinesAreCutAndKeepNothingBeyondTheCap) {
    Wire wire;
    // "-ERR " plus 1995 bytes is 2000 bytes, within the cap and kept whole.
    const std::string twoThousand = "-ERR " + std::string(1995, 'x'); // a 2,000-byte line, kept whole
    // The greeting's 200,000 bytes arrive in one read and are cut, yet CAPA and USER still get
    // their replies.
    wire.session().greet({"+OK " + std::string(200000, 'g') + "\r\n"}).on("CAPA", {twoThousand + "\r\n"});
    // The greeting's 200,000 bytes arrive as one piece and are cut; the next line is read normally.
    wire.streams[0].on("USER joe", {"-ERR " + std::string(50000, 'u') + "\r\n"});

    // The USER reply is a refusal, so the run fails with that line as the error.
    const Status status = wire.client.ListHeaders();

    ASSERT_FALSE(status.ok());
    // The error holds the line cut to pop3limits::ReplyLine bytes: "-ERR " is 5 of them, followed
    // by ReplyLine minus 5 u's.
    EXPECT_EQ(status.error(), "-ERR " + std::string(pop3limits::ReplyLine - 5, 'u') + " (USER/PASS login refused)");
}

TEST(Pop3Protocol, HostileCountsSizesAndHeaderBytes) {
    // A count that overflows, a word instead of a number, missing fields and a negative count are
    // each refused.
    for (const char* stat : {"+OK 99999999999999999999 5", "+OK lots 5", "+OK", "+OK -3 10"}) {
        SCOPED_TRACE(stat);
        Wire wire;
        wire.session()
            .greet({"+OK\r\n"})
            .on("CAPA", {"-ERR\r\n"})
            .on("USER joe", {"+OK\r\n"})
            .on("PASS secret", {"+OK\r\n"})
            .on("STAT", {std::string(stat) + "\r\n"});
        const Status status = wire.client.ListHeaders();
        // The reply is quoted in the error, so the offending text is shown as it came.
        EXPECT_EQ(status.error(), "Invalid reply to STAT: " + std::string(stat));
        EXPECT_EQ(wire.log.events.back(), "Error Invalid reply to STAT: " + std::string(stat));
        // An invalid STAT closes the connection.
        EXPECT_FALSE(wire.client.Connected());
    }

    Wire wire;
    // The NUL inside means the byte count must come from the array; sizeof minus 1 drops the NUL
    // the literal adds at the end.
    const char binaryBytes[] = "Subject: \x00\xff\x80\x1b bin\x01"; // NUL inside: sized by the array
    const std::string binary(binaryBytes, sizeof binaryBytes - 1);
    // 100,008 bytes in one header line, far beyond the cap.
    const std::string longLine = "X-Long: " + std::string(100000, 'l');
    // LIST gives one size that is a word and one that overflows; TOP 2's long line is split at
    // byte 30,000 across two reads.
    basicLogin(wire.session(), 2)
        .on("LIST", {"+OK\r\n1 big\r\n2 99999999999999999999999\r\n.\r\n"})
        .on("TOP 1 1", {"+OK\r\n" + binary + "\r\n\r\n.\r\n"})
        .on("TOP 2 1",
            {"+OK\r\n" + longLine.substr(0, 30000), longLine.substr(30000) + "\r\nSubject: after\r\n\r\n.\r\n"})
        .on("QUIT", {"+OK\r\n"});

    ASSERT_TRUE(wire.client.ListHeaders().ok());
    // A size that cannot be read becomes 0 instead of failing the listing.
    EXPECT_EQ(wire.client.Info(0).size, 0);
    // Binary bytes in a header line pass through unchanged.
    EXPECT_THAT(wire.client.Info(0).headerLines, ElementsAre(binary));
    EXPECT_EQ(wire.client.Info(1).size, 0);
    ASSERT_EQ(wire.client.Info(1).headerLines.size(), 2u);
    // The long line is kept only up to pop3limits::DataLine bytes, and the rest of it is dropped;
    // the next header line starts clean.
    EXPECT_EQ(wire.client.Info(1).headerLines[0], longLine.substr(0, pop3limits::DataLine));
    EXPECT_EQ(wire.client.Info(1).headerLines[1], "Subject: after");
}

// A deletion rereads each flagged message, checks it against the listing, and only then deletes
// it.
TEST(Pop3Protocol, DeletionRereadsComparesAndDeletes) {
    Wire wire;
    listing(basicLogin(wire.session(), 3), 3).on("QUIT", {"+OK\r\n"});
    ASSERT_TRUE(wire.client.ListHeaders().ok());
    // Discards the listing's events, so the check below sees only those of ApplyFlags.
    wire.log.take();
    wire.client.FlagForDeletion(0);
    wire.client.FlagForDeletion(2);
    // An index with no item is ignored: no "LIST 8" or "DELE 8" is scripted, and nothing
    // unexpected may be written.
    wire.client.FlagForDeletion(7); // no such item

    // A second session, which the deletion opens itself.
    ScriptedStream& s = basicLogin(wire.session(), 3);
    // Only the flagged messages 1 and 3 are reread; message 2 is not asked about.
    s.on("LIST 1", {Mailbox[0].list})
        .on("TOP 1 1", {Mailbox[0].top})
        .on("LIST 3", {Mailbox[2].list})
        .on("TOP 3 1", {Mailbox[2].top})
        .on("DELE 1", {"-ERR not today\r\n"}) // the run goes on; that message stays
        .on("DELE 3", {"+OK\r\n"})
        .on("QUIT", {"+OK\r\n"});

    // ApplyFlags acts on the flags set above, in one session of its own.
    const Status status = wire.client.ApplyFlags();

    // A refused DELE does not fail the run.
    ASSERT_TRUE(status.ok()) << status.error();
    // Without PIPELINING one command at a time: every header first, then the DELEs.
    EXPECT_EQ(s.written(), "CAPA\r\nUSER joe\r\nPASS secret\r\nSTAT\r\nLIST 1\r\nTOP 1 1\r\nLIST 3\r\nTOP 3 1\r\n"
                           "DELE 1\r\nDELE 3\r\nQUIT\r\n");
    // Eleven commands in eleven writes: one command per write.
    EXPECT_EQ(s.writes().size(), 11u);
    // Deleting is raised for both flagged items, the refused one included, before DataTransfered.
    EXPECT_THAT(wire.log.events, ElementsAre("Open", "TransferringData", "Deleting 0", "Deleting 2", "DataTransfered",
                                             "Closing", "Closed"));
    // Only item 2 was deleted; item 0's DELE was refused.
    EXPECT_THAT(wire.client.deletedItems(), ElementsAre(2));
    // At least one message went, so the server's mailbox did change.
    EXPECT_TRUE(wire.client.removedOnServer());
}

// Message 2 no longer matches its listing in some way; the deletion must stop there after message
// 1 has been deleted.
TEST(Pop3Protocol, ChangedMailboxStopsTheDeletionBeforeTheWrongMessage) {
    struct Case {
        const char* name;
        bool uidl;
        // The TOP reply for message 2 in the second session.
        std::string rereadTop;  // what message 2 looks like now
        // The reply to "UIDL 2" in the second session, used only when UIDL is offered.
        std::string rereadUidl; // its unique id now
        // STAT's count in the second session; a count of 1 puts message 2 beyond reach.
        int count = 2;          // STAT's count now
    };
    // A different header, an empty header, the same header with another unique id, and a mailbox
    // that lost message 2.
    const Case cases[] = {
        {"another header", false, Mailbox[2].top, ""},
        {"empty header now", false, "+OK\r\n\r\nbody\r\n.\r\n", ""},
        {"same header, other unique id", true, Mailbox[1].top, "+OK 2 zzz\r\n"},
        // Message 2 is beyond this session's count: it is not asked about at all.
        {"mailbox shrank", true, "", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        ScriptedStream& first = wire.session();
        first.greet({"+OK\r\n"})
            .on("CAPA", {c.uidl ? "+OK\r\nUIDL\r\n.\r\n" : "-ERR\r\n"})
            .on("USER joe", {"+OK\r\n"})
            .on("PASS secret", {"+OK\r\n"})
            .on("STAT", {"+OK 2 100\r\n"});
        // Where UIDL is offered, the first listing records the unique ids aaa and bbb for later
        // comparison.
        if (c.uidl)
            first.on("UIDL", {"+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"});
        // The listing reads both messages one command at a time.
        listing(first, 2).on("QUIT", {"+OK\r\n"});
        ASSERT_TRUE(wire.client.ListHeaders().ok());
        wire.log.take();
        // Both items are flagged, so the deletion reaches the changed message 2 after message 1.
        wire.client.FlagForDeletion(0);
        wire.client.FlagForDeletion(1);

        ScriptedStream& second = wire.session();
        second.greet({"+OK\r\n"})
            .on("CAPA", {c.uidl ? "+OK\r\nUIDL\r\n.\r\n" : "-ERR\r\n"})
            .on("USER joe", {"+OK\r\n"})
            .on("PASS secret", {"+OK\r\n"})
            .on("STAT", {"+OK " + std::to_string(c.count) + " 100\r\n"})
            .on("LIST 1", {Mailbox[0].list})
            .on("TOP 1 1", {Mailbox[0].top});
        // With UIDL offered, each reread message is checked against its unique id as well.
        if (c.uidl)
            second.on("UIDL 1", {"+OK 1 aaa\r\n"});
        // Message 2 is reread only where STAT still counts it.
        if (c.count >= 2) {
            second.on("LIST 2", {Mailbox[1].list}).on("TOP 2 1", {c.rereadTop});
            if (c.uidl)
                second.on("UIDL 2", {c.rereadUidl});
        }
        // Only message 1's DELE is scripted; a "DELE 2" would show up as unexpected.
        second.on("DELE 1", {"+OK\r\n"}).on("QUIT", {"+OK\r\n"});

        const Status status = wire.client.ApplyFlags();

        // The message before the changed one is deleted, the changed one is not.
        EXPECT_EQ(status.error(), "IDs are different");
        // Only item 0 gets Deleting, and the mismatch ends the run through OnError after Closed.
        EXPECT_THAT(wire.log.events, ElementsAre("Open", "TransferringData", "Deleting 0", "DataTransfered", "Closing",
                                                 "Closed", "Error IDs are different"));
        // Where the mailbox shrank, no command names message 2 at all, not even LIST, TOP or UIDL.
        EXPECT_THAT(second.written(), ::testing::Not(HasSubstr(c.count >= 2 ? "DELE 2" : " 2")));
        // DELE 1 is followed directly by QUIT: nothing more goes out after the mismatch.
        EXPECT_THAT(second.written(), HasSubstr("DELE 1\r\nQUIT\r\n"));
        EXPECT_TRUE(second.unexpected().empty());
        EXPECT_THAT(wire.client.deletedItems(), ElementsAre(0));
        EXPECT_TRUE(wire.client.removedOnServer());
        // The connection is closed after the stop.
        EXPECT_FALSE(wire.client.Connected());
    }
}

// A message flagged both to retrieve and to delete is fetched and saved before it is deleted.
TEST(Pop3Protocol, RetrievalComesBeforeDeletionAndKeepsTheDataAsReceived) {
    Wire wire;
    listing(basicLogin(wire.session(), 2), 2).on("QUIT", {"+OK\r\n"});
    ASSERT_TRUE(wire.client.ListHeaders().ok());
    wire.log.take();
    wire.client.FlagForRetrieval(1);
    wire.client.FlagForDeletion(1);
    // 40 bytes, including a dot-stuffed line and the terminator.
    const std::string message = "Subject: two\r\n\r\n..dot-stuffed\r\nbody\r\n.\r\n";
    ScriptedStream& s = basicLogin(wire.session(), 2);
    // The RETR reply comes in pieces: the first 20 bytes, then bytes 20 to 35, then the last four
    // split as "\n.", "\r" and "\n", so the terminator arrives cut in three.
    s.on("LIST 2", {Mailbox[1].list})
        .on("TOP 2 1", {Mailbox[1].top})
        .on("RETR 2",
            {"+OK 40 octets\r\n" + message.substr(0, 20), message.substr(20, message.size() - 24), "\n.", "\r", "\n"})
        .on("DELE 2", {"+OK\r\n"})
        .on("QUIT", {"+OK\r\n"});
    // ApplyFlags handles both flags of item 1 in one session.
    const Status status = wire.client.ApplyFlags();

    ASSERT_TRUE(status.ok()) << status.error();
    // RETR comes right after the reread and before DELE.
    EXPECT_EQ(s.written(),
              "CAPA\r\nUSER joe\r\nPASS secret\r\nSTAT\r\nLIST 2\r\nTOP 2 1\r\nRETR 2\r\nDELE 2\r\nQUIT\r\n");
    // The message is saved and Retrieved before Deleting is raised.
    EXPECT_THAT(wire.log.events, ElementsAre("Open", "TransferringData", "Retrieving 1", "UserMessageSave 1",
                                             "Retrieved 1", "Deleting 1", "DataTransfered", "Closing", "Closed"));
    // The saved message is byte for byte what came after the status line, dot-stuffing and
    // terminator included.
    EXPECT_THAT(wire.log.saved, ElementsAre(message));
    EXPECT_FALSE(wire.client.Connected());
}

// Copies are kept before the DELEs go out, and the pipelined deletion stops at message 3, whose
// header no longer matches.
TEST(Pop3Protocol, PipelinedDeletionKeepsEachCopyBeforeItsDeleAndStopsAtTheFirstChangedHeader) {
    // A pipelining login with UIDL and a STAT of three messages, shared by both sessions.
    auto login = [](ScriptedStream& s) -> ScriptedStream& {
        return s.greet({"+OK\r\n"})
            .on("CAPA", {"+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n"})
            .on("USER joe", {"+OK\r\n"})
            .on("PASS secret", {"+OK\r\n"})
            .on("STAT", {"+OK 3 1000\r\n"});
    };
    Wire wire;
    // The listing records unique ids aaa, bbb and ccc for the later comparison.
    pairs(login(wire.session()).on("UIDL", {"+OK\r\n1 aaa\r\n2 bbb\r\n3 ccc\r\n.\r\n"}), 3).on("QUIT", {"+OK\r\n"});
    ASSERT_TRUE(wire.client.ListHeaders().ok());
    wire.log.take();
    for (int i = 0; i < 3; ++i)
        wire.client.FlagForDeletion(i);
    wire.client.settings().copyLimit = 200; // message 1 (120 bytes) whole, message 2 (220) its header only

    ScriptedStream& s = login(wire.session());
    // What RETR 1 returns after its status line.
    const std::string whole = "Subject: one\r\n\r\n..dot\r\n.\r\n";
    // Message 3's TOP now shows message 1's header, so the check stops there; only RETR 1 is
    // scripted, because message 2 is over the copy limit.
    s.on("LIST 1", {Mailbox[0].list})
        .on("TOP 1 1", {Mailbox[0].top})
        .on("UIDL 1", {"+OK 1 aaa\r\n"})
        .on("LIST 2", {Mailbox[1].list})
        .on("TOP 2 1", {Mailbox[1].top})
        .on("UIDL 2", {"+OK 2 bbb\r\n"})
        .on("LIST 3", {Mailbox[2].list})
        .on("TOP 3 1", {Mailbox[0].top}) // message 3 is another message now
        .on("UIDL 3", {"+OK 3 ccc\r\n"})
        .on("RETR 1", {"+OK\r\n" + whole})
        .on("DELE 2", {"+OK\r\n"})
        .on("DELE 1", {"+OK\r\n"})
        .on("QUIT", {"+OK\r\n"});
    // What the keeper received for one copy, plus whether that message's DELE had already been
    // written when it came.
    struct Kept {
        int index;
        bool complete;
        std::string message;
        // The unique id that UIDL reported for the message.
        std::string uniqueId;
        bool deleSentBefore;
    };
    std::vector<Kept> kept;
    // The keeper looks for "DELE n" in the written bytes, n being the index plus 1, at the moment
    // it is called.
    wire.client.setCopyKeeper([&](const Pop3Client::KeptCopy& copy) {
        // For index 0 it looks for "DELE 1".
        const bool deleSent = s.written().find("DELE " + std::to_string(copy.index + 1)) != std::string::npos;
        kept.push_back({copy.index, copy.complete, copy.message, copy.uniqueId, deleSent});
        return Status::success();
    });

    // The run fails at message 3, after messages 1 and 2 have been handled.
    const Status status = wire.client.ApplyFlags();

    EXPECT_EQ(status.error(), "IDs are different");
    EXPECT_TRUE(s.unexpected().empty()) << s.unexpected().front();
    // Two copies: none for message 3.
    ASSERT_EQ(kept.size(), 2u);
    // Message 2's copy comes first: being header-only, it needs no RETR.
    EXPECT_EQ(kept[0].index, 1);
    EXPECT_FALSE(kept[0].complete);
    // The header-only copy ends with the empty line after the headers.
    EXPECT_EQ(kept[0].message, "Subject: two\r\nFrom: b@two.example\r\nMessage-ID: <2@x>\r\n\r\n");
    EXPECT_EQ(kept[1].index, 0);
    EXPECT_TRUE(kept[1].complete);
    // The full copy is unstuffed, "..dot" becoming ".dot", and the terminator is dropped.
    EXPECT_EQ(kept[1].message, "Subject: one\r\n\r\n.dot\r\n");
    EXPECT_EQ(kept[1].uniqueId, "aaa");
    // Neither copy was kept after its own DELE had been written.
    EXPECT_FALSE(kept[0].deleSentBefore);
    EXPECT_FALSE(kept[1].deleSentBefore);
    // Message 3 was neither fetched nor deleted.
    EXPECT_THAT(s.written(), Not(HasSubstr("DELE 3")));
    EXPECT_THAT(s.written(), Not(HasSubstr("RETR 3")));
    // Items 0 and 1 were deleted; item 2 stays listed.
    EXPECT_THAT(wire.client.deletedItems(), ElementsAre(0, 1));
    EXPECT_TRUE(wire.client.removedOnServer());
    // The re-reads of all three went out in one write, after the login.
    EXPECT_THAT(s.writes(), ::testing::Contains("LIST 1\r\nTOP 1 1\r\nUIDL 1\r\nLIST 2\r\nTOP 2 1\r\nUIDL 2\r\n"
                                                "LIST 3\r\nTOP 3 1\r\nUIDL 3\r\n"));
    // Deleting is raised in the order the copies were kept, 1 then 0, and the stop at message 3
    // comes last through OnError.
    EXPECT_THAT(wire.log.events, ElementsAre("Open", "TransferringData", "Deleting 1", "Deleting 0", "DataTransfered",
                                             "Closing", "Closed", "Error IDs are different"));
}

// A keeper that notes what it is asked, and at each sync how many DELEs had gone out.
struct RecordingKeeper : CopyKeeper {
    // Must be set before sync is called, which reads it without checking.
    const ScriptedStream* stream = nullptr;
    // What sync returns; a test sets a failure to see that no DELE follows it.
    Status syncResult = Status::success();
    std::vector<std::string> calls;
    Status begin(const KeptCopy& copy) override {
        calls.push_back("begin " + std::to_string(copy.index));
        return Status::success();
    }
    // The message bytes themselves are of no interest here.
    Status add(std::string_view) override { return Status::success(); }
    Status end(const KeptCopy& copy) override {
        calls.push_back("end " + std::to_string(copy.index));
        return Status::success();
    }
    void abandon() override { calls.push_back("abandon"); }
    // Counts "DELE" in everything written so far on the stream.
    Status sync() override {
        size_t deles = 0;
        // Each match moves the search one byte on, so every DELE is counted once.
        for (size_t at = 0; (at = stream->written().find("DELE", at)) != std::string::npos; ++at)
            ++deles;
        calls.push_back("sync after " + std::to_string(deles) + " DELEs");
        return syncResult;
    }
};

// The copies of a window of messages are synced together, once, before any of their DELEs; a sync
// that fails keeps every one of them on the server.
TEST(Pop3Protocol, CopiesAreSyncedOnceForTheWindowBeforeItsDeles) {
    // The same deletion of three messages, with a sync that succeeds and with one that fails.
    for (const bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails ? "sync fails" : "sync succeeds");
        auto login = [](ScriptedStream& s) -> ScriptedStream& {
            return s.greet({"+OK\r\n"})
                .on("CAPA", {"+OK\r\nPIPELINING\r\n.\r\n"})
                .on("USER joe", {"+OK\r\n"})
                .on("PASS secret", {"+OK\r\n"})
                .on("STAT", {"+OK 3 1000\r\n"});
        };
        Wire wire;
        // The first session lists the three messages with pipelining.
        pairs(login(wire.session()), 3).on("QUIT", {"+OK\r\n"});
        ASSERT_TRUE(wire.client.ListHeaders().ok());
        // All three items are flagged for deletion.
        for (int i = 0; i < 3; ++i)
            wire.client.FlagForDeletion(i);

        // The second session rereads all three and retrieves each one.
        ScriptedStream& s = pairs(login(wire.session()), 3);
        for (int n = 1; n <= 3; ++n)
            s.on("RETR " + std::to_string(n), {"+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n"});
        // DELEs are scripted only where the sync succeeds; after a failed sync any DELE would be
        // reported as unexpected.
        if (!syncFails)
            s.on("DELE 1", {"+OK\r\n"}).on("DELE 2", {"+OK\r\n"}).on("DELE 3", {"+OK\r\n"});
        s.on("QUIT", {"+OK\r\n"});
        RecordingKeeper keeper;
        keeper.stream = &s;
        if (syncFails)
            keeper.syncResult = Status::failure("Cannot sync the folder: disk gone");
        // Copies go to this keeper; each retrieved message passes through begin, add and end.
        wire.client.keepCopiesIn(&keeper);

        const Status status = wire.client.ApplyFlags();

        // A failed sync returns the keeper's own text as the error.
        EXPECT_EQ(status.ok() ? std::string() : status.error(), syncFails ? "Cannot sync the folder: disk gone" : "");
        // All three copies are begun and ended, then synced once, before any DELE has been
        // written.
        EXPECT_THAT(keeper.calls,
                    ElementsAre("begin 0", "end 0", "begin 1", "end 1", "begin 2", "end 2", "sync after 0 DELEs"));
        EXPECT_TRUE(s.unexpected().empty()) << s.unexpected().front();
        if (syncFails) {
            // A failed sync keeps all three messages on the server.
            EXPECT_THAT(s.written(), Not(HasSubstr("DELE")));
            EXPECT_TRUE(wire.client.deletedItems().empty());
        } else {
            // The three DELEs and QUIT go out together in one write after the sync.
            EXPECT_THAT(s.writes(), ::testing::Contains("DELE 1\r\nDELE 2\r\nDELE 3\r\nQUIT\r\n"));
            EXPECT_THAT(wire.client.deletedItems(), ElementsAre(0, 1, 2));
        }
    }
}

// With no items listed there is nothing to act on: ApplyFlags succeeds without connecting and
// without raising any event.
TEST(Pop3Protocol, NothingListedMeansNothingToApply) {
    Wire wire;
    EXPECT_TRUE(wire.client.ApplyFlags().ok());
    EXPECT_EQ(wire.opened, 0u);
    EXPECT_TRUE(wire.log.events.empty());
}

// A second operation started while one is running is refused at once.
TEST(Pop3Protocol, OneOperationAtATime) {
    Wire wire;
    listing(basicLogin(wire.session(), 1), 1).on("QUIT", {"+OK\r\n"});
    std::string nested;
    // The handler starts a listing from inside the running one and records its error.
    QObject::connect(&wire.client, &Pop3Client::OnUpdatingInfo, [&] { nested = wire.client.ListHeaders().error(); });
    // The outer listing still completes normally.
    ASSERT_TRUE(wire.client.ListHeaders().ok());
    EXPECT_EQ(nested, "Another operation of the mail client is still running");
}

} // namespace
} // namespace veltrane
