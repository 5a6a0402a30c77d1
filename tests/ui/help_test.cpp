/*
 * Checks that the bundled help file has an anchor for every topic number the windows carry, and
 * that a topic's address is the data-folder copy of that file with a "topic-N" fragment. It also
 * checks that seeding the data folder replaces an older help file but keeps the user's own files.
 * The remaining tests drive the main window and each other window through a recording opener: the
 * help button, F1 and the title bar's help mode. When an open fails, they read the message boxes
 * the fixture records. anchorsOf is the one helper; it turns a file into the set of its id values
 * so the tests can compare two copies by their anchors alone.
 */
#include "mail/deletedmail.h"
#include "support/recordingsound.h"
#include "ui/About.h"
#include "ui/chartit.h"
#include "ui/chartmain.h"
#include "ui/daterange.h"
#include "ui/deletedMail.h"
#include "ui/help.h"
#include "ui/import.h"
#include "ui/internt.h"
#include "ui/program.h"
#include "ui/recordinghelp.h"
#include "ui/vheader.h"
#include "ui/which.h"
#include "uifixture.h"

#include <QFile>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

namespace veltrane::test {
namespace {

// Every topic number the windows and their controls carry.
const int Topics[] = {help::SpamSettings, help::GeneralSettings,
                      // rule dialogs; the header dialog's own
                      2000, 2001, 2002, 2003, 2004, 3001, 3002, 3004, 3005, 3006, 3007, 3008,
                      // the spam settings page on the provider's verdicts
                      110,
                      // main window
                      3010,
                      // general settings controls
                      2020, 2021, 2022, 2023, 2030, 2040, 2042, 2050, 2060, 2070, 2080, 2301, 2302, 2303, 2350};

// Opens the given path, which may be a Qt resource or a data-folder file, and collects the value
// of every id="..." attribute that the regular expression finds anywhere in the HTML. A file that
// cannot be opened records a test failure; reading an unopened QFile yields nothing, so the set
// comes back empty.
QSet<QString> anchorsOf(const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    QSet<QString> ids;
    // Capture group 1 is the text between the quotes, so id="topic-3010" adds topic-3010 to the
    // set.
    const QRegularExpression id(QStringLiteral(R"(\bid="([^"]+)\")"));
    for (auto it = id.globalMatch(html); it.hasNext();)
        ids.insert(it.next().captured(1));
    return ids;
}

TEST(HelpFile, ShipsASectionForEveryTopicNumber) {
    // Reads the copy built into the resources under the seed prefix, not the one in the data
    // folder, so this test needs no seeding.
    const QSet<QString> ids = anchorsOf(QStringLiteral(":/veltrane/seed/") + HelpFileName);
    for (int topic : Topics)
        EXPECT_TRUE(ids.contains(QStringLiteral("topic-%1").arg(topic))) << topic;
}

TEST(HelpFile, TopicAddressIsTheDataFolderFileAtItsAnchor) {
    TempDataFolder data;
    // The address is built while the TempDataFolder is alive, so its local path can be compared
    // with that folder's file.
    const QUrl url = helpTopicUrl(200);
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), data.file(HelpFileName));
    EXPECT_EQ(url.fragment(), QStringLiteral("topic-200"));
    // The contents topic carries no fragment, so the file opens at its top.
    EXPECT_FALSE(helpTopicUrl(help::Contents).hasFragment());
}

TEST(HelpFile, DesktopOpenerRefusesAMissingFile) {
    TempDataFolder data;
    // Nothing seeds the folder here, so the help file is absent.
    DesktopHelpOpener desktop;
    EXPECT_FALSE(desktop.open(helpTopicUrl(100))); // no browser is started for a file that is not there
}

TEST(HelpFile, SeedingWritesTheHelpAndReplacesAnOlderOneButNotTheUsersFiles) {
    TempDataFolder data;
    // Seeding a fresh folder must give a help file with the same anchors as the resource copy, the
    // harp sound and three sound files.
    seedDataFolder();
    EXPECT_EQ(anchorsOf(data.file(HelpFileName)), anchorsOf(QStringLiteral(":/veltrane/seed/") + HelpFileName));
    EXPECT_TRUE(QFile::exists(data.file("harptune.wav")));
    // Each sound file must begin with the "RIFF" header of a WAVE file.
    for (const char* sound : {"sp1.v", "sp2.v", "sp3.v"})
        EXPECT_EQ(data.read(sound).substr(0, 4), "RIFF") << sound;

    // A stale help file and a user blacklist are written, then seeding runs again. The help must
    // change, while known.lst stays byte for byte, CRLF included.
    data.write(HelpFileName, "<html>an older help</html>");
    data.write("known.lst", "spammer@known.example\r\n");
    seedDataFolder();
    EXPECT_NE(data.read(HelpFileName), "<html>an older help</html>");
    EXPECT_EQ(data.read("known.lst"), "spammer@known.example\r\n");
}

using MainWindowHelp = MainWindowFixture;

TEST_F(MainWindowHelp, HelpButtonOpensTheContentsAndF1TheFocusedControlsTopic) {
    // help.opened collects each address the window asks to open; anchors() gives their fragments,
    // which are empty for the contents.
    RecordingHelpOpener help;
    open();
    window->btHelpClick();
    ASSERT_EQ(help.opened.size(), 1u);
    EXPECT_EQ(help.opened[0], helpTopicUrl(help::Contents));

    window->btList->setFocus();
    QTest::keyClick(window->btList, Qt::Key_F1);
    QTest::keyClick(window->ListView1, Qt::Key_F1);
    // The title bar's help mode: the control clicked tells its topic.
    QHelpEvent clicked(QEvent::WhatsThis, QPoint(5, 5), window->btList->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window->btList, &clicked);
    // The four opens come in order: the button gives the contents, F1 on btList gives 3010, and F1
    // on ListView1 gives no anchor, so the list view falls back to the contents. The WhatsThis
    // event on btList gives 3010 again.
    EXPECT_EQ(help.anchors(), (std::vector<QString>{"", "topic-3010", "", "topic-3010"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainWindowHelp, UnopenableHelpSaysSoWithOurFileName) {
    RecordingHelpOpener help;
    // With succeed false every open fails. No help file is written into the data folder here, so
    // the box names only the file.
    help.succeed = false;
    open();
    window->btHelpClick();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"error: Unable to open help file - veltrane.html."});
}

// F1 opens the help from every window, whether or not it has boxes of its own.
TEST_F(MainWindowHelp, F1OpensTheHelpOnEveryWindow) {
    RecordingHelpOpener help;
    RecordingSoundPlayer sound;
    QTemporaryDir deleted;
    // Each row holds a window's name for failure messages, a factory that builds it, and the topic
    // its F1 must open.
    const struct {
        const char* name;
        std::function<QWidget*()> make;
        int topic;
    } windows[] = {
        {"About", [&]() -> QWidget* { return new TfrmAbout(boxes, sound, {}); }, help::Contents},
        {"Import", []() -> QWidget* { return new TfrmImportSpam; }, help::SpamSettings},
        {"country picker", []() -> QWidget* { return new TfrmInternet; }, help::SpamSettings},
        {"statistics", [&]() -> QWidget* { return new TfrmChartMain(clock, boxes); }, help::Contents},
        {"chart", [&]() -> QWidget* { return new TfrmChart(clock, boxes); }, help::Contents},
        {"date range", [&]() -> QWidget* { return new TfrmSelectDateRange(clock); }, help::Contents},
        {"deleted mail", [&]() -> QWidget* { return new TfrmDeletedMail(DeletedMailFolder(deleted.path()), boxes); },
         help::Contents},
        {"text", []() -> QWidget* { return new TfrmViewHeader(TfrmViewHeader::Mode::Headers, "To: a"); },
         help::Contents},
        {"which mailbox", []() -> QWidget* { return new TfrmWhichMailbox({"1) Mailbox a - Server s"}, 0); },
         help::Contents},
    };
    for (const auto& w : windows) {
        help.opened.clear();
        // The unique_ptr destroys each window before the next is built, so only one is shown at a
        // time.
        std::unique_ptr<QWidget> shown(w.make());
        shown->show();
        // F1 goes to the focused child when there is one, else to the window itself, which covers
        // windows with no boxes to focus.
        QWidget* target = shown->focusWidget() ? shown->focusWidget() : shown.get();
        QTest::keyClick(target, Qt::Key_F1);
        // Exactly one open per window; opened is cleared at the top of each pass.
        ASSERT_EQ(help.opened.size(), 1u) << w.name;
        EXPECT_EQ(help.opened[0], helpTopicUrl(w.topic)) << w.name;
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// With the help file in place but nothing to show it, the box says where the file is.
TEST_F(MainWindowHelp, NoBrowserSaysWhereTheHelpFileIs) {
    RecordingHelpOpener help;
    help.succeed = false;
    // Unlike the failing test above, the help file exists here, so the box goes on to give its
    // full path.
    data.write(HelpFileName, "<html>help</html>");
    open();
    window->btHelpClick();
    EXPECT_EQ(shownTexts(),
              std::vector<std::string>{"error: Unable to open help file - veltrane.html. No web browser "
                                       "could show it: open " +
                                       data.file(HelpFileName).toStdString() + " in a web browser to read the help."});
}

} // namespace
} // namespace veltrane::test
