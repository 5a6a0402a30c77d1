#include "mail/deletedmail.h"
#include "mail/mailfixture.h"
#include "servers/pop3/scriptedpop3server.h"
#include "settings/generalsettings.h"
#include "settings/storedaccounts.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Five messages, three of them spam by the subject rule "free".
class DeletionTest : public test::MailFixture {
protected:
    void SetUp() override {
        MailFixture::SetUp();
        dovecot.addMessage("alice", test::mail("a@spam.example", "free pills"));
        dovecot.addMessage("alice", test::mail("b@spam.example", "free money"));
        settings.ask = true;
        settings.automatic = false;
        settings.launch = false;
        model.setLauncher([this](const QString& program, const QStringList&) {
            launched.push_back(program.toStdString());
            return true;
        });
        settings.mailer = "/usr/bin/mailreader";
        ASSERT_TRUE(model.btListClick());
        ASSERT_EQ(model.markedCount(), 3);
        view.calls.clear();
        view.boxes.shown.clear();
    }

    std::vector<std::string> subjectsOnServer() const {
        std::vector<std::string> subjects;
        for (const std::string& m : dovecot.messages("alice")) {
            const size_t at = m.find("Subject: ");
            subjects.push_back(m.substr(at + 9, m.find("\r\n", at) - at - 9));
        }
        return subjects;
    }

    std::vector<std::string> launched;
};

TEST_F(DeletionTest, ThreeOfFiveAfterTheQuestionRemovesThemCountsAndListsAgain) {
    view.boxes.setNextAnswer(true);
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(view.boxes.shown,
              (std::vector<test::RecordingMessageBoxes::Shown>{{"confirm", "Really delete 3 messages from server?"}}));
    EXPECT_EQ(subjectsOnServer(), (std::vector<std::string>{"Lunch on Friday?", "Weekly notes"}));
    EXPECT_EQ(model.entries().size(), 2u); // listed again
    EXPECT_EQ(view.status, "There were 3 messages deleted");
    EXPECT_TRUE(view.has("tray hint 3 spams deleted"));
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(view.exitCancelForm);
    EXPECT_TRUE(launched.empty());

    const std::string log = logText();
    size_t blocks = 0;
    for (size_t at = log.find("DELETE SPAM on "); at != std::string::npos; at = log.find("DELETE SPAM on ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 3u);
    EXPECT_NE(log.find("free pills"), std::string::npos);
    EXPECT_EQ(log.find("Lunch on Friday?"), std::string::npos);

    GeneralSettings stored;
    ASSERT_TRUE(ReadGeneralSettings(stored).ok());
    EXPECT_EQ(stored.count, "3");
}

TEST_F(DeletionTest, EachDeletedMessageIsKeptInTheDeletedFolder) {
    settings.ask = false;
    const std::vector<std::string> before = dovecot.messages("alice");
    ASSERT_TRUE(model.btDeleteClick());
    const std::vector<DeletedCopy> copies = DeletedMailFolder(data.file("deleted")).list();
    ASSERT_EQ(copies.size(), 3u);
    std::vector<std::string> subjects;
    for (const DeletedCopy& copy : copies) {
        subjects.push_back(copy.subject);
        EXPECT_EQ(copy.mailbox, "alice@" + dovecot.address());
        EXPECT_EQ(copy.deleted, QDateTime(QDate(2026, 12, 11), QTime(9, 30)));
        EXPECT_TRUE(copy.complete);
    }
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"You WIN a free cruise", "free money", "free pills"}));
    for (const DeletedCopy& copy : copies)
        if (copy.subject == "You WIN a free cruise") {
            QFile file(copy.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().toStdString(), before[1]);
        }
}

