#include "mail/deletedmail.h"
#include "rules/listfile.h"
#include "support/recordingsound.h"
#include "ui/chartit.h"
#include "ui/chartmain.h"
#include "ui/deletedMail.h"
#include "ui/general.h"
#include "ui/optsmain.h"
#include "ui/optsubj.h"
#include "ui/program.h"
#include "ui/qDelete.h"
#include "uifixture.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTimer>

namespace veltrane::test {
namespace {

std::string mailTo(const std::string& from, const std::string& to, const std::string& subject) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\nDate: Fri, 11 Dec 2026 08:20:30 +0100\r\n\r\nHello,\r\nbody text\r\n";
}

// Runs `act` on the modal window of type W as soon as it shows.
template <class W>
void whenShown(std::function<void(W&)> act) {
    QTimer::singleShot(0, [act] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        ASSERT_TRUE(window);
        act(*window);
    });
}

// A new user's first day, through the windows as the program wires them: an empty profile (the data
// folder seeded as at a first start, no mail program on the desktop), a Dovecot mailbox of six
// messages, four of them unwanted.
class FirstDay : public ::testing::Test {
protected:
    void SetUp() override {
        seedDataFolder();
        dovecot.addUser("alice", "secret");
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        const std::string me = "Alice <alice@home.example>";
        dovecot.addMessage("alice", mailTo("Friend <friend@home.example>", me, "Lunch on Friday?"));
        dovecot.addMessage("alice", mailTo("Mum <mum@family.example>", me, "Sunday"));
        dovecot.addMessage("alice", mailTo("prize@spam.example", me, "You WIN the lottery"));
        dovecot.addMessage("alice", mailTo("deals@spam.example", me, "Cheap watches"));
        dovecot.addMessage("alice", mailTo("news@list.example", me, "Weekly notes"));
        dovecot.addMessage("alice", mailTo("bulk@spam.example", "undisclosed@bulk.example", "Hello friend"));
    }

    // The windows of a start of the program, over state read afresh from the store and the files.
    void start() {
        state = std::make_unique<State>();
        window =
            std::make_unique<TfrmMain>(TfrmMain::Parts{state->rules, state->settings, state->accounts, clock, boxes},
                                       nullptr, TfrmMain::Options{.trayAvailable = false});
        progress = std::make_unique<TfrmRetrieving>(window.get());
        window->setProgressWindow(progress.get());
        window->model().setLauncher([this](const QString& program, const QStringList&) {
            launched.push_back(program);
            return true;
        });
        spamSettings = std::make_unique<TfrmOptionsMain>(
            TfrmOptionsMain::Parts{state->rules, window->blacklist(), state->accounts, boxes}, window.get());
        window->setSpamSettingsWindow(spamSettings.get());
        state->rules.options.domainCheckOn = false; // the domains here exist nowhere
        TfrmGeneral::Commands commands;
        commands.desktop.home = home.path();
        commands.desktop.configHome = home.path() + "/.config";
        commands.desktop.dataHome = home.path() + "/.local/share";
        commands.desktop.dataDirs = {home.path() + "/usr/share"};
        commands.desktop.configDirs = {home.path() + "/etc/xdg"};
        general = std::make_unique<TfrmGeneral>(
            TfrmGeneral::Parts{state->settings, state->accounts, state->rules, boxes, sound, clock},
            std::move(commands), window.get());
        window->setGeneralSettingsWindow(general.get());
        QCoreApplication::processEvents();
    }
    void stop() {
        general.reset();
        spamSettings.reset();
        progress.reset();
        window.reset();
        state.reset();
    }
    void TearDown() override { stop(); }

    std::vector<MarkState> marks() const {
        std::vector<MarkState> out;
        for (const MessageEntry& e : window->model().entries())
            out.push_back(e.mark);
        return out;
    }
    int toRules() const {
        int n = 0;
        for (int row = 1; row < state->rules.header.rowCount(); ++row)
            n += state->rules.header.cell(SubjectColumn::What, row) == "To does not contain";
        return n;
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& s : boxes.shown)
            if (s.kind == "error")
                out.push_back(s.text);
        return out;
    }

    struct State {
        RuleBook rules;
        GeneralSettings settings;
        MailboxAccounts accounts;
    };

    TempConfigHome config;
    TempDataFolder data;
    QTemporaryDir home;
    DovecotServer dovecot;
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    RecordingMessageBoxes boxes;
    RecordingSoundPlayer sound;
    std::vector<QString> launched;
    std::unique_ptr<State> state;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TfrmRetrieving> progress;
    std::unique_ptr<TfrmOptionsMain> spamSettings;
    std::unique_ptr<TfrmGeneral> general;
};

