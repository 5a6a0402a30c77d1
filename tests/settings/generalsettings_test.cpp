/*
 * Tests the general-settings functions against a settings file in a temporary config home. They
 * cover defaults from an empty store, save-then-read round trips, the exact text written to the
 * file, the log-naming flags and their precedence, a load that stops at a bad value, single-value
 * helpers, per-grid column widths, the counter, and month or quarter log names. gtest builds a new
 * fixture for each test, so each test gets its own config home.
 */
#include "settings/generalsettings.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The helpers open a store of their own for every read or write, so each check sees what an
// earlier store left behind rather than a cached value.
class GeneralSettingsTest : public ::testing::Test {
protected:
    // The "<missing>" fallback lets a test tell a key that was never written from one holding an
    // empty string.
    std::string stored(std::string_view section, std::string_view name) {
        return SettingsStore().ReadString(section, name, "<missing>");
    }
    // The assertion on close() marks the test failed if the value could not be written out.
    void put(std::string_view section, std::string_view name, std::string_view text) {
        SettingsStore s;
        s.WriteString(section, name, text);
        ASSERT_TRUE(s.close().ok());
    }

    // storeFile() gives the path of the settings file that tests seed by hand and compare as text.
    test::TempConfigHome home;
};

// Most fields differ from their defaults, for example minutes 25 against the default 10. A read
// that silently keeps a field's default therefore shows up as a mismatch.
GeneralSettings sampleSettings() {
    GeneralSettings s;
    s.logFile = "/home/u/logs/log.txt";
    s.logNaming = LogNaming::Quarter;
    s.alarmFile = "/home/u/harptune.wav";
    s.mailer = "/usr/bin/mailer";
    s.automatic = true;
    s.ask = false;
    s.launch = false;
    s.exit = true;
    s.kill = true;
    s.alarm = false;
    s.repeat = false;
    s.minutes = 25;
    s.ras = 2;
    s.count = "1234";
    s.sysTray = true;
    return s;
}

// Starting from the sample rather than from defaults proves that the read assigns every field it
// covers instead of leaving the previous value. logNaming is copied over because this function
// does not read it.
TEST_F(GeneralSettingsTest, AnEmptyStoreGivesTheDefaults) {
    GeneralSettings s = sampleSettings();
    ASSERT_TRUE(ReadGeneralSettings(s).ok());
    GeneralSettings expected = GeneralSettings();
    expected.logNaming = s.logNaming; // comes with readServerSettings, not here
    expected.launch = false;          // no mail program to launch yet
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.minutes, 10);
    EXPECT_TRUE(s.ask && s.alarm && s.repeat);
    EXPECT_FALSE(s.automatic || s.exit || s.kill || s.sysTray || s.launch);
    EXPECT_EQ(s.count, "0");
}

// readLogNaming is called separately because ReadGeneralSettings leaves logNaming untouched. The
// Points check shows that a save does not write that key.
TEST_F(GeneralSettingsTest, SaveThenReadGivesTheSameSettings) {
    const GeneralSettings saved = sampleSettings();
    ASSERT_TRUE(SaveGeneralSettings(saved).ok());
    GeneralSettings read;
    ASSERT_TRUE(ReadGeneralSettings(read).ok());
    SettingsStore store;
    read.logNaming = readLogNaming(store);
    EXPECT_EQ(read, saved);
    EXPECT_EQ(stored("General", "AlarmFile"), "/home/u/harptune.wav");
    EXPECT_EQ(stored("General", "RAS"), "2");
    EXPECT_EQ(stored("General", "Kill"), "1");
    EXPECT_EQ(stored("General", "Points"), "<missing>"); // the About box's alone
}

// Every field away from its default, so a field that is not read or written back shows.
GeneralSettings everyFieldChanged() {
    GeneralSettings s = sampleSettings();
    // These keep-deleted fields are at their defaults in sampleSettings, so they are changed here
    // as well.
    s.keepDeleted = false;
    s.keepDeletedDays = 7;
    s.keepDeletedLimitKB = 512;
    return s;
}

// Returning "<unreadable>" makes a missing file fail the comparison with a visible marker instead
// of an empty string.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
}

