/*
 * Tests the main window's start in window, tray and automatic modes, its single-letter shortcuts,
 * a full check against the test mail server, cancelling a check, the header text window, the
 * mailbox chooser and marking by hand. Most tests use MainWindowFixture: storeStartupValues and
 * open bring the window up, startMailbox starts the server that dovecot stands for, release sends
 * a key release, and boxes records every message box that shownTexts reads back. A check is
 * started by clicking btList or releasing C. Marking runs one check in its SetUp, so each marking
 * test starts from three classified rows. ShortcutsOnTheSelection then rewrites the subjects and
 * selects row 0 to test the list's type-ahead.
 */
#include "support/paramname.h"
#include "ui/messagelistmodel.h"
#include "ui/pictures.h"
#include "ui/splash.h"
#include "ui/uifixture.h"
#include "ui/vheader.h"
#include "ui/which.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

namespace veltrane::test {
namespace {

// This is the box a check shows when no account is set up. The shortcut tests take it as proof
// that a check started.
const std::string NoUserName = "error: You need to enter your e-mail username in the settings.";
// This is the box that mark commands show when no row is selected.
const std::string NothingSelected =
    "information: No messages were selected.  To select one message click on a subject.  To select multiple "
    "messages drag the mouse over the list of desired subjects.";

using MainWindowStart = MainWindowFixture;

TEST_F(MainWindowStart, WindowModeShowsTheWindowWithoutTrayIcon) {
    // As the tests below read the arguments, they are tray mode, automatic mode and minutes
    // between checks.
    storeStartupValues(false, false, 10);
    open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->trayIconVisible());
    EXPECT_EQ(window->btExit->text(), "E&xit");
    EXPECT_EQ(window->windowTitle(), "Veltrane");
    EXPECT_EQ(window->lblTitle->text(), "Veltrane");
    EXPECT_TRUE(window->DisableAutomatic1->isChecked());
    EXPECT_FALSE(window->trayAnimated());
    EXPECT_FALSE(window->checkTriggerEnabled());
    // The check trigger ticks every 60000 ms, one minute, to match a caption that counts down in
    // minutes.
    EXPECT_EQ(window->timerPool().interval(window->CheckTrigger), 60000);
    EXPECT_EQ(window->timerPool().interval(window->SplashTrigger), 1500);
    EXPECT_EQ(window->model().MinutesLeft, 10);
    // Ready with an empty list: the five action buttons wait behind the slogan.
    for (PictureButton* b : {window->btMark, window->btDelete, window->btRemark, window->btResetAll, window->btLaunch})
        EXPECT_FALSE(b->isVisible()) << b->text().toStdString();
    EXPECT_TRUE(window->lblSlogan->isVisible());
    EXPECT_EQ(window->lblSlogan->text(), "Veltrane - eliminate junk e-mail!");
    EXPECT_EQ(window->statusPanel1->text(), "Right click for more options, double click to mark");
    // The popup's width is the help button's right edge plus 5 pixels.
    EXPECT_EQ(window->popup1->width(), window->btHelp->geometry().right() + 5);

    // Shrinking below the minimum leaves the window at least 476 by 70.
    window->resize(100, 10);
    EXPECT_GE(window->width(), 476);
    EXPECT_GE(window->height(), 70);

    // In window mode Exit emits closed once; in tray mode the same button emits nothing.
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    window->btExit->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowStart, TrayModeStaysHiddenWithTheTrayIcon) {
    storeStartupValues(true, false, 10);
    // The tray must be available for tray mode to show its icon.
    open({.trayAvailable = true});
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->trayIconVisible());
    EXPECT_EQ(window->btExit->text(), "&Hide");