TEST_F(DeletionTest, CopiesOffKeepsNothingAndACopyThatCannotBeWrittenDeletesNothing) {
    settings.ask = false;
    data.write("deleted", "a file where the folder should be");
    EXPECT_FALSE(model.btDeleteClick());
    EXPECT_EQ(dovecot.messages("alice").size(), 5u);
    ASSERT_FALSE(view.boxes.shown.empty());
    EXPECT_NE(view.boxes.shown.back().text.find("deleted"), std::string::npos) << view.boxes.shown.back().text;
    EXPECT_EQ(logText().find("DELETE SPAM"), std::string::npos);

    settings.keepDeleted = false;
    model.cancelClick();
    ASSERT_TRUE(model.btListClick());
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(dovecot.messages("alice").size(), 2u);
}

TEST_F(DeletionTest, NoKeepsEverything) {
    view.boxes.setNextAnswer(false);
    EXPECT_FALSE(model.btDeleteClick());
    EXPECT_EQ(dovecot.messages("alice").size(), 5u);
    EXPECT_EQ(model.markedCount(), 3);
    EXPECT_EQ(logText().find("DELETE SPAM"), std::string::npos);
}

TEST_F(DeletionTest, LaunchInsteadOfListingAgainWhenMailIsLeft) {
    settings.launch = true;
    view.boxes.setNextAnswer(true);
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(dovecot.messages("alice").size(), 2u);
    EXPECT_TRUE(model.entries().empty()); // not listed again
    EXPECT_EQ(launched, std::vector<std::string>{"/usr/bin/mailreader"});
    // No session was open to end: nothing was cancelled, and the log does not say so.
    EXPECT_EQ(logText().find("OPERATION CANCELED"), std::string::npos);
    EXPECT_EQ(view.status, "There were 3 messages deleted - Mail program started - check again to list the mailbox");
    // Started on its own, over a listed mailbox: the totals of the emptied list are gone too.
    ASSERT_TRUE(model.btListClick());
    model.btLaunchClick();
    EXPECT_TRUE(model.entries().empty());
    EXPECT_EQ(view.status, "Mail program started - check again to list the mailbox");
}

// The listing after the deletion sends its commands for the messages left: one sent for each of
// the fifteen removed would be a bad command, and Dovecot ends a session after ten.
TEST_F(DeletionTest, ManyDeletedThenTheMailboxIsListedAgain) {
    for (int i = 0; i < 12; ++i)
        dovecot.addMessage("alice", test::mail("c@spam.example", "free offer " + std::to_string(i)));
    settings.ask = false;
    ASSERT_TRUE(model.btListClick());
    ASSERT_EQ(model.markedCount(), 15);
    ASSERT_TRUE(model.btDeleteClick()) << (view.boxes.shown.empty() ? "" : view.boxes.shown.back().text);
    EXPECT_EQ(view.status, "There were 15 messages deleted");
    EXPECT_EQ(model.entries().size(), 2u);
}

TEST_F(DeletionTest, LaunchWithoutAMailProgramListsAgainAndSaysSoOnce) {
    settings.launch = true;
    settings.mailer = " ";
    view.boxes.setNextAnswer(true);
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(view.boxes.shown.size(), 1u); // the question alone, no error
    EXPECT_TRUE(launched.empty());
    ASSERT_EQ(model.entries().size(), 2u); // listed again
    EXPECT_EQ(view.status, "There were 3 messages deleted - no mail program is set in the general settings to launch");
    EXPECT_FALSE(view.busy);

    model.entriesForTest()[0].mark = Mark::Delete;
    view.boxes.setNextAnswer(true);
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(view.status, "There were 1 messages deleted");
}

TEST_F(DeletionTest, NothingMarked) {
    for (auto& e : model.entriesForTest())
        e.mark = Mark::Question;
    EXPECT_FALSE(model.btDeleteClick());
    EXPECT_EQ(view.boxes.shown, (std::vector<test::RecordingMessageBoxes::Shown>{
                                    {"information", "There were no messages marked to delete!"}}));
    settings.ask = false;
    view.boxes.shown.clear();
    EXPECT_FALSE(model.btDeleteClick());
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_EQ(dovecot.messages("alice").size(), 5u);
}

