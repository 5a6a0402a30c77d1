/*
 * Tests the unattended mail check that MainModel runs from its timer tick with the window hidden,
 * against one real Dovecot holding three mailboxes and, for the login-delay cases, scripted POP3
 * servers. SetUp stores the accounts and settings, plus a rule that makes any subject containing
 * "free" spam. Each test then calls tmCheckForMailTimer and inspects several results: the
 * recording view's caption, calls and message boxes, the alarm player, the number of "MAIL CHECK"
 * entries in the log file, and the messages left on the server. A fixed clock lets the delay tests
 * move time between runs and see when a waiting server is tried again. MainModel is declared after
 * the view, rules, settings, accounts and clock it is built from.
 */
#include "mail/mainmodel.h"
#include "mail/recordingview.h"
#include "message/datetext.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/scriptedpop3server.h"
#include "settings/settingskeys.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "support/recordingsound.h"
#include "support/tempfolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// A minimal message with CRLF line ends, a fixed Date header and a one-line body; only the sender
// and subject vary.
std::string mail(const std::string& from, const std::string& subject) {
    return "From: " + from + "\r\nTo: me@home.example\r\nSubject: " + subject +
           "\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\nbody\r\n";
}

// Three mailboxes on one real Dovecot (ann, bob, cat), checked unattended with the window hidden:
// spam is anything whose subject holds "free".
class AutomaticRunTest : public ::testing::Test {
protected:
    // The three mailboxes share the password "pw", which useMailboxes stores for each account.
    void SetUp() override {
        for (const char* user : {"ann", "bob", "cat"})
            dovecot.addUser(user, "pw");
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        settings.logFile = data.file("logfile.txt");
        settings.automatic = true;
        settings.minutes = 10;
        settings.alarm = true;
        settings.alarmFile = data.file("alarm.wav");
        // The file is written so that it exists; the alarm test's missing.wav case shows that a
        // missing file gives a beep instead.
        data.write("alarm.wav", "RIFF");
        // A single subject rule that matches "free"; the other fields stay exactly as given.
        rules.subject.addRule({"", "Contains", "free", "No", "Yes", "0"});
        useMailboxes({dovecot.address(), dovecot.address(), dovecot.address()});
        model.setSoundPlayer(&sound);
        // Zero minutes left, so the first tick checks at once, which most tests rely on.
        model.MinutesLeft = 0;
        // A hidden window; the failure test makes it visible to show that an error then ends the
        // run.
        view.visible = false;
    }

    // Servers are paired with ann, bob and cat in that order. The selected mailbox is the one the
    // model returns to after an automatic run.
    void useMailboxes(const std::vector<std::string>& servers) {
        std::vector<MailboxAccount> list;
        const char* users[] = {"ann", "bob", "cat"};
        for (size_t i = 0; i < servers.size(); ++i)
            list.push_back({servers[i], users[i], "pw"});
        test::storeAccounts(accounts, cipher, list);
        accounts.selected = 1;
    }

    size_t onServer(const std::string& user) const { return dovecot.messages(user).size(); }
    // Counts the "MAIL CHECK" entries in the log, one for each mailbox checked; three empty
    // mailboxes give 3.
    size_t checksLogged() const {
        const std::string log = data.read("logfile.txt");
        size_t n = 0;
        for (size_t at = log.find("MAIL CHECK"); at != std::string::npos; at = log.find("MAIL CHECK", at + 1))
            ++n;
        return n;
    }

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::DovecotServer dovecot;
    test::RecordingView view;
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    // The clock stands at 9:30 until a test moves it, so the login-delay times can be predicted.
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    MainModel model{view, rules, settings, accounts, clock};
    test::RecordingSoundPlayer sound;
};

using Played = std::vector<test::RecordingSoundPlayer::Played>;

TEST_F(AutomaticRunTest, CountsDownTheMinutesThenChecksEveryMailboxAndStartsAgain) {
    // Ten minutes left: nine ticks show 9 down to "1 minute" (singular), and the tenth checks
    // every mailbox and sets MinutesLeft back to 10.
    model.MinutesLeft = 10;
    const std::vector<std::string> expected = {"9 minutes", "8 minutes", "7 minutes", "6 minutes", "5 minutes",
                                               "4 minutes", "3 minutes", "2 minutes", "1 minute"};
    for (const std::string& left : expected) {
        model.tmCheckForMailTimer();
        EXPECT_EQ(view.shownCaption, "Veltrane - next e-mail check in " + left);
        EXPECT_TRUE(view.trigger);
    }
    EXPECT_EQ(checksLogged(), 0u);
    model.tmCheckForMailTimer();
    EXPECT_EQ(view.shownCaption, "Veltrane - No waiting messages found");
    EXPECT_TRUE(view.has("tray hint Veltrane - No waiting messages found"));
    EXPECT_EQ(checksLogged(), 3u);
    EXPECT_EQ(model.MinutesLeft, 10);
    EXPECT_TRUE(view.trigger);
    EXPECT_FALSE(model.AutomaticRun);
    EXPECT_TRUE(sound.played.empty());
}