    // The exit button only hides; a later start brings the window back.
    window->bringToFront();
    EXPECT_TRUE(window->isVisible());
    QSignalSpy closed(window.get(), &TfrmMain::closed);
    window->btExit->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(MainWindowStart, AutomaticModeCountsDownInTheCaption) {
    storeStartupValues(false, true, 10);
    open();
    EXPECT_EQ(window->windowTitle(), "Veltrane - next e-mail check in 10 minutes");
    EXPECT_EQ(window->lblTitle->text(), "Veltrane - next e-mail check in 10 minutes");
    EXPECT_TRUE(window->EnableAutomatic1->isChecked());
    EXPECT_FALSE(window->DisableAutomatic1->isChecked());
    EXPECT_TRUE(window->trayAnimated());
    EXPECT_TRUE(window->checkTriggerEnabled());
}

TEST_F(MainWindowStart, TrayMenuSwitchesTheAutomaticCheckAndLogsIt) {
    storeStartupValues(false, true, 10);
    settings.logFile = data.file("logfile.txt");
    open();
    // The countdown is set part way down to show that disabling resets it to the full 10 minutes.
    window->model().MinutesLeft = 4;
    window->DisableAutomatic1->trigger();
    EXPECT_EQ(window->windowTitle(), "Veltrane");
    EXPECT_FALSE(window->trayAnimated());
    EXPECT_FALSE(window->checkTriggerEnabled());
    EXPECT_TRUE(window->DisableAutomatic1->isChecked());
    EXPECT_EQ(window->model().MinutesLeft, 10);
    // A new SettingsStore reads the stored value, so the switch must already be saved, not only
    // held by the window.
    EXPECT_FALSE(SettingsStore().read(keys::Automatic));
    // The log file set in the settings gets a line for the switch.
    EXPECT_NE(data.read("logfile.txt").find("Automatic mode disabled at "), std::string::npos);

    window->EnableAutomatic1->trigger();
    EXPECT_EQ(window->windowTitle(), "Veltrane - next e-mail check in 10 minutes");
    EXPECT_TRUE(window->checkTriggerEnabled());
    EXPECT_TRUE(SettingsStore().read(keys::Automatic));
}

TEST_F(MainWindowStart, RemovesBodyFilesOfAnEarlierRun) {
    // Numbered body files are removed at start whatever their number. msg_x.eml has no number and
    // stays.
    for (int n : {0, 7, 100, 101, 5000})
        data.write(QStringLiteral("msg_%1.eml").arg(n), "Subject: old\r\n\r\nbody\r\n");
    data.write("msg_x.eml", "kept");
    open();
    for (int n : {0, 7, 100, 101, 5000})
        EXPECT_FALSE(QFile::exists(data.file(QStringLiteral("msg_%1.eml").arg(n)))) << n;
    EXPECT_TRUE(QFile::exists(data.file("msg_x.eml")));
}

TEST_F(MainWindowStart, SplashShowsItsSecondPictureThenGoesWithItsTrigger) {
    // The window is built directly rather than through open() so it can be given this splash.
    auto* splash = new TfrmSplash;
    splash->show();
    window = std::make_unique<TfrmMain>(TfrmMain::Parts{rules, settings, accounts, clock, boxes}, splash,
                                        TfrmMain::Options{});
    ASSERT_TRUE(window->splash());
    EXPECT_TRUE(window->splash()->secondPictureShown());
    EXPECT_TRUE(window->timerPool().enabled(window->SplashTrigger));
    // The test waits up to 10000 ms for the split trigger to fire and the window to drop the
    // splash, after which the trigger is off.
    ASSERT_TRUE(waitFor([&] { return window->splash() == nullptr; }, 10000));
    EXPECT_FALSE(window->timerPool().enabled(window->SplashTrigger));
}

// -- Keyboard shortcuts ------------------------------------------------------------------------

struct ShortcutCase {
    // The name is used by ParamName to name each instance.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Whether releasing this key must start a check.
    bool startsCheck;
};

class Shortcuts : public MainWindowFixture, public ::testing::WithParamInterface<ShortcutCase> {};

// With no account a check stops at once with its error box: proof enough that it started.
TEST_P(Shortcuts, OnlyAnUnmodifiedCStartsACheck) {
    open();
    // Commands run on the key release, so only the release is sent, with the case's modifiers.
    release(GetParam().key, GetParam().modifiers);
    if (GetParam().startsCheck)
        EXPECT_EQ(shownTexts(), std::vector<std::string>{NoUserName});
    else
        EXPECT_TRUE(shownTexts().empty());
}

// The keypad modifier still counts as an unmodified C. Ctrl, Shift, Alt and any other letter start
// nothing.
INSTANTIATE_TEST_SUITE_P(Keys, Shortcuts,
                         ::testing::Values(ShortcutCase{"C", Qt::Key_C, Qt::NoModifier, true},
                                           ShortcutCase{"KeypadC", Qt::Key_C, Qt::KeypadModifier, true},
                                           ShortcutCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, false},
                                           ShortcutCase{"ShiftC", Qt::Key_C, Qt::ShiftModifier, false},
                                           ShortcutCase{"AltC", Qt::Key_C, Qt::AltModifier, false},
                                           ShortcutCase{"Q", Qt::Key_Q, Qt::NoModifier, false}),
                         ParamName());