TEST_F(DeletionTest, OnlyDeleteAndKnownSpammerMarksGo) {
    settings.ask = false;
    model.entriesForTest()[0].mark = Mark::KnownSpammer; // "Lunch on Friday?"
    model.entriesForTest()[3].mark = 7;                  // "free pills", accepted by an exception
    model.entriesForTest()[4].mark = Mark::Question;     // "free money"
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(subjectsOnServer(), (std::vector<std::string>{"Weekly notes", "free pills", "free money"}));
}

TEST_F(DeletionTest, MailboxChangedUnderneathStopsWithIdsAreDifferent) {
    settings.ask = false;
    dovecot.removeMessage("alice", 0); // the mail program fetched the first message meanwhile
    EXPECT_FALSE(model.btDeleteClick());
    ASSERT_FALSE(view.boxes.shown.empty());
    EXPECT_EQ(view.boxes.shown.back().text, "IDs are different");
    EXPECT_NE(logText().find("ERROR IDs are different FOR alice"), std::string::npos);
    EXPECT_TRUE(view.busy); // until Cancel
    model.cancelClick();
    EXPECT_EQ(dovecot.messages("alice").size(), 4u); // nothing wrong removed
    EXPECT_EQ(model.markedCount(), 3);               // the rows keep their marks
    GeneralSettings stored;
    ASSERT_TRUE(ReadGeneralSettings(stored).ok());
    EXPECT_EQ(stored.count, "0");
}

TEST_F(DeletionTest, WithOneMailboxTheDeletionOpensItsOwnSessionAndStillCompares) {
    useAccounts({{dovecot.address(), "alice", "secret"}});
    settings.ask = false;
    ASSERT_TRUE(model.btListClick());
    ASSERT_FALSE(model.client().Connected());
    dovecot.removeMessage("alice", 0);
    EXPECT_FALSE(model.btDeleteClick());
    EXPECT_EQ(view.boxes.shown.back().text, "IDs are different");
    model.cancelClick();
    ASSERT_TRUE(model.btListClick());
    ASSERT_TRUE(model.btDeleteClick());
    EXPECT_EQ(subjectsOnServer(), (std::vector<std::string>{"Weekly notes"}));
}

TEST_F(DeletionTest, CancelledRunRemovesNothingAndLogsNoBlock) {
    settings.ask = false;
    // Once logged in the server stalls, and the user presses Cancel.
    QObject::connect(&model.client(), &Pop3Client::OnTransferringData, [this] {
        dovecot.pause();
        QTimer::singleShot(100, &model, [this] { model.cancelClick(); });
    });
    EXPECT_FALSE(model.btDeleteClick());
    dovecot.resume();
    EXPECT_EQ(dovecot.messages("alice").size(), 5u);
    const std::string log = logText();
    EXPECT_EQ(log.find("DELETE SPAM"), std::string::npos) << log;
    EXPECT_NE(log.find("OPERATION CANCELED FOR alice"), std::string::npos) << log;
    GeneralSettings stored;
    ASSERT_TRUE(ReadGeneralSettings(stored).ok());
    EXPECT_EQ(stored.count, "0");
    EXPECT_EQ(model.markedCount(), 3);
}