// Bob holds one good and one spam message, so the run stops at bob: ann and bob are logged and cat
// is not. With repeat on, the alarm file is played looped.
TEST_F(AutomaticRunTest, StopsAtTheFirstMailboxWithMailAndSoundsTheAlarm) {
    settings.repeat = true;
    dovecot.addMessage("bob", mail("friend@home.example", "Lunch?"));
    dovecot.addMessage("bob", mail("x@spam.example", "free pills"));
    model.tmCheckForMailTimer();
    EXPECT_EQ(view.shownCaption, "Veltrane - MailBox bob - 2 messages");
    EXPECT_TRUE(view.has("hide title mark"));
    EXPECT_TRUE(view.has("show application"));
    EXPECT_TRUE(view.has("notify 2 messages waiting in mailbox 2 (bob)"));
    EXPECT_EQ(sound.played, (Played{{settings.alarmFile, true}}));
    EXPECT_TRUE(sound.playing());
    EXPECT_EQ(checksLogged(), 2u); // cat was not checked
    EXPECT_EQ(onServer("bob"), 2u);
    EXPECT_EQ(model.CurrentMailbox, 1); // a manual check is of the selected mailbox again

    // The list stays with the mailbox it came from: its spam is deleted there, not in mailbox 1.
    model.AutomaticRun = false;
    settings.automatic = false;
    settings.ask = false;
    settings.launch = false;
    ASSERT_TRUE(model.btDeleteClick());
    for (const auto& box : view.boxes.shown)
        ADD_FAILURE() << box.kind << ": " << box.text;
    // Only bob's spam is gone: two messages become one.
    EXPECT_EQ(onServer("bob"), 1u);
}

// With kill on, the spam in every mailbox is deleted silently even though ask is on; bob's good
// message stays, yet the run ends with no alarm and no window shown.
TEST_F(AutomaticRunTest, WithKillEveryMailboxIsCleanedWithoutAQuestion) {
    settings.kill = true;
    settings.ask = true;
    dovecot.addMessage("ann", mail("x@spam.example", "free pills"));
    dovecot.addMessage("bob", mail("friend@home.example", "Lunch?"));
    dovecot.addMessage("cat", mail("y@spam.example", "free money"));
    dovecot.addMessage("cat", mail("z@spam.example", "free cruise"));
    model.tmCheckForMailTimer();
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_EQ(onServer("ann"), 0u);
    EXPECT_EQ(onServer("bob"), 1u);
    EXPECT_EQ(onServer("cat"), 0u);
    EXPECT_EQ(view.shownCaption, "Veltrane - No waiting messages found");
    EXPECT_FALSE(view.has("show application"));
    EXPECT_FALSE(view.has("hide title mark"));
    EXPECT_TRUE(sound.played.empty());
    const std::string log = data.read("logfile.txt");
    // The subjects of deleted messages are written to the log.
    EXPECT_NE(log.find("free money"), std::string::npos);
    EXPECT_NE(log.find("free pills"), std::string::npos);
    EXPECT_EQ(model.MinutesLeft, 10);
}

TEST_F(AutomaticRunTest, AHiddenRunGoesPastAMailboxWhoseServerIsDown) {
    settings.kill = true;
    // Bob's account points at a free loopback port; the hidden run passes it without a box and
    // still cleans ann and cat.
    useMailboxes({dovecot.address(), "127.0.0.1:" + std::to_string(test::freeLoopbackPort()), dovecot.address()});
    dovecot.addMessage("ann", mail("x@spam.example", "free pills"));
    dovecot.addMessage("cat", mail("y@spam.example", "free money"));
    model.tmCheckForMailTimer();
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_EQ(onServer("ann"), 0u);
    EXPECT_EQ(onServer("cat"), 0u);
    EXPECT_EQ(view.shownCaption, "Veltrane - No waiting messages found");
    EXPECT_EQ(model.MinutesLeft, 10);
}

