/*
 * Tests the veltrane-stats report: runStatsReport is called in-process with string streams and a
 * fixed clock, and either the whole tab-separated report or single sections are compared with
 * expected text. SmallLog is a hand-written log with checks for two mailboxes, a deletion run, an
 * error line and a damaged check line. The tests cover the full report, mailbox and range options,
 * which log is read when --log is absent, and rejected arguments. A last test writes one log
 * through ActivityLog under each of nine regional settings and reads it with the built
 * veltrane-stats binary under each of them, comparing only the figures that do not depend on the
 * setting.
 */
#include "activity/activitylog.h"
#include "app/statsreport.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <sstream>

namespace veltrane {
namespace {

// A small log as the program writes it: two mailboxes, one deletion run, an error line, and a
// check line damaged by hand.
const char* const SmallLog = "Automatic mode enabled at Mon 12/7/2026 8:00 AM\r\n"
                             "MAIL CHECK 3 msg(s) for \"alice\" on server pop.example at Mon 12/7/2026 8:10 AM\r\n"
                             "DELETE SPAM on Mon 12/7/2026 8:11 AM\r\n"
                             "   Server:  pop.example Mailbox: alice\r\n"
                             "   Subject: Cheap watches\r\n"
                             "   Sender:  Deals@Bulk.Example\r\n"
                             "   Size:    2048  Date: 12/7/2026 7:59:00 AM\r\n"
                             "DELETE SPAM on Mon 12/7/2026 8:11 AM\r\n"
                             "   Server:  pop.example Mailbox: alice\r\n"
                             "   Subject: You win\r\n"
                             "   Sender:  prize@bulk.example\r\n"
                             "   Size:    999  Date: 12/7/2026 8:01:00 AM\r\n"
                             "MAIL CHECK 1 msg(s) for \"alice\" on server pop.example at Mon 12/7/2026 8:40 AM\r\n"
                             "ERROR Connection refused FOR bob ON mail.example AT Tue 12/8/2026 9:00 PM\r\n"
                             "MAIL CHECK 2 msg(s) for \"Bob\" on server mail.example at Thu 12/10/2026 9:05 PM\r\n"
                             "MAIL CHECK two msg(s) for \"bob\" on server mail.example at Thu 12/10/2026 9:35 PM\r\n";

class StatsReportTest : public ::testing::Test {
protected:
    // Both streams are emptied first so each call's output stands alone; the program name is
    // prepended as the first argument and the exit status is returned.
    int run(const QStringList& arguments) {
        out.str("");
        err.str("");
        return runStatsReport(QStringList{"veltrane-stats"} + arguments, out, err, clock);
    }

    // The report's lines from the one that opens a section up to the next section.
    std::string section(const std::string& heading) const {
        const std::string text = out.str();
        // A prefix match: the heading line also carries its column names after the name.
        const size_t at = text.find("# " + heading);
        if (at == std::string::npos)
            return "(no section " + heading + ")";
        // The body starts just after the heading line's newline.
        const size_t body = text.find('\n', at) + 1;
        // "\n#" finds the next line that opens a section; next + 1 - body keeps that newline in
        // the result. For "# range\t...\nA\n# weekday..." section("range") gives "A\n". For the
        // last section, tables, next is npos and the body runs to the end.
        const size_t next = text.find("\n#", body);
        return text.substr(body, next == std::string::npos ? std::string::npos : next + 1 - body);
    }

