/*
 * Runs full mail checks through the model against the fixture's test POP3 server. The main test
 * covers listing and classifying the three messages, the status texts and progress shown along the
 * way, the activity log, and the rule hit counts saved at the end. Other tests cover failures: a
 * wrong password, nobody listening, blank account fields and an unwritable log. Further tests
 * cover Cancel while the client waits on the server and Cancel between two commands, the hidden
 * automatic run, choosing a mailbox, and an empty mailbox with the exit option. Each test drives
 * the model by its click methods and reads back what the recording view, the log file and the
 * server kept.
 */
#include "mail/mailfixture.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using MailCheckTest = test::MailFixture;

TEST_F(MailCheckTest, ListsClassifiesLogsAndSavesHits) {
    // A failed check reports through a box, so the failure message shows how many boxes were
    // shown.
    ASSERT_TRUE(model.btListClick()) << view.boxes.shown.size();
    ASSERT_EQ(model.entries().size(), 3u);
    EXPECT_EQ(model.entries()[0].subject, "Lunch on Friday?");
    EXPECT_EQ(model.entries()[1].sender, "prize@spam.example");
    // Row 1's subject contains "free" and row 2's contains "notes": each matches one of the
    // fixture's two rules, and the two rules give different marks.
    EXPECT_EQ(model.entries()[1].mark, Mark::Delete);
    EXPECT_EQ(model.entries()[2].mark, Mark::Question);

    const std::string server = dovecot.address();
    // The status texts come in this exact order. Each row adds one "Checking message n of 3" line,
    // with n counted from 1.
    EXPECT_EQ(view.statusTexts(),
              (std::vector<std::string>{
                  "Opening connection for alice on " + server, "Updating headers",
                  "Checking message 1 of 3 total waiting messages", "Checking message 2 of 3 total waiting messages",
                  "Checking message 3 of 3 total waiting messages", "Closing connection", "Connection closed",
                  "3 msg(s) for alice on " + server, "Message Total: 3 Number Marked: 1"}));
    EXPECT_TRUE(view.has("progress shown Retrieving messages ... standby | " + server + " | alice"));
    // The progress bar ends full at 3 of 3.
    EXPECT_TRUE(view.has("bar 3/3"));
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(view.progressShown);
    EXPECT_FALSE(view.exitCancelForm);
    EXPECT_TRUE(view.trigger); // given back as it was
    EXPECT_TRUE(view.boxes.shown.empty());

    // The log entry quotes the user name and gives the server address.
    EXPECT_NE(logText().find("MAIL CHECK 3 msg(s) for \"alice\" on server " + server), std::string::npos);
    // Classified twice during the check: the question rule counts two hits, the delete rule one,
    // since a message marked for deletion skips the lists the second time. Saved at the end.
    const std::string saved = data.read("subj.lst");
    EXPECT_NE(saved.find("5,1,1\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("5,2,2\r\n"), std::string::npos) << saved;
}

TEST_F(MailCheckTest, ALogThatCannotBeWrittenShowsOnceInTheStatusBar) {
    // A log path under folders that do not exist makes the write fail. The status then carries the
    // path and the system's reason after the usual totals.
    settings.logFile = data.file("no/such/folder/logfile.txt");
    ASSERT_TRUE(model.btListClick());
    EXPECT_EQ(view.status, "Message Total: 3 Number Marked: 1 - The activity log " +
                               data.file("no/such/folder/logfile.txt").toStdString() +
                               " cannot be written (No such file or directory)");
    // The second check in the same run shows only the totals, so the log failure is reported once.
    ASSERT_TRUE(model.btListClick());
    EXPECT_EQ(view.status, "Message Total: 3 Number Marked: 1");
}

TEST_F(MailCheckTest, WithOneMailboxASecondCheckSeesMailThatArrivedSinceTheFirst) {
    // With a single mailbox, the second check goes to the same account. It must open a new session
    // to see the mail added in between.
    useAccounts({{dovecot.address(), "alice", "secret"}});
    ASSERT_TRUE(model.btListClick());
    EXPECT_FALSE(model.client().Connected()); // the session ended: the mailbox is not held locked
    dovecot.addMessage("alice", test::mail("late@x.example", "Arrived later"));
    // Clears the recorded view calls, so has() below sees only the second check.
    view.calls.clear();
    ASSERT_TRUE(model.btListClick());
    ASSERT_EQ(model.entries().size(), 4u);
    EXPECT_EQ(model.entries()[3].subject, "Arrived later");
    EXPECT_TRUE(view.has("status Opening connection for alice on " + dovecot.address()));
    EXPECT_TRUE(view.has("status Connection closed"));
}

// A failed check names the server and the mailbox and leaves the window ready: nothing to cancel.
TEST_F(MailCheckTest, FailureNamesTheMailboxAndReturnsToReady) {
    struct Case {
        const char* name;
        MailboxAccount first;
        std::string expected; // the box's text after the server's own reply, or all of it
    };
    const std::string server = dovecot.address();
    // A refused login gives the server's -ERR reply followed by the mailbox suffix. A refused
    // connection gives a fixed text with nothing from a server in it.
    const std::vector<Case> cases{
        {"refused login", {server, "alice", "wrong"}, " - " + server + " (mailbox 1, alice)"},
        {"nobody listening", {"127.0.0.1:1", "alice", "pw"}, "Connection refused by 127.0.0.1:1 (mailbox 1, alice)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useAccounts({c.first, {"other.example", "bob", "pw"}});
        view.boxes.shown.clear();
        // Set true before each case, so the later check that it is still true shows the failure
        // did not stop the automatic countdown.
        view.trigger = true;
        EXPECT_FALSE(model.btListClick());
        ASSERT_EQ(view.boxes.shown.size(), 1u);
        const std::string& text = view.boxes.shown[0].text;
        EXPECT_EQ(view.boxes.shown[0].kind, "error");
        // An expected text that begins with " - " is only a suffix to match. Otherwise the whole
        // text is compared.
        if (c.expected.rfind(" - ", 0) == 0) {
            EXPECT_EQ(text.rfind("-ERR", 0), 0u) << text; // the server's own words first
            EXPECT_TRUE(text.ends_with(c.expected)) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
        // The status bar shows the same text as the error box.
        EXPECT_EQ(view.status, text);
        EXPECT_FALSE(view.busy);
        EXPECT_FALSE(view.progressShown);
        EXPECT_FALSE(view.exitCancelForm);
        EXPECT_FALSE(model.Checking);
        EXPECT_TRUE(view.trigger); // the automatic countdown goes on
        EXPECT_FALSE(model.client().Connected());
    }
    // Neither failure wrote a check entry or a cancel entry to the log.
    EXPECT_EQ(logText().find("MAIL CHECK"), std::string::npos); // no check took place
    EXPECT_EQ(logText().find("OPERATION CANCELED"), std::string::npos);

    // The next check just runs.
    useAccounts({{server, "alice", "secret"}, {"other.example", "bob", "pw"}});
    // With the right password the check succeeds again, so the failures left the model in no stuck
    // state.
    EXPECT_TRUE(model.btListClick());
    EXPECT_EQ(model.entries().size(), 3u);
}

TEST_F(MailCheckTest, HiddenAutomaticRunSwallowsTheFailure) {
    useAccounts({{dovecot.address(), "alice", "wrong"}, {"other.example", "bob", "pw"}});
    // An automatic run with a hidden window shows no box for the refused login. It still logs a
    // check of zero messages and puts zero totals in the status.
    model.AutomaticRun = true;
    view.visible = false;
    EXPECT_FALSE(model.btListClick());
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_FALSE(view.busy);
    EXPECT_NE(logText().find("MAIL CHECK 0 msg(s) for \"alice\""), std::string::npos);
    EXPECT_EQ(view.status, "Message Total: 0 Number Marked: 0");
}

TEST_F(MailCheckTest, CancelWhileWaitingLogsCanceledThenErrorAndNoCheck) {
    // One command at a time, so the client is sure to be waiting on the server when Cancel comes.
    model.client().settings().pipelineBytes = 0;
    // onRow is called as each row arrives. At row 1 the server is paused and Cancel is queued 50
    // ms later, so Cancel runs from the event loop while the client waits for a reply.
    view.onRow = [this](int row) {
        if (row != 1)
            return;
        dovecot.pause(); // the next reply never comes: the client waits, and Cancel meets it there
        QTimer::singleShot(50, [this] { model.cancelClick(); });
    };
    EXPECT_FALSE(model.btListClick());
    // The server stays paused until the canceled check has returned.
    dovecot.resume();
    const std::string log = logText();
    const size_t canceled = log.find("OPERATION CANCELED FOR alice ON " + dovecot.address());
    const size_t error = log.find("ERROR Operation has been canceled FOR alice");
    ASSERT_NE(canceled, std::string::npos) << log;
    ASSERT_NE(error, std::string::npos) << log;
    // The cancel entry must come before the error entry it causes.
    EXPECT_LT(canceled, error);
    EXPECT_EQ(log.find("MAIL CHECK"), std::string::npos);
    ASSERT_FALSE(view.boxes.shown.empty());
    EXPECT_EQ(view.boxes.shown.back().text, "Operation has been canceled");
    EXPECT_TRUE(model.entries().empty());
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(dovecot.messages("alice").size(), 3u); // nothing removed
}

TEST_F(MailCheckTest, CancelBetweenTwoStepsFailsTheNextCommand) {
    // Calling Cancel inside the row callback lands between two commands, with no reply pending.
    // The session is then closed, so the next command fails with the not-connected error.
    view.onRow = [this](int row) {
        if (row == 1)
            model.cancelClick();
    };
    EXPECT_FALSE(model.btListClick());
    const std::string log = logText();
    EXPECT_NE(log.find("OPERATION CANCELED FOR alice"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR You have to connect to the server first FOR alice"), std::string::npos) << log;
    EXPECT_EQ(log.find("MAIL CHECK"), std::string::npos);
}

TEST_F(MailCheckTest, BlankAccountFieldsStopBeforeAnythingIsSent) {
    struct Case {
        MailboxAccount account;
        const char* error;
    };
    // In the first case both fields are blank and the username message is shown, so the username
    // is checked before the server. A user name of a space and CRLF, and a server of one space,
    // count as blank.
    for (const Case& c :
         std::vector<Case>{{{"", " \r\n", "pw"}, "You need to enter your e-mail username in the settings."},
                           {{" ", "alice", "pw"}, "You need to enter the name of your mail server in the settings."}}) {
        view.boxes.shown.clear();
        view.calls.clear();
        // Written straight to the store: the accounts window would refuse such a mailbox.
        SettingsStore store;
        store.WriteString(keys::Server, "Server1", c.account.server);
        store.WriteString(keys::Server, "Mailbox1", c.account.userName);
        // The store must close with success before the check, so the check reads these values.
        ASSERT_TRUE(store.close().ok());
        EXPECT_FALSE(model.btListClick());
        ASSERT_EQ(view.boxes.shown.size(), 1u);
        EXPECT_EQ(view.boxes.shown[0].text, c.error);
        // The general settings window is opened and the list is not cleared: the check stopped
        // before it changed anything.
        EXPECT_TRUE(view.has("general settings"));
        EXPECT_FALSE(view.has("list cleared"));
    }
    // The log stays empty, because nothing was connected or checked.
    EXPECT_EQ(logText(), "");
}

TEST_F(MailCheckTest, MailboxChoiceOffersTheMailboxesInUse) {
    // With minutes still left on the countdown, unlike the fixture's 0, the click offers a choice
    // of mailbox.
    model.MinutesLeft = 5;
    // No choice means the dialog was cancelled, so the check does nothing at all.
    view.choice = std::nullopt;
    EXPECT_FALSE(model.btListClick());
    EXPECT_EQ(view.choices, (std::vector<std::string>{"1) Mailbox alice - Server " + dovecot.address(),
                                                      "2) Mailbox bob - Server other.example"}));
    EXPECT_TRUE(view.has("choose 0"));
    EXPECT_FALSE(view.has("list cleared")); // cancelled: nothing at all
    EXPECT_EQ(logText(), "");

    // With CurrentMailbox at 2 the view records "choose 1". Picking index 0 then checks the first
    // mailbox and sets CurrentMailbox to 1.
    model.CurrentMailbox = 2;
    view.choice = 0;
    EXPECT_TRUE(model.btListClick());
    EXPECT_TRUE(view.has("choose 1"));
    EXPECT_EQ(model.CurrentMailbox, 1);
    EXPECT_EQ(model.entries().size(), 3u);
}

TEST_F(MailCheckTest, EmptyMailboxEndsTheProgramWhenAskedTo) {
    // A second server with user carol and no messages, apart from the fixture's server.
    test::DovecotServer empty;
    empty.addUser("carol", "pw");
    ASSERT_TRUE(empty.start()) << empty.error();
    useAccounts({{empty.address(), "carol", "pw"}, {"other.example", "bob", "pw"}});
    // Exit on and automatic off: after a check finds nothing, the window is closed.
    settings.exit = true;
    settings.automatic = false;
    ASSERT_TRUE(model.btListClick());
    EXPECT_TRUE(view.has("status 0 msg(s) for carol on " + empty.address()));
    // A mailbox stored before it had a connection security, at a server never seen offering STLS,
    // stays plain: the first check of the run says so.
    EXPECT_EQ(view.status, "Message Total: 0 Number Marked: 0 - Mailbox 1 (carol on " + empty.address() +
                               ") is checked without TLS: its password and mail cross the network readable by anyone "
                               "on the way. Choose TLS or STARTTLS in the settings if the server offers it.");
    // The first check of the run closes the window after the warning has gone to the status.
    EXPECT_TRUE(view.has("close"));
    EXPECT_NE(logText().find("MAIL CHECK 0 msg(s)"), std::string::npos);

    // In tray mode the same empty check hides the window to the tray instead of closing it.
    model.SysTrayMode = true;
    ASSERT_TRUE(model.btListClick());
    EXPECT_EQ(view.status, "Message Total: 0 Number Marked: 0"); // told once per run
    EXPECT_TRUE(view.has("hide to tray"));
}

TEST_F(MailCheckTest, ExplainGivesTheReasonsAndKeepsTheMark) {
    ASSERT_TRUE(model.btListClick());
    // explain gives the text of each rule a row matches, with its padding, and leaves the mark
    // alone. Row 0 matches no rule, so its list is empty.
    EXPECT_EQ(model.explain(1), std::vector<std::string>{"Delete   :  Subject Contains \"free\" "});
    EXPECT_EQ(model.entries()[1].mark, Mark::Delete);
    EXPECT_TRUE(model.explain(0).empty());
}

} // namespace
} // namespace veltrane