TEST_F(MainWindowFixture, LowerCaseLetterFromAnyControlCounts) {
    open();
    // A lower-case c (Caps Lock off) released on the check button itself.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, "c");
    QApplication::sendEvent(window->btList, &press);
    QApplication::sendEvent(window->btList, &up);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{NoUserName});
}

TEST_F(MainWindowFixture, CtrlCReleasedCtrlFirstIsStillNoCheck) {
    open();
    // Ctrl and C are pressed together, then Ctrl is released before C. The C release must still be
    // taken as part of Ctrl+C.
    QTest::keyPress(window->ListView1, Qt::Key_C, Qt::ControlModifier);
    QTest::keyRelease(window->ListView1, Qt::Key_Control, Qt::NoModifier);
    release(Qt::Key_C);
    EXPECT_TRUE(shownTexts().empty());
    release(Qt::Key_C); // the next plain C is a shortcut again
    EXPECT_EQ(shownTexts(), std::vector<std::string>{NoUserName});
}

TEST_F(MainWindowFixture, MOnAnEmptyListSaysThereIsNothingToMark) {
    open();
    // M on an empty list explains that there is nothing to mark rather than asking for a
    // selection.
    release(Qt::Key_M);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{
                                "information: Either there are no e-mail messages waiting on the mail server or you "
                                "have not yet clicked on the \"Check E-Mail\" button."});
}

// -- A real check ------------------------------------------------------------------------------

// A long blacklist is read while the window comes up; a check started at once waits for it, and
// the sorted image it leaves makes the next start cheap.
TEST_F(MainWindowFixture, TheBlacklistReadWhileTheWindowComesUpServesTheFirstCheck) {
    startMailbox();
    std::string list;
    // The list has 200000 addresses spread over 101 domains, which makes a slow read.
    for (int i = 0; i < 200000; ++i)
        list += "user" + std::to_string(i) + "@bulk" + std::to_string(i % 101) + ".example\r\n";
    // This entry is written in upper case, yet entry 0 must still come out as KnownSpammer below.
    list += "FRIEND@home.example\r\n";
    data.write("known.lst", list);
    open();
    // The check is clicked at once, so it must wait for the list being read while the window came
    // up.
    window->btList->click();
    ASSERT_EQ(window->model().entries().size(), 3u);
    EXPECT_EQ(window->model().entries()[0].mark, Mark::KnownSpammer);
    EXPECT_TRUE(boxes.shown.empty());
    // The first read leaves the sorted image of the list beside it.
    EXPECT_TRUE(QFile::exists(KnownListImagePath(data.file("known.lst"))));

    // A blacklist that cannot be read is told of once the window is up.
    progress.reset();
    window.reset();
    QFile::remove(data.file("known.lst"));
    // A folder in the list's place cannot be read as a file.
    QDir(data.path()).mkdir("known.lst");
    open();
    // The read runs while the window comes up, so its error box comes later; waitFor polls until a
    // box has been recorded.
    ASSERT_TRUE(waitFor([this] { return !boxes.shown.empty(); }));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"error: Cannot read the known spammer blacklist " +
                                                     data.file("known.lst").toStdString()});
}

