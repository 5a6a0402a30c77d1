/*
 * Drives the general settings window end to end, over temporary config, data and home folders and
 * a clock fixed at 10:00 on 9 March 1999. Each test checks three things: what the window shows
 * when it opens, what each control changes in the live GeneralSettings, MailboxAccounts and
 * RuleBook copies, and what OK, Cancel, Esc or the window's destruction write to the settings
 * store and rule files. Desktop side effects go through TfrmGeneral::Commands, so the fixture
 * records or answers them: opening files, launching the mail program, DNS lookups, browsers and
 * refresh tokens. Message boxes, sounds and help anchors are captured by recording doubles and
 * compared as text. The last test hosts the same window inside the main window fixture.
 */
#include "oauth/testbrowser.h"
#include "servers/oauth2/oauth2server.h"
#include "settings/autostart.h"
#include "support/memoryrefreshtokens.h"
#include "support/recordingsound.h"
#include "ui/general.h"
#include "ui/oauth2signin.h"
#include "ui/recordinghelp.h"
#include "ui/uifixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace veltrane::test {
namespace {

// The general settings window over temporary settings, data and home folders, March 1999.
class GeneralWindow : public ::testing::Test {
protected:
    // Points every desktop search path at the temporary home, so profile and mail-program
    // discovery sees only the files a test writes with writeHome. The launch test overwrites these
    // fields for each case before calling open.
    GeneralWindow() {
        desktop.home = home.path();
        desktop.configHome = home.path() + "/.config";
        desktop.dataHome = home.path() + "/.local/share";
        desktop.dataDirs = {home.path() + "/usr/share"};
        desktop.configDirs = {home.path() + "/etc/xdg"};
    }

    // Paths are taken relative to the temporary home, and parent folders are made first. A
    // relative path that starts with a case's profile number therefore lands inside that case's
    // own home. A failed ASSERT here returns only from this helper, not from the test.
    void writeHome(const QString& relative, const QString& text) {
        const QString path = home.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    void thunderbirdProfile() {
        // Seeds a mail-program profile with one POP3 server, plus a desktop entry for that program
        // that mimeapps.list names as the mailto handler. The first showing is expected to fill
        // mailbox 1 from the profile's hostname and user, and the mail-program field from the
        // entry's Exec command without its %u.
        writeHome(".thunderbird/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n");
        writeHome(".thunderbird/p.default/prefs.js",
                  "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
                  "user_pref(\"mail.server.server1.hostname\", \"pop.isp.example\");\n"
                  "user_pref(\"mail.server.server1.userName\", \"john\");\n");
        writeHome("usr/share/applications/thunderbird.desktop", "[Desktop Entry]\nExec=thunderbird %u\n");
        writeHome(".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
    }
    void storeNaming(LogNaming naming, const QString& logFile) {
        // Writes the naming and the log path, then closes the store. A window opened afterwards
        // reads both. The close must succeed, or the window would read nothing.
        SettingsStore store;
        writeLogNaming(store, naming);
        store.write(keys::LogFile, logFile.toStdString());
        ASSERT_TRUE(store.close().ok());
    }

    // Mailbox 1 in the store, complete.
    void useAccounts() {
        // Stores mailbox 1 with server, user and password, encrypted with the PasswordKey cipher.
        // This lets OK pass the account check, which refuses a mailbox that has a server but no
        // user name.
        TextCipher cipher{std::string(PasswordKey)};
        storeAccounts(accounts, cipher, {{"pop.example", "alice", "secret"}});
    }

    void open() {
        TfrmGeneral::Commands commands;
        commands.desktop = desktop;
        // openFile records the URL and reports viewerFound. A test clears viewerFound to simulate
        // a desktop with no viewer for the log.
        commands.openFile = [this](const QUrl& url) {
            opened.push_back(url);
            return viewerFound;
        };
        commands.launchMailProgram = [this] { ++launches; };
        // The space in this path is deliberate: the autostart test expects the Exec line to quote
        // it.
        commands.programFile = "/opt/Vel trane/veltrane";
        commands.dialUpEntries = dialUpEntries;
        window = std::make_unique<TfrmGeneral>(TfrmGeneral::Parts{settings, accounts, rules, boxes, sound, clock},
                                               std::move(commands));
    }
    // A showing, as the main window gives it.
    void show() {
        // Hiding first makes every call a fresh show, even while the window is still open. The
        // first-run rule and the log renaming happen on a showing.
        window->hide();
        window->show();
        QCoreApplication::processEvents();
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        // Joins kind and text as "kind: text", so one string comparison checks both the box type
        // and its wording.
        for (const auto& s : boxes.shown)
            texts.push_back(s.kind + ": " + s.text);
        return texts;
    }

    TempConfigHome config;
    TempDataFolder data;
    QTemporaryDir home;
    DesktopPaths desktop;
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    RecordingMessageBoxes boxes;
    RecordingSoundPlayer sound;
    RecordingHelpOpener help;
    // March 1999 fixes the log names: Mar99 for month naming and Q1_99 for quarter naming.
    FixedClock clock{QDateTime(QDate(1999, 3, 9), QTime(10, 0))};
    std::vector<QUrl> opened;
    bool viewerFound = true;
    int launches = 0;
    QStringList dialUpEntries;
    // Declared last so it is destroyed first. That way, its end still finds alive the settings,
    // accounts, rules and recording doubles it refers to. That end writes the general settings,
    // which EndOfTheProgramSavesTheGeneralSettings relies on.
    std::unique_ptr<TfrmGeneral> window;
};

TEST_F(GeneralWindow, FirstShowingTakesMailbox1FromThunderbirdAndAddsItsHeaderRuleOnce) {
    thunderbirdProfile();
    // rowCount includes a title row 0. This one stored rule gives a count of 2, and the first
    // showing inserts its To rule at row 1, pushing the stored rule to row 2 and making the count
    // 3.
    rules.header.addRule({"", "Subject:", "lottery", "No", "Yes", "4"});
    open();
    EXPECT_TRUE(window->firstRun());
    show();

    EXPECT_EQ(window->windowTitle(), "General settings");
    EXPECT_EQ(window->pages->currentWidget(), window->pageMailboxes);
    EXPECT_EQ(window->edServe[0]->text(), "pop.isp.example");
    EXPECT_EQ(window->edName[0]->text(), "john");
    EXPECT_EQ(accounts.account(1).server, "pop.isp.example"); // the live copy, not yet the store
    EXPECT_EQ(window->edMail->text(), "thunderbird");
    EXPECT_EQ(window->edAlarm->text(), data.file("harptune.wav"));
    EXPECT_EQ(window->Edit1->text(), data.file("logfile.txt"));

    const RuleList& header = rules.header;
    ASSERT_EQ(header.rowCount(), 3);
    // Columns 1 to 5 of the inserted row: what, matches, then three flags. The user name taken
    // from the profile is built into the matches text together with the mailbox number.
    const std::vector<std::string> first{header.cell(1, 1), header.cell(2, 1), header.cell(3, 1), header.cell(4, 1),
                                         header.cell(5, 1)};
    EXPECT_EQ(first, (std::vector<std::string>{"To does not contain", "john - MailBox #1", "No", "Yes", "0"}));
    EXPECT_EQ(header.icon(1), std::optional<int>(0));
    EXPECT_EQ(header.cell(2, 2), "lottery");
    EXPECT_NE(data.read("header.lst").find("john - MailBox #1"), std::string::npos); // saved at once

    // Cancel keeps the rule; the next showing adds none.
    window->btCancel->click();
    // Cancel hides the window but does not remove the rule. On the next showing, firstRun is
    // already false, so no second rule is inserted.
    EXPECT_FALSE(window->isVisible());
    show();
    EXPECT_EQ(rules.header.rowCount(), 3);
    EXPECT_FALSE(window->firstRun());
}

TEST_F(GeneralWindow, FirstShowingTellsWhenItsHeaderRuleCannotBeSaved) {
    thunderbirdProfile();
    // A folder named header.lst makes the rule file unwritable. The rule stays in memory, giving
    // title plus one rule, and exactly one error box reports it with a fixed opening and the file
    // name.
    ASSERT_TRUE(QDir().mkpath(data.file("header.lst"))); // a folder where the file should go
    open();
    show();
    ASSERT_EQ(rules.header.rowCount(), 2);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "error");
    EXPECT_EQ(boxes.shown[0].text.rfind("The rules could not be saved. ", 0), 0u) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[0].text.find("header.lst"), std::string::npos) << boxes.shown[0].text;
}

// On a fresh profile without a mail program nothing names the user yet. A rule "To does not
// contain" an empty name would mark every message of mailbox 1: the rule waits for the name.
TEST_F(GeneralWindow, FreshProfileAddsTheHeaderRuleOnlyWithTheUserNameSavedByOk) {
    // No mail-program profile is seeded, so no user name exists. Neither the first showing nor the
    // one after Cancel adds a rule, and firstRun stays true.
    rules.header.addRule({"", "Subject:", "lottery", "No", "Yes", "4"});
    open();
    show();
    EXPECT_EQ(rules.header.rowCount(), 2);
    window->btCancel->click();
    show();
    EXPECT_EQ(rules.header.rowCount(), 2);
    EXPECT_TRUE(window->firstRun());

    // Only a server, then OK: refused for the missing name, and still no rule.
    window->edServe[0]->setText("pop.example");
    // With a server but no user name, OK is refused: the window stays open and no rule is written.
    window->btOK->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rules.header.rowCount(), 2);