// The stored file is what other versions of the program read: its text is fixed, for a fresh
// store and for one that already holds some of the values in an older spelling.
TEST_F(GeneralSettingsTest, EverySettingRoundTripsAndTheFileReadsAsBefore) {
    const GeneralSettings saved = everyFieldChanged();
    const GeneralSettings defaults;
    // This guards the round trip below: a field left at its default could pass even if it were
    // never saved or read.
    const std::pair<const char*, bool> differs[] = {
        {"logFile", saved.logFile != defaults.logFile},
        {"logNaming", saved.logNaming != defaults.logNaming},
        {"alarmFile", saved.alarmFile != defaults.alarmFile},
        {"mailer", saved.mailer != defaults.mailer},
        {"automatic", saved.automatic != defaults.automatic},
        {"ask", saved.ask != defaults.ask},
        {"launch", saved.launch != defaults.launch},
        {"exit", saved.exit != defaults.exit},
        {"kill", saved.kill != defaults.kill},
        {"alarm", saved.alarm != defaults.alarm},
        {"repeat", saved.repeat != defaults.repeat},
        {"minutes", saved.minutes != defaults.minutes},
        {"ras", saved.ras != defaults.ras},
        {"count", saved.count != defaults.count},
        {"sysTray", saved.sysTray != defaults.sysTray},
        {"keepDeleted", saved.keepDeleted != defaults.keepDeleted},
        {"keepDeletedDays", saved.keepDeletedDays != defaults.keepDeletedDays},
        {"keepDeletedLimitKB", saved.keepDeletedLimitKB != defaults.keepDeletedLimitKB},
    };
    for (const auto& [field, changed] : differs)
        EXPECT_TRUE(changed) << field << " is at its default in the sample";

    // In the expected texts, keys and sections come out sorted, with upper case before lower case.
    // Keys already present in another spelling keep that spelling: Alarmfile takes the new path
    // instead of gaining a second AlarmFile key, and month=1 becomes month=0 without a Month key
    // being added. Unrelated keys such as Points and [Server] Which survive the save.
    const struct {
        const char* name;
        const char* before; // the file as found; empty for none
        const char* after;
    } cases[] = {
        {"fresh store", "",
         "[General]\nAlarm=0\nAlarmFile=/home/u/harptune.wav\nAsk=0\nAutomatic=1\nCount=1234\nExit=1\n"
         "KeepDeleted=0\nKeepDeletedDays=7\nKeepDeletedLimit=512\nKill=1\nLaunch=0\nLogfile=/home/u/logs/log.txt\n"
         "Mailer=/usr/bin/mailer\nMinutes=25\nRAS=2\nRepeat=0\nSysTray=1\n\n"
         "[Logfile]\nAsis=0\nMonth=0\nQuarter=1\n"},
        {"older file", "[Server]\nWhich=3\n\n[LogFile]\nmonth=1\n\n[General]\nPoints=5\nAlarmfile=/old.wav\n",
         "[General]\nAlarm=0\nAlarmfile=/home/u/harptune.wav\nAsk=0\nAutomatic=1\nCount=1234\nExit=1\n"
         "KeepDeleted=0\nKeepDeletedDays=7\nKeepDeletedLimit=512\nKill=1\nLaunch=0\nLogfile=/home/u/logs/log.txt\n"
         "Mailer=/usr/bin/mailer\nMinutes=25\nPoints=5\nRAS=2\nRepeat=0\nSysTray=1\n\n"
         "[LogFile]\nAsis=0\nQuarter=1\nmonth=0\n\n[Server]\nWhich=3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first means each case starts only from its own "before" text. The
        // fresh-store case depends on there being no file at all.
        QFile::remove(home.storeFile());
        // An empty "before" string means no file is written.
        if (*c.before) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(home.storeFile()).absolutePath()));
            QFile file(home.storeFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before);
        }
        ASSERT_TRUE(SaveGeneralSettings(saved).ok());
        EXPECT_EQ(fileText(home.storeFile()).toStdString(), c.after);
        GeneralSettings read;
        ASSERT_TRUE(ReadGeneralSettings(read).ok());
        read.logNaming = readLogNaming(SettingsStore());
        EXPECT_EQ(read, saved);
    }
}

// The three flags read as one string in the order Asis, Month, Quarter, so Month must give "010".
// The read-back confirms that the flags written select the same naming.
TEST_F(GeneralSettingsTest, ASaveLeavesExactlyOneNamingSet) {
    for (LogNaming naming : {LogNaming::AsIs, LogNaming::Month, LogNaming::Quarter}) {
        GeneralSettings s;
        s.logNaming = naming;
        ASSERT_TRUE(SaveGeneralSettings(s).ok());
        const std::string flags = stored("Logfile", "Asis") + stored("Logfile", "Month") + stored("Logfile", "Quarter");
        EXPECT_EQ(flags, naming == LogNaming::AsIs ? "100" : naming == LogNaming::Month ? "010" : "001");
        EXPECT_EQ(readLogNaming(SettingsStore()), naming);
    }
}

// With all three flags at 1, Month wins. With Month at 0, Quarter wins. Once Quarter is empty and
// Asis is 0, the result is still AsIs, so AsIs is the fallback when neither other flag is "1".
TEST_F(GeneralSettingsTest, NamingPrecedenceIsMonthThenQuarterThenAsIs) {
    put("Logfile", "Asis", "1");
    put("Logfile", "Quarter", "1");
    put("Logfile", "Month", "1");
    EXPECT_EQ(readLogNaming(SettingsStore()), LogNaming::Month);
    put("Logfile", "Month", "0");
    EXPECT_EQ(readLogNaming(SettingsStore()), LogNaming::Quarter);
    put("Logfile", "Quarter", "");
    put("Logfile", "Asis", "0");
    EXPECT_EQ(readLogNaming(SettingsStore()), LogNaming::AsIs);
}

