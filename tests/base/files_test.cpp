/*
 * Tests the data folder and the atomic file helpers, then the display text conversion. dataFolder
 * takes its path from VELTRANE_HOME and creates it, and dataFile joins a name onto it.
 * removeStaleSaveFiles deletes old temporaries beside a file, and writeFileAtomically replaces a
 * file's content whole, leaving no temporary and leaving the file itself alone when the content is
 * unchanged.
 */
#include "base/atomicfile.h"
#include "base/datafolder.h"
#include "support/tempfolder.h"

#include <QDateTime>
#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace veltrane {
namespace {

TEST(DataFolder, ComesFromTheEnvironmentAndIsCreated) {
    test::TempDataFolder folder;
    // The nested folders do not exist yet; dataFolder must create them.
    qputenv("VELTRANE_HOME", (folder.path() + "/deeper/still").toUtf8());
    EXPECT_EQ(dataFolder(), folder.path() + "/deeper/still");
    EXPECT_TRUE(QDir(folder.path() + "/deeper/still").exists());
    EXPECT_EQ(dataFile("subj.lst"), folder.path() + "/deeper/still/subj.lst");
}

TEST(AtomicFile, StaleTemporariesOfTheFileAreRemoved) {
    test::TempDataFolder folder;
    // Every file but subj.lst.fresh1 is dated an hour back.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    for (const char* name : {"subj.lst.Ab12Cd", "subj.lst.XXXXXX", "subj.lst.fresh1", "subj.lst.toolong1",
                             "subj.lst.bak", "subj.lst", "from.lst.Ab12Cd", "xsubj.lst.Ab12Cd"}) {
        folder.write(name, "x");
        if (std::string_view(name) != "subj.lst.fresh1") {
            QFile file(folder.file(name));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
    }
    // Only the old names of subj.lst plus a dot and six characters go: Ab12Cd and XXXXXX. fresh1
    // is too recent, toolong1 and bak have the wrong length, and other base names are never
    // touched.
    EXPECT_EQ(removeStaleSaveFiles(folder.file("subj.lst")), 2);
    QStringList left = QDir(folder.path()).entryList(QDir::Files);
    left.sort();
    // A fresh one may be a save under way in another process; other names are not ours.
    EXPECT_EQ(left, (QStringList{"from.lst.Ab12Cd", "subj.lst", "subj.lst.bak", "subj.lst.fresh1", "subj.lst.toolong1",
                                 "xsubj.lst.Ab12Cd"}));
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryBehind) {
    test::TempDataFolder folder;
    const QString path = folder.file("list.lst");
    ASSERT_TRUE(writeFileAtomically(path, "first").ok());
    // The length is given so the bytes after the embedded NUL are written too.
    ASSERT_TRUE(writeFileAtomically(path, std::string("second\0bytes", 12)).ok());
    EXPECT_EQ(readWholeFile(path), std::string("second\0bytes", 12));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"list.lst"});
    EXPECT_FALSE(readWholeFile(folder.file("missing")).has_value());
    // A missing parent folder is not created: the write fails.
    EXPECT_FALSE(writeFileAtomically(folder.file("no/such/folder/x"), "x").ok());
}

TEST(AtomicFile, SameContentLeavesTheFileAlone) {
    test::TempDataFolder folder;
    const QString path = folder.file("list.lst");
    auto inode = [&path] {
        struct stat info {};
        // A replacing save gives the path a new inode; 0 stands for a failed stat.
        return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
    };
    ASSERT_TRUE(writeFileAtomically(path, "rules").ok());
    const auto written = inode();
    ASSERT_TRUE(writeFileAtomically(path, "rules").ok());
    EXPECT_EQ(inode(), written); // not replaced
    // Same size, other bytes: replaced.
    ASSERT_TRUE(writeFileAtomically(path, "RULES").ok());
    EXPECT_NE(inode(), written);
    EXPECT_EQ(readWholeFile(path), "RULES");
}

} // namespace
} // namespace veltrane

#include "base/displaytext.h"

namespace veltrane {
namespace {

// A valid UTF-8 sequence is taken as UTF-8; a string that is not valid UTF-8 is read as
// Windows-1252.
TEST(DisplayText, Utf8WhenValidElseWindows1252) {
    EXPECT_EQ(displayText("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    // The literal is split so that the following e, a hex digit, is not taken into the \xE9
    // escape.
    EXPECT_EQ(displayText("Ren\xE9"
                          "e"),
              QString::fromUtf8("Ren\xC3\xA9"
                                "e"));
    // Bytes 0x80 to 0x9F take their Windows-1252 characters, not Latin-1 control codes.
    EXPECT_EQ(displayText("\x80 \x93quoted\x94"), QString::fromUtf8("\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"));
    // Empty input gives a null QString.
    EXPECT_EQ(displayText(""), QString());
    EXPECT_EQ(storedText(QString::fromUtf8("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
}

} // namespace
} // namespace veltrane