    window->edName[0]->setText("alice");
    window->edPass[0]->setText("secret");
    // Now the mailbox is complete. OK closes the window, inserts the To rule built from the typed
    // name, saves header.lst and ends the first run.
    window->btOK->click();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(rules.header.rowCount(), 3);
    EXPECT_EQ(rules.header.cell(SubjectColumn::What, 1), "To does not contain");
    EXPECT_EQ(rules.header.cell(SubjectColumn::Matches, 1), "alice - MailBox #1");
    EXPECT_NE(data.read("header.lst").find("alice - MailBox #1"), std::string::npos);
    EXPECT_FALSE(window->firstRun());

    // A later name change adds no second rule.
    show();
    // firstRun is false at this point, so renaming the user does not add a rule and does not
    // rewrite the existing one's row count.
    window->edName[0]->setText("alicia");
    window->btOK->click();
    EXPECT_EQ(rules.header.rowCount(), 3);
}

// "Launch e-mail program after deleting" is on for a profile that never chose only when there is a
// mail program to launch.
TEST_F(GeneralWindow, LaunchAfterDeletingFollowsTheMailProgramUntilChosen) {
    // A null storedLaunch means the user never chose. In that case the box follows whether a mail
    // program is known, either found on the desktop or stored as Mailer. An explicit stored choice
    // wins either way, as the last two cases show.
    const struct {
        const char* name;
        bool mailProgram; // one is found on the desktop
        const char* storedLaunch;
        const char* storedMailer;
        bool launch;
    } cases[] = {
        {"fresh, none found", false, nullptr, nullptr, false},
        {"fresh, one found", true, nullptr, nullptr, true},
        {"fresh, one stored", false, nullptr, "/usr/bin/mailreader", true},
        {"chosen off", true, "0", nullptr, false},
        {"chosen on without a program", false, "1", nullptr, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a fresh store, so a Launch or Mailer value written by the previous case,
        // or by the previous window's end, cannot leak into this one.
        TempConfigHome freshConfig;
        const QString profile = QString::number(++n); // each case has a home of its own
        const QString root = home.path() + "/" + profile;
        desktop.home = root;
        desktop.configHome = root + "/.config";
        desktop.dataHome = root + "/.local/share";
        desktop.dataDirs = {root + "/usr/share"};
        desktop.configDirs = {root + "/etc/xdg"};
        QDir().mkpath(root);
        if (c.mailProgram) {
            writeHome(profile + "/usr/share/applications/thunderbird.desktop",
                      "[Desktop Entry]\nExec=thunderbird %u\n");
            writeHome(profile + "/.config/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
        }
        {
            SettingsStore store;
            if (c.storedLaunch)
                store.WriteString("General", "Launch", c.storedLaunch);
            if (c.storedMailer)
                store.WriteString("General", "Mailer", c.storedMailer);
            ASSERT_TRUE(store.close().ok());
        }
        // The live copy still holds the previous case's values. Resetting it makes this showing
        // read only this case's store.
        settings = GeneralSettings{};
        open();
        show();
        EXPECT_EQ(window->cbLaunch->isChecked(), c.launch) << c.name;
        EXPECT_EQ(settings.launch, c.launch) << c.name;
        // Destroyed inside the loop so that the window's own end, which saves settings, happens
        // while this case's TempConfigHome is still in scope.
        window.reset();
    }
}

// A number typed below the smallest interval becomes the smallest, not the value before it.
TEST_F(GeneralWindow, MinutesTypedBelowTheSmallestBecomeTheSmallest) {
    open();
    show();
    window->rbAuto->click();
    window->nMinutes->setValue(10);
    window->nMinutes->selectAll();
    // All text is selected, then "1" is typed. interpretText commits it: 1 lies below the minimum,
    // so the value becomes 2 rather than falling back to the earlier 10, and the live copy
    // follows.
    QTest::keyClicks(window->nMinutes, "1");
    window->nMinutes->interpretText();
    EXPECT_EQ(window->nMinutes->value(), 2);
    EXPECT_EQ(settings.minutes, 2);
}

TEST_F(GeneralWindow, ShowingNamesTheLogByMonthOrQuarterInItsFolder) {
    const struct {
        const char* name;
        LogNaming naming;
        QString stored;
        QString shown;
    } rows[] = {
        {"month", LogNaming::Month, "/srv/Logs/old.txt", "/srv/Logs/Mar99.txt"},
        {"quarter", LogNaming::Quarter, "/srv/Logs/old.txt", "/srv/Logs/Q1_99.txt"},
        {"as is", LogNaming::AsIs, "/srv/Logs/old.txt", "/srv/Logs/old.txt"},
        {"bare name", LogNaming::Month, "old.txt", "Mar99.txt"},
    };
    for (const auto& row : rows) {
        // Each row stores, reopens and shows. The stored folder is kept and only the file name
        // changes. A bare name stays bare on showing; AsIs leaves the name untouched.
        storeNaming(row.naming, row.stored);
        open();
        show();
        EXPECT_EQ(window->Edit1->text(), row.shown) << row.name;
        EXPECT_EQ(window->rbMonth->isChecked(), row.naming == LogNaming::Month) << row.name;
        EXPECT_EQ(window->rbQuarter->isChecked(), row.naming == LogNaming::Quarter) << row.name;
        window->hide();
    }
}

TEST_F(GeneralWindow, OkTakesABareLogNameAsAFileOfTheDataFolderAndSaves) {
    storeNaming(LogNaming::Month, "old.txt");
    useAccounts();
    open();
    show();
    // On OK, the bare name shown as Mar99.txt becomes that file inside the data folder, both in
    // the live copy and in the store. The Month flag is saved with it.
    window->btOK->click();
    EXPECT_TRUE(boxes.shown.empty()) << shownTexts().front();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settings.logFile, data.file("Mar99.txt"));
    EXPECT_EQ(SettingsStore().read(keys::LogFile), data.file("Mar99.txt").toStdString());
    EXPECT_TRUE(SettingsStore().read(keys::Month));

    // A folder that cannot be made keeps the window open on the field.
    show();
    // The log path runs through known.lst, which is then made a plain file, so the folder cannot
    // be created. OK shows one error, switches to the activity-log page and puts the focus on the
    // path field.
    window->Edit1->setText(data.file("known.lst/inside/log.txt"));
    data.write("known.lst", "");
    window->btOK->click();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"error: Unable to create directory"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pages->currentWidget(), window->pageActivityLog);
    EXPECT_EQ(window->focusWidget(), window->Edit1);
}

