/*
 * Tests the file search window on a small tree in a temporary folder, the search for program
 * folders, and the file iterator under the search. The tree holds a link back up to the root and a
 * link to a file. The window walks on its own, so each test waits until searching() turns false,
 * then lets queued events run before it reads the list. found() sorts the names because the walk
 * order is not fixed.
 */
#include "settings/fileiterator.h"
#include "settings/mailprogram.h"
#include "settings/recordingmessageboxes.h"
#include "ui/fileSearch.h"
#include "ui/uifixture.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

namespace veltrane::test {
namespace {

class FileSearch : public ::testing::Test {
protected:
    // The names differ only in case or folder: two in plain folders, one in a dot folder, and
    // notes.txt, which never matches.
    FileSearch() {
        for (const char* file : {"a/b/Thunderbird", "a/notes.txt", ".cache/thunderbird", "c/thunderbird"})
            touch(file);
        // A link back up the tree and a link to a file: neither makes the walk go round.
        QFile::link(root.path(), root.path() + "/a/b/up");
        // The link is named shortcut, so its own name never matches a search for thunderbird.
        QFile::link(root.path() + "/c/thunderbird", root.path() + "/a/shortcut");
    }
    void touch(const QString& relative) {
        const QString path = root.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString file(const QString& relative) const { return root.path() + "/" + relative; }

    std::unique_ptr<TfrmFileSearch> search(const QString& target) {
        auto window = std::make_unique<TfrmFileSearch>(boxes);
        window->SourceFolder = root.path();
        window->setTargetName(target);
        return window;
    }
    static QStringList found(const TfrmFileSearch& window) {
        QStringList list;
        for (int i = 0; i < window.ListBox->count(); ++i)
            list << window.ListBox->item(i)->text();
        list.sort();
        return list;
    }

    QTemporaryDir root;
    RecordingMessageBoxes boxes;
};

TEST_F(FileSearch, FindsTheNameInAnyCaseOutsideDotFolders) {
    auto window = search("THUNDERBIRD");
    window->show();
    ASSERT_TRUE(waitFor([&] { return !window->searching(); }));
    // Lets the window's queued updates reach the list and the status bar before they are read.
    QCoreApplication::processEvents();
    // The .cache copy is left out as lying in a dot folder, and the link named up does not bring
    // the walk round to list a/b/Thunderbird twice.
    EXPECT_EQ(found(*window), (QStringList{file("a/b/Thunderbird"), file("c/thunderbird")}));
    EXPECT_EQ(window->statusBar->currentMessage(), "Files found: 2");
    // After a search the close button reads Select and hands back the chosen row.
    EXPECT_EQ(window->btClose->text(), "Select");
    EXPECT_TRUE(window->btStart->isEnabled());
    EXPECT_FALSE(window->btCancel->isEnabled());
    EXPECT_EQ(window->btSource->text(), "Source: " + root.path());
    EXPECT_TRUE(boxes.shown.empty());

    window->ListBox->setCurrentRow(1);
    const QString picked = window->ListBox->item(1)->text();
    window->btClose->click();
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(window->SelectedFile, picked);
}

// Several folders, one inside another and one given twice: each file is found once.
TEST_F(FileSearch, SeveralFoldersEachFileFoundOnce) {
    auto window = search("thunderbird");
    // c/ with its trailing slash is the same folder as c, and a/b and c lie inside root, yet each
    // file appears once.
    window->SourceFolders = {file("c"), file("a/b"), root.path(), file("c/")};
    window->show();
    ASSERT_TRUE(waitFor([&] { return !window->searching(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(found(*window), (QStringList{file("a/b/Thunderbird"), file("c/thunderbird")}));
    // The source label lists the folders in the order given, c first.
    EXPECT_TRUE(window->btSource->text().startsWith("Source: " + file("c") + ", "));
}

// The mail program is looked for where programs are: PATH first, the home folder last.
TEST(ProgramSearchFolders, PathThenTheSystemsProgramFoldersThenHomeEachOnce) {
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/bin");
    QDir().mkpath(home.path() + "/.local/share/flatpak/exports/bin");
    QFile::link(home.path() + "/bin", home.path() + "/bin-link");
    DesktopPaths paths;
    paths.home = home.path();
    paths.dataHome = home.path() + "/.local/share";
    paths.programFolders = {home.path() + "/bin", home.path() + "/missing", home.path() + "/bin-link", "/usr/bin"};
    // bin is kept and missing is dropped; bin-link resolves to bin and is dropped as a repeat;
    // /usr/bin appears in its canonical form.
    const QStringList folders = programSearchFolders(paths);
    const QString usrBin = QFileInfo("/usr/bin").canonicalFilePath();
    QStringList expected{home.path() + "/bin", usrBin};
    // The system folders are expected only where they exist on this machine, and in this order.
    for (const char* system : {"/opt", "/snap/bin", "/var/lib/flatpak/exports/bin"})
        if (QFileInfo(system).isDir())
            expected << QFileInfo(system).canonicalFilePath();
    // Then come the user's flatpak export folder under dataHome, then /usr, and last the home
    // folder.
    expected << home.path() + "/.local/share/flatpak/exports/bin"
             << "/usr" << home.path();
    EXPECT_EQ(folders, expected);
}

TEST_F(FileSearch, NothingFoundSaysWhereAndCloseReturnsNothing) {
    auto window = search("thunder*"); // no wildcards: compared as it stands
    window->show();
    ASSERT_TRUE(waitFor([&] { return !window->searching(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->statusBar->currentMessage(), "Files found: 0");
    // The error names the target as typed, followed by the source label's text.
    EXPECT_EQ(boxes.shown,
              (std::vector<RecordingMessageBoxes::Shown>{
                  {"error", "No files with the name of thunder* were found on Source: " + root.path().toStdString()}}));
    window->btClose->click();
    // Closing after nothing was found still accepts, with an empty SelectedFile for the caller to
    // check.
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(window->SelectedFile, "");
}

TEST_F(FileSearch, ClosingDuringASearchStopsTheWalkFirst) {
    // 2000 files in 200 folders keep the walk running after show(), so the close comes in the
    // middle of the walk.
    for (int folder = 0; folder < 200; ++folder)
        for (int f = 0; f < 10; ++f)
            touch(QStringLiteral("many/%1/file%2").arg(folder).arg(f));
    auto window = search("thunderbird");
    window->show();
    EXPECT_TRUE(window->searching());
    // close() returns only once the walk has stopped, so searching() is already false on the next
    // line.
    window->close();
    EXPECT_FALSE(window->searching());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(window->SelectedFile, "");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(FileIterator, StopEndsEveryLevelAndChangesWaitForIdle) {
    QTemporaryDir root;
    for (const char* path : {"x/y/z/1", "x/y/z/2", "x/y/3", "x/4", "5"}) {
        QDir().mkpath(QFileInfo(root.path() + "/" + path).path());
        QFile(root.path() + "/" + path).open(QIODevice::WriteOnly);
    }
    TFileIterator it;
    it.setRootFolder(root.path() + "/");
    // The default options walk every level and give full names, so all five files are queried.
    int queried = 0;
    int added = 0;
    int terminated = 0;
    std::string refused;
    // This handler runs while the walk is under way, so the change of root is refused with an
    // exception whose text the test checks.
    it.OnActivate = [&] {
        try {
            it.setRootFolder("/elsewhere");
        } catch (const EFileIteratorError& e) {
            refused = e.what();
        }
    };
    it.OnAddFileQuery = [&](const QString& name, const TFileIterator::TFileInfo& info, bool& canAdd) {
        ++queried;
        EXPECT_TRUE(name.startsWith(root.path() + "/"));
        EXPECT_EQ(info.size, 0);
        // Refusing every file leaves OnAddFile uncalled.
        canAdd = false;
    };
    it.OnAddFile = [&](const QString&, const TFileIterator::TFileInfo&) { ++added; };
    it.OnTerminate = [&] { ++terminated; };
    it.Run();
    EXPECT_EQ(queried, 5);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(refused, "Cannot change options on fly. Try later");

    // A stop at the first file ends the walk: no other file of any level is looked at.
    queried = 0;
    it.OnAddFileQuery = [&](const QString&, const TFileIterator::TFileInfo&, bool&) {
        ++queried;
        // Stop() here leaves canAdd alone, and the stopped file is still added: one query and one
        // add.
        it.Stop();
    };
    it.Run();
    EXPECT_EQ(queried, 1);
    EXPECT_EQ(added, 1);
    // OnTerminate runs once per Run, whether the walk was stopped or not.
    EXPECT_EQ(terminated, 2);
    EXPECT_EQ(it.state(), TFileIterator::State::Idle);

    // Bare names without fiPath; no walk below the root without fiRecurseFolders.
    QStringList names;
    it.OnAddFileQuery = nullptr;
    it.OnAddFile = [&](const QString& name, const TFileIterator::TFileInfo&) { names << name; };
    // With fiDetails alone there is no full path and no recursion, so only the root's own file 5
    // comes, by its bare name.
    it.setOptions(TFileIterator::fiDetails);
    it.Run();
    EXPECT_EQ(names, QStringList{"5"});
}

} // namespace
} // namespace veltrane::test