TEST_F(MainWindowFixture, CheckGoesBusyAndBackToReadyWithTheRowsAndMarks) {
    startMailbox();
    open();
    // A snapshot of the window taken at the first row added, that is, while the check is still
    // running.
    struct Seen {
        bool listDisabled = false, optionsDisabled = false, actionsHidden = false, sloganShown = false;
        QString exitCaption;
        bool progressShown = false;
    } during;
    bool seen = false;
    // The seen flag keeps only the first insert, so later rows do not overwrite the snapshot.
    QObject::connect(window->listModel, &QAbstractItemModel::rowsInserted, window.get(), [&] {
        if (seen)
            return;
        seen = true;
        during.listDisabled = !window->btList->isEnabled();
        during.optionsDisabled = !window->btOptions->isEnabled();
        during.actionsHidden = !window->btMark->isVisible() && !window->btDelete->isVisible();
        during.sloganShown = window->lblSlogan->isVisible();
        during.exitCaption = window->btExit->text();
        during.progressShown = progress->isVisible();
    });

    // The click returns only once the check is over. The assertions below therefore see both the
    // snapshot taken during the check and the final state.
    window->btList->click();

    ASSERT_TRUE(seen);
    EXPECT_TRUE(during.listDisabled);
    EXPECT_TRUE(during.optionsDisabled);
    EXPECT_TRUE(during.actionsHidden);
    EXPECT_TRUE(during.sloganShown);
    EXPECT_EQ(during.exitCaption, "Cancel");
    EXPECT_TRUE(during.progressShown);

    // The streamed front() is only evaluated when the check fails, which is when a box exists.
    EXPECT_TRUE(boxes.shown.empty()) << shownTexts().front();
    EXPECT_TRUE(window->btList->isEnabled());
    EXPECT_TRUE(window->btOptions->isEnabled());
    for (PictureButton* b : {window->btMark, window->btDelete, window->btRemark, window->btResetAll, window->btLaunch})
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
    EXPECT_FALSE(window->lblSlogan->isVisible());
    EXPECT_EQ(window->btExit->text(), "E&xit");
    EXPECT_FALSE(progress->isVisible());
    // Three rows give a total of 3. Only row 1 is a Delete; row 2's Question mark is not counted,
    // so one is marked.
    EXPECT_EQ(window->statusText(), "Message Total: 3 Number Marked: 1");

    const QAbstractItemModel* list = window->ListView1->model();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->data(list->index(1, MessageListModel::Subject)).toString(), "You WIN a free cruise");
    EXPECT_EQ(list->data(list->index(1, MessageListModel::Sender)).toString(), "prize@spam.example");
    // Dates show as month/day/year with a 12-hour clock.
    EXPECT_EQ(list->data(list->index(0, MessageListModel::Date)).toString(), "3/9/1999 10:20:30 AM");
    // Renders the row's subject icon at 16 by 16 so it can be compared pixel for pixel with the
    // mark icon.
    const auto picture = [&](int row) {
        return list->data(list->index(row, MessageListModel::Subject), Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16, 16)
            .toImage();
    };
    EXPECT_EQ(picture(1), MarkIcons()[Mark::Delete].pixmap(16, 16).toImage());
    EXPECT_EQ(picture(2), MarkIcons()[Mark::Question].pixmap(16, 16).toImage());
    // An unmarked row's icon must be fully transparent at every pixel.
    const QImage unmarked = picture(0);
    for (int y = 0; y < unmarked.height(); ++y)
        for (int x = 0; x < unmarked.width(); ++x)
            ASSERT_EQ(qAlpha(unmarked.pixel(x, y)), 0);
    // Rows cannot be edited in place.
    EXPECT_FALSE(list->flags(list->index(1, 0)) & Qt::ItemIsEditable);
}