TEST_F(GeneralWindow, KeptCopiesOfDeletedMailAreSetOnTheLogPageAndSaved) {
    {
        SettingsStore store;
        store.write(keys::KeepDeleted, false);
        store.write(keys::KeepDeletedDays, 7);
        ASSERT_TRUE(store.close().ok());
    }
    useAccounts();
    open();
    show();
    EXPECT_FALSE(window->cbKeepDeleted->isChecked());
    EXPECT_EQ(window->nKeepDays->value(), 7);
    // No limit is stored, so the field shows its default of 2048 KB. Both number fields stay
    // disabled while the box is unchecked and are enabled as soon as it is checked.
    EXPECT_EQ(window->nKeepLimit->value(), 2048);
    EXPECT_FALSE(window->nKeepDays->isEnabled()); // nothing kept, nothing to set
    EXPECT_FALSE(window->nKeepLimit->isEnabled());

    window->cbKeepDeleted->setChecked(true);
    EXPECT_TRUE(window->nKeepDays->isEnabled());
    window->nKeepDays->setValue(90);
    window->nKeepLimit->setValue(512);
    window->btOK->click();
    EXPECT_TRUE(boxes.shown.empty()) << shownTexts().front();
    SettingsStore saved;
    EXPECT_TRUE(saved.read(keys::KeepDeleted));
    EXPECT_EQ(saved.read(keys::KeepDeletedDays), 90);
    EXPECT_EQ(saved.read(keys::KeepDeletedLimit), 512);
}

