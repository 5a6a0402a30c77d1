// Reading replies and server fields: the small pure pieces under the client.
#include "mail/failureplace.h"
#include "mail/pop3reply.h"
#include "mail/serveraddress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using ::testing::ElementsAre;

// Each StatCount case checks that the first number after "+OK" is read as a non-negative int; a
// missing value, a minus sign, trailing letters as in "3x", or anything past 2147483647 (the
// largest 32-bit int, so 2147483648 fails) gives nullopt instead.
TEST(Pop3Reply, StatAndListNumbers) {
    struct Case {
        const char* reply;
        std::optional<int> count;
    };
    const Case stats[] = {
        {"+OK 2 320", 2},
        {"+OK 0 0", 0},
        {"+OK 7", 7},
        {"+OK 2147483647 1", 2147483647},
        {"+OK 2147483648 1", std::nullopt},
        {"+OK many 1", std::nullopt},
        {"+OK", std::nullopt},
        {"+OK -1 0", std::nullopt},
        {"+OK 3x 9", std::nullopt},
    };
    // The reply is streamed into the failure message so a failing case names itself.
    for (const Case& c : stats)
        EXPECT_EQ(StatCount(c.reply), c.count) << c.reply;

    struct Size {
        const char* reply;
        long long size;
    };
    // ListSize takes the second field as the size and ignores words after it; a missing,
    // non-numeric or negative value, or one too large for long long, comes back as 0 rather than
    // as an empty result.
    const Size sizes[] = {
        {"+OK 1 320", 320}, {"+OK 12 5 more text", 5},         {"+OK 1 abc", 0}, {"+OK 1", 0},
        {"+OK 1 -5", 0},    {"+OK 1 99999999999999999999", 0}, {"+OK", 0},
    };
    for (const Size& c : sizes)
        EXPECT_EQ(ListSize(c.reply), c.size) << c.reply;

    // The "+OK" must start at the very first byte: a leading space or an empty reply counts as
    // negative.
    EXPECT_TRUE(IsPositive("+OK"));
    EXPECT_FALSE(IsPositive("-ERR"));
    EXPECT_FALSE(IsPositive(" +OK"));
    EXPECT_FALSE(IsPositive(""));
    // Every trailing CR and LF goes, not just one CRLF pair: "+OK\r\r\n" becomes "+OK".
    EXPECT_EQ(StripLineEnd("+OK\r\r\n"), "+OK");
}

TEST(Pop3Reply, LineBufferCutsLongLinesAndHoldsLittle) {
    LineBuffer buffer;
    // Eleven bytes: the 7-byte line "short\r\n", then the unfinished start "long" of the next
    // line.
    buffer.append("short\r\nlong", 11);
    // With a cap of 8 the 7-byte line fits, so it comes back whole and not cut; "long" has no line
    // end yet and stays pending, so the next takeLine gives nothing.
    auto first = buffer.takeLine(8);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, "short\r\n");
    EXPECT_FALSE(first->cut);
    EXPECT_FALSE(buffer.takeLine(8));

    // A line that never stops is kept to its cap while the rest passes through.
    for (int i = 0; i < 1000; ++i) {
        // 1000 appends of 1000 bytes each: the pending count stays at most 8 throughout, so memory
        // does not grow with an endless line.
        buffer.append(std::string(1000, 'x'));
        EXPECT_FALSE(buffer.takeLine(8));
        EXPECT_LE(buffer.pending(), 8u);
    }
    // The newline after "tail" ends the long line; everything up to it past the cap is dropped, so
    // the next line starts at "next".
    buffer.append("tail\nnext\n", 10);
    auto cut = buffer.takeLine(8);
    ASSERT_TRUE(cut);
    // The cut line is exactly the cap's 8 bytes, "long" plus four x's, with no line end of its
    // own.
    EXPECT_EQ(cut->bytes, "longxxxx");
    EXPECT_TRUE(cut->cut);
    EXPECT_EQ(buffer.takeLine(8)->bytes, "next\n");
}