TEST_F(MainWindowFixture, WhileCheckingOnlyXActsAndItCancels) {
    startMailbox();
    open();
    // The server holds back its greeting, so the keys arrive while the check waits for it.
    bool pressed = false;
    // When the client connects, the server is paused so its greeting is held back. The singleShot
    // of 0 sends the keys on the next pass of the event loop, while the check is still waiting.
    QObject::connect(&window->model().client(), &Pop3Client::OnOpen, window.get(), [&] {
        dovecot.pause();
        QTimer::singleShot(0, window.get(), [&] {
            pressed = true;
            release(Qt::Key_M); // ready, this would ask for a selection
            release(Qt::Key_A);
            // Neither A nor C acts during a check: C does not start a second one.
            release(Qt::Key_C);
            EXPECT_TRUE(boxes.shown.empty());
            // X is the one key that acts; it cancels the check, and resuming the server lets the
            // cancelled session end.
            release(Qt::Key_X);
            dovecot.resume();
        });
    });
    window->btList->click();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"error: Operation has been canceled"});
    EXPECT_EQ(window->ListView1->model()->rowCount(), 0);
    EXPECT_EQ(window->btExit->text(), "E&xit");
    EXPECT_TRUE(window->btList->isEnabled());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(window->isVisible());
    // All three messages are still on the server; cancelling deletes nothing.
    EXPECT_EQ(dovecot.messages("alice").size(), 3u);
}

TEST_F(MainWindowFixture, ClickToCancelStopsTheCheckAndTheNextCheckRuns) {
    startMailbox();
    open();
    bool clicked = false;
    // The connection is kept so it can be removed before the second check, which must then run
    // undisturbed.
    const auto connection = QObject::connect(&window->model().client(), &Pop3Client::OnOpen, window.get(), [&] {
        dovecot.pause();
        QTimer::singleShot(0, window.get(), [&] {
            clicked = true;
            // Same setup as above, but the cancel comes from the progress window's button instead
            // of X.
            progress->btCancel->click();
            dovecot.resume();
        });
    });
    window->btList->click();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"error: Operation has been canceled"});
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(window->btList->isEnabled());
    EXPECT_EQ(window->btExit->text(), "E&xit");

    QObject::disconnect(connection);
    boxes.shown.clear();
    // A plain C after the cancel starts a new check, which now completes with all three rows.
    release(Qt::Key_C);
    EXPECT_TRUE(boxes.shown.empty()) << shownTexts().front();
    EXPECT_EQ(window->ListView1->model()->rowCount(), 3);
}

TEST_F(MainWindowFixture, HeadersOfTheSelectedRowsInTheTextWindow) {
    startMailbox();
    open();
    window->btList->click();
    ASSERT_EQ(window->ListView1->model()->rowCount(), 3);
    QItemSelectionModel* selection = window->ListView1->selectionModel();
    for (int row : {0, 2})
        selection->select(window->ListView1->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QString title, text;
    // The header window runs modally inside trigger(). This singleShot fires inside that modal
    // loop, reads the window and accepts it so trigger() can return.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<TfrmViewHeader*>(QApplication::activeModalWidget());
        ASSERT_TRUE(shown);
        title = shown->lblTitle->text();
        text = shown->Memo1->toPlainText();
        shown->accept();
    });
    const QList<QAction*> items = window->PopupMenu1->actions();
    // The menu item is found by its caption; the assertion below fails if it is renamed.
    const auto headers = std::find_if(items.begin(), items.end(),
                                      [](const QAction* a) { return a->text() == "View selected message(s) headers"; });
    ASSERT_NE(headers, items.end());
    (*headers)->trigger();
    EXPECT_EQ(title, "Contents of selected e-mail headers");
    // Rows 0 and 2 are selected; row 1, the cruise offer, must not appear.
    EXPECT_TRUE(text.contains("Subject : Lunch on Friday? Sender : friend@home.example"));
    EXPECT_TRUE(text.contains("Subject: Weekly notes"));
    EXPECT_FALSE(text.contains("free cruise"));
}