// Merges the lambdas passed to std::visit into one callable that carries every lambda's operator()
// as an overload.
template <typename... Kinds>
struct Overloaded : Kinds... {
    using Kinds::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas given to it.
template <typename... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

// Every general setting's row names its control: the window shows the stored value in it, a change
// there changes that one setting of the live copy, and OK saves what the controls hold.
TEST_F(GeneralWindow, EachSettingIsShownAndEditedByItsOwnControl) {
    GeneralSettings stored;
    stored.logNaming = LogNaming::Quarter;
    // Quarter naming in March 1999 gives exactly this name, so showing does not rename the file
    // and the comparison with stored holds.
    stored.logFile = data.file("Q1_99.txt"); // the name the quarter gives it in March 1999
    stored.alarmFile = "/home/u/bell.wav";
    stored.mailer = "/usr/bin/mailer";
    stored.automatic = true;
    stored.ask = false;
    stored.launch = false;
    stored.exit = true;
    stored.kill = true;
    stored.alarm = false;
    stored.repeat = false;
    stored.minutes = 25;
    stored.ras = 1;
    stored.count = "1234";
    stored.sysTray = true;
    stored.keepDeleted = false;
    stored.keepDeletedDays = 7;
    stored.keepDeletedLimitKB = 512;
    ASSERT_TRUE(SaveGeneralSettings(stored).ok());
    dialUpEntries = {"Office", "Home"};
    useAccounts();
    open();
    show();
    // The showing must read back exactly what was saved. Otherwise every row below would start
    // from wrong values.
    ASSERT_EQ(settings, stored);

    // Controls are found by objectName. Each row names its control or controls, so a renamed
    // widget makes that row fail its lookup.
    auto control = [this](std::string_view name) -> QWidget* {
        return window->findChild<QWidget*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    };
    // For each row, the expected settings differ from the snapshot only in that row's field.
    // Comparing the whole struct afterwards catches a control that also changes some other
    // setting.
    for (const GeneralRow& row : generalSettingRows()) {
        const GeneralSettings before = settings;
        GeneralSettings expected = before;
        std::visit(Overloaded{
                       [&](const FlagRow& r) {
                           auto* button = qobject_cast<QAbstractButton*>(control(r.control));
                           ASSERT_NE(button, nullptr) << r.key.name;
                           EXPECT_EQ(button->isChecked(), before.*r.field) << r.key.name;
                           QAbstractButton* click = button;
                           // Clicking a checked auto-exclusive button leaves it checked, so its
                           // false value is reached by clicking the sibling radio in the same
                           // parent.
                           if (button->isChecked() && button->autoExclusive()) // a radio button: its false is the other
                               for (QRadioButton* other :
                                    button->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
                                   if (other != button)
                                       click = other;
                           click->click();
                           expected.*r.field = !(before.*r.field);
                       },
                       [&](const NumberRow& r) {
                           const int value = before.*r.field;
                           // A number row is either a list, whose index is the value, or a spin
                           // box. Both are moved up by one.
                           if (auto* list = qobject_cast<QComboBox*>(control(r.control))) {
                               EXPECT_EQ(list->currentIndex(), value) << r.key.name;
                               list->setCurrentIndex(value + 1);
                           } else {
                               auto* spin = qobject_cast<QSpinBox*>(control(r.control));
                               ASSERT_NE(spin, nullptr) << r.key.name;
                               EXPECT_EQ(spin->value(), value) << r.key.name;
                               spin->setValue(value + 1);
                           }
                           expected.*r.field = value + 1;
                       },
                       [&](const PathRow& r) {
                           auto* edit = qobject_cast<QLineEdit*>(control(r.control));
                           ASSERT_NE(edit, nullptr) << r.key.name;
                           EXPECT_EQ(edit->text(), before.*r.field) << r.key.name;
                           // Appending "2" makes a change that differs from the stored text
                           // whatever the path is.
                           edit->setText(edit->text() + "2");
                           expected.*r.field = before.*r.field + "2";
                       },
                       [&](const TextRow& r) { // shown only
                           auto* label = qobject_cast<QLabel*>(control(r.control));
                           ASSERT_NE(label, nullptr) << r.key.name;
                           EXPECT_EQ(label->text().toStdString(), before.*r.field) << r.key.name;
                       },
                       [&](const NamingRow& r) {
                           const auto now = static_cast<size_t>(before.*r.field);
                           // Cycles to the next naming. From the last control, (now + 1) % size
                           // gives 0, so it wraps to the first.
                           const size_t next = (now + 1) % r.controls.size();
                           for (size_t i = 0; i < r.controls.size(); ++i) {
                               auto* button = qobject_cast<QAbstractButton*>(control(r.controls[i]));
                               ASSERT_NE(button, nullptr) << r.controls[i];
                               EXPECT_EQ(button->isChecked(), i == now) << r.controls[i];
                           }
                           qobject_cast<QAbstractButton*>(control(r.controls[next]))->click();
                           expected.*r.field = static_cast<LogNaming>(next);
                       },
                   },
                   row);
        EXPECT_EQ(settings, expected) << "a control changed more than its own setting";
        // Carrying expected forward means the next row is checked against its own change only.
        settings = expected;
    }

    // OK must save every change made above. logNaming is taken from readLogNaming, the reader
    // paired with the writeLogNaming used in storeNaming.
    window->btOK->click();
    GeneralSettings saved;
    ASSERT_TRUE(ReadGeneralSettings(saved).ok());
    saved.logNaming = readLogNaming(SettingsStore());
    EXPECT_EQ(saved, settings);
}

TEST_F(GeneralWindow, KillWarningOnceAndTrayNoticeOnChange) {
    // Automatic checking plus Kill gives this warning on OK, ahead of the restart notice that a
    // tray change brings. Checking Kill also hides the sound panel.
    const std::string Kill = "warning: Just a warning that you selected to automatically delete marked messages "
                             "without confirmation.  It is possible to OVER delete by using this setting.";
    const std::string Restart = "information: Exit and restart for the Start Up changes to take effect.";
    useAccounts();
    open();
    show();
    EXPECT_FALSE(window->pnlManual->isHidden());
    EXPECT_TRUE(window->pnlAuto->isHidden());
    window->rbAuto->click();
    EXPECT_TRUE(window->pnlManual->isHidden());
    EXPECT_FALSE(window->pnlAuto->isHidden());
    window->cbKill->click();
    EXPECT_TRUE(window->pnlSound->isHidden());
    window->cbSysTray->click();
    window->btOK->click();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{Kill, Restart}));
    EXPECT_TRUE(SettingsStore().read(keys::Kill));
    EXPECT_TRUE(SettingsStore().read(keys::SysTray));

