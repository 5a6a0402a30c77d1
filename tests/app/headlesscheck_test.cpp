/*
 * Runs runHeadlessCheck, the terminal mailbox check, in the same process against a real Dovecot
 * server and scripted POP3 servers, and checks its standard output, standard error, exit status
 * and files. The fixture gives alice two messages, writes a subject rule for "free" and stores two
 * accounts, the second on a host the tests replace with --server. run() clears both streams and
 * moves the no-TLS warnings aside. The tests expect 0 when done, 1 when something failed during
 * the run, and 2 for bad arguments or a message number the mailbox lacks. They also cover --all,
 * server login delays and locks, partial deletions, timeouts and the data-folder lock.
 */
#include "app/headlesscheck.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/scriptedpop3server.h"
#include "servers/pop3/tcpproxy.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/tempfolder.h"

#include <QProcess>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace veltrane {
namespace {

class HeadlessCheckTest : public ::testing::Test {
protected:
    // Runs before each test, so every test starts with the same two messages, rule files and
    // accounts; some tests then add messages or overwrite the files.
    void SetUp() override {
        dovecot.addUser("alice", "secret");
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        dovecot.addMessage("alice", "From: Friend <friend@home.example>\r\nSubject: Lunch\r\n"
                                    "Date: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\nHi\r\n");
        // The tab in the subject shows up as a space in the tab-separated listing ("Free money").
        dovecot.addMessage("alice", "From: prize@spam.example\r\nSubject: Free\tmoney\r\n\r\nBuy\r\n");
        // No DNS here: the sender-domain check has its own tests against a real DNS server.
        data.write("veltrane.ini", "[Known]\r\nValid=0\r\n");
        // One subject rule for "free" that marks the second message; the tests expect its hits to
        // be saved after a check.
        data.write("subj.lst", "6,3\r\n1,1,Contains\r\n2,1,free\r\n3,1,No\r\n4,1,Yes\r\n5,1,0\r\n");

        MailboxAccounts accounts;
        TextCipher cipher{std::string(PasswordKey)};
        // Mailbox 1 is alice on Dovecot. Mailbox 2 is bob, whose server the tests that use
        // --mailbox 2 replace with --server.
        test::storeAccounts(accounts, cipher,
                            {{dovecot.address(), "alice", "secret"}, {"elsewhere.example", "bob", "pw"}});
    }