TEST(Pop3Reply, MessageDataEndsAtTheTerminatingLineOnly) {
    struct Case {
        std::vector<std::string> pieces;
        std::string data; // what is taken, terminator included
        std::string rest; // what stays for the next reply
    };
    // The terminator ends the data even as its first line; stuffed "..b", "x." and ".x" lines do
    // not; a terminator split as ".", "\r", "\n" counts only once its last byte has arrived.
    const Case cases[] = {
        {{"a\r\n.\r\n"}, "a\r\n.\r\n", ""},
        {{".\r\n+OK next\r\n"}, ".\r\n", "+OK next\r\n"},
        {{"a\r\n..b\r\n.", "\r", "\nrest"}, "a\r\n..b\r\n.\r\n", "rest"},
        {{"x.\r\n", ".x\r\n", ".\r\n"}, "x.\r\n.x\r\n.\r\n", ""},
    };
    for (const Case& c : cases) {
        LineBuffer buffer;
        // The scan state carries over between takeData calls on one reply, which is what lets a
        // terminator split across appends still be found.
        LineBuffer::DataScan scan;
        std::string data;
        bool done = false;
        for (const std::string& piece : c.pieces) {
            // takeData must not report the end before the last piece has been appended.
            EXPECT_FALSE(done);
            buffer.append(piece);
            done = buffer.takeData(data, scan);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(data, c.data);
        auto rest = buffer.takeLine(100);
        // A rest without a line end stays pending, so takeLine returns nothing and the expectation
        // becomes an empty string for "rest".
        EXPECT_EQ(rest ? rest->bytes : std::string(), c.rest == "rest" ? "" : c.rest);
    }
}

// A message taken in pieces comes out as the whole data would, wherever the pieces are cut.
TEST(Pop3Reply, MessageUnstufferMatchesTheWholeDataAtEverySplit) {
    // Variants beside CRLF: bare LF line ends, a CR inside a line, ".\r\r\n", and data whose final
    // dot has no line end.
    const std::string datas[] = {
        "Subject: a\r\n\r\n..dot\r\n.x\r\n...\r\nend\r\n.\r\n",
        ".\r\n",
        "..\r\n.\r\n",
        "a\n.\rb\n.\n",
        "one\r\n.\r\r\n",
        "no terminator\r\n.",
    };
    for (const std::string& data : datas) {
        // The whole data unstuffed in one go is the reference every split must reproduce.
        const std::string whole = unstuffedMessage(data);
        // The last piece holds the data's last byte, as takeData hands it out.
        for (size_t cut1 = 0; cut1 < data.size(); ++cut1)
            for (size_t cut2 = cut1; cut2 < data.size(); ++cut2) {
                // A fresh unstuffer for each split, so no state carries from one split to the
                // next.
                MessageUnstuffer unstuffer;
                std::string out;
                // The first or middle piece may be empty (cut1 == 0 or cut1 == cut2), and only the
                // final feed is flagged last; a 3-byte data such as ".\r\n" gives 3 + 2 + 1 = 6
                // splits.
                unstuffer.feed(std::string_view(data).substr(0, cut1), false, out);
                unstuffer.feed(std::string_view(data).substr(cut1, cut2 - cut1), false, out);
                unstuffer.feed(std::string_view(data).substr(cut2), true, out);
                // ASSERT stops at the first wrong split instead of reporting every later one.
                ASSERT_EQ(out, whole) << data << " cut at " << cut1 << " and " << cut2;
            }
    }
}

TEST(Pop3Reply, CapabilitiesAndUniqueIds) {
    const Capabilities caps =
        ParseCapabilities({"TOP", "uidl", "PIPELINING", "SASL PLAIN", "STLS", "IMPLEMENTATION x"});
    EXPECT_TRUE(caps.stls);
    EXPECT_TRUE(caps.pipelining);
    EXPECT_TRUE(caps.uidl);
    // Pipelining stays off unless the server lists it.
    EXPECT_FALSE(ParseCapabilities({"TOP", "USER"}).pipelining);
    // SASL names in upper case, once each; a word that is no mechanism name is passed over.
    EXPECT_EQ(caps.sasl, std::vector<std::string>{"PLAIN"});
    // Names come back upper-cased in order, a run of spaces is tolerated, the second PLAIN is
    // dropped as a duplicate, and "bad/name" and the 25-character name are skipped.
    EXPECT_EQ(ParseCapabilities({"sasl scram-sha-256  XOAUTH2 bad/name PLAIN plain A-NAME-LONGER-THAN-TWENTY"}).sasl,
              (std::vector<std::string>{"SCRAM-SHA-256", "XOAUTH2", "PLAIN"}));

    struct Delay {
        const char* line;
        int seconds;
        bool perUser;
    };
    // The keyword matches in any case; a trailing USER word in any case and spacing sets per-user,
    // any other word does not; a missing, non-numeric or negative value gives 0, oversized and
    // overflowing values give LongestLoginDelay, and "LOGIN-DELAYS" is a different keyword.
    const Delay delays[] = {
        {"LOGIN-DELAY 900", 900, false},
        {"login-delay 900 user", 900, true}, // before the login: varies by user, 900 at most
        {"LOGIN-DELAY  60  USER", 60, true},
        {"LOGIN-DELAY 900 OTHER", 900, false},
        {"LOGIN-DELAY 0", 0, false},
        {"LOGIN-DELAY", 0, false},
        {"LOGIN-DELAY soon", 0, false},
        {"LOGIN-DELAY -5", 0, false},
        {"LOGIN-DELAY 90000", LongestLoginDelay, false}, // more than a day is a day
        {"LOGIN-DELAY 99999999999999999999", LongestLoginDelay, false},
        {"LOGIN-DELAYS 900", 0, false},
    };
    for (const Delay& d : delays) {
        SCOPED_TRACE(d.line);
        // The delay line sits between two other capabilities, so the test also shows it does not
        // disturb reading UIDL after it.
        const Capabilities offered = ParseCapabilities({"TOP", d.line, "UIDL"});
        EXPECT_EQ(offered.loginDelay, d.seconds);
        EXPECT_EQ(offered.loginDelayPerUser, d.perUser);
        EXPECT_TRUE(offered.uidl);
    }

    // A number, a space, then the id.
    auto entry = ParseUniqueId("3 whqtswO00WBw418f9t5JxYwZ");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->number, 3);
    EXPECT_EQ(entry->id, "whqtswO00WBw418f9t5JxYwZ");
    // Rejected: a non-numeric number, a missing id, and message number 0.
    EXPECT_FALSE(ParseUniqueId("x y"));
    EXPECT_FALSE(ParseUniqueId("3"));
    EXPECT_FALSE(ParseUniqueId("0 abc"));
    // Whole, so that the listing can tell an id longer than the protocol allows.
    EXPECT_EQ(ParseUniqueId("1 " + std::string(5000, 'u'))->id.size(), 5000u);
}