    boxes.shown.clear();
    show();
    // A second OK with nothing changed shows neither box, so the warning appears only once.
    window->btOK->click();
    EXPECT_TRUE(boxes.shown.empty());

    // Kill without automatic checking warns of nothing.
    show();
    // Manual checking: turning Kill off and then on again over two OKs gives no warning.
    window->rbManual->click();
    window->cbKill->setChecked(false);
    window->btOK->click();
    show();
    window->cbKill->setChecked(true);
    window->btOK->click();
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(GeneralWindow, CancelPutsEverythingBackToTheStore) {
    useAccounts();
    storeNaming(LogNaming::Quarter, data.file("q.txt"));
    open();
    show();

    window->edServe[0]->setText("other.example");
    window->edName[4]->setText("someone");
    window->rb[4]->click();
    window->rbAsIs->click();
    window->rbAuto->click();
    window->nMinutes->setValue(42);
    window->cbConfirmation->click();
    window->edMail->setText("mutt");
    // The controls edit the live copy directly, so these values show up before any OK.
    EXPECT_EQ(settings.minutes, 42); // the controls edit the live copy
    EXPECT_EQ(accounts.selected, 5);
    // Cancel reads the settings, the accounts and the log naming back from the store and resets
    // the controls to them.
    window->btCancel->click();

    GeneralSettings stored;
    MailboxAccounts storedAccounts;
    TextCipher cipher{std::string(PasswordKey)};
    ASSERT_TRUE(ReadGeneralSettings(stored).ok());
    ASSERT_TRUE(readServerSettings(stored, storedAccounts, cipher).ok());
    EXPECT_EQ(settings, stored);
    EXPECT_EQ(accounts, storedAccounts);
    EXPECT_EQ(settings.logNaming, LogNaming::Quarter);
    EXPECT_EQ(window->edServe[0]->text(), "pop.example");
    EXPECT_TRUE(window->rbQuarter->isChecked());
    EXPECT_TRUE(window->rb[0]->isChecked());

    // Esc is Cancel too.
    show();
    window->nMinutes->setValue(99);
    // Esc ends the showing as Cancel does: the 99 typed in is dropped and the stored minutes come
    // back.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(settings.minutes, stored.minutes);
}

TEST_F(GeneralWindow, AccountErrorKeepsTheWindowOpenOnTheFaultyField) {
    useAccounts();
    open();
    show();
    // The user starts from another page. The error must bring them back to the mailboxes page.
    window->pages->setCurrentWidget(window->pageMailProgram);
    window->edServe[2]->setText("pop.three.example");
    // Index 2 is mailbox 3. A server with no user name is refused by naming the mailbox and its
    // server, and the focus goes to that row's user field.
    window->btOK->click();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"error: Mailbox 3 has a server pop.three.example but no mailbox"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pages->currentWidget(), window->pageMailboxes);
    EXPECT_EQ(window->focusWidget(), window->edName[2]);

    window->edName[2]->setText("three");
    window->edPass[2]->setText("pw3");
    boxes.shown.clear();
    // With user and password filled in, OK closes the window and stores mailbox 3 complete.
    window->btOK->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(window->isVisible());
    MailboxAccounts stored;
    TextCipher cipher{std::string(PasswordKey)};
    GeneralSettings ignored;
    ASSERT_TRUE(readServerSettings(ignored, stored, cipher).ok());
    EXPECT_EQ(stored.account(3), (MailboxAccount{"pop.three.example", "three", "pw3"}));
}

// Beside each server its connection security: a new mailbox starts on TLS (STARTTLS when its
// server names another port than 995), and None is chosen by hand and warned about.
TEST_F(GeneralWindow, EachMailboxHasAConnectionSecurityAndPlainOnesAreWarnedAbout) {
    open();
    show();
    window->pages->setCurrentWidget(window->pageMailboxes);
    window->edServe[2]->setText("pop.three.example");
    EXPECT_EQ(window->cbSecurity[2]->currentText(), "TLS");
    // A mailbox with no server yet already shows the security it will start on.
    EXPECT_EQ(window->cbSecurity[4]->currentText(), "TLS"); // unused: what it will start on
    // Typed key by key, the port comes last and still decides.
    QTest::keyClicks(window->edServe[3], "pop.four.example:110");
    EXPECT_EQ(window->cbSecurity[3]->currentText(), "STARTTLS");
    EXPECT_FALSE(window->lbPlainWarning->isVisible());

    // The down key alone moves from STARTTLS to None. The warning appears and names mailbox 4,
    // counted from 1 although the control index is 3.
    window->cbSecurity[3]->setFocus();
    QTest::keyClick(window->cbSecurity[3], Qt::Key_Down); // keyboard alone: STARTTLS to None
    EXPECT_EQ(window->cbSecurity[3]->currentText(), "None");
    EXPECT_TRUE(window->lbPlainWarning->isVisible());
    EXPECT_NE(window->lbPlainWarning->text().indexOf("mailbox 4 "), -1);

    for (int i : {2, 3}) {
        window->edName[i]->setText("user");
        window->edPass[i]->setText("pw");
    }
    window->btOK->click();
    MailboxAccounts stored;
    TextCipher cipher{std::string(PasswordKey)};
    GeneralSettings ignored;
    ASSERT_TRUE(readServerSettings(ignored, stored, cipher).ok());
    // choices() counts mailboxes from 1: mailbox 3 kept TLS, and mailbox 4 saved the None chosen
    // by hand.
    EXPECT_EQ(stored.choices(3).security, ConnectionSecurity::Tls);
    EXPECT_EQ(stored.choices(4).security, ConnectionSecurity::None);
}