TEST_F(MainWindowFixture, MailboxChoiceCancelledChangesNothing) {
    startMailbox();
    // With two accounts a check first asks which mailbox to use.
    useAccounts({{dovecot.address(), "alice", "secret"}, {"other.example:1", "bob", "pw"}});
    open();
    window->model().MinutesLeft = 10;
    std::vector<QString> offered;
    // The same modal pattern as above. It records the offered items, checks that the first is
    // preselected, then rejects.
    QTimer::singleShot(0, [&] {
        auto* which = qobject_cast<TfrmWhichMailbox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(which);
        for (int i = 0; i < which->cbWhich->count(); ++i)
            offered.push_back(which->cbWhich->itemText(i));
        EXPECT_EQ(which->cbWhich->currentIndex(), 0);
        EXPECT_EQ(which->windowTitle(), "Which Mail Box?");
        which->reject();
    });
    window->btList->click();
    EXPECT_EQ(offered, (std::vector<QString>{QString::fromStdString("1) Mailbox alice - Server " + dovecot.address()),
                                             "2) Mailbox bob - Server other.example:1"}));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(window->ListView1->model()->rowCount(), 0);
    // No "Opening" in the status shows that no connection was begun after the chooser was
    // cancelled.
    EXPECT_EQ(window->statusText().toStdString().find("Opening"), std::string::npos);
}

// -- Marking by hand ---------------------------------------------------------------------------

class Marking : public MainWindowFixture {
protected:
    // Runs a full check, then clears the boxes it may have recorded, so each test sees only its
    // own.
    void SetUp() override {
        startMailbox();
        open();
        window->btList->click();
        ASSERT_EQ(window->model().entries().size(), 3u);
        boxes.shown.clear();
    }
    // Reads the mark held in the model, not the one drawn in the list.
    MarkState mark(int row) const { return window->model().entries()[static_cast<size_t>(row)].mark; }
    // Clicks, double-clicks and releases at the centre of the row's subject cell.
    void doubleClick(int row) {
        QTreeView* list = window->ListView1;
        const QRect cell = list->visualRect(list->model()->index(row, MessageListModel::Subject));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
};

TEST_F(Marking, DoubleClickTogglesBetweenDeleteAndUnmarked) {
    struct Case {
        MarkState before, after;
    };
    // KnownSpammer and Delete turn to no mark. An exception mark, Question and no mark all turn to
    // Delete.
    for (const Case c : {Case{Mark::KnownSpammer, Mark::None}, Case{Mark::Delete, Mark::None},
                         Case{Mark::FirstException + 2, Mark::Delete}, Case{Mark::Question, Mark::Delete},
                         Case{Mark::None, Mark::Delete}}) {
        // entriesForTest gives write access to the rows, and rowsChanged makes the list show the
        // new mark before the double-click.
        window->model().entriesForTest()[0].mark = c.before;
        window->rowsChanged();
        doubleClick(0);
        EXPECT_EQ(mark(0), c.after) << "from " << c.before;
    }
    EXPECT_TRUE(boxes.shown.empty());
    // After the last case row 0 is Delete, and with row 1's Delete from the check that makes 2
    // marked.
    EXPECT_EQ(window->statusText(), "Message Total: 3 Number Marked: 2");
}

// The list's type-ahead must not move the selection a shortcut letter then acts on.
class ShortcutsOnTheSelection : public Marking {
protected:
    void SetUp() override {
        Marking::SetUp();
        // Every shortcut letter starts the subject of a row below the selected one.
        auto& entries = window->model().entriesForTest();
        entries[0].subject = "Lunch on Friday?";
        entries[1].subject = "Meeting notes, Changes to the Draft Agenda, Reply, Lunch";
        entries[2].subject = "Weekly notes";
        for (MessageEntry& e : entries)
            e.mark = Mark::None;
        window->rowsChanged();
        QTreeView* list = window->ListView1;
        list->setFocus();
        const QRect cell = list->visualRect(list->model()->index(0, MessageListModel::Subject));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        // Row 0 alone is selected before each test.
        ASSERT_EQ(window->selectedRows(), std::vector<int>{0});
    }
    int currentRow() const { return window->ListView1->currentIndex().row(); }
};

TEST_F(ShortcutsOnTheSelection, MMarksTheRowTheUserSelected) {
    // keyClick sends both press and release. M toggles the selected row 0 to Delete, and the
    // keypad M toggles it back.
    QTest::keyClick(window->ListView1, Qt::Key_M);
    EXPECT_EQ(mark(0), Mark::Delete);
    EXPECT_EQ(mark(1), Mark::None);
    EXPECT_EQ(window->selectedRows(), std::vector<int>{0});
    QTest::keyClick(window->ListView1, Qt::Key_M, Qt::KeypadModifier);
    EXPECT_EQ(mark(0), Mark::None);
}

TEST_F(ShortcutsOnTheSelection, NoShortcutLetterMovesTheSelectionOtherLettersStillSearch) {
    // Only the presses: their releases would run the commands.
    for (Qt::Key key : {Qt::Key_M, Qt::Key_C, Qt::Key_D, Qt::Key_R, Qt::Key_A, Qt::Key_L, Qt::Key_X}) {
        QTest::keyPress(window->ListView1, key);
        EXPECT_EQ(currentRow(), 0) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(window->selectedRows(), std::vector<int>{0});
    }
    // The wait runs past the keyboard input interval so the type-ahead buffer starts afresh. W
    // then finds "Weekly notes" on row 2.
    QTest::qWait(QApplication::keyboardInputInterval() + 50); // the search starts afresh
    QTest::keyClick(window->ListView1, Qt::Key_W);
    EXPECT_EQ(currentRow(), 2);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Marking, MarkWithoutSelectionAsksForOne) {
    // With the selection cleared, the mark button has nothing to act on.
    window->ListView1->clearSelection();
    window->btMark->click();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{NothingSelected});
}

