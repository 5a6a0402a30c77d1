// One command at a time, driven through the real event loop: while one command waits for the
// network (a late DNS answer, a POP3 server that pauses), every other command is refused and
// nothing it would have changed changes.
#include "dns/mxresolver.h"
#include "mail/mailfixture.h"
#include "rules/blacklist.h"
#include "rules/blocklistcheck.h"
#include "rules/domaincheck.h"
#include "rules/spamsenderchecks.h"
#include "servers/dns/fakednsserver.h"
#include "servers/pop3/scriptedpop3server.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using namespace std::chrono_literals;

std::vector<MarkState> marks(const MainModel& model) {
    std::vector<MarkState> result;
    for (const MessageEntry& e : model.entries())
        result.push_back(e.mark);
    return result;
}

class OneAtATime : public test::MailFixture {
protected:
    void SetUp() override {
        MailFixture::SetUp();
        settings.ask = false;
        settings.launch = false;
        settings.mailer = "/usr/bin/mailreader";
        model.setLauncher([this](const QString&, const QStringList&) {
            ++launches;
            return true;
        });
    }
    // Unknown domains, answered late.
    void useLateDns() {
        model.classifier().setSenderChecks(&checks);
        rules.options.domainCheckOn = true;
    }

    // Every command a user or the automatic run can start; run() is true when it ran.
    struct Command {
        std::string name;
        bool byUser; // the automatic run is not held back by a window that waits for Cancel
        std::function<bool()> run;
    };
    std::vector<Command> everyCommand() {
        // The inspections and Launch say nothing back: what they would have shown or started is
        // checked after the command that held the gate.
        auto silent = [this](void (MainModel::*command)()) {
            return [this, command] {
                (model.*command)();
                return false;
            };
        };
        return {
            {"check", true, [this] { return model.btListClick(); }},
            {"check from the tray", true, [this] { return model.checkFromTray(); }},
            {"delete", true, [this] { return model.btDeleteClick(); }},
            {"mark", true, [this] { return model.btMarkClick(); }},
            {"reset", true, [this] { return model.ResetButtonClick(); }},
            {"auto-mark", true, [this] { return model.btRemarkClick(); }},
            {"explain", true, [this] { return !model.explain(0).empty(); }},
            {"tooltip reasons", true,
             [this] { return !model.rememberedReasons(0, blacklist, domains, blocklists).empty(); }},
            {"quick-add", true,
             [this] {
                 bool added = false;
                 (void)model.quickAdd(
                     [&added](const std::vector<MessageEntry>&, const std::vector<int>&) { added = true; });
                 return added;
             }},
            {"why", true, silent(&MainModel::Why1Click)},
            {"headers", true, silent(&MainModel::ViewHeader1Click)},
            {"body", true, silent(&MainModel::ViewMessages1Click)},
            {"launch", true, silent(&MainModel::btLaunchClick)},
            {"automatic run", false,
             [this] {
                 const unsigned long long generation = model.listGeneration();
                 model.MinutesLeft = 0;
                 model.tmCheckForMailTimer();
                 return model.listGeneration() != generation;
             }},
        };
    }
    // The names of the commands that ran.
    std::vector<std::string> tryCommands(bool userCommandsOnly = false) {
        std::vector<std::string> ran;
        for (const Command& command : everyCommand())
            if ((command.byUser || !userCommandsOnly) && command.run())
                ran.push_back(command.name);
        return ran;
    }

    test::FakeDnsServer dns{test::FakeDnsServer::Reply::ErrorCode, 3, 300ms};
    MxResolver resolver{dns.address(), 10s};
    lbKnown blacklist;
    DomainCheck domains{resolver, rules.options};
    BlocklistCheck blocklists{resolver, rules.options};
    SpamSenderChecks checks{blacklist, domains};
    int launches = 0;
};

TEST_F(OneAtATime, WhyWaitingForALookupRefusesEveryOtherCommand) {
    ASSERT_TRUE(model.btListClick());
    model.entriesForTest()[0].mark = Mark::Delete; // the user's own mark on a wanted-looking message
    const std::vector<MarkState> before = marks(model);
    auto hits = [this] {
        return rules.subject.cell(rules.subject.hitsColumn(), 1) + "," +
               rules.subject.cell(rules.subject.hitsColumn(), 2);
    };
    const std::string hitsBefore = hits();
    useLateDns();
    view.selection = {0};
    view.calls.clear();

    std::vector<std::string> ranMeanwhile = {"timer did not fire"};
    QTimer::singleShot(50ms, &model, [&] { ranMeanwhile = tryCommands(); });
    model.Why1Click();

    EXPECT_TRUE(ranMeanwhile.empty()) << ranMeanwhile.front();
    // The refused inspections said why in the status bar (the last one stays).
    EXPECT_EQ(view.status, "Busy with the mailbox: the message can be shown when it is done");
    ASSERT_EQ(view.shownTexts.size(), 1u);
    EXPECT_EQ(view.shownTexts[0].first, MainWindowView::TextWindowMode::Reasons);
    EXPECT_NE(view.shownTexts[0].second.find("Unknown domain"), std::string::npos) << view.shownTexts[0].second;
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_EQ(marks(model), before);
    EXPECT_EQ(model.entries().size(), 3u);
    EXPECT_EQ(dovecot.messages("alice").size(), 3u);
    EXPECT_EQ(launches, 0);
    const std::string log = logText();
    EXPECT_EQ(log.find("MAIL CHECK"), log.rfind("MAIL CHECK")); // only the first check
    EXPECT_EQ(hits(), hitsBefore);                              // explaining counts no hits
}