// The login method sits at the end of each row: stored ones are shown, a pick by keyboard is saved,
// Cancel puts back what was stored.
TEST_F(GeneralWindow, EachMailboxHasALoginMethodShownAndSaved) {
    // The login method is set, stored, and then the live accounts are cleared. The window can
    // therefore show APOP only by reading it from the store.
    accounts.choices(1).login = LoginMethod::Apop;
    useAccounts();
    accounts = MailboxAccounts();
    open();
    show();
    EXPECT_EQ(window->cbLogin[0]->currentText(), "APOP");
    EXPECT_EQ(window->cbLogin[1]->currentText(), "Automatic");
    EXPECT_FALSE(window->cbLogin[0]->toolTip().isEmpty());

    window->edPass[0]->setFocus();
    // Tab from the password reaches the login list, so the list sits right after the password in
    // the tab order.
    QTest::keyClick(window->edPass[0], Qt::Key_Tab); // next in the row after the password
    ASSERT_EQ(QApplication::focusWidget(), window->cbLogin[0]);
    QTest::keyClick(window->cbLogin[0], Qt::Key_Up); // the choices go from the strongest down
    EXPECT_EQ(window->cbLogin[0]->currentText(), "CRAM-MD5");
    // Cancel drops the pick made by keyboard, and the next showing shows APOP again.
    window->btCancel->click();
    show();
    EXPECT_EQ(window->cbLogin[0]->currentText(), "APOP");

    // The choice is made by its text, not by index, so the test does not depend on the order of
    // the list. Mailbox 2, left alone, is saved as Automatic.
    window->cbLogin[0]->setCurrentIndex(window->cbLogin[0]->findText("SCRAM-SHA-256"));
    window->btOK->click();
    ASSERT_FALSE(window->isVisible());
    MailboxAccounts stored;
    TextCipher cipher{std::string(PasswordKey)};
    GeneralSettings ignored;
    ASSERT_TRUE(readServerSettings(ignored, stored, cipher).ok());
    EXPECT_EQ(stored.choices(1).login, LoginMethod::ScramSha256);
    EXPECT_EQ(stored.choices(2).login, LoginMethod::Automatic);
}

