#include "base/soundplayer.h"
#include "mail/mainmodel.h"
#include "mail/recordingview.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/settingskeys.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

std::string mail(const std::string& from, const std::string& subject) {
    return "From: " + from + "\r\nTo: me@home.example\r\nSubject: " + subject +
           "\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\nbody\r\n";
}

class RecordingSound final : public SoundPlayer {
public:
    void play(const QString& file, bool loop) override {
        calls.push_back("play " + QFileInfo(file).fileName().toStdString() + (loop ? " looped" : " once"));
        playing_ = true;
    }
    void stop() override {
        if (playing_)
            calls.push_back("stop");
        playing_ = false;
    }
    bool playing() const override { return playing_; }
    std::vector<std::string> calls;

private:
    bool playing_ = false;
};

// Three mailboxes on one real Dovecot (ann, bob, cat), checked unattended with the window hidden:
// spam is anything whose subject holds "free".
class AutomaticRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* user : {"ann", "bob", "cat"})
            dovecot.addUser(user, "pw");
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        settings.logFile = data.file("logfile.txt");
        settings.automatic = true;
        settings.minutes = 10;
        settings.alarm = true;
        settings.alarmFile = data.file("alarm.wav");
        data.write("alarm.wav", "RIFF");
        rules.subject.addRule({"", "Contains", "free", "No", "Yes", "0"});
        useMailboxes({dovecot.address(), dovecot.address(), dovecot.address()});
        model.setSoundPlayer(&sound);
        model.MinutesLeft = 0;
        view.visible = false;
    }

    void useMailboxes(const std::vector<std::string>& servers) {
        std::vector<MailboxAccount> list;
        const char* users[] = {"ann", "bob", "cat"};
        for (size_t i = 0; i < servers.size(); ++i)
            list.push_back({servers[i], users[i], "pw"});
        test::storeAccounts(accounts, cipher, list);
        accounts.selected = 1;
    }

    size_t onServer(const std::string& user) const { return dovecot.messages(user).size(); }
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
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    MainModel model{view, rules, settings, accounts, clock};
    RecordingSound sound;
};

TEST_F(AutomaticRunTest, CountsDownTheMinutesThenChecksEveryMailboxAndStartsAgain) {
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
    EXPECT_TRUE(sound.calls.empty());
}

TEST_F(AutomaticRunTest, StopsAtTheFirstMailboxWithMailAndSoundsTheAlarm) {
    settings.repeat = true;
    dovecot.addMessage("bob", mail("friend@home.example", "Lunch?"));
    dovecot.addMessage("bob", mail("x@spam.example", "free pills"));
    model.tmCheckForMailTimer();
    EXPECT_EQ(view.shownCaption, "Veltrane - MailBox bob - 2 messages");
    EXPECT_TRUE(view.has("show application"));
    EXPECT_TRUE(view.has("notify 2 messages waiting in mailbox 2 (bob)"));
    EXPECT_EQ(sound.calls, std::vector<std::string>{"play alarm.wav looped"});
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
    EXPECT_EQ(onServer("bob"), 1u);
}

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
    EXPECT_TRUE(sound.calls.empty());
    const std::string log = data.read("logfile.txt");
    EXPECT_NE(log.find("free money"), std::string::npos);
    EXPECT_NE(log.find("free pills"), std::string::npos);
    EXPECT_EQ(model.MinutesLeft, 10);
}

TEST_F(AutomaticRunTest, AHiddenRunGoesPastAMailboxWhoseServerIsDown) {
    settings.kill = true;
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
    struct Case {
        std::string file;
        bool repeat;
        std::vector<std::string> sounds;
        bool beep;
    };
    const std::vector<Case> cases = {
        {"alarm.wav", false, {"play alarm.wav once"}, false},
        {"alarm.wav", true, {"play alarm.wav looped"}, false},
        {"missing.wav", true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.repeat ? " repeat" : ""));
        sound.calls.clear();
        view.calls.clear();
        settings.alarmFile = data.file(QString::fromStdString(c.file));
        settings.repeat = c.repeat;
        model.playAlarmSound(true);
        EXPECT_EQ(sound.calls, c.sounds);
        EXPECT_EQ(view.has("beep"), c.beep);
        model.playAlarmSound(false);
        EXPECT_FALSE(sound.playing());
    }
}

} // namespace
} // namespace veltrane