TEST_F(FirstDay, FromAnEmptyProfileToStatisticsNoGoodMailIsEverMarked) {
    start();
    constexpr MarkState None = Mark::None;
    constexpr MarkState Delete = Mark::Delete;

    // General settings, first showing: nothing names the user yet, so no rule is added; no mail
    // program was found, so nothing is launched after deleting. Then the mailbox typed, and OK.
    whenShown<TfrmGeneral>([this](TfrmGeneral& g) {
        EXPECT_EQ(toRules(), 0);
        EXPECT_FALSE(g.cbLaunch->isChecked());
        g.edServe[0]->setText(QString::fromStdString(dovecot.address()));
        g.edName[0]->setText("alice");
        g.edPass[0]->setText("secret");
        // The test server speaks no TLS, so the user says so, as its error box asks.
        g.cbSecurity[0]->setCurrentIndex(2);
        emit g.cbSecurity[0]->activated(2);
        ASSERT_EQ(g.cbSecurity[0]->currentText(), "None");
        g.btOK->click();
    });
    window->btGeneralClick();
    EXPECT_EQ(toRules(), 1);
    EXPECT_EQ(state->rules.header.cell(SubjectColumn::Matches, 1), "alice - MailBox #1");

    // The first check: only the message not addressed to the user is marked.
    window->btList->click();
    ASSERT_EQ(window->model().entries().size(), 6u) << window->statusPanel2->text().toStdString();
    EXPECT_EQ(marks(), (std::vector<MarkState>{None, None, None, None, None, Delete}));

    // Two subject rules through the dialog (a text of spaces refused there), the second one then
    // typed over in the grid (a blank text refused there too).
    std::vector<QString> typed{"lottery", "   ", "cheapo"};
    spamSettings->runDialog = [&typed](QDialog& dialog) {
        auto* subject = dynamic_cast<TfrmOptionsSubject*>(&dialog);
        if (!subject)
            return static_cast<int>(QDialog::Rejected);
        subject->setResult(QDialog::Rejected);
        while (!typed.empty() && subject->result() != QDialog::Accepted) {
            subject->edit1->setCurrentText(typed.front());
            typed.erase(typed.begin());
            subject->btOK->click();
        }
        return subject->result();
    };
    whenShown<TfrmOptionsMain>([](TfrmOptionsMain& s) {
        s.Subject.btInsert->click();
        s.Subject.btInsert->click();
        RuleTableModel& grid = *s.Subject.model;
        ASSERT_EQ(grid.rowCount(), 2);
        const int cheapo = grid.list().cell(SubjectColumn::Matches, 1) == "cheapo" ? 0 : 1;
        ASSERT_EQ(grid.list().cell(SubjectColumn::Matches, cheapo + 1), "cheapo");
        EXPECT_FALSE(grid.setData(grid.index(cheapo, SubjectColumn::Matches), "  ", Qt::EditRole));
        EXPECT_TRUE(grid.setData(grid.index(cheapo, SubjectColumn::Matches), "watches", Qt::EditRole));
        s.btOK->click();
    });
    window->btSpamSetupClick();
    EXPECT_EQ(errors(), (std::vector<std::string>{"The subject text cannot be left blank.",
                                                  "The subject text cannot be left blank."}));
    boxes.shown.clear();
    window->btRemark->click();
    EXPECT_EQ(marks(), (std::vector<MarkState>{None, None, Delete, Delete, None, Delete}));

    // Quick-add: the newsletter becomes a rule of its own.
    window->ListView1->selectionModel()->select(window->ListView1->model()->index(4, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    whenShown<TfrmMarkForDeletion>([](TfrmMarkForDeletion& d) { d.btOK->click(); });
    window->AddtoSPAMlist1Click();
    EXPECT_EQ(marks(), (std::vector<MarkState>{None, None, Delete, Delete, Delete, Delete}));

    // Launch after deleting turned on, with no mail program: the deletion lists the mailbox again
    // and says why in the status bar, with no error box.
    whenShown<TfrmGeneral>([](TfrmGeneral& g) {
        g.cbLaunch->setChecked(true);
        g.btOK->click();
    });
    window->btGeneralClick();
    boxes.setNextAnswer(true);
    window->btDeleteClick();
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(dovecot.messages("alice").size(), 2u);
    EXPECT_EQ(marks(), (std::vector<MarkState>{None, None}));
    EXPECT_EQ(window->statusPanel2->text(),
              "There were 4 messages deleted - no mail program is set in the general settings to launch");

    // Deleted mail holds the four copies.
    whenShown<TfrmDeletedMail>([](TfrmDeletedMail& d) {
        EXPECT_EQ(d.copies().size(), 4u);
        d.btClose->click();
    });
    window->DeletedMail1Click();

    // A restart: everything read afresh; the rules and the choice stay, the To rule once.
    stop();
    start();
    EXPECT_EQ(toRules(), 1);
    EXPECT_TRUE(state->settings.launch);
    EXPECT_EQ(state->rules.subject.rowCount(), 4); // lottery, watches, the newsletter's subject
    window->btList->click();
    EXPECT_EQ(marks(), (std::vector<MarkState>{None, None}));

    // The statistics: one check and one deletion of four today, read from the log.
    std::int64_t deleted = -1;
    whenShown<TfrmChartMain>([&deleted](TfrmChartMain& launcher) {
        launcher.showChart = [&deleted](TfrmChart& chart) { deleted = chart.stats().pieDeleted(); };
        launcher.btOK->click();
        launcher.reject();
    });
    window->btStatsClick();
    EXPECT_EQ(deleted, 4);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

} // namespace
} // namespace veltrane::test