// "Find settings" fills the selected mailbox from its address's domain: the domain's own DNS
// first, then the shipped table; a provider that needs a web sign-in, or has no POP3, is named and
// nothing is filled.
TEST_F(GeneralWindow, FindSettingsFillsTheSelectedMailboxForTheUserToConfirm) {
    // dns stands in for the domain's own lookup answer. When it is nullopt, the shipped table is
    // consulted instead, and a table hit is shown as well for a mixed-case address.
    struct Case {
        const char* name;
        const char* address;
        std::optional<Pop3Service> dns;
        const char* server; // as filled; "" when nothing is filled
        const char* security;
        const char* box; // the start of the box shown
    };
    // A non-995 port is written after the host, and STARTTLS is chosen. An address without @ is
    // refused before any lookup, which is why asked stays empty for that case.
    const Case cases[] = {
        {"no address", "alice", std::nullopt, "", "", "error: Type the e-mail address of mailbox 2 as its user name"},
        {"SRV, TLS", "alice@srv.example", Pop3Service{"pop.srv.example", 995, true}, "pop.srv.example", "TLS",
         "information: Mailbox 2 is filled in from the DNS records of srv.example: server pop.srv.example, security "
         "TLS."},
        {"SRV, plain port", "alice@srv.example", Pop3Service{"mail.srv.example", 1110, false}, "mail.srv.example:1110",
         "STARTTLS", "information: Mailbox 2 is filled in from the DNS records of srv.example"},
        {"table", "Alice@GMail.com", std::nullopt, "pop.gmail.com", "TLS",
         "information: Mailbox 2 is filled in from Veltrane's table of common providers: server pop.gmail.com"},
        {"web sign-in only", "alice@outlook.com", std::nullopt, "", "", "warning: Microsoft accepts POP3 only"},
        {"no POP3", "alice@icloud.com", std::nullopt, "", "", "information: iCloud Mail offers no POP3 access."},
        {"unknown", "alice@nowhere.example", std::nullopt, "", "",
         "information: No POP3 settings for nowhere.example were found"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        TfrmGeneral::Commands commands;
        commands.desktop = desktop;
        commands.findService = [&asked, &c](const std::string& domain) {
            asked.push_back(domain);
            return Pop3ServiceResult{c.dns, {}};
        };
        // A new window for each case, sharing one live accounts copy. The Cancel at the end of
        // each case has to clear mailbox 2 again before the next case starts.
        window = std::make_unique<TfrmGeneral>(TfrmGeneral::Parts{settings, accounts, rules, boxes, sound, clock},
                                               std::move(commands));
        show();
        boxes.shown.clear();
        window->rb[1]->click();
        window->edName[1]->setText(c.address);
        window->btFind->click();
        // Every case produces exactly one box. Only its beginning is compared, because some
        // messages go on with details.
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ((boxes.shown[0].kind + ": " + boxes.shown[0].text).rfind(c.box, 0), 0u)
            << c.name << ": " << boxes.shown[0].text;
        EXPECT_EQ(window->edServe[1]->text().toStdString(), c.server) << c.name;
        EXPECT_EQ(accounts.account(2).server, c.server) << c.name;
        if (*c.security) {
            EXPECT_EQ(window->cbSecurity[1]->currentText().toStdString(), c.security) << c.name;
        }
        EXPECT_EQ(asked.size(), std::string(c.name) == "no address" ? 0u : 1u) << c.name;
        window->btCancel->click(); // nothing is kept unless OK is pressed
        EXPECT_EQ(accounts.account(2).server, "") << c.name;
    }
}

// The OAuth2 window of the selected mailbox signs it in against our own OAuth2 server and keeps the
// refresh token, and says on opening whether the mailbox is signed in; OK keeps the provider and the
// token command, Cancel neither.
TEST_F(GeneralWindow, OAuth2WindowSignsTheSelectedMailboxInAndKeepsItsChoices) {
    // A local OAuth2 server and a provider file in the data folder make the sign-in complete
    // without any network. The browser double follows the authorization page, and the tokens are
    // kept in memory keyed by mailbox number.
    OAuth2Server server;
    ASSERT_TRUE(server.start());
    server.addClient("veltrane-test", "");
    data.write("oauth2-providers.ini", "[Test]\nAuthorizationUrl=" + server.authorizationUrl() +
                                           "\nTokenUrl=" + server.tokenUrl() + "\nClientId=veltrane-test\n");
    test::MemoryRefreshTokens store;
    TestBrowser browser;
    TfrmGeneral::Commands commands;
    commands.desktop = desktop;
    commands.openBrowser = [&browser](const QUrl& url) { browser.open(url); };
    commands.refreshTokens = &store;
    window = std::make_unique<TfrmGeneral>(TfrmGeneral::Parts{settings, accounts, rules, boxes, sound, clock},
                                           std::move(commands));
    show();
    window->rb[2]->click();

    window->onOAuth2Window = [](TfrmOAuth2& w) {
        EXPECT_EQ(w.windowTitle(), "OAuth2 for mailbox 3");
        // Sign in stays disabled until a provider is picked.
        EXPECT_FALSE(w.btSignIn->isEnabled()); // nothing to sign in with yet
        w.cbProvider->setCurrentText("Test");
        EXPECT_EQ(w.lbState->text(), "Not signed in with Test yet: Sign in opens its page.");
        w.btSignIn->click();
        EXPECT_EQ(w.lbState->text(), "Signed in with Test.");
        // The command is saved with its surrounding spaces trimmed.
        w.edCommand->setText("  get-token --user me  ");
        w.accept();
    };
    window->btOAuth2->click();
    // The provider and command are kept by OK. The refresh token is stored under mailbox 3 with
    // the server's rt- prefix, after exactly one browser visit and no refusal.
    EXPECT_EQ(accounts.oauth2(3), (OAuth2Choices{"Test", "get-token --user me"}));
    EXPECT_EQ(store.tokens[3].rfind("rt-", 0), 0u) << store.tokens[3];
    EXPECT_EQ(browser.opened.size(), 1u);
    EXPECT_TRUE(server.refusals().empty());
    EXPECT_TRUE(boxes.shown.empty()) << shownTexts()[0];

    window->onOAuth2Window = [](TfrmOAuth2& w) {
        EXPECT_EQ(w.cbProvider->currentText(), "Test");
        EXPECT_EQ(w.lbState->text(), "Signed in with Test."); // read back from the keyring
        // Index 0 names no provider, so the state text is blank. Rejecting keeps the provider
        // chosen earlier.
        w.cbProvider->setCurrentIndex(0);
        EXPECT_EQ(w.lbState->text(), "");
        w.reject();
    };
    window->btOAuth2->click();
    EXPECT_EQ(accounts.oauth2(3).provider, "Test");
}

TEST_F(GeneralWindow, AlarmTestPlaysOnceOrUntilStop) {
    data.write("alarm.wav", "RIFF");
    open();
    show();
    window->edAlarm->setText(data.file("alarm.wav"));
    window->cbRepeat->setChecked(false);
    // Without repeat, a test plays once and the button stays at Test.
    window->sbTest->click();
    EXPECT_EQ(window->sbTest->text(), "Test");
    window->cbRepeat->setChecked(true);
    // With repeat, the button turns to Stop, and a second click stops the sound. The player
    // records one play of each kind and one stop.
    window->sbTest->click();
    EXPECT_EQ(window->sbTest->text(), "Stop");
    window->sbTest->click();
    EXPECT_EQ(window->sbTest->text(), "Test");
    EXPECT_EQ(sound.played, (std::vector<RecordingSoundPlayer::Played>{{data.file("alarm.wav"), false},
                                                                       {data.file("alarm.wav"), true}}));
    EXPECT_EQ(sound.stops, 1);

    // A missing file plays nothing; the button still turns.
    window->edAlarm->setText(data.file("missing.wav"));
    // A missing file plays nothing, yet the button still turns to Stop. Cancel then resets it.
    window->sbTest->click();
    EXPECT_EQ(window->sbTest->text(), "Stop");
    EXPECT_EQ(sound.played.size(), 2u);
    // Closing the window ends a repeating test.
    window->btCancel->click();
    EXPECT_EQ(window->sbTest->text(), "Test");
}

TEST_F(GeneralWindow, LogCommandsCounterHelpAndFieldColours) {
    open();
    show();
    window->pages->setCurrentWidget(window->pageActivityLog);
    // Three clicks on View: with no log file yet, with the file and a viewer, and with the file
    // but no viewer. Only the middle one reaches openFile, while the other two each show an error.
    window->btView->click(); // no log yet
    data.write("logfile.txt", "MAIL CHECK\r\n");
    window->btView->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(data.file("logfile.txt"))});
    viewerFound = false;
    window->btView->click();
    const std::string log = data.file("logfile.txt").toStdString();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"error: Unable to open log file: " + log + " does not exist yet.",
                                                      "error: Unable to open log file: no program to view " + log +
                                                          " was found. Open it in a text editor."}));
    boxes.shown.clear();

    // Clear asks every time. Answering No keeps the file, and answering Yes deletes it.
    boxes.setNextAnswer(false);
    window->btClear->click();
    EXPECT_TRUE(QFile::exists(data.file("logfile.txt")));
    boxes.setNextAnswer(true);
    window->btClear->click();
    EXPECT_FALSE(QFile::exists(data.file("logfile.txt")));

    // The showing displays the live copy's count, not a stored one. A confirmed reset sets it to
    // "0" in both the copy and the field.
    settings.count = "57";
    show();
    EXPECT_EQ(window->edCount->text(), "57");
    boxes.setNextAnswer(true);
    window->btReset->click();
    EXPECT_EQ(settings.count, "0");
    EXPECT_EQ(window->edCount->text(), "0");
    const std::string Clear = "confirm: If you answer Yes, you will lose any statistics related to this log file. "
                              "Really clear out log file?";
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{Clear, Clear, "confirm: Really reset spam counter?"}));

    // Help for the window gives the page's anchor, and F1 on a field gives that field's own
    // anchor.
    window->btHelp->click();
    window->pages->setCurrentWidget(window->pageAutomatic);
    window->rbAuto->click();
    window->nMinutes->setFocus();
    QTest::keyClick(window->nMinutes, Qt::Key_F1);
    EXPECT_EQ(help.anchors(), (std::vector<QString>{"topic-200", "topic-2040"}));

    // A field has the window colour while it has the focus, the button colour otherwise.
    window->pages->setCurrentWidget(window->pageMailProgram);
    // The colour is switched by sending the focus events directly: the window colour while the
    // field has the focus, the button colour after it leaves. Other fields keep the button colour.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(window->edMail, &focusIn);
    EXPECT_EQ(window->edMail->palette().color(QPalette::Base), window->palette().color(QPalette::Base));
    EXPECT_EQ(window->Edit1->palette().color(QPalette::Base), window->palette().color(QPalette::Button));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(window->edMail, &focusOut);
    EXPECT_EQ(window->edMail->palette().color(QPalette::Base), window->palette().color(QPalette::Button));

    window->btLaunch->click();
    EXPECT_EQ(launches, 1);
}

