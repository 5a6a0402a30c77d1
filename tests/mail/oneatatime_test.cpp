// One command at a time, driven through the real event loop: while one command waits for the
// network (a late DNS answer, a POP3 server that pauses), every other command is refused and
// nothing it would have changed changes.
#include "dns/mxresolver.h"
#include "mail/mailfixture.h"
#include "rules/blacklist.h"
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

// Every command a user (or the automatic run) can start, each tried once; true when one ran.
std::vector<std::string> tryEveryCommand(MainModel& model) {
    std::vector<std::string> ran;
    if (model.btListClick())
        ran.push_back("check");
    if (model.btDeleteClick())
        ran.push_back("delete");
    if (model.btRemarkClick())
        ran.push_back("auto-mark");
    if (!model.explain(0).empty())
        ran.push_back("explain");
    model.Why1Click();
    model.ViewHeader1Click();
    model.ViewMessages1Click();
    model.btLaunchClick();
    MainModel::Operation quickAdd(model);
    if (quickAdd.acquired())
        ran.push_back("quick-add");
    return ran;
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

    test::FakeDnsServer dns{test::FakeDnsServer::Reply::ErrorCode, 3, 300ms};
    MxResolver resolver{dns.address(), 10s};
    lbKnown blacklist;
    DomainCheck domains{resolver, rules.options};
    SpamSenderChecks checks{blacklist, domains};
    int launches = 0;
};

TEST_F(OneAtATime, WhyWaitingForALookupRefusesEveryOtherCommand) {
    ASSERT_TRUE(model.btListClick());
    model.entries()[0].mark = Mark::Delete; // the user's own mark on a wanted-looking message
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
    QTimer::singleShot(50ms, &model, [&] { ranMeanwhile = tryEveryCommand(model); });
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
        ranMeanwhile = tryEveryCommand(model);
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

} // namespace
} // namespace veltrane