TEST(Pop3Reply, UniqueIdListFindsByNumberFirstIdWinning) {
    UniqueIdList ids;
    // Number 2 is added twice and its first id is kept; 5 has an empty id, found as "" unlike the
    // nullopt for absent 3 and 8; the 90-character id comes back as pop3limits::UniqueId x's.
    for (const auto& [number, id] : std::vector<std::pair<long long, std::string>>{
             {2, "bbb"}, {1, "aaa"}, {7, std::string(90, 'x')}, {2, "second"}, {5, ""}})
        ids.add(number, id);
    EXPECT_EQ(ids.find(1), "aaa");
    EXPECT_EQ(ids.find(2), "bbb");
    EXPECT_EQ(ids.find(5), "");
    EXPECT_EQ(ids.find(7), std::string(pop3limits::UniqueId, 'x'));
    EXPECT_EQ(ids.find(3), std::nullopt);
    EXPECT_EQ(ids.find(8), std::nullopt);

    // A few bytes per message beside the id: 100,000 ids of 20 characters in under 4 MB.
    UniqueIdList many;
    for (int n = 1; n <= 100000; ++n)
        many.add(n, "id-" + std::string(17 - std::to_string(n).size(), '0') + std::to_string(n));
    // finish comes after the last add and before the lookup and the memory measurement.
    many.finish();
    EXPECT_EQ(many.find(54321), "id-00000000000054321");
    // 4 << 20 is 4,194,304 bytes, about 42 bytes per id of which 20 are the id's text.
    EXPECT_LT(many.memory(), size_t{4} << 20);
}

// The lines of a TOP reply as the client reads them, without line ends.
HeaderLines collect(const std::vector<std::string>& reply, bool* cut = nullptr, size_t* memory = nullptr) {
    HeaderLines lines;
    // The collector fills lines, which the helper returns once finish has run.
    HeaderCollector collector(lines);
    for (const std::string& line : reply)
        collector.add(line, line.size() > 5 && line.compare(0, 5, "Long:") == 0);
    collector.finish();
    // The optional results are written only when the caller passes a pointer.
    if (cut)
        *cut = collector.cut();
    if (memory)
        *memory = collector.memory();
    return lines;
}