TEST_F(GeneralWindow, LoginStartEntryFollowsTheBoxOnOk) {
    useAccounts();
    open();
    show();
    EXPECT_FALSE(window->cbAutostart->isChecked());
    // The login start entry changes only on OK. It is written under the config home with the
    // program path quoted, because that path contains a space.
    window->cbAutostart->click();
    window->btOK->click();
    ASSERT_TRUE(autostartEnabled());
    EXPECT_EQ(autostartFile(), config.path() + "/autostart/veltrane.desktop");
    QFile entry(autostartFile());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/Vel trane/veltrane\"\n"));

    show();
    EXPECT_TRUE(window->cbAutostart->isChecked());
    window->cbAutostart->click();
    // Unchecking and then cancelling leaves the entry in place. Unchecking and pressing OK removes
    // the file.
    window->btCancel->click(); // nothing changes
    EXPECT_TRUE(autostartEnabled());
    show();
    window->cbAutostart->click();
    window->btOK->click();
    EXPECT_FALSE(QFile::exists(autostartFile()));
}

TEST_F(GeneralWindow, EndOfTheProgramSavesTheGeneralSettings) {
    open();
    settings.minutes = 33;
    settings.count = "12";
    // No OK is pressed. Destroying the window alone saves the live settings.
    window.reset();
    EXPECT_EQ(SettingsStore().read(keys::Minutes), 33);
    EXPECT_EQ(SettingsStore().read(keys::Count), "12");
}

} // namespace
} // namespace veltrane::test

namespace veltrane::test {
namespace {

using MainWindowGeneral = MainWindowFixture;

TEST_F(MainWindowGeneral, BlankAccountOpensTheWindowAndItsOkReachesTheMainWindow) {
    open();
    QTemporaryDir home;
    TfrmGeneral::Commands commands;
    commands.desktop.home = home.path();
    // Config and data homes share the bare temporary home, so no mail program or profile is found.
    commands.desktop.configHome = home.path();
    commands.desktop.dataHome = home.path();
    RecordingSoundPlayer sound;
    TfrmGeneral general({settings, accounts, rules, boxes, sound, clock}, std::move(commands), window.get());
    window->setGeneralSettingsWindow(&general);

    bool shown = false;
    // btListClick returns only after the modal window closes. A zero-delay timer therefore runs
    // inside that window's loop and fills in the mailbox there.
    QTimer::singleShot(0, [&] {
        shown = QApplication::activeModalWidget() == &general;
        general.edServe[1]->setText("pop.two.example");
        general.edName[1]->setText("bob");
        general.edPass[1]->setText("pw");
        general.rb[1]->click();
        general.rbAuto->click();
        general.nMinutes->setValue(7);
        general.btOK->click();
    });
    // A blank account first shows the user-name error. It then opens the settings, and their OK
    // reaches the main window: mailbox 2, a 7-minute countdown in the title, the check timer
    // enabled, and mailbox 2 stored as Which.
    window->btListClick();
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownTexts().front(), "error: You need to enter your e-mail username in the settings.");
    EXPECT_EQ(window->model().CurrentMailbox, 2);
    EXPECT_EQ(window->model().MinutesLeft, 7);
    EXPECT_EQ(window->windowTitle(), "Veltrane - next e-mail check in 7 minutes");
    EXPECT_TRUE(window->checkTriggerEnabled());
    EXPECT_EQ(SettingsStore().read(keys::Which), 2);
}

} // namespace
} // namespace veltrane::test