    test::TempConfigHome config;
    test::TempDataFolder data;
    // The range END and the windows of --days and --months are reckoned from this moment.
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    std::ostringstream out, err;
};

TEST_F(StatsReportTest, TheWholeReportOfASmallLog) {
    data.write("log.txt", SmallLog);
    ASSERT_EQ(run({"--log", data.file("log.txt")}), 0) << err.str();
    std::string halfHours;
    // A check falls in slot hour * 2, plus 1 from minute 30. The checks of 8:10 and the two
    // deletions of 8:11 give slot 16 with 1 check, 3 found and 2 deleted; 8:40 gives slot 17; the
    // Thursday check of 9:05 PM gives slot 42. The damaged line of 9:35 PM adds nothing to slot
    // 43, nor does the error line.
    for (int s = 0; s < 48; ++s)
        halfHours += std::to_string(s) + (s == 16   ? "\t1\t3\t2\n"
                                          : s == 17 ? "\t1\t1\t0\n"
                                          : s == 42 ? "\t1\t2\t0\n"
                                                    : "\t0\t0\t0\n");
    EXPECT_EQ(out.str(), "# range\tMAILBOX-TEXT\tSTART\tEND\n"
                         "All mailboxes\t1998-01-01 00:00\t2026-12-11 09:30\n"
                         "# weekday\tchecks\tfound\tdeleted\n"
                         "Sunday\t0\t0\t0\n"
                         "Monday\t2\t4\t2\n"
                         "Tuesday\t0\t0\t0\n"
                         "Wednesday\t0\t0\t0\n"
                         "Thursday\t1\t2\t0\n"
                         "Friday\t0\t0\t0\n"
                         "Saturday\t0\t0\t0\n"
                         "# halfhour\tchecks\tfound\tdeleted\n" +
                             halfHours +
                             "# found by day\tcount\n"
                             "2026-12-07\t4\n"
                             "2026-12-10\t2\n"
                             "# checks by day\tcount\n"
                             "2026-12-07\t2\n"
                             "2026-12-10\t1\n"
                             "# deleted by day\tcount\n"
                             "2026-12-07\t2\n"
                             "# top senders\tcount\n"
                             "prize@bulk.example\t1\n"
                             "deals@bulk.example\t1\n"
                             "# top domains\tcount\n"
                             "bulk.example\t2\n"
                             "# pie\tnormal\tdeleted\n"
                             "4\t2\n"
                             "# tables\ttraffic rows\tdeleted rows\tdamaged lines skipped\n"
                             "3\t2\t1\n");
}

// The damaged-line count stays 1 in every case, whichever mailbox or range is chosen.
TEST_F(StatsReportTest, MailboxAndRanges) {
    data.write("log.txt", SmallLog);
    const QString log = data.file("log.txt");
    // mailboxCaseBlind: BOB matches the Bob and bob lines, and the label uses the log's spelling,
    // Bob. days: 3 days back from the clock's day 2026-12-11 gives 2026-12-08 to midnight of
    // 2026-12-11. months: one month back gives 2026-11-11, which keeps all three checks and both
    // deletions. unlistedMailbox: a mailbox absent from the log is no error, only zero rows.
    struct {
        const char* name;
        QStringList arguments;
        std::string range;
        std::string tables;
    } const cases[] = {
        {"mailboxCaseBlind", {"--mailbox", "BOB"}, "Bob\t1998-01-01 00:00\t2026-12-11 09:30\n", "1\t0\t1\n"},
        {"between",
         {"--between", "2026-12-08", "2026-12-10"},
         "All mailboxes\t2026-12-08 00:00\t2026-12-10 00:00\n",
         "1\t0\t1\n"},
        {"days", {"--days", "3"}, "All mailboxes\t2026-12-08 00:00\t2026-12-11 00:00\n", "1\t0\t1\n"},
        {"months", {"--months", "1"}, "All mailboxes\t2026-11-11 00:00\t2026-12-11 00:00\n", "3\t2\t1\n"},
        {"unlistedMailbox", {"--mailbox", "carol"}, "carol\t1998-01-01 00:00\t2026-12-11 09:30\n", "0\t0\t1\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(QStringList{"--log", log} + c.arguments), 0) << c.name << err.str();
        EXPECT_EQ(section("range"), c.range) << c.name;
        EXPECT_EQ(section("tables"), c.tables) << c.name;
    }
}

TEST_F(StatsReportTest, TheLogOfTheSettingsAndItsFailures) {
    // Without --log: the settings' log, else logfile.txt in the data folder.
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(err.str(), "The activity log file does not exist!  Either you have cleared/deleted the activity log "
                         "or you have not yet begun to use Veltrane.\n");
    // Without a log set in the settings, logfile.txt in the data folder is read.
    data.write("logfile.txt", SmallLog);
    EXPECT_EQ(run({}), 0) << err.str();
    {
        SettingsStore store;
        // Once the settings name a log, a missing one fails even though logfile.txt exists: there
        // is no fallback.
        store.write(keys::LogFile, data.file("other.txt").toStdString());
        ASSERT_TRUE(store.close().ok());
    }
    EXPECT_EQ(run({}), 1);
    // An empty log is valid: every count is zero.
    data.write("other.txt", "");
    EXPECT_EQ(run({}), 0) << err.str();
    EXPECT_EQ(section("tables"), "0\t0\t0\n");
}

TEST_F(StatsReportTest, WrongArguments) {
    data.write("log.txt", SmallLog);
    // Rejected in turn: 13 months, zero or non-numeric days, --between with one date or an
    // impossible month, two range options together, --log without its value and a stray argument.
    // Each gives status 2, the usage text on stderr and nothing on stdout.
    for (const QStringList& arguments : {QStringList{"--months", "13"},
                                         {"--days", "0"},
                                         {"--days", "x"},
                                         {"--between", "2026-12-01"},
                                         {"--between", "2026-13-01", "2026-12-02"},
                                         {"--months", "1", "--days", "2"},
                                         {"--log"},
                                         {"extra"}}) {
        EXPECT_EQ(run(QStringList{"--log", data.file("log.txt")} + arguments), 2) << arguments.join(' ').toStdString();
        EXPECT_NE(err.str().find("Usage: veltrane-stats"), std::string::npos);
        EXPECT_EQ(out.str(), "");
    }
}

// The regional settings of the tests again, however a test ends.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Setting the default back in the destructor also covers an ASSERT that leaves the test early.
    ~DefaultLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// A log written by the program in one regional setting, read by veltrane-stats in another: the
// figures are those of the moments written, whichever two settings they are.
TEST(StatsReportLocaleTest, ALogReadsRightWhateverSettingsWroteAndReadIt) {
    // C is run without a .UTF-8 suffix (see below).
    const char* const locales[] = {"en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "nl_NL", "ja_JP", "hu_HU", "C"};
    test::TempDataFolder data;
    // The figures that do not depend on the settings: the weekday lines without their names, and
    // every section after them but the range (which ends at the moment of reading).
    const auto figures = [](const std::string& report) {
        std::string out;
        size_t at = report.find("# weekday");
        for (size_t line = 0; at < report.size(); ++line) {
            const size_t end = report.find('\n', at) + 1;
            std::string text = report.substr(at, end - at);
            if (line >= 1 && line <= 7)
                text = text.substr(text.find('\t'));
            out += text;
            at = end;
        }
        return out;
    };
    std::string halfHours;
    // 0:05 gives slot 0 (a check finding 0), 9:10 slot 18, 15:45 slot 31 and the deletion of 23:59
    // slot 47.
    for (int s = 0; s < 48; ++s)
        halfHours += std::to_string(s) + (s == 0    ? "\t1\t0\t0\n"
                                          : s == 18 ? "\t1\t2\t0\n"
                                          : s == 31 ? "\t1\t5\t0\n"
                                          : s == 47 ? "\t0\t0\t1\n"
                                                    : "\t0\t0\t0\n");
    // 2022-03-08 is a Tuesday, 2022-11-25 a Friday, 2023-01-07 a Saturday and 2021-06-14 a Monday.
    // Days are listed in the order the log holds them, not by date, and the check finding 0
    // messages counts among checks but adds no row to found by day. The pie's 6 is the 7 found
    // less the 1 deleted.
    const std::string expected = "# weekday\tchecks\tfound\tdeleted\n"
                                 "\t0\t0\t0\n" // Sunday
                                 "\t1\t0\t0\n" // Monday
                                 "\t1\t5\t0\n" // Tuesday
                                 "\t0\t0\t0\n" // Wednesday
                                 "\t0\t0\t0\n" // Thursday
                                 "\t0\t0\t1\n" // Friday
                                 "\t1\t2\t0\n" // Saturday
                                 "# halfhour\tchecks\tfound\tdeleted\n" +
                                 halfHours +
                                 "# found by day\tcount\n"
                                 "2022-03-08\t5\n"
                                 "2023-01-07\t2\n"
                                 "# checks by day\tcount\n"
                                 "2022-03-08\t1\n"
                                 "2023-01-07\t1\n"
                                 "2021-06-14\t1\n"
                                 "# deleted by day\tcount\n"
                                 "2022-11-25\t1\n"
                                 "# top senders\tcount\n"
                                 "spam@bulk.example\t1\n"
                                 "# top domains\tcount\n"
                                 "bulk.example\t1\n"
                                 "# pie\tnormal\tdeleted\n"
                                 "6\t1\n"
                                 "# tables\ttraffic rows\tdeleted rows\tdamaged lines skipped\n"
                                 "3\t1\t0\n";
    for (const char* writer : locales) {
        const QString log = data.file(QStringLiteral("%1.txt").arg(writer));
        {
            const DefaultLocale written(QLocale(QString::fromLatin1(writer)));
            FixedClock clock(QDateTime(QDate(2022, 3, 8), QTime(15, 45)));
            // The log path is passed as a function, and the clock is moved between writes so each
            // line carries its own moment.
            ActivityLog activity([&log] { return log; }, clock);
            activity.WriteMailCheck(5, "alice", "pop.example");
            clock.set(QDateTime(QDate(2022, 11, 25), QTime(23, 59)));
            activity.OpenLogFile();
            // The mixed-case sender appears lowercased among the top senders.
            activity.WriteDeletedSpam("pop.example", "alice", "Offer", "Spam@Bulk.Example", "1200", "11/25/2022");
            activity.CloseLogFile();
            // 1/7/2023 and 7/1/2023 are both Saturdays: the log's other dates tell which it is.
            clock.set(QDateTime(QDate(2023, 1, 7), QTime(9, 10)));
            activity.WriteMailCheck(2, "alice", "pop.example");
            clock.set(QDateTime(QDate(2021, 6, 14), QTime(0, 5)));
            activity.WriteMailCheck(0, "alice", "pop.example");
        }
        for (const char* reader : locales) {
            QProcess stats;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The locale name is set in LC_ALL, LC_TIME and LANG so the child reads the reader's
            // setting whichever variable it consults.
            const QString name = std::string_view(reader) == "C" ? QStringLiteral("C") : QString(reader) + ".UTF-8";
            for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"})
                environment.insert(variable, name);
            stats.setProcessEnvironment(environment);
            stats.start(QStringLiteral(VELTRANE_STATS), {"--log", log});
            ASSERT_TRUE(stats.waitForFinished(30000)) << writer << " read in " << reader;
            EXPECT_EQ(stats.exitCode(), 0) << stats.readAllStandardError().toStdString();
            // On a mismatch the log as written is printed beside the two settings.
            EXPECT_EQ(figures(stats.readAllStandardOutput().toStdString()), expected)
                << "written in " << writer << ", read in " << reader << ":\n"
                << data.read(QStringLiteral("%1.txt").arg(writer));
        }
    }
}

} // namespace
} // namespace veltrane