TEST(Pop3Reply, HeaderCollectorKeepsTheHeaderOnly) {
    bool cut = true;
    // Collection stops at the first empty line; the folded "\tfolded" stays a line of its own, and
    // the body and the terminator are left out.
    EXPECT_THAT(collect({"Subject: s", "\tfolded", "From: a@b", "", "body", "."}, &cut),
                ElementsAre("Subject: s", "\tfolded", "From: a@b"));
    EXPECT_FALSE(cut);
    // No empty line: every line is a header line, the terminator too.
    EXPECT_THAT(collect({"Subject: s", "."}), ElementsAre("Subject: s", "."));
    // A line cut at the data line limit (marked "Long:" here) counts as a cut header.
    EXPECT_THAT(collect({"Long: xxx", "Subject: s", "", "."}, &cut), ElementsAre("Long: xxx", "Subject: s"));
    EXPECT_TRUE(cut);
}

TEST(Pop3Reply, CutHeaderStillKeepsWhoSentWhat) {
    const std::vector<std::string> fields = {"from: Spammer <s@spam.example>",
                                             "Subject: Cheap",
                                             "\tpills",
                                             "X-Other: dropped",
                                             "Date: Tue, 9 Mar 1999 10:20:30",
                                             "To: joe@example.com",
                                             "Reply-To: r@spam.example",
                                             "From: second@spam.example",
                                             "\tfolded second"};
    // After the cut only these survive: the first From in any case, Subject with its fold, Date,
    // one To and Reply-To; X-Other, the second From with its fold and the extra To lines are
    // dropped.
    const std::vector<std::string> kept = {
        "from: Spammer <s@spam.example>", "Subject: Cheap",      "\tpills",
        "Date: Tue, 9 Mar 1999 10:20:30", "To: joe@example.com", "Reply-To: r@spam.example"};
    struct Case {
        const char* name;
        std::string padding; // one line, repeated to fill the header before the fields
        size_t lines;        // header lines kept before the cut
    };
    // One case reaches the line count first with one-byte lines; the other uses 1007-byte lines
    // ("X-Pad: " plus 1000) and keeps HeaderBytes / LineMemory(1007) of them before memory runs
    // out.
    const Case cases[] = {
        {"one-byte lines, cut by count", "x", pop3limits::HeaderLines},
        {"long lines, cut by memory", "X-Pad: " + std::string(1000, 'p'), pop3limits::HeaderBytes / LineMemory(1007)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // HeaderLines + 5000 padding lines pass either limit before the fields arrive.
        std::vector<std::string> reply(pop3limits::HeaderLines + 5000, c.padding);
        reply.insert(reply.end(), fields.begin(), fields.end());
        // More of the kept fields than may be kept: the budget after the cut holds.
        reply.insert(reply.end(), 100, "To: " + std::string(500, 't'));
        reply.insert(reply.end(), {"", "body", "."});
        bool cut = false;
        size_t memory = 0;
        const HeaderLines lines = collect(reply, &cut, &memory);
        EXPECT_TRUE(cut);
        ASSERT_EQ(lines.size(), c.lines + kept.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(c.lines), lines.end()), kept);
        // Memory may pass HeaderBytes only by the KeptAfterCut room for fields after the cut.
        EXPECT_LE(memory, pop3limits::HeaderBytes + pop3limits::KeptAfterCut);
        // The returned vector holds no spare capacity.
        EXPECT_EQ(lines.capacity(), lines.size());
    }

    // A kept field too large for the room after the cut is dropped, folded lines and all.
    std::vector<std::string> reply(pop3limits::HeaderLines, "x");
    // Exactly HeaderLines padding lines put the Subject after the cut; "Subject: " makes it 9
    // bytes longer than KeptAfterCut, so it and "\tmore" go while the short From still fits.
    reply.insert(reply.end(), {"Subject: " + std::string(pop3limits::KeptAfterCut, 's'), "\tmore", "From: a@b", ""});
    const HeaderLines lines = collect(reply);
    EXPECT_THAT(std::vector<std::string>(lines.begin() + pop3limits::HeaderLines, lines.end()),
                ElementsAre("From: a@b"));
}