TEST_F(Marking, ResetUnmarksEveryRow) {
    // R resets every row, the Delete and Question left by the check included, so nothing is
    // marked.
    release(Qt::Key_R);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(mark(row), Mark::None);
    EXPECT_EQ(window->statusText(), "Message Total: 3 Number Marked: 0");
}

TEST_F(Marking, AutoMarkClassifiesAgain) {
    // After a reset, remarking must bring back the check's own result: row 1 Delete, row 2
    // Question, one marked.
    window->ResetButtonClick();
    window->btRemark->click();
    EXPECT_EQ(mark(1), Mark::Delete);
    EXPECT_EQ(mark(2), Mark::Question);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(window->statusText(), "Message Total: 3 Number Marked: 1");
}

TEST_F(Marking, AutoMarkWithNoMatchSaysSoAndLeavesAllUnmarked) {
    // With the subject rules removed nothing matches. A then shows the box and also clears the
    // Delete set by hand on row 0.
    rules.subject.reset();
    window->model().entriesForTest()[0].mark = Mark::Delete;
    release(Qt::Key_A);
    EXPECT_EQ(shownTexts(),
              std::vector<std::string>{"information: None of the messages matched any of the spam criteria."});
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(mark(row), Mark::None);
}

TEST_F(Marking, DeleteShortcutRemovesTheMarkedMessageOnTheServer) {
    // With ask on, D first shows a confirm box, which the fixture answers yes.
    settings.ask = true;
    boxes.setNextAnswer(true);
    release(Qt::Key_D);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.front().kind, "confirm");
    // The server keeps two of the three messages, and the second one left is not the cruise offer.
    const auto left = dovecot.messages("alice");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].find("free cruise"), std::string::npos);
}

} // namespace
} // namespace veltrane::test
