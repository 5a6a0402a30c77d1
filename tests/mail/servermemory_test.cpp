/*
 * Checks that ServerMemory keeps what a server offered, separately for each connection kind, in a
 * text file that a new instance reads back. Each file line holds a host and port, an order number
 * and capability words, followed by the users' last logins while the server asks for a login
 * delay. Malformed files, words or login entries are passed over, and the next save rewrites the
 * file. The store holds at most Capacity servers and drops the least recently changed one first.
 * Orders that reach the top of the 64-bit range are renumbered, and SecurityOfStoredMailbox picks
 * a security from the address and this memory.
 */
#include "base/atomicfile.h"
#include "mail/servermemory.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The set only needs to be recognisable, so later checks look for pipelining to tell that an entry
// was stored.
const Capabilities Pipelines{.stls = false, .pipelining = true, .uidl = true};

TEST(ServerMemory, KeepsEachConnectionKindApartAndSurvivesARestart) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    {
        ServerMemory memory(file);
        // Stored with a mixed-case host and no port. The recall below, with a lower-case host and
        // an explicit :110, still finds it.
        memory.remember(ParseServer("Pop.Example", 110),
                        {{.stls = true, .pipelining = false, .uidl = true, .sasl = {"SCRAM-SHA-256", "PLAIN"}}});
        // The pop3s scheme makes the port 995 despite the default of 110, which is why the recall
        // with :995 matches this entry.
        memory.remember(ParseServer("pop3s://pop.example", 110), {Pipelines});
    }
    ServerMemory memory(file);
    const auto plain = memory.recall(ParseServer("pop.example:110", 110)); // the host in any case
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->offered.stls);
    EXPECT_FALSE(plain->offered.pipelining);
    EXPECT_TRUE(plain->offered.uidl);
    EXPECT_EQ(plain->offered.sasl, (std::vector<std::string>{"SCRAM-SHA-256", "PLAIN"}));
    const auto tls = memory.recall(ParseServer("pop3s://POP.example:995", 110));
    ASSERT_TRUE(tls);
    EXPECT_TRUE(tls->offered.pipelining);
    // Same host and port, but the pop3 scheme is a separate kind and finds nothing.
    EXPECT_FALSE(memory.recall(ParseServer("pop3://pop.example", 110))); // never TLS: another kind
    EXPECT_FALSE(memory.recall(ParseServer("pop.example:1110", 110)));

    // forget removes only the plain entry and saves at once, as the fresh instances below show.
    memory.forget(ParseServer("pop.example", 110));
    EXPECT_FALSE(ServerMemory(file).recall(ParseServer("pop.example", 110)));
    EXPECT_TRUE(ServerMemory(file).recall(ParseServer("pop3s://pop.example", 110)));
}

TEST(ServerMemory, ReadsWhatAnEarlierVersionWrote) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    // The line has no LOGIN-DELAY and includes a word ServerMemory does not know, yet the known
    // words are still read.
    ASSERT_TRUE(writeFileAtomically(file, "pop.example:110 7 PIPELINING UIDL GREETING-FIRST\n").ok());
    ServerMemory memory(file);
    const auto known = memory.recall(ParseServer("pop.example", 110));
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->offered.pipelining);
    EXPECT_TRUE(known->offered.uidl);
    EXPECT_FALSE(known->offered.stls);
    EXPECT_EQ(known->offered.loginDelay, 0);
    EXPECT_FALSE(memory.nextLogin(ParseServer("pop.example", 110), "joe"));
}