// Minutes holds a @ByteArray value instead of a number. The error names both the key and the file.
// Values read before Minutes are kept, while Kill, read after it, stays at its default of false.
TEST_F(GeneralSettingsTest, AValueThatCannotBeReadStopsTheLoadThere) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(home.storeFile()).absolutePath()));
    QFile file(home.storeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nLogfile=/x/log.txt\nAutomatic=1\nMinutes=@ByteArray(12)\nKill=1\n");
    file.close();
    GeneralSettings s;
    const Status status = ReadGeneralSettings(s);
    EXPECT_EQ(status.error(), "Invalid data type for 'Minutes' in the settings file " + home.storeFile().toStdString());
    EXPECT_EQ(s.logFile, "/x/log.txt"); // read before the faulty value
    EXPECT_TRUE(s.automatic);
    EXPECT_FALSE(s.kill); // after it: not read
}

// "0x1A" reading as 26 shows that hexadecimal text is accepted. An absent RAS key reads as 0, and
// Which comes from the [Server] section.
TEST_F(GeneralSettingsTest, StartupValuesAndSingleValues) {
    put("General", "SysTray", "1");
    put("General", "Minutes", "0x1A");
    put("Server", "Which", "4");
    StartupValues v;
    ASSERT_TRUE(readStartupValues(v).ok());
    EXPECT_TRUE(v.sysTray);
    EXPECT_FALSE(v.automatic);
    EXPECT_EQ(v.minutes, 26);
    EXPECT_EQ(v.which, 4);
    EXPECT_EQ(v.ras, 0);

    GeneralSettings s;
    // Only Automatic reaches the file; Ask stays missing. readPoints gives 0 when no Points key is
    // stored.
    ASSERT_TRUE(writeAutomaticMode(s, true).ok());
    EXPECT_TRUE(s.automatic);
    EXPECT_EQ(stored("General", "Automatic"), "1");
    EXPECT_EQ(stored("General", "Ask"), "<missing>"); // the mode alone is written

    int points = -1;
    ASSERT_TRUE(readPoints(points).ok());
    EXPECT_EQ(points, 0);
    ASSERT_TRUE(writePoints(42).ok());
    ASSERT_TRUE(readPoints(points).ok());
    EXPECT_EQ(points, 42);

    put("General", "Logfile", "/var/log.txt");
    QString logFile;
    ASSERT_TRUE(readStoredLogFile(logFile).ok());
    EXPECT_EQ(logFile, "/var/log.txt");
}

// Each requested column without a stored width gets -1. Saving {120, 80} writes col0 and col1
// under [Headers], so a third column stays -1. Widths saved for one grid do not leak into another.
TEST_F(GeneralSettingsTest, ColumnWidthsPerGrid) {
    std::vector<int> widths;
    ASSERT_TRUE(readColumnWidths(keys::HeaderColumns, 3, widths).ok());
    EXPECT_EQ(widths, (std::vector<int>{-1, -1, -1}));
    ASSERT_TRUE(saveColumnWidths(keys::HeaderColumns, {120, 80}).ok());
    EXPECT_EQ(stored("Headers", "col1"), "80");
    ASSERT_TRUE(readColumnWidths(keys::HeaderColumns, 3, widths).ok());
    EXPECT_EQ(widths, (std::vector<int>{120, 80, -1}));
    ASSERT_TRUE(readColumnWidths(keys::SubjectColumns, 2, widths).ok());
    EXPECT_EQ(widths, (std::vector<int>{-1, -1}));
}

// The stored text is parsed as a number and the amount is added. Text that does not parse counts
// as 0, so "lots" plus 2 gives "2".
TEST_F(GeneralSettingsTest, CounterGrowsFromItsStoredText) {
    GeneralSettings s;
    s.count = "41";
    addToCount(s, 3);
    EXPECT_EQ(s.count, "44");
    s.count = "lots";
    addToCount(s, 2);
    EXPECT_EQ(s.count, "2");
}

// The directory and extension are kept and only the base name changes. Month gives the month's
// short name plus a two-digit year, such as Mar99. Quarter gives Q, the quarter number, an
// underscore and the year: 31 March is Q1 and 1 April is Q2. A relative path stays relative, and
// AsIs returns the path unchanged.
TEST_F(GeneralSettingsTest, MonthlyAndQuarterlyLogNames) {
    struct {
        const char* path;
        LogNaming naming;
        QDate day;
        const char* expected;
    } const cases[] = {
        {"/logs/old.txt", LogNaming::Month, QDate(1999, 3, 5), "/logs/Mar99.txt"},
        {"/logs/old.txt", LogNaming::Quarter, QDate(1999, 3, 31), "/logs/Q1_99.txt"},
        {"/logs/old.txt", LogNaming::Quarter, QDate(2024, 4, 1), "/logs/Q2_24.txt"},
        {"/logs/old.txt", LogNaming::Quarter, QDate(2005, 12, 31), "/logs/Q4_05.txt"},
        {"old.txt", LogNaming::Month, QDate(2001, 10, 9), "Oct01.txt"},
        {"/logs/old.txt", LogNaming::AsIs, QDate(1999, 3, 5), "/logs/old.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namedLogFile(c.path, c.naming, c.day), QString(c.expected)) << c.path;
}

} // namespace
} // namespace veltrane
