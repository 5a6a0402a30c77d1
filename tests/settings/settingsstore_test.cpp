/*
 * Tests SettingsStore, which reads and writes named values in sections of an INI settings file
 * under the configuration folder that a TempConfigHome provides. Each test opens a store, reads or
 * writes, and closes it. close returns a Status saying whether the writes reached the file, and a
 * fresh store opened afterwards sees the result. The cases cover where the file lives, owner-only
 * permissions, parsing text as integers and booleans, names matched without regard to case, and
 * files that cannot be read or created, which are left as they were.
 */
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // Writes raw INI text as a hand or an older program would have left it.
    void writeRawStore(const QByteArray& text) {
        // mkpath creates any missing folders on the way to the store file, so raw text can be
        // written before any SettingsStore has run.
        QDir().mkpath(QFileInfo(home.storeFile()).absolutePath());
        QFile file(home.storeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The store is closed at once and its Status checked, so the value is in the file for the next
    // store opened.
    void store(std::string_view section, std::string_view name, std::string_view text) {
        SettingsStore s;
        s.WriteString(section, name, text);
        ASSERT_TRUE(s.close().ok());
    }

    test::TempConfigHome home;
};

TEST_F(SettingsStoreTest, LivesInTheConfigurationFolder) {
    // Folder and file names are fixed below the configuration home.
    EXPECT_EQ(settingsLocation(), home.path() + "/Quorvell/Veltrane.conf");
}

// Reads with no file return each fallback, and closing the store leaves a file behind. After a
// write, group and others have no read or write bits, while the owner can read.
TEST_F(SettingsStoreTest, NoStoreGivesFallbacksAndTheFirstAccessCreatesItForTheOwnerAlone) {
    ASSERT_FALSE(QFileInfo::exists(home.storeFile()));
    {
        SettingsStore s;
        EXPECT_EQ(s.ReadString("General", "Logfile", "dflt"), "dflt");
        EXPECT_EQ(s.ReadInteger("General", "Minutes", 10), 10);
        EXPECT_TRUE(s.ReadBool("General", "Ask", true));
        EXPECT_FALSE(s.ReadBool("General", "Kill", false));
        EXPECT_TRUE(s.close().ok());
    }
    ASSERT_TRUE(QFileInfo::exists(home.storeFile()));
    store("Server", "Passwd1", "00AB");
    const QFileDevice::Permissions p = QFile::permissions(home.storeFile());
    EXPECT_EQ(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(p & QFileDevice::ReadOwner);
}

// A read bit for others, added by hand, is removed by the next write.
TEST_F(SettingsStoreTest, AWideningFileIsTightenedOnTheNextWrite) {
    store("General", "Count", "1");
    QFile::setPermissions(home.storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    store("General", "Count", "2");
    EXPECT_FALSE(QFile::permissions(home.storeFile()) & QFileDevice::ReadOther);
}

struct IntegerCase {
    const char* stored;
    int fallback;
    int expected;
};

// Worked rows: "0x1A", "0X1a" and "$1A" give 26 as hexadecimal. "0xFFFFFFFF" wraps to -1, while
// "2147483648" and "0x100000000" are out of range and give the fallback. Trailing text, as in
// "12abc" or "12 ", gives the fallback, while " 12" with a leading space is accepted.
TEST_F(SettingsStoreTest, IntegersFollowTheKindsTable) {
    const IntegerCase cases[] = {
        {"26", 10, 26},        {"-3", 10, -3},
        {"0x1A", 10, 26},      {"0X1a", 10, 26},
        {"12abc", 10, 10},     {"", 10, 10},
        {"0x", 10, 10},        {"abc", 10, 10},
        {"0xFFFFFFFF", 0, -1}, {"2147483647", 0, 2147483647},
        {"2147483648", 7, 7},  {"-2147483648", 0, -2147483647 - 1},
        {"0x100000000", 7, 7}, {"12 ", 7, 7},
        {" 12", 7, 12},        {"$1A", 7, 26},
    };
    for (const auto& c : cases) {
        store("General", "Minutes", c.stored);
        EXPECT_EQ(SettingsStore().ReadInteger("General", "Minutes", c.fallback), c.expected) << '"' << c.stored << '"';
    }
}

// Booleans are read as integers: any nonzero number is true, 0 and "0x0" are false, and text that
// is no integer, such as "" or "yes", gives the fallback.
TEST_F(SettingsStoreTest, BooleansAreIntegersWithTheirDefault) {
    struct {
        const char* stored;
        bool fallback;
        bool expected;
    } const cases[] = {
        {"1", false, true}, {"0", true, false}, {"2", false, true},  {"-1", false, true},
        {"", true, true},   {"", false, false}, {"yes", true, true}, {"0x0", true, false},
    };
    for (const auto& c : cases) {
        store("General", "Ask", c.stored);
        EXPECT_EQ(SettingsStore().ReadBool("General", "Ask", c.fallback), c.expected) << '"' << c.stored << '"';
    }
}

// Writes store plain text. Integers and booleans come back as their digits, and spaces, commas,
// quotes, backslashes, equals signs, newlines and non-ASCII bytes come back unchanged.
TEST_F(SettingsStoreTest, WritesStoreStringsAndTextsComeBackAsTyped) {
    {
        SettingsStore s;
        s.WriteInteger("General", "Minutes", -15);
        s.WriteBool("General", "Ask", true);
        s.WriteBool("General", "Kill", false);
        s.WriteString("Server", "Server1", "  pop.example.com, backup ");
        s.WriteString("Server", "Mailbox1", "J\xC3\xBCrgen \"x\"=\\y\nz");
        s.WriteString("Server", "Passwd1", "");
        ASSERT_TRUE(s.close().ok());
    }
    SettingsStore s;
    EXPECT_EQ(s.ReadString("General", "Minutes", "?"), "-15");
    EXPECT_EQ(s.ReadString("General", "Ask", "?"), "1");
    EXPECT_EQ(s.ReadString("General", "Kill", "?"), "0");
    EXPECT_EQ(s.ReadString("Server", "Server1", "?"), "  pop.example.com, backup ");
    EXPECT_EQ(s.ReadString("Server", "Mailbox1", "?"), "J\xC3\xBCrgen \"x\"=\\y\nz");
    EXPECT_EQ(s.ReadString("Server", "Passwd1", "?"), "");
}

TEST_F(SettingsStoreTest, NamesAreMatchedWithoutRegardToCase) {
    store("General", "AlarmFile", "/sounds/a.wav");
    EXPECT_EQ(SettingsStore().ReadString("General", "Alarmfile", ""), "/sounds/a.wav");
    EXPECT_EQ(SettingsStore().ReadString("GENERAL", "ALARMFILE", ""), "/sounds/a.wav");

    // Rewritten under another spelling, the value stays one value.
    store("general", "alarmfile", "/sounds/b.wav");
    EXPECT_EQ(SettingsStore().ReadString("General", "AlarmFile", ""), "/sounds/b.wav");
    // The raw file text is read to count how often the name appears, in any case.
    const QByteArray text = [&] {
        QFile f(home.storeFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(text.toLower().count("alarmfile"), 1) << text.constData();
    // The section reads as [General] in the file, as a person editing it would write it.
    EXPECT_TRUE(text.contains("[General]\n")) << text.constData();
    EXPECT_FALSE(text.contains("%General")) << text.constData();
}

// Two spellings of one key in a hand-edited file end as the written value, whichever spelling is
// read.
TEST_F(SettingsStoreTest, AHandEditedStoreWithTwoSpellingsEndsWithOne) {
    writeRawStore("[Server]\nserver1=old\nSERVER1=older\n");
    store("Server", "Server1", "new");
    EXPECT_EQ(SettingsStore().ReadString("Server", "server1", ""), "new");
    EXPECT_EQ(SettingsStore().ReadString("Server", "SERVER1", ""), "new");
}

TEST_F(SettingsStoreTest, EveryAccessSeesTheWritesOfTheOneBefore) {
    // reader stays open across the write, and the store opened after it still sees 7.
    SettingsStore reader; // opened before the write
    store("Server", "Which", "7");
    EXPECT_EQ(SettingsStore().ReadInteger("Server", "Which", 1), 7);
}

TEST_F(SettingsStoreTest, AValueThatIsNoTextCannotBeRead) {
    // A @ByteArray(...) value is not text, so reading it as an integer throws SettingsError naming
    // the key and the file. Other keys in the same file still read.
    writeRawStore("[General]\nMinutes=@ByteArray(30)\nLogfile=/a, /b\n");
    SettingsStore s;
    try {
        (void)s.ReadInteger("General", "Minutes", 10);
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.what(), "Invalid data type for 'Minutes' in the settings file " + home.storeFile().toStdString());
    }
    // An unquoted comma is still one text.
    EXPECT_EQ(s.ReadString("General", "Logfile", ""), "/a, /b");
}

// A file the store cannot parse gives readable() false, yet values that could be read still count.
// close refuses every write and names the first key written. A store closed without a look at its
// Status writes nothing either, so the file keeps its bytes.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsNeverWritten) {
    QByteArray junk("[General]\nMinutes=7\n");
    for (int i = 0; i < 20000; ++i)
        junk += "\x01\xfe junk without an equals sign ]][[ \xff\n";
    writeRawStore(junk);
    const std::string refused = "The settings file " + home.storeFile().toStdString() +
                                " could not be read and is left unchanged: 'Minutes' was not saved";
    {
        SettingsStore s;
        EXPECT_FALSE(s.readable());
        EXPECT_EQ(s.ReadInteger("General", "Minutes", 10), 7); // what could be read still counts
        s.WriteInteger("General", "Minutes", 8);
        s.WriteString("Server", "Version161", "161");
        EXPECT_EQ(s.close().error(), refused);
    }
    {
        SettingsStore s;
        s.WriteInteger("General", "Minutes", 9);
    } // closed without a look at the result: still not written
    QFile file(home.storeFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeCreatedRefusesTheWrite) {
    // The folder that should hold the store is a plain file.
    QFile blocker(home.path() + "/Quorvell");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore s;
    EXPECT_EQ(s.ReadInteger("General", "Minutes", 10), 10);
    s.WriteString("General", "Logfile", "x");
    s.WriteString("General", "Mailer", "y");
    const Status status = s.close();
    EXPECT_EQ(status.error(), "Failed to create key General");
}

TEST_F(SettingsStoreTest, AStoreThatRefusesTheDataNamesTheValue) {
    // The store's own name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(home.storeFile()));
    SettingsStore s;
    s.WriteString("Server", "Which", "3");
    EXPECT_EQ(s.close().error(), "Failed to set data for 'Which'");
}

} // namespace
} // namespace veltrane