TEST(ServerMemory, KeepsEachUsersLastLoginWhileTheServerWantsADelay) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    const ServerAddress address = ParseServer("pop.example", 110);
    const QDateTime nine(QDate(2026, 12, 11), QTime(9, 0));
    FixedClock clock(nine);
    {
        ServerMemory memory(file, &clock);
        memory.remember(address, {{.uidl = true, .loginDelay = 900, .loginDelayPerUser = true}});
        // Joe logs in at 9:00 under a 900 s delay; ann logs in at 9:01 under 300 s.
        memory.noteLogin(address, "joe", 900);
        clock.set(nine.addSecs(60));
        memory.noteLogin(address, "ann lee%1", 300); // any bytes in a user name
        memory.noteLogin(address, "bob", 0);         // no delay for bob: nothing to keep
    }
    const long long at = nine.toSecsSinceEpoch();
    // Logins are saved newest first as LOGIN=seconds/delay/user, with the user percent-encoded: a
    // space becomes %20 and % becomes %25. Bob's zero delay leaves no entry, and 3 is the order
    // number.
    EXPECT_EQ(*readWholeFile(file), "pop.example:110 3 UIDL LOGIN-DELAY=900/USER LOGIN=" + std::to_string(at + 60) +
                                        "/300/ann%20lee%251 LOGIN=" + std::to_string(at) + "/900/joe\n");

    ServerMemory memory(file, &clock);
    EXPECT_EQ(memory.recall(address)->offered.loginDelay, 900);
    EXPECT_TRUE(memory.recall(address)->offered.loginDelayPerUser);
    struct Moment {
        int minutes;                 // after nine
        std::optional<int> joe, ann; // minutes after nine of each one's next login; nothing: now
    };
    // Joe's next login is 9:00 plus 900 s, which is 9:15. Ann's is 9:01 plus 300 s, which is 9:06.
    // So at minute 6 only joe still waits, and at 15 neither does. At -5 the clock is earlier than
    // both logins.
    const Moment moments[] = {
        {1, 15, 6}, {6, 15, {}}, {14, 15, {}}, {15, {}, {}}, {-5, {}, {}}, // a clock set back trusts no login
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.minutes);
        clock.set(nine.addSecs(m.minutes * 60));
        auto expected = [&](std::optional<int> next) {
            return next ? std::optional<QDateTime>(nine.addSecs(*next * 60)) : std::nullopt;
        };
        EXPECT_EQ(memory.nextLogin(address, "joe"), expected(m.joe));
        EXPECT_EQ(memory.nextLogin(address, "ann lee%1"), expected(m.ann));
        EXPECT_FALSE(memory.nextLogin(address, "bob"));
        EXPECT_FALSE(memory.nextLogin(ParseServer("pop3s://pop.example", 110), "joe"));
    }

    // A delay gone from the server takes the user's login with it.
    clock.set(nine.addSecs(120));
    // A zero delay removes joe's entry from the file. Ann's stays, and at 9:02 her next login at
    // 9:06 is still ahead.
    memory.noteLogin(address, "joe", 0);
    EXPECT_FALSE(ServerMemory(file, &clock).nextLogin(address, "joe"));
    EXPECT_TRUE(ServerMemory(file, &clock).nextLogin(address, "ann lee%1"));
}

TEST(ServerMemory, LoginWordsThatDoNotReadArePassedOver) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    const QDateTime nine(QDate(2026, 12, 11), QTime(9, 0));
    const std::string at = std::to_string(nine.toSecsSinceEpoch());
    // Delay "x", delay 0, delay 99999 and a word with no user each fail to read, and
    // LOGIN-DELAY=soon leaves the delay at 0. Only dee's word is kept, giving 9:00 plus 60 s.
    ASSERT_TRUE(writeFileAtomically(file, "pop.example:110 2 UIDL LOGIN-DELAY=soon LOGIN=" + at + "/x/joe LOGIN=" + at +
                                              "/0/ann LOGIN=" + at + "/99999/cy LOGIN=" + at + "/60 LOGIN=" + at +
                                              "/60/dee\n")
                    .ok());
    FixedClock clock(nine);
    ServerMemory memory(file, &clock);
    const ServerAddress address = ParseServer("pop.example", 110);
    EXPECT_TRUE(memory.recall(address)->offered.uidl);
    EXPECT_EQ(memory.recall(address)->offered.loginDelay, 0);
    for (const char* user : {"joe", "ann", "cy", ""})
        EXPECT_FALSE(memory.nextLogin(address, user)) << user;
    EXPECT_EQ(memory.nextLogin(address, "dee"), nine.addSecs(60));
}

// An earlier version kept the message count of each user's last listing and acted on it before
// the server had counted; such a file still reads, and the counts go at its next save.
TEST(ServerMemory, AnEarlierVersionsListingCountsAreReadPastAndDropped) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    const ServerAddress address = ParseServer("pop.example", 110);
    // LISTED words sit between the capability words and are skipped on reading.
    ASSERT_TRUE(writeFileAtomically(file, "pop.example:110 2 PIPELINING LISTED=43/joe UIDL LISTED=x/ann\n").ok());
    ServerMemory memory(file);
    ASSERT_TRUE(memory.recall(address));
    EXPECT_TRUE(memory.recall(address)->offered.pipelining);
    EXPECT_TRUE(memory.recall(address)->offered.uidl);
    memory.remember(address, {{.stls = true, .pipelining = true, .uidl = true}});
    // The rewrite drops the LISTED words. The order goes from 2 to 3.
    EXPECT_EQ(*readWholeFile(file), "pop.example:110 3 STLS PIPELINING UIDL\n");
}