// What Dovecot will not do: refuse a DELE or a QUIT, or drop the line in the middle of a run.
// Three messages, all marked; the log and the counter must show only what the server removed.
struct ScriptedDeletion {
    static std::string login(int count) {
        return "S: +OK ready\nC: CAPA\nS: -ERR unknown command\nC: USER joe\nS: +OK\nC: PASS secret\nS: +OK\n"
               "C: STAT\nS: +OK " +
               std::to_string(count) + " 300\n";
    }
    // Message n's header as TOP gives it; a deletion re-reads it with its size first.
    static std::string top(int n, const std::string& subject = {}) {
        const std::string i = std::to_string(n);
        return "C: TOP " + i + " 1\nS: +OK\nS: Subject: " + (subject.empty() ? "message " + i : subject) +
               "\nS: From: s" + i + "@spam.example\nS: Message-ID: <" + i + "@x>\nS:\nS: body\nS: .\n";
    }
    static std::string header(int n, const std::string& subject = {}) {
        const std::string i = std::to_string(n);
        return "C: LIST " + i + "\nS: +OK " + i + " 100\n" + top(n, subject);
    }
    // The deletion's session: every message's header re-read (the third one changed when
    // `changedThird`, which stops the run there), then the DELEs answered as given; an empty
    // answer drops the connection there, "stall" goes silent. An empty QUIT answer drops the
    // connection once the QUIT came.
    static std::string deletion(const std::vector<std::string>& deleReplies, const std::string& quitReply,
                                bool changedThird = false) {
        std::string script = login(3) + header(1) + header(2) + header(3, changedThird ? "another message" : "");
        for (int n = 1; n <= (changedThird ? 2 : 3); ++n) {
            script += "C: DELE " + std::to_string(n) + "\n";
            const std::string& reply = deleReplies[static_cast<size_t>(n - 1)];
            if (reply.empty())
                return script + "RESET\n";
            if (reply == "stall")
                return script + "W: 3000\nCLOSE\n";
            script += "S: " + reply + "\n";
        }
        return script + "C: QUIT\n" + (quitReply.empty() ? "RESET\n" : "S: " + quitReply + "\nCLOSE\n");
    }

    bool run(const std::string& deletionScript) {
        // A server without pipelining: every size in one LIST, then one TOP per message.
        const std::string listing = login(3) + "C: LIST\nS: +OK\nS: 1 100\nS: 2 100\nS: 3 100\nS: .\n" + top(1) +
                                    top(2) + top(3) + "C: QUIT\nS: +OK bye\nCLOSE\n";
        server = std::make_unique<test::ScriptedPop3Server>(
            std::vector<std::string>{listing, deletionScript, login(0) + "C: QUIT\nS: +OK\nCLOSE\n"});
        rules.subject.addRule({"", "Starts with", "message", "No", "Yes", "0"});
        settings.logFile = data.file("logfile.txt");
        settings.ask = false;
        settings.launch = false;
        settings.keepDeleted = true;
        settings.keepDeletedLimitKB = 0; // header-only copies: no RETR in the scripts
        test::storeAccounts(accounts, cipher, {{server->address(), "joe", "secret"}, {"other.example", "bob", "pw"}});
        EXPECT_TRUE(model.btListClick());
        EXPECT_EQ(model.markedCount(), 3);
        if (cancelAtDeleting >= 0)
            QObject::connect(&model.client(), &Pop3Client::OnDeleting, &model, [this](int index) {
                if (index == cancelAtDeleting)
                    QTimer::singleShot(100, &model, [this] { model.cancelClick(); });
            });
        return model.btDeleteClick();
    }

    // The subjects of the copies "Deleted mail" lists, and how many copies wait unlisted.
    std::vector<std::string> keptSubjects() const {
        std::vector<std::string> subjects;
        for (const DeletedCopy& copy : DeletedMailFolder(model.deletedMailFolder()).list())
            subjects.push_back(copy.subject);
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }
    qsizetype unlistedCopies() const {
        return QDir(model.deletedMailFolder()).entryList({"*.pending"}, QDir::Files | QDir::Hidden).size();
    }
    int cancelAtDeleting = -1;

    std::vector<std::string> loggedSubjects() const {
        std::vector<std::string> subjects;
        const std::string log = data.read("logfile.txt");
        for (size_t at = log.find("DELETE SPAM on "); at != std::string::npos;
             at = log.find("DELETE SPAM on ", at + 1)) {
            const size_t subject = log.find("   Subject: ", at) + 12;
            subjects.push_back(log.substr(subject, log.find("\r\n", subject) - subject));
        }
        return subjects;
    }
    std::string storedCount() const {
        GeneralSettings stored;
        EXPECT_TRUE(ReadGeneralSettings(stored).ok());
        return stored.count;
    }