TEST(Pop3Reply, HeadersMatch) {
    const HeaderLines a{"Subject: one", "Message-ID: <1@x>"};
    struct Case {
        const char* name;
        HeaderLines stored, reread;
        bool match;
    };
    // A reread list that is the stored one's opening lines matches; an empty list matches only
    // another empty one; different Message-ID fields fail.
    const Case cases[] = {
        {"same", a, a, true},
        {"one line differs", a, {"Subject: two", "Message-ID: <1@x>"}, false},
        {"shorter one agrees", a, {"Subject: one"}, true},
        {"both empty", {}, {}, true},
        {"stored empty", {}, a, false},
        {"reread empty", a, {}, false},
        {"message ids differ beyond the shorter",
         {"Subject: s", "Message-ID: <1@x>"},
         {"Subject: s", "X: y", "Message-ID: <2@x>"},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeadersMatch(c.stored, c.reread), c.match) << c.name;
}

TEST(ServerField, PortRuleAndTls) {
    // pop3At builds the services lookup handed to ParseServer: it ignores the name and returns the
    // case's port, so each case sets what the table says.
    auto pop3At = [](int port) { return [port](const char*) { return port; }; };
    struct Case {
        const char* server;
        int service; // what the services table says of "pop3"; 0: not listed
        ServerAddress expected;
    };
    const Case cases[] = {
        {"mail.example", 110, {"mail.example", 110, TlsMode::UpgradeIfOffered}},
        {"mail.example", 1110, {"mail.example", 1110, TlsMode::UpgradeIfOffered}},
        {"mail.example", 0, {"mail.example", 110, TlsMode::UpgradeIfOffered}},
        {"mail.example:2110", 110, {"mail.example", 2110, TlsMode::UpgradeIfOffered}},
        {"mail.example:0", 1110, {"mail.example", 1110, TlsMode::UpgradeIfOffered}},
        {"mail.example:abc", 0, {"mail.example", 110, TlsMode::UpgradeIfOffered}},
        {"mail.example:70000", 0, {"mail.example", 110, TlsMode::UpgradeIfOffered}},
        {"10.1.2.3:995", 110, {"10.1.2.3", 995, TlsMode::Immediate}},
        {"pop3s://mail.example", 110, {"mail.example", 995, TlsMode::Immediate}},
        {"POP3S://mail.example:1995/", 110, {"mail.example", 1995, TlsMode::Immediate}},
        {"pop3://mail.example", 110, {"mail.example", 110, TlsMode::Never}},
        {"pop3://mail.example:995", 110, {"mail.example", 995, TlsMode::Never}},
        {" [::1]:2110 ", 110, {"::1", 2110, TlsMode::UpgradeIfOffered}},
        {"host:1:2", 0, {"host", 110, TlsMode::UpgradeIfOffered}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseServer(c.server, 110, pop3At(c.service)), c.expected) << c.server;

    EXPECT_EQ(systemServicePort("pop3"), 110); // Debian's /etc/services lists it
    // An unknown service gives 0, the value ParseServer takes as not listed.
    EXPECT_EQ(systemServicePort("no-such-service-here"), 0);
}

// Where a mailbox connects and how it is protected, from its server field and its choice.
TEST(ServerField, SecurityChoiceAddressAndNewMailboxDefault) {
    const auto none = std::optional<ConnectionSecurity>();
    const auto tls = std::optional(ConnectionSecurity::Tls);
    const auto starttls = std::optional(ConnectionSecurity::StartTls);
    const auto plain = std::optional(ConnectionSecurity::None);
    struct Case {
        const char* server;
        std::optional<ConnectionSecurity> chosen;
        ServerAddress address;
        ConnectionSecurity used;
    };
    const Case cases[] = {
        {"mail.example", none, {"mail.example", 110, TlsMode::UpgradeIfOffered}, ConnectionSecurity::StartTls},
        {"mail.example", tls, {"mail.example", 995, TlsMode::Immediate}, ConnectionSecurity::Tls},
        {"mail.example:1995", tls, {"mail.example", 1995, TlsMode::Immediate}, ConnectionSecurity::Tls},
        {"mail.example", starttls, {"mail.example", 110, TlsMode::UpgradeIfOffered}, ConnectionSecurity::StartTls},
        {"mail.example", plain, {"mail.example", 110, TlsMode::UpgradeIfOffered}, ConnectionSecurity::None},
        {"pop3://mail.example", none, {"mail.example", 110, TlsMode::Never}, ConnectionSecurity::None},
        {"pop3://mail.example", starttls, {"mail.example", 110, TlsMode::Never}, ConnectionSecurity::StartTls},
        // The field's TLS is never weakened by a choice.
        {"pop3s://mail.example", plain, {"mail.example", 995, TlsMode::Immediate}, ConnectionSecurity::Tls},
        {"mail.example:995", starttls, {"mail.example", 995, TlsMode::Immediate}, ConnectionSecurity::Tls},
    };
    for (const Case& c : cases) {
        // The services lookup always answers 110 here.
        const ServerAddress address = ServerFor(c.server, 110, c.chosen, [](const char*) { return 110; });
        EXPECT_EQ(address, c.address) << c.server;
        EXPECT_EQ(SecurityFor(address, c.chosen), c.used) << c.server;
    }

    const std::pair<const char*, ConnectionSecurity> fresh[] = {
        {"mail.example", ConnectionSecurity::Tls},         {"mail.example:995", ConnectionSecurity::Tls},
        {"pop3s://mail.example", ConnectionSecurity::Tls}, {"mail.example:110", ConnectionSecurity::StartTls},
        {"pop3://mail.example", ConnectionSecurity::None},
    };
    for (const auto& [server, expected] : fresh)
        EXPECT_EQ(DefaultSecurityForNewMailbox(server), expected) << server;
}

TEST(Pop3Reply, ApopTimestampAndDigest) {
    // The timestamp is the angle-bracketed token of a positive greeting.
    EXPECT_EQ(ApopTimestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
              "<1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
    // Rejected: no brackets, no '@', a space inside, a negative reply, no closing '>', and a
    // second '<'.
    for (const char* greeting :
         {"+OK ready", "+OK <no-at-sign>", "+OK <a b@c>", "-ERR <1@x>", "+OK <1@x", "+OK <<1@x>"})
        EXPECT_FALSE(ApopTimestamp(greeting)) << greeting;
}

TEST(FailurePlace, NamesServerPortAndMailboxAfterTheText) {
    struct Case {
        const char* text;
        const char* server;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"Connection refused", "mail.example.com", "Connection refused by mail.example.com:110 (mailbox 2, anna)"},
             {"Operation timed out", "pop3s://mail.example.com",
              "Operation timed out - mail.example.com:995 (mailbox 2, anna)"},
             {"-ERR [AUTH] Authentication failed.", "[::1]:2110",
              "-ERR [AUTH] Authentication failed. - [::1]:2110 (mailbox 2, anna)"},
             {"Operation has been canceled", "mail.example.com", "Operation has been canceled"},
             {"-ERR [IN-USE] Mailbox is locked", "mail.example.com",
              "-ERR [IN-USE] Mailbox is locked - mail.example.com:110 (mailbox 2, anna)\nThe mailbox is in use by "
              "another session, perhaps your mail program's: try again when it has finished."},
             {"-ERR [login-delay] wait", "mail.example.com",
              "-ERR [login-delay] wait - mail.example.com:110 (mailbox 2, anna)\nThe server allows a login to this "
              "mailbox only every so many minutes: try again later."},
             {"-ERR [SYS/TEMP] Try later", "mail.example.com",
              "-ERR [SYS/TEMP] Try later - mail.example.com:110 (mailbox 2, anna)\nThe server has a passing problem "
              "of its own: try again in a few minutes."},
             {"-ERR [SYS/PERM] Gone", "mail.example.com",
              "-ERR [SYS/PERM] Gone - mail.example.com:110 (mailbox 2, anna)"},
         })
        EXPECT_EQ(failureWithPlace(c.text, c.server, 110, "anna", 2), c.expected) << c.server;
    // With a time given, the login-delay advice names it instead of saying "later".
    EXPECT_EQ(failureWithPlace("-ERR [LOGIN-DELAY] wait", "mail.example.com", 110, "anna", 2, "10:00 AM"),
              "-ERR [LOGIN-DELAY] wait - mail.example.com:110 (mailbox 2, anna)\nThe server allows a login to this "
              "mailbox only every so many minutes: try again at 10:00 AM.");
}

} // namespace
} // namespace veltrane