TEST(ServerMemory, AMailboxStoredWithoutASecurityGetsTheOneItsServerWasSeenWith) {
    // With no file, the memory lives only in this object.
    ServerMemory memory;
    memory.remember(ParseServer("upgrades.example", 110), {{.stls = true}});
    memory.remember(ParseServer("plain.example", 110), {{.pipelining = true}});
    // The pop3 scheme stores a plain-only kind. Its STLS is not consulted when the case below asks
    // for that server.
    memory.remember(ParseServer("pop3://forbidden.example", 110), {{.stls = true}});
    const struct {
        const char* server;
        ConnectionSecurity expected;
    } cases[] = {
        {"pop3s://tls.example", ConnectionSecurity::Tls},
        {"tls.example:995", ConnectionSecurity::Tls},
        {"upgrades.example", ConnectionSecurity::StartTls},
        {"UPGRADES.example:110", ConnectionSecurity::StartTls},
        {"upgrades.example:1110", ConnectionSecurity::None}, // another server as far as anyone knows
        {"plain.example", ConnectionSecurity::None},
        {"never-seen.example", ConnectionSecurity::None},
        {"pop3://forbidden.example", ConnectionSecurity::None}, // the field asked for a plain session
    };
    // Port 995 or the pop3s scheme gives Tls without any memory. StartTls comes only from a
    // remembered STLS on the same host and port.
    for (const auto& c : cases)
        EXPECT_EQ(SecurityOfStoredMailbox(c.server, 110, memory), c.expected) << c.server;
}

TEST(ServerMemory, AFileNotOfOursTeachesNothingAndIsReplaced) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    const ServerAddress address = ParseServer("pop.example", 110);
    // The four files have no order, a negative order, control bytes, or 100 KiB on one line. None
    // of them is recalled, and remember replaces each one with a file a new instance can read.
    for (const std::string& text :
         {std::string("pop.example:110 PIPELINING\n"), // no order of use
          std::string("pop.example:110 -3 PIPELINING\n"), std::string("\x01\x02\n\n"), std::string(100 * 1024, 'x')}) {
        ASSERT_TRUE(writeFileAtomically(file, text).ok());
        ServerMemory memory(file);
        EXPECT_FALSE(memory.recall(address));
        memory.remember(address, {Pipelines});
        EXPECT_TRUE(ServerMemory(file).recall(address)->offered.pipelining);
    }
}

TEST(ServerMemory, AnOrderAtTheTopOfTheRangeIsCountedAfresh) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    std::string text;
    for (size_t i = 0; i < ServerMemory::Capacity; ++i)
        text += "pop" + std::to_string(i) + ".example:110 " + std::to_string(9223372036854775807LL - 63 + i) + "\n";
    ASSERT_TRUE(writeFileAtomically(file, text).ok());
    ServerMemory memory(file);
    memory.remember(ParseServer("new.example", 110), {Pipelines});
    memory.remember(ParseServer("newer.example", 110), {Pipelines});
    ServerMemory reread(file);
    // The store is full, so adding two servers drops the two lowest orders. The missing "922337"
    // prefix in the file shows that all orders were renumbered.
    EXPECT_FALSE(reread.recall(ParseServer("pop0.example", 110))); // the oldest two made room
    EXPECT_FALSE(reread.recall(ParseServer("pop1.example", 110)));
    EXPECT_TRUE(reread.recall(ParseServer("pop2.example", 110)));
    EXPECT_TRUE(reread.recall(ParseServer("newer.example", 110)));
    EXPECT_EQ(readWholeFile(file)->find("922337"), std::string::npos);
}

TEST(ServerMemory, DropsTheLeastRecentlyChangedServerWhenFull) {
    test::TempDataFolder folder;
    const QString file = folder.file("pop3servers.txt");
    ServerMemory memory(file);
    auto server = [](size_t i) { return ParseServer("pop" + std::to_string(i) + ".example", 110); };
    // Remembers one server more than Capacity, so the first one remembered is dropped.
    for (size_t i = 0; i <= ServerMemory::Capacity; ++i)
        memory.remember(server(i), {Pipelines});
    ServerMemory reread(file);
    EXPECT_FALSE(reread.recall(server(0)));
    EXPECT_TRUE(reread.recall(server(1)));
    EXPECT_TRUE(reread.recall(server(ServerMemory::Capacity)));
}

} // namespace
} // namespace veltrane