TEST_F(AutomaticRunTest, ATickWhileAnotherCommandWaitsIsPutOffToTheNext) {
    dovecot.addMessage("bob", mail("friend@home.example", "Lunch?"));
    {
        // While this operation is alive, a tick only puts the check off, leaving MinutesLeft at or
        // below zero; the tick after the scope ends checks ann, then stops at bob, who has mail.
        MainModel::Operation waiting(model); // "Why" waiting for a lookup, say
        model.tmCheckForMailTimer();
        EXPECT_EQ(checksLogged(), 0u);
        EXPECT_TRUE(model.entries().empty());
        EXPECT_LE(model.MinutesLeft, 0);
        EXPECT_TRUE(view.trigger);
    }
    model.tmCheckForMailTimer();
    EXPECT_EQ(checksLogged(), 2u);
    EXPECT_EQ(model.entries().size(), 1u);
}

TEST_F(AutomaticRunTest, AFailureInViewEndsTheRunAndTheNextTickStartsOver) {
    // With the window visible, the first mailbox's unreachable server shows one error box and ends
    // the run before bob; MinutesLeft stays at or below zero so the next tick starts over.
    view.visible = true;
    useMailboxes({"127.0.0.1:" + std::to_string(test::freeLoopbackPort()), dovecot.address()});
    dovecot.addMessage("bob", mail("friend@home.example", "Lunch?"));
    model.tmCheckForMailTimer();
    ASSERT_EQ(view.boxes.shown.size(), 1u);
    EXPECT_EQ(view.boxes.shown[0].kind, "error");
    EXPECT_EQ(checksLogged(), 0u); // mailbox 2 was not checked
    EXPECT_LE(model.MinutesLeft, 0);
    EXPECT_TRUE(view.trigger);
    EXPECT_FALSE(model.AutomaticRun);
}

TEST_F(AutomaticRunTest, TheAlarmBeepsWhenItsFileIsMissingAndPlaysOnceWithoutRepeat) {
    // Cases: an existing file played once, the same file looped, and a missing file that only
    // beeps; each case then stops the alarm.
    struct Case {
        std::string file;
        bool repeat;
        bool played; // the file, looped when repeat
        bool beep;
    };
    const std::vector<Case> cases = {
        {"alarm.wav", false, true, false},
        {"alarm.wav", true, true, false},
        {"missing.wav", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.repeat ? " repeat" : ""));
        sound.played.clear();
        view.calls.clear();
        settings.alarmFile = data.file(QString::fromStdString(c.file));
        settings.repeat = c.repeat;
        model.playAlarmSound(true);
        EXPECT_EQ(sound.played, (c.played ? Played{{settings.alarmFile, c.repeat}} : Played{}));
        EXPECT_EQ(sound.playing(), c.played);
        EXPECT_EQ(view.has("beep"), c.beep);
        model.playAlarmSound(false);
        EXPECT_FALSE(sound.playing());
    }
}

// Bob's mailbox on a server that wants 15 minutes between logins (it announces LOGIN-DELAY 900),
// holding the messages given; each string is one session's script.
std::string delayedSession(const std::vector<std::string>& subjects) {
    // Script lines start with S: for what the server sends and C: for what the client must send,
    // and CLOSE ends the session. Two subjects give "+OK 2 100" to STAT, a LIST of "1 100" and "2
    // 100", and two TOP exchanges; no subjects give "+OK 0 100" followed by QUIT.
    std::string script = "S: +OK ready\nC: CAPA\nS: +OK\nS: USER\nS: LOGIN-DELAY 900\nS: .\n"
                         "C: USER bob\nS: +OK\nC: PASS pw\nS: +OK\nC: STAT\nS: +OK " +
                         std::to_string(subjects.size()) + " 100\n";
    if (!subjects.empty()) {
        // No pipelining: every size in one LIST, then one TOP per message.
        script += "C: LIST\nS: +OK\n";
        for (size_t i = 1; i <= subjects.size(); ++i)
            script += "S: " + std::to_string(i) + " 100\n";
        script += "S: .\n";
    }
    for (size_t i = 1; i <= subjects.size(); ++i) {
        const std::string n = std::to_string(i);
        script +=
            "C: TOP " + n + " 1\nS: +OK\nS: From: x@spam.example\n" + "S: Subject: " + subjects[i - 1] + "\nS:\nS: .\n";
    }
    return script + "C: QUIT\nS: +OK\nCLOSE\n";
}

// The status text expected while bob is waiting, with the time of the next allowed login.
std::string waitNote(const QTime& until) {
    return "Mailbox 2 (bob) waits: its server allows the next login at " + timeText(until).toStdString();
}