    // err keeps everything but the warnings about mailboxes checked without TLS, which go to
    // plainWarnings: the Dovecot of these tests has no TLS.
    int run(const QStringList& arguments) {
        // Cleared first so each run's output stands alone; several tests call run more than once.
        out.str("");
        err.str("");
        // Supplies argv[0] as a real command line would.
        const int status = runHeadlessCheck(QStringList{"veltrane-check"} + arguments, out, err);
        std::istringstream lines(err.str());
        std::string kept;
        plainWarnings.clear();
        // A line goes to plainWarnings only if it starts with "warning: Mailbox " and contains "
        // without TLS". Every other line stays in err, in order.
        for (std::string line; std::getline(lines, line);)
            (line.starts_with("warning: Mailbox ") && line.find(" without TLS") != std::string::npos ? plainWarnings
                                                                                                     : kept) +=
                line + "\n";
        err.str(kept);
        return status;
    }

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::DovecotServer dovecot;
    std::ostringstream out, err;
    std::string plainWarnings;
};

TEST_F(HeadlessCheckTest, PrintsOneLinePerMessageThenTheStatus) {
    ASSERT_EQ(run({"--log", data.file("check.log")}), 0) << err.str();
    EXPECT_EQ(plainWarnings,
              "warning: Mailbox 1 (alice on " + dovecot.address() +
                  ") is checked without TLS: its password and mail cross the network readable by "
                  "anyone on the way. Choose TLS or STARTTLS in the settings if the server offers it.\n");
    // Columns are number, mark, size, sender, subject and date. The message with no Date header
    // ends with an empty column, and sizes come from what Dovecot stores.
    EXPECT_EQ(out.str(), "1\t-1\t" + std::to_string(dovecot.messages("alice")[0].size()) +
                             "\tfriend@home.example\tLunch\t3/9/1999 10:20:30 AM\n"
                             "2\t0\t" +
                             std::to_string(dovecot.messages("alice")[1].size()) +
                             "\tprize@spam.example\tFree money\t\n"
                             "Message Total: 2 Number Marked: 1\n");
    EXPECT_NE(data.read("check.log").find("MAIL CHECK 2 msg(s) for \"alice\""), std::string::npos);
    // Hits saved means the rule file itself was rewritten by the check.
    EXPECT_NE(data.read("subj.lst").find("5,1,1\r\n"), std::string::npos); // hits saved
}

// The log is the user's record: the check still runs to its end, and the exit status says
// something was not saved.
TEST_F(HeadlessCheckTest, ALogThatCannotBeWrittenIsToldTheCheckGoesOnAndTheRunFails) {
    // A folder cannot be opened as a log file. The run still lists all messages and saves hits,
    // but exits with 1.
    ASSERT_EQ(run({"--log", data.path()}), 1) << err.str(); // a folder
    EXPECT_EQ(err.str().rfind("warning: The activity log " + data.path().toStdString() + " cannot be written", 0), 0u)
        << err.str();
    EXPECT_NE(out.str().find("Message Total: 2 Number Marked: 1"), std::string::npos);
    EXPECT_NE(data.read("subj.lst").find("5,1,1\r\n"), std::string::npos);
}

TEST_F(HeadlessCheckTest, ExplainsAMessageByNameOrSaysHowManyThereAre) {
    ASSERT_EQ(run({"--explain", "2"}), 0) << err.str();
    EXPECT_NE(out.str().find("Number Marked: 1\nMessage 2, Free money, from prize@spam.example:\n"
                             "Delete   :  Subject Contains \"free\" \n"),
              std::string::npos)
        << out.str();
    // Exit 2 and the message count when the number is beyond the mailbox.
    EXPECT_EQ(run({"--explain", "3"}), 2);
    EXPECT_EQ(err.str(), "There is no message 3: the mailbox holds 2 messages\n");
}

// The provider's verdict, a sender's forged one below it, a pattern that gives up on a hostile
// subject and one that does not compile, all through a real server.
TEST_F(HeadlessCheckTest, ProviderVerdictsAndPatternsEndToEnd) {
    // The header above Received fails DMARC; the lower one passes. The explanation must quote the
    // upper one.
    dovecot.addMessage("alice", "Authentication-Results: mx.provider.example; spf=softfail; dmarc=fail\r\n"
                                "Received: from relay.sender.example\r\n"
                                "Authentication-Results: mx.provider.example; spf=pass; dmarc=pass\r\n"
                                "From: bank@sender.example\r\nSubject: Your account\r\n\r\nx\r\n");
    // 40 'a' then '!' make "(a+)+$" backtrack so heavily that the match gives up; the message
    // counts as not matching.
    dovecot.addMessage("alice", "From: x@sender.example\r\nSubject: " + std::string(40, 'a') + "!\r\n\r\nx\r\n");
    // DmarcFail=1 turns on the DMARC verdict, and Provider1 names the host whose header is
    // believed.
    data.write("veltrane.ini", "[Known]\r\nValid=0\r\n[Authentication]\r\nDmarcFail=1\r\n"
                               "Provider1=mx.provider.example\r\n");
    data.write("subj.lst", "6,3\r\n1,1,Contains\r\n2,1,free\r\n3,1,No\r\n4,1,Yes\r\n5,1,0\r\n"
                           "1,2,Matches pattern\r\n2,2,(a+)+$\r\n3,2,No\r\n4,2,Yes\r\n5,2,0\r\n");
    const std::string sender = "6,2\r\n1,1,E-mail address\r\n2,1,Matches pattern\r\n3,1,^(bank\r\n4,1,Yes\r\n";
    data.write("from.lst", sender);

    ASSERT_EQ(run({"--explain", "3"}), 0) << err.str();
    EXPECT_EQ(err.str(), "warning: " + data.file("from.lst").toStdString() +
                             ", row 1: missing closing parenthesis at position 7. That rule matches nothing, and the "
                             "file is left as it is until the pattern is corrected.\n");
    // Mark 1 for message 3, from the provider's dmarc=fail.
    EXPECT_NE(out.str().find("3\t1\t"), std::string::npos) << out.str(); // a question mark, not deleted
    EXPECT_NE(out.str().find("4\t-1\t"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Number Marked: 1 - Pattern \"(a+)+$\" gave up on a header (counted as no match)\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Message 3, Your account, from bank@sender.example:\n"
                             "Question :  Provider's verdict dmarc=fail in header Authentication-Results "
                             "\"Authentication-Results: mx.provider.example; spf=softfail; dmarc=fail\" \n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(data.read("from.lst"), sender);
}

// 12000 lines of 7 + 100 + 2 = 109 bytes make a header of about 1.3 MB before From and Subject.
// The listing still finds both, and the explanation says the header was cut.
TEST_F(HeadlessCheckTest, APaddedHeaderStillShowsItsSenderAndSubjectAndSaysItWasCut) {
    std::string padded;
    for (int i = 0; i < 12000; ++i)
        padded += "X-Pad: " + std::string(100, 'p') + "\r\n";
    dovecot.addMessage("alice", padded + "From: Prize <prize@spam.example>\r\nSubject: Free pills\r\n\r\nBuy\r\n");
    ASSERT_EQ(run({"--explain", "3"}), 0) << err.str();
    EXPECT_NE(out.str().find("\n3\t0\t" + std::to_string(dovecot.messages("alice")[2].size()) +
                             "\tprize@spam.example\tFree pills\t\n"),
              std::string::npos)
        << out.str().substr(0, 500);
    EXPECT_NE(out.str().find("\nDelete   :  Subject Contains \"free\" \nThe header was cut: "), std::string::npos)
        << out.str().substr(0, 500);
}

TEST_F(HeadlessCheckTest, RunFieldsReplaceTheAccountWithoutSavingIt) {
    // A wrong password given for this run only: the server's -ERR goes to standard error, exit 1,
    // nothing listed.
    data.write("pw", "wrong\n");
    EXPECT_EQ(run({"--password-file", data.file("pw")}), 1);
    EXPECT_EQ(err.str().rfind("-ERR", 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");
    // The stored password is untouched: the next run without the option logs in.
    EXPECT_EQ(run({}), 0) << err.str();
}

// Deletes the one marked message, keeps a copy, then a second run finds nothing to do and
// --deleted lists the copy.
TEST_F(HeadlessCheckTest, DeleteRemovesTheMarkedMessagesAndLogsThem) {
    ASSERT_EQ(run({"--delete", "--log", data.file("check.log")}), 0) << err.str();
    EXPECT_NE(out.str().find("Message Total: 2 Number Marked: 1\nThere were 1 messages deleted\n"), std::string::npos)
        << out.str();
    ASSERT_EQ(dovecot.messages("alice").size(), 1u);
    EXPECT_NE(dovecot.messages("alice")[0].find("Subject: Lunch"), std::string::npos);
    EXPECT_NE(data.read("check.log").find("DELETE SPAM on "), std::string::npos);
    GeneralSettings stored;
    ASSERT_TRUE(ReadGeneralSettings(stored).ok());
    // The stored count becomes "1" after the one deletion, while the run's --log is not written
    // into the settings.
    EXPECT_EQ(stored.count, "1");
    EXPECT_NE(stored.logFile, data.file("check.log")); // the run's log is not the user's setting

    // Nothing marked any more: nothing to do, and no error.
    ASSERT_EQ(run({"--delete"}), 0) << err.str();
    EXPECT_EQ(dovecot.messages("alice").size(), 1u);

    // The deleted message was kept first, and --deleted lists it without going to the server.
    dovecot.pause();
    // Dovecot is paused, so the listing can only come from the kept copy in the data folder.
    ASSERT_EQ(run({"--deleted"}), 0) << err.str();
    dovecot.resume();
    const std::string listed = out.str();
    EXPECT_NE(listed.find("\talice@127.0.0.1:"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\tprize@spam.example\tFree money\t"), std::string::npos) << listed;
    // One newline: exactly one kept message is listed.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1);
    EXPECT_NE(listed.find(data.file("deleted/").toStdString()), std::string::npos) << listed;
}

TEST_F(HeadlessCheckTest, ChecksOverTlsAndThenWithTheServerKnown) {
    // A TLS server with alice's same two messages, trusted through VELTRANE_CA_FILE.
    test::DovecotServer secure(test::DovecotServer::Options{true});
    secure.addUser("alice", "secret");
    ASSERT_TRUE(secure.start()) << secure.error();
    for (const auto& message : dovecot.messages("alice"))
        secure.addMessage("alice", message);
    qputenv("VELTRANE_CA_FILE", secure.caFile().toUtf8());
    // Used as a scope guard: the variable is unset when the test leaves, even through a failed
    // ASSERT.
    const std::unique_ptr<void, void (*)(void*)> authority(&secure, [](void*) { qunsetenv("VELTRANE_CA_FILE"); });
    const std::string port = std::to_string(secure.port());
    // Implicit TLS on tlsPort, then STLS on the plain port. Each is run twice, the second time
    // with the server already remembered.
    for (const std::string& server :
         {"pop3s://localhost:" + std::to_string(secure.tlsPort()), "localhost:" + port /* STLS */})
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(server + " round " + std::to_string(round));
            ASSERT_EQ(run({"--server", QString::fromStdString(server)}), 0) << err.str();
            EXPECT_NE(out.str().find("\tprize@spam.example\tFree money\t\nMessage Total: 2 Number Marked: 1\n"),
                      std::string::npos)
                << out.str();
        }
    // The first round saved the server in pop3servers.txt.
    EXPECT_NE(data.read("pop3servers.txt").find("pop3s://localhost:"), std::string::npos);
}

TEST_F(HeadlessCheckTest, EverySessionEndsWithQuit) {
    // Only mailbox 1 configured: the window would keep its session open; a terminal run does not.
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    test::storeAccounts(accounts, cipher, {{dovecot.address(), "alice", "secret"}});
    // The proxy counts connections and records what the client sent, so the last 6 bytes of each
    // session can be checked.
    test::TcpProxy tap(dovecot.port());
    const QString server = QString::fromStdString(tap.address());
    const QStringList runs[] = {
        {"--server", server}, {"--server", server, "--explain", "1"}, {"--server", server, "--explain", "9"}};
    for (size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE(runs[i].join(' ').toStdString());
        run(runs[i]);
        // Each run opens exactly one new connection.
        ASSERT_EQ(tap.connections(), i + 1);
        const std::string sent = tap.clientBytes(i);
        EXPECT_EQ(sent.substr(sent.size() - 6), "QUIT\r\n");
    }
}

// The proxy must see no connection at all: arguments are checked before any network work.
TEST_F(HeadlessCheckTest, WrongArgumentsExitWithTwoBeforeAnyNetworkWork) {
    test::TcpProxy tap(dovecot.port());
    const QString server = QString::fromStdString(tap.address());
    struct Case {
        QStringList arguments;
        const char* error;
    };
    const std::vector<Case> cases{
        {{"--mailbox", "13"}, "--mailbox takes a number from 1 to 12\n"},
        {{"--mailbox", "x"}, "--mailbox takes a number from 1 to 12\n"},
        {{"--bogus"}, "Unknown option 'bogus'.\n"},
        {{"extra"}, "Unexpected argument: extra\n"},
        {{"--explain", "0"}, "--explain takes a message number from 1 on\n"},
        {{"--explain", "-1"}, "--explain takes a message number from 1 on\n"},
        {{"--explain", "two"}, "--explain takes a message number from 1 on\n"},
        {{"--explain"}, "Missing value after '--explain'.\n"},
        {{"--password-file", "/no/such/file"}, "Cannot read the password file /no/such/file\n"},
        {{"--all"}, "--all checks every mailbox; it does not go with --server\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // --server is prepended to every case, so --all meets --server and is refused.
        EXPECT_EQ(run(QStringList{"--server", server} + c.arguments), 2);
        EXPECT_EQ(err.str(), c.error);
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(tap.connections(), 0u);
}

TEST_F(HeadlessCheckTest, HelpGoesToStandardOutputWithTheColumnsAndMarks) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(err.str(), "");
    // Looks for fragments only: usage, two option names, the column heading, a mark's meaning and
    // the exit status section.
    for (const char* part : {"Usage:", "--explain <N>", "--password-file <FILE>", "number  mark  size  sender",
                             "   2       known spammer", "Exit status: 0 done"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part;
}

// Bob's server is a free loopback port where nothing listens. The run exits with 1, but alice and
// carol are each checked and cleaned.
TEST_F(HeadlessCheckTest, AllChecksAndCleansEveryMailboxPastOneThatFails) {
    dovecot.addUser("carol", "pw");
    dovecot.addMessage("carol", "From: x@spam.example\r\nSubject: free pills\r\n\r\nBuy\r\n");
    dovecot.addMessage("carol", "From: mum@home.example\r\nSubject: Sunday\r\n\r\nCome\r\n");
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    test::storeAccounts(accounts, cipher,
                        {{dovecot.address(), "alice", "secret"},
                         {"127.0.0.1:" + std::to_string(test::freeLoopbackPort()), "bob", "pw"},
                         {dovecot.address(), "carol", "pw"}});

    // Each of the two reachable mailboxes has one spam message, so one deletion each.
    EXPECT_EQ(run({"--all", "--delete", "--log", data.file("all.log")}), 1);
    EXPECT_NE(err.str().find("(mailbox 2, bob)"), std::string::npos) << err.str();
    for (const char* part :
         {"# mailbox 1\talice\t", "# mailbox 2\tbob\t", "# mailbox 3\tcarol\t", "There were 1 messages deleted"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part << "\n" << out.str();
    EXPECT_EQ(dovecot.messages("alice").size(), 1u);
    EXPECT_EQ(dovecot.messages("carol").size(), 1u);
    const std::string log = data.read("all.log");
    EXPECT_NE(log.find("for \"alice\""), std::string::npos);
    EXPECT_NE(log.find("for \"carol\""), std::string::npos);
}

TEST_F(HeadlessCheckTest, AllLeavesAMailboxWhoseServerWantsTimeBetweenLoginsAndSaysUntilWhen) {
    // The server announces LOGIN-DELAY 900 in CAPA. The first --all logs in; the second must skip
    // the mailbox and not fail.
    const std::string session = "S: +OK ready\nC: CAPA\nS: +OK\nS: LOGIN-DELAY 900\nS: .\nC: USER alice\nS: +OK\n"
                                "C: PASS secret\nS: +OK\nC: STAT\nS: +OK 0 0\nC: QUIT\nS: +OK\nCLOSE\n";
    // Two sessions are scripted: the first --all and the --mailbox 1 run, while the second --all
    // makes no connection.
    test::ScriptedPop3Server server({session, session});
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    test::storeAccounts(accounts, cipher, {{server.address(), "alice", "secret"}});

    ASSERT_EQ(run({"--all"}), 0) << err.str();
    EXPECT_EQ(server.connections(), 1u);
    out.str({});
    // Moments later: the server would refuse the login, so none is tried, and that is no failure.
    ASSERT_EQ(run({"--all"}), 0) << err.str();
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_NE(out.str().find("\nMailbox 1 (alice) waits: its server allows the next login at "), std::string::npos)
        << out.str();
    // A check of that one mailbox is the user's own: it is tried.
    ASSERT_EQ(run({"--mailbox", "1"}), 0) << err.str();
    EXPECT_EQ(server.connections(), 2u);
    // No deviation from the scripts was recorded.
    EXPECT_TRUE(server.problems().empty());
}

TEST_F(HeadlessCheckTest, ALockedMailboxSaysSoAndWhenToTryAgain) {
    // IN-USE after PASS: the run exits with 1 and adds a line saying the mailbox is in use.
    test::ScriptedPop3Server server({"S: +OK ready\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS pw\n"
                                     "S: -ERR [IN-USE] Mailbox is locked by another session\nC: *\nCLOSE\n"});
    EXPECT_EQ(run({"--mailbox", "2", "--server", QString::fromStdString(server.address())}), 1);
    EXPECT_EQ(err.str(), "-ERR [IN-USE] Mailbox is locked by another session - " + server.address() +
                             " (mailbox 2, bob)\nThe mailbox is in use by another session, perhaps your mail "
                             "program's: try again when it has finished.\n");
}

TEST_F(HeadlessCheckTest, FailuresNameTheServerAndMailbox) {
    // Port 1 refuses connections; the error names the server, mailbox number and user.
    EXPECT_EQ(run({"--mailbox", "2", "--server", "127.0.0.1:1"}), 1);
    EXPECT_EQ(err.str(), "Connection refused by 127.0.0.1:1 (mailbox 2, bob)\n");
}

TEST_F(HeadlessCheckTest, WithoutADnsServerTheDomainCheckMarksNothingAndSaysSo) {
    // The domain check on, with the delete mark, and nothing listening where the DNS server should be.
    data.write("veltrane.ini", "[Known]\r\nValid=1\r\nQuestion=1\r\nNum=5\r\n");
    qputenv("VELTRANE_DNS_SERVER", "127.0.0.1:1");
    // Scope guard that unsets the variable when the test leaves; the pointer is only there to give
    // it something non-null.
    const std::unique_ptr<void, void (*)(void*)> server(&dovecot, [](void*) { qunsetenv("VELTRANE_DNS_SERVER"); });
    ASSERT_EQ(run({}), 0) << err.str();
    EXPECT_NE(out.str().find("1\t-1\t"), std::string::npos) << out.str();
    // Only the first message's domain is asked about: the subject rule marks the second first.
    EXPECT_NE(out.str().find("\nMessage Total: 2 Number Marked: 1 - Domain check skipped for 1 domain: "),
              std::string::npos)
        << out.str();
    // Num stays 5: a skipped lookup counts nothing.
    EXPECT_NE(data.read("veltrane.ini").find("Num=5"), std::string::npos) << "nothing counted";
}

TEST_F(HeadlessCheckTest, ADeletionThatStoppedAfterRemovingSomeSaysWhatItRemovedAndFails) {
    // A login shared by all three scripts. CAPA gets -ERR, so no capabilities are used.
    const std::string login = "S: +OK ready\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS pw\nS: +OK\nC: STAT\n";
    auto top = [](int n, const std::string& subject) {
        const std::string i = std::to_string(n);
        return "C: TOP " + i + " 1\nS: +OK\nS: Subject: " + subject + "\nS: From: s" + i + "@spam.example\nS:\nS: .\n";
    };
    // A listing reads the sizes in one LIST; a deletion re-reads each message's size and header.
    auto header = [&top](int n, const std::string& subject) {
        const std::string i = std::to_string(n);
        return "C: LIST " + i + "\nS: +OK " + i + " 100\n" + top(n, subject);
    };
    // Listing, deletion, then a fresh listing. In the deletion session message 3 has changed
    // subject, so DELE 1 and DELE 2 go through and the run stops before 3.
    test::ScriptedPop3Server server({
        login + "S: +OK 3 300\nC: LIST\nS: +OK\nS: 1 100\nS: 2 100\nS: 3 100\nS: .\n" + top(1, "free 1") +
            top(2, "free 2") + top(3, "free 3") + "C: QUIT\nS: +OK\nCLOSE\n",
        // The third message is another one by now: the first two go, the run stops there.
        login + "S: +OK 3 300\n" + header(1, "free 1") + header(2, "free 2") + header(3, "lunch") +
            "C: DELE 1\nS: +OK\nC: DELE 2\nS: +OK\nC: QUIT\nS: +OK\nCLOSE\n",
        login + "S: +OK 1 100\nC: LIST\nS: +OK\nS: 1 100\nS: .\n" + top(1, "lunch") + "C: QUIT\nS: +OK\nCLOSE\n",
    });
    GeneralSettings settings;
    ASSERT_TRUE(ReadGeneralSettings(settings).ok());
    // Saved to the stored settings, which the run reads, so the scripts need no RETR to keep
    // copies.
    settings.keepDeleted = false; // no RETR in the scripts
    ASSERT_TRUE(SaveGeneralSettings(settings).ok());

    EXPECT_EQ(run({"--mailbox", "2", "--server", QString::fromStdString(server.address()), "--delete"}), 1);
    // Exit 1, with the count removed and the message where the run stopped.
    EXPECT_NE(err.str().find("\n2 messages deleted; stopped at message 3: IDs are different - "), std::string::npos)
        << err.str();
    EXPECT_TRUE(server.problems().empty()) << server.problems().front();
    // Three sessions: the run lists the mailbox again after the stopped deletion.
    EXPECT_EQ(server.connections(), 3u); // listed again
}

TEST_F(HeadlessCheckTest, AMessageTheServerCannotListIsLeftOutAndSaidOnStderr) {
    // STAT counts 3, but LIST returns only 1 and 3; message 2 is left out with a warning, and the
    // total is 2.
    test::ScriptedPop3Server server({"S: +OK ready\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS pw\nS: +OK\n"
                                     "C: STAT\nS: +OK 3 300\nC: LIST\nS: +OK\nS: 1 100\nS: 3 100\nS: .\n"
                                     "C: TOP 1 1\nS: +OK\nS: Subject: one\nS:\nS: .\n"
                                     "C: TOP 3 1\nS: +OK\nS: Subject: three\nS:\nS: .\nC: QUIT\nS: +OK\nCLOSE\n"});
    ASSERT_EQ(run({"--mailbox", "2", "--server", QString::fromStdString(server.address())}), 0) << err.str();
    EXPECT_EQ(err.str(), "warning: Message 2 of the 3 the server " + server.address() +
                             " counted could not be listed and was left out\n");
    EXPECT_NE(out.str().find("Message Total: 2 "), std::string::npos) << out.str();
    EXPECT_TRUE(server.problems().empty()) << server.problems().front();
}

TEST_F(HeadlessCheckTest, AServerThatStallsIsLeftAtTheRunsTimeLimit) {
    // After CAPA the server only waits, so the run can end only at its --timeout.
    test::ScriptedPop3Server server({"S: +OK ready\nC: CAPA\nW: 10000\nCLOSE\n"});
    EXPECT_EQ(run({"--mailbox", "2", "--server", QString::fromStdString(server.address()), "--timeout", "1"}), 1);
    EXPECT_NE(err.str().find("The run was stopped after 1 seconds (--timeout)\n"), std::string::npos) << err.str();
    // A timeout that is not a number is an argument error.
    EXPECT_EQ(run({"--timeout", "soon"}), 2);
}

// Two runs at once: the second waits its while, then says who holds the data folder; the
// first one, a real veltrane-check, stays in a server that says nothing after its greeting.
TEST_F(HeadlessCheckTest, ASecondRunWaitsForTheFirstThenSaysWhoHoldsTheDataFolder) {
    // The first run is a separate veltrane-check process that holds the data folder while it waits
    // on this server.
    test::ScriptedPop3Server server({"S: +OK ready\nC: CAPA\nW: 10000\nCLOSE\n"});
    QProcess first;
    first.start(QStringLiteral(VELTRANE_CHECK_PROGRAM),
                {"--mailbox", "2", "--server", QString::fromStdString(server.address()), "--timeout", "8"});
    ASSERT_TRUE(first.waitForStarted());
    // Waits at most 100 × 50 ms = 5 s for the first run to send CAPA, so it surely holds the lock
    // before the second run starts.
    for (int i = 0; i < 100 && server.received(0).empty(); ++i)
        QThread::msleep(50);
    ASSERT_FALSE(server.received(0).empty()) << "the first run never reached the server";

    // The second run waits out its 1-second timeout for the lock, then names the holder by program
    // and process ID.
    EXPECT_EQ(run({"--timeout", "1"}), 1);
    EXPECT_EQ(err.str(), "Another Veltrane run, veltrane-check (process " + std::to_string(first.processId()) +
                             "), is working with the data folder " + data.path().toStdString() +
                             ". Try again when it has finished.\n");
    EXPECT_EQ(out.str(), "");
    // A holder that is gone leaves a lock the next run takes over.
    first.kill();
    first.waitForFinished();
    EXPECT_EQ(run({}), 0) << err.str();
}

} // namespace
} // namespace veltrane