    std::unique_ptr<test::ScriptedPop3Server> server;
    test::TempConfigHome config;
    test::TempDataFolder data;
    test::RecordingView view;
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    MainModel model{view, rules, settings, accounts, clock};
};

TEST(DeletionScripted, OnlyMessagesTheServerRemovedAreLoggedCountedAndKept) {
    using Subjects = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string script;
        bool done;
        Subjects logged; // also the kept copies
        std::string count;
        std::string status;        // after a run that ended, or a stopped one that deleted some
        std::string loggedError;   // an ERROR record the log must hold
        qsizetype unlisted = 0;    // copies left unlisted: the server may have removed those messages
        int cancelAtDeleting = -1; // the user presses Cancel while this item's DELE waits
    };
    const Case cases[] = {
        {"all accepted", ScriptedDeletion::deletion({"+OK", "+OK", "+OK"}, "+OK bye"), true,
         Subjects{"message 1", "message 2", "message 3"}, "3", "There were 3 messages deleted", ""},
        {"second DELE refused", ScriptedDeletion::deletion({"+OK", "-ERR message is locked", "+OK"}, "+OK bye"), true,
         Subjects{"message 1", "message 3"}, "2", "There were 2 messages deleted", ""},
        {"line dropped after the second DELE",
         ScriptedDeletion::deletion({"+OK", "+OK", ""}, ""),
         false,
         {},
         "0",
         "",
         ""},
        // "-ERR some deleted messages not removed": which ones, the server does not say.
        {"QUIT refused",
         ScriptedDeletion::deletion({"+OK", "+OK", "+OK"}, "-ERR cannot remove"),
         false,
         {},
         "0",
         "",
         "ERROR -ERR cannot remove FOR joe",
         3},
        {"line dropped after the QUIT",
         ScriptedDeletion::deletion({"+OK", "+OK", "+OK"}, ""),
         false,
         {},
         "0",
         "",
         "",
         3},
        {"cancelled while the second DELE waits",
         ScriptedDeletion::deletion({"+OK", "stall", ""}, ""),
         false,
         {},
         "0",
         "",
         "",
         0,
         1},
        {"the third message changed", ScriptedDeletion::deletion({"+OK", "+OK"}, "+OK bye", true), false,
         Subjects{"message 1", "message 2"}, "2", "2 messages deleted; stopped at message 3: IDs are different",
         "ERROR IDs are different FOR joe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDeletion rig;
        rig.cancelAtDeleting = c.cancelAtDeleting;
        const bool done = rig.run(c.script);
        EXPECT_EQ(done, c.done);
        EXPECT_TRUE(rig.server->problems().empty()) << rig.server->problems().front();
        EXPECT_EQ(rig.loggedSubjects(), c.logged);
        EXPECT_EQ(rig.keptSubjects(), c.logged);
        EXPECT_EQ(rig.unlistedCopies(), c.unlisted);
        EXPECT_EQ(rig.storedCount(), c.count);
        if (!c.loggedError.empty()) {
            EXPECT_NE(rig.data.read("logfile.txt").find(c.loggedError), std::string::npos)
                << rig.data.read("logfile.txt");
        }
        if (!c.status.empty()) {
            // What happened is told, and the list is read again: it shows the mailbox as it is now.
            EXPECT_EQ(rig.view.status, c.status);
            EXPECT_FALSE(rig.view.busy);
            EXPECT_EQ(rig.model.entries().size(), 0u);
            if (!c.done) {
                EXPECT_EQ(rig.view.boxes.shown.back().text, c.status);
            }
        } else {
            EXPECT_EQ(rig.model.markedCount(), 3); // the rows keep their marks
        }
    }
}

} // namespace
} // namespace veltrane