TEST_F(OneAtATime, CheckWaitingOnAPausedServerRefusesEveryOtherCommand) {
    const std::string login = "S: +OK ready\nC: CAPA\nS: -ERR\nC: USER joe\nS: +OK\nC: PASS secret\nS: +OK\n"
                              "C: STAT\nS: +OK 2 200\n";
    auto header = [](int n, const std::string& pause) {
        const std::string i = std::to_string(n);
        return "C: TOP " + i + " 1\n" + pause + "S: +OK\nS: Subject: free " + i + "\nS: From: s" + i +
               "@spam.example\nS:\nS: .\n";
    };
    test::ScriptedPop3Server server({login + "C: LIST\nS: +OK\nS: 1 100\nS: 2 100\nS: .\n" + header(1, "") +
                                     header(2, "W: 1500\n") + "C: QUIT\nS: +OK\nCLOSE\n"});
    useAccounts({{server.address(), "joe", "secret"}, {"other.example", "bob", "pw"}});
    view.selection = {0};

    // The commands are tried as soon as the first row is in, while the server holds back the second:
    // waiting for the row rather than a fixed time keeps the test right on a busy machine.
    std::vector<std::string> ranMeanwhile = {"the first row never came"};
    size_t rowsMeanwhile = 0;
    QTimer poll;
    poll.setInterval(5ms);
    QObject::connect(&poll, &QTimer::timeout, &model, [&] {
        if (model.entries().empty())
            return;
        poll.stop();
        rowsMeanwhile = model.entries().size();
        ranMeanwhile = tryCommands();
    });
    poll.start();
    ASSERT_TRUE(model.btListClick());

    EXPECT_EQ(rowsMeanwhile, 1u); // the commands came while the check waited
    EXPECT_TRUE(ranMeanwhile.empty()) << ranMeanwhile.front();
    EXPECT_TRUE(view.shownTexts.empty());
    EXPECT_TRUE(view.boxes.shown.empty());
    EXPECT_EQ(model.entries().size(), 2u);
    EXPECT_EQ(model.markedCount(), 2);
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_TRUE(server.problems().empty()) << server.problems().front();
}

TEST_F(OneAtATime, WhyWhoseListWasReplacedWhileItWaitedShowsAndChangesNothing) {
    ASSERT_TRUE(model.btListClick());
    useLateDns();
    view.selection = {1};
    // A Cancel of a check empties the list while the lookup waits.
    QTimer::singleShot(50ms, &model, [&] {
        model.Checking = true;
        model.cancelClick();
    });
    model.Why1Click();
    EXPECT_TRUE(view.shownTexts.empty());
    EXPECT_TRUE(model.entries().empty());
}

TEST_F(OneAtATime, AFailedDeletionRefusesEveryUserCommandUntilCancel) {
    ASSERT_TRUE(model.btListClick());
    dovecot.removeMessage("alice", 0); // the server's numbering no longer matches the list
    EXPECT_FALSE(model.btDeleteClick());
    ASSERT_EQ(view.boxes.shown.size(), 1u);
    EXPECT_EQ(view.boxes.shown[0].text, "IDs are different");
    ASSERT_TRUE(view.exitCancelForm);
    view.selection = {0};
    const std::vector<MarkState> before = marks(model);

    const std::vector<std::string> ran = tryCommands(true);

    EXPECT_TRUE(ran.empty()) << ran.front();
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(view.status, "Busy with the mailbox: the message can be shown when it is done");
    EXPECT_TRUE(view.shownTexts.empty());
    EXPECT_EQ(view.boxes.shown.size(), 1u);
    EXPECT_EQ(marks(model), before);
    EXPECT_EQ(launches, 0);
    model.cancelClick();
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.btListClick());
    EXPECT_EQ(model.entries().size(), 2u);
}

} // namespace
} // namespace veltrane