TEST_F(AutomaticRunTest, AServerThatWantsTimeBetweenLoginsIsLeftUntilThenAndTheOthersAreChecked) {
    // Bob's server serves three sessions in turn: two with an empty mailbox, then one that refuses
    // PASS with LOGIN-DELAY.
    test::ScriptedPop3Server bobs({delayedSession({}), delayedSession({}),
                                   "S: +OK ready\nC: CAPA\nS: +OK\nS: LOGIN-DELAY 900\nS: .\nC: USER bob\nS: +OK\n"
                                   "C: PASS pw\nS: -ERR [LOGIN-DELAY] wait\nCLOSE\n"});
    useMailboxes({dovecot.address(), bobs.address(), dovecot.address()});

    model.tmCheckForMailTimer(); // at 9:30: bob logs in, and learns of the delay
    EXPECT_EQ(bobs.connections(), 1u);
    EXPECT_EQ(checksLogged(), 3u);

    struct Run {
        QTime at;
        size_t bobsSessions; // after the run
        size_t checks;
        bool waited;
    };
    // Traced: at 9:40 and 9:44:59 bob is inside the 15 minutes after 9:30, so only ann and cat are
    // checked (3 to 5 to 7). At 9:45 bob logs in again (10). At 9:50 the wait runs to 10:00 (12).
    const Run runs[] = {
        {QTime(9, 40), 1, 5, true},
        {QTime(9, 44, 59), 1, 7, true},
        {QTime(9, 45), 2, 10, false}, // the delay is through: bob is checked again, from 9:45 on
        {QTime(9, 50), 2, 12, true},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.at.toString().toStdString());
        clock.set(QDateTime(QDate(2026, 12, 11), run.at));
        view.calls.clear();
        model.MinutesLeft = 0;
        model.tmCheckForMailTimer();
        EXPECT_EQ(bobs.connections(), run.bobsSessions);
        EXPECT_EQ(checksLogged(), run.checks);
        // Before 9:45 the next allowed login is 9:45; after the 9:45 session it is 10:00.
        const std::string note = waitNote(run.at < QTime(9, 45) ? QTime(9, 45) : QTime(10, 0));
        EXPECT_EQ(view.has("status " + note), run.waited);
        if (run.waited) { // told again when the run is over, after the other mailboxes' strings
            EXPECT_THAT(view.status, ::testing::EndsWith(" - " + note));
        }
        EXPECT_EQ(view.shownCaption, "Veltrane - No waiting messages found");
        EXPECT_TRUE(view.boxes.shown.empty());
        EXPECT_EQ(model.MinutesLeft, 10); // a mailbox that waits is no failure
    }
    // An empty problem list means every session followed its script.
    EXPECT_THAT(bobs.problems(), ::testing::IsEmpty());

    // The user's own check is never held back: the server's refusal says what happened.
    clock.set(QDateTime(QDate(2026, 12, 11), QTime(9, 51)));
    view.visible = true;
    model.AutomaticRun = false;
    model.MinutesLeft = 0;
    model.CurrentMailbox = 2;
    // The list fails because the third session is refused, which makes a third connection.
    EXPECT_FALSE(model.btListClick());
    EXPECT_EQ(bobs.connections(), 3u);
    ASSERT_EQ(view.boxes.shown.size(), 1u);
    EXPECT_THAT(view.boxes.shown[0].text, ::testing::HasSubstr("-ERR [LOGIN-DELAY] wait"));
    // Its last login (9:45) and delay are known, so the text says when.
    EXPECT_THAT(view.boxes.shown[0].text,
                ::testing::HasSubstr("try again at " + timeText(QTime(10, 0)).toStdString() + "."));
}

TEST_F(AutomaticRunTest, WithKillTheSpamOfADelayedServerWaitsForALaterRunWithoutAnError) {
    settings.kill = true;
    // One session only: bob lists two messages, and "free pills" is marked as spam.
    test::ScriptedPop3Server bobs({delayedSession({"free pills", "Lunch?"})});
    useMailboxes({dovecot.address(), bobs.address(), dovecot.address()});
    dovecot.addMessage("ann", mail("x@spam.example", "free pills"));
    dovecot.addMessage("cat", mail("y@spam.example", "free money"));

    model.tmCheckForMailTimer();

    // Its deletion would log in again at once: the server would refuse it, so it is not tried.
    EXPECT_EQ(bobs.connections(), 1u);
    EXPECT_THAT(bobs.problems(), ::testing::IsEmpty());
    // The status names the wait and the one marked message that was left; ann's and cat's spam is
    // deleted in the same run.
    EXPECT_TRUE(view.has("status " + waitNote(QTime(9, 45)) + "; 1 marked message not deleted yet"));
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_EQ(onServer("ann"), 0u);
    EXPECT_EQ(onServer("cat"), 0u);
    EXPECT_EQ(view.shownCaption, "Veltrane - No waiting messages found");
    EXPECT_EQ(model.MinutesLeft, 10);
}

} // namespace
} // namespace veltrane
