/*
 * Tests of LogStatistics reading a log file written into a temporary folder and of what it derives
 * from it, together with the date, time and range helpers, the top-ten ranking, CSV records and
 * the fallback locale. Reading comes first, through readInLogFile. setRange and setSelection,
 * where a test uses them, come next. Then fillInGrids, PlotReadings and RecomputePie fill the day
 * and half-hour grids, the day-by-day points, the rankings and the pie, which the tests then
 * compare. Every LogStatistics is built on a FixedClock, so "today" and the default range stay the
 * same from run to run.
 */
#include "activity/activitylog.h"
#include "activity/csvtext.h"
#include "activity/logstatistics.h"
#include "support/paramname.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// The count is passed as text, so damaged counts such as "7x" or "" can be written. Each line ends
// in CRLF and names server pop.example.
std::string check(const std::string& count, const std::string& mailbox, const std::string& stamp) {
    return "MAIL CHECK " + count + " msg(s) for \"" + mailbox + "\" on server pop.example at " + stamp + "\r\n";
}

// Builds a whole five-line deletion block: a head line, then Server/Mailbox, Subject, Sender and
// Size/Date lines, all ending in CRLF. The mailbox is "alice" unless one is given.
std::string deletion(const std::string& sender, const std::string& stamp, const std::string& mailbox = "alice") {
    return "DELETE SPAM on " + stamp + "\r\n   Server:  pop.example Mailbox: " + mailbox +
           "\r\n   Subject: Offer\r\n   Sender:  " + sender + "\r\n   Size:    1200  Date: 1/4/1999\r\n";
}

// Seconds are always zero. Without an hour and minute the moment is midnight, which is what the
// range and day-point checks compare against.
QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// A log file in a temporary folder, read by statistics whose clock stands still.
class LogStatisticsTest : public ::testing::Test {
protected:
    // Writes the text, then reads it as the log. The ASSERT only leaves this helper on failure, so
    // the calling test goes on with whatever was read. Afterwards the clock moves one second on,
    // so a later computation's "now" lies after the moment the default range ends.
    void read(const std::string& text) {
        data.write("log.txt", text);
        const Status status = stats.readInLogFile(data.file("log.txt"));
        ASSERT_TRUE(status.ok()) << status.error();
        // A computation comes after the moment the range ends, as in the window.
        clock.set(clock.now().addSecs(1));
    }
    // Runs the three computations in the order the window uses. Most tests call this after read,
    // and after setRange or setSelection where they use them, before looking at any derived
    // figure.
    void computeAll() {
        stats.fillInGrids();
        stats.PlotReadings();
        stats.RecomputePie();
    }

    // The clock is declared before stats so that it already exists when stats is built with it.
    test::TempDataFolder data;
    FixedClock clock{at(2026, 12, 11, 9, 30)};
    LogStatistics stats{clock};
};

// 3:45 PM is 15:45: two slots per hour put it in slot 15*2+1 = 31, labelled "3:30 PM". Days count
// from Sunday = 0, so Tuesday is 2.
TEST_F(LogStatisticsTest, OneCheckOnATuesdayAfternoon) {
    read(check("5", "alice", "Tue 1/5/1999 3:45 PM"));
    computeAll();
    EXPECT_EQ(stats.days().checks, (std::array<std::int64_t, 7>{0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(stats.days().found, (std::array<std::int64_t, 7>{0, 0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(stats.halfHours().checks[31], 1);
    EXPECT_EQ(stats.halfHours().found[31], 5);
    // A day point's moment is the midnight that starts its date.
    const Moment day = momentOf(at(1999, 1, 5));
    EXPECT_EQ(stats.foundByDay(), (std::vector<DayPoint>{{day, 5}}));
    EXPECT_EQ(stats.checksByDay(), (std::vector<DayPoint>{{day, 1}}));
    EXPECT_TRUE(stats.deletedByDay().empty());
    EXPECT_TRUE(stats.topSenders().empty());
    EXPECT_TRUE(stats.topDomains().empty());
    EXPECT_EQ(stats.pieNormal(), 5);
    EXPECT_EQ(stats.pieDeleted(), 0);
    EXPECT_EQ(stats.trafficRows().size(), 1u);
    EXPECT_EQ(stats.slotLabel(31), "3:30 PM");
    EXPECT_EQ(stats.slotLabel(0), "12:00 AM");
    EXPECT_EQ(stats.dayName(0), "Sunday");
}

// Points are made per run of lines whose date texts are equal, in file order, not per calendar
// date.
TEST_F(LogStatisticsTest, DayByDayPointsComeFromRunsOfEqualDateTexts) {
    read(check("0", "a", "Tue 1/5/1999 9:00 AM") + check("0", "a", "Tue 1/5/1999 10:00 AM") +
         check("3", "a", "Wed 1/6/1999 9:00 AM") + check("2", "a", "Tue 1/5/1999 11:00 AM") +
         deletion("x@y", "Wed 1/6/1999 9:01 AM") + deletion("x@y", "Wed 1/6/1999 9:02 AM") +
         deletion("x@y", "Thu 1/7/1999 9:02 AM"));
    computeAll();
    const Moment jan5 = momentOf(at(1999, 1, 5)), jan6 = momentOf(at(1999, 1, 6)), jan7 = momentOf(at(1999, 1, 7));
    // Two checks of 0 messages: a checks point of 2 and no found point. A date met again later
    // starts a run of its own.
    EXPECT_EQ(stats.checksByDay(), (std::vector<DayPoint>{{jan5, 2}, {jan6, 1}, {jan5, 1}}));
    // The first 1/5 run found 0 messages and gives no found point. The 1/6 run gives 3, and the
    // later 1/5 run gives 2.
    EXPECT_EQ(stats.foundByDay(), (std::vector<DayPoint>{{jan6, 3}, {jan5, 2}}));
    EXPECT_EQ(stats.deletedByDay(), (std::vector<DayPoint>{{jan6, 2}, {jan7, 1}}));
    // The pie's normal part is all messages found (0+0+3+2 = 5) less the three deleted blocks.
    EXPECT_EQ(stats.pieNormal(), 5 - 3);
    EXPECT_EQ(stats.pieDeleted(), 3);
}

// Each case reads one date text under the given locale. A two-digit year is placed in the century
// of the reference year: 99 read in 2001 becomes 2099, not 1999.
TEST(LogDatesTest, DatesInTheShortDateFormat) {
    struct {
        const char* name;
        QLocale locale;
        const char* text;
        int referenceYear;
        QDate expected; // invalid: not a date
    } const cases[] = {
        {"fourDigitYear", QLocale(QLocale::English, QLocale::UnitedStates), "1/5/1999", 2026, QDate(1999, 1, 5)},
        {"twoDigitYearInTheCenturyOfReading", QLocale(QLocale::English, QLocale::UnitedStates), "12/31/99", 2001,
         QDate(2099, 12, 31)},
        {"twoDigitYearThisCentury", QLocale(QLocale::English, QLocale::UnitedStates), "3/15/26", 2026,
         QDate(2026, 3, 15)},
        {"blanksAround", QLocale(QLocale::English, QLocale::UnitedStates), " 1/5/1999 ", 2026, QDate(1999, 1, 5)},
        {"dayFirstWithDots", QLocale(QLocale::German, QLocale::Germany), "31.12.1999", 2026, QDate(1999, 12, 31)},
        {"noSuchDay", QLocale(QLocale::English, QLocale::UnitedStates), "2/30/1999", 2026, QDate()},
        // Read in the usual orders when the settings' own cannot: day first, year first.
        {"dayFirstWhenTheMonthCannotBe", QLocale(QLocale::English, QLocale::UnitedStates), "13/1/1999", 2026,
         QDate(1999, 1, 13)},
        {"yearFirst", QLocale(QLocale::English, QLocale::UnitedStates), "1999-01-05", 2026, QDate(1999, 1, 5)},
        {"monthOutOfRangeEveryWay", QLocale(QLocale::English, QLocale::UnitedStates), "13/13/1999", 2026, QDate()},
        {"twoParts", QLocale(QLocale::English, QLocale::UnitedStates), "1/5", 2026, QDate()},
        {"words", QLocale(QLocale::English, QLocale::UnitedStates), "yesterday", 2026, QDate()},
        {"trailingText", QLocale(QLocale::English, QLocale::UnitedStates), "1/5/1999x", 2026, QDate()},
    };
    // An empty optional is compared as an invalid QDate, which is how the cases mark "not a date".
    for (const auto& c : cases) {
        const std::optional<QDate> d = LogDateReader(c.locale).date(c.text, c.referenceYear);
        EXPECT_EQ(d.value_or(QDate()), c.expected) << c.name;
    }
}

// Accepted: 12-hour times with an AM/PM suffix in either case, with or without a blank, 24-hour
// times without one, and optional seconds. An hour above 12 with PM, minutes above 59, a missing
// minute or an unknown suffix all give no time.
TEST(LogDatesTest, TimesOfDay) {
    const LogDateReader reader(QLocale(QLocale::English, QLocale::UnitedStates));
    struct {
        const char* text;
        QTime expected; // invalid: not a time
    } const cases[] = {
        {"3:45 PM", QTime(15, 45)},
        {"3:45PM", QTime(15, 45)},
        {"12:00 AM", QTime(0, 0)},
        {"12:30 pm", QTime(12, 30)},
        {"15:45", QTime(15, 45)},
        {"3:45:12 PM", QTime(15, 45, 12)},
        {"13:00 PM", QTime()},
        {"9:75 AM", QTime()},
        {"3 PM", QTime()},
        {"3:45 XM", QTime()},
        {"", QTime()},
        {"1:2:3:4", QTime()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader.time(c.text).value_or(QTime()), c.expected) << c.text;
}

// Months steps back whole months and clamps to the month's last day: 3/31 less one month is 2/28,
// or 2/29 in 2024. Days steps back n days. first and second are used only by Between. Start and
// end always come out at midnight.
TEST(LogDatesTest, DateRanges) {
    struct {
        const char* name;
        RangeMode mode;
        QDate first, second;
        int n;
        QDate today;
        QDate start, end;
    } const cases[] = {
        {"between", RangeMode::Between, QDate(2026, 1, 2), QDate(2026, 3, 4), 0, QDate(2026, 12, 11), QDate(2026, 1, 2),
         QDate(2026, 3, 4)},
        {"monthBackFrom31March",
         RangeMode::Months,
         {},
         {},
         1,
         QDate(2026, 3, 31),
         QDate(2026, 2, 28),
         QDate(2026, 3, 31)},
        {"monthBackIntoALeapFebruary",
         RangeMode::Months,
         {},
         {},
         1,
         QDate(2024, 3, 31),
         QDate(2024, 2, 29),
         QDate(2024, 3, 31)},
        {"monthsBackOverNewYear",
         RangeMode::Months,
         {},
         {},
         3,
         QDate(2026, 1, 15),
         QDate(2025, 10, 15),
         QDate(2026, 1, 15)},
        {"twelveMonths", RangeMode::Months, {}, {}, 12, QDate(2026, 12, 31), QDate(2025, 12, 31), QDate(2026, 12, 31)},
        {"sevenDays", RangeMode::Days, {}, {}, 7, QDate(2026, 12, 11), QDate(2026, 12, 4), QDate(2026, 12, 11)},
    };
    for (const auto& c : cases) {
        const DateRange r = computeStartEnd(c.mode, c.first, c.second, c.n, c.today);
        EXPECT_EQ(r.start, QDateTime(c.start, QTime(0, 0))) << c.name;
        EXPECT_EQ(r.end, QDateTime(c.end, QTime(0, 0))) << c.name;
    }
}

// The range runs from 12/4 00:00 to 12/11 00:00, yet the 11 PM check on 12/11 passes while 12/3
// does not. So the end date counts as a whole day, and the range covers the eight days 12/4 to
// 12/11.
TEST_F(LogStatisticsTest, ThePreviousSevenDaysHoldEightCalendarDays) {
    read(check("1", "a", "Thu 12/3/2026 9:00 AM") + check("1", "a", "Fri 12/4/2026 9:00 AM") +
         check("1", "a", "Fri 12/11/2026 11:00 PM"));
    const DateRange r = computeStartEnd(RangeMode::Days, {}, {}, 7, QDate(2026, 12, 11));
    stats.setRange(r.start, r.end);
    computeAll();
    ASSERT_EQ(stats.trafficRows().size(), 2u);
    EXPECT_EQ(stats.text(stats.checks()[stats.trafficRows()[0]], LogStatistics::CheckColumn::Date), "12/4/2026");
    EXPECT_EQ(stats.text(stats.checks()[stats.trafficRows()[1]], LogStatistics::CheckColumn::Date), "12/11/2026");
}

// The lambda repeats each text n times and ranks the views. storage is static so the strings
// outlive the call that the returned views come from. It is cleared on each call, so only the
// latest bag is valid.
TEST(TopTenTest, Rankings) {
    const auto bag = [](std::vector<std::pair<std::string, int>> counts) {
        static std::vector<std::string> storage; // the views below look into it
        storage.clear();
        for (const auto& [text, n] : counts)
            for (int i = 0; i < n; ++i)
                storage.push_back(text);
        std::vector<std::string_view> views(storage.begin(), storage.end());
        return topTen(views);
    };
    using R = std::vector<RankedText>;
    EXPECT_EQ(bag({{"a", 1}, {"b", 1}, {"a", 1}}), (R{{"a", 2}, {"b", 1}}));
    EXPECT_EQ(bag({{"s", 3}}), (R{{"s", 3}}));
    // Equal counts: the later text first. Twelve senders: the last ten in alphabetical order.
    std::vector<std::pair<std::string, int>> twelve;
    for (char c = 'a'; c < 'a' + 12; ++c)
        twelve.push_back({std::string(1, c) + "@x", 1});
    // Twelve senders, a@x to l@x, each seen once: ties put the later text first, so l@x leads, c@x
    // is tenth, and a@x and b@x fall off.
    const R top = bag(twelve);
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top.front(), (RankedText{"l@x", 1}));
    EXPECT_EQ(top.back(), (RankedText{"c@x", 1}));
    // The empty text uses up its place without an entry.
    EXPECT_EQ(bag({{"", 5}, {"b", 2}, {"a", 1}}), (R{{"b", 2}, {"a", 1}}));
    // Counts rank as numbers, also beyond four digits.
    EXPECT_EQ(bag({{"many", 10000}, {"fewer", 9999}, {"few", 2}}), (R{{"many", 10000}, {"fewer", 9999}, {"few", 2}}));
}

TEST_F(LogStatisticsTest, TopTenOfDeletedSendersAndDomains) {
    read(deletion("A@Spam.Example", "Tue 1/5/1999 3:45 PM") + deletion("a@spam.example", "Tue 1/5/1999 3:46 PM") +
         deletion("b@other.example", "Tue 1/5/1999 3:47 PM") + deletion("no-domain", "Tue 1/5/1999 3:48 PM"));
    computeAll();
    EXPECT_EQ(stats.topSenders(),
              (std::vector<RankedText>{{"a@spam.example", 2}, {"no-domain", 1}, {"b@other.example", 1}}));
    EXPECT_EQ(stats.topDomains(), (std::vector<RankedText>{{"spam.example", 2}, {"other.example", 1}}));
    EXPECT_EQ(stats.days().deleted[2], 4);
    EXPECT_EQ(stats.halfHours().deleted[31], 4);
}

// The list starts with "All mailboxes", then names each mailbox once in the spelling first met.
// ALICE joins Alice, and the check without a count still adds carol. findMailbox ignores case, and
// with that selection qMailboxOK passes ALICE and rejects bob.
TEST_F(LogStatisticsTest, MailboxListAndACaseBlindFilter) {
    read(check("1", "Alice", "Tue 1/5/1999 3:45 PM") + check("2", "bob", "Tue 1/5/1999 3:46 PM") +
         check("4", "ALICE", "Tue 1/5/1999 3:47 PM") + check("", "carol", "Tue 1/5/1999 3:48 PM") +
         deletion("x@y", "Tue 1/5/1999 3:49 PM", "alice") + deletion("x@y", "Tue 1/5/1999 3:50 PM", "dave"));
    // A check without a count still names its mailbox; deletions name none.
    EXPECT_EQ(stats.mailboxList(), (std::vector<std::string>{"All mailboxes", "Alice", "bob", "carol"}));
    stats.setSelection(stats.findMailbox("aLiCe"));
    EXPECT_EQ(stats.selection(), 1);
    EXPECT_TRUE(stats.qMailboxOK("ALICE", "1/5/1999"));
    EXPECT_FALSE(stats.qMailboxOK("bob", "1/5/1999"));
    computeAll();
    // Rows 0 and 2 are the two Alice checks. Their found total is 1+4 = 5, and the pie's normal
    // part is 5 less the one alice deletion = 4. The dave deletion is filtered out.
    EXPECT_EQ(stats.trafficRows(), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(stats.deletedRows(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(stats.days().found[2], 5);
    EXPECT_EQ(stats.pieNormal(), 4);
}

// With the start after the end every grid, point list, row list, ranking and pie part comes out
// empty or zero.
TEST_F(LogStatisticsTest, AnEndBeforeTheStartPassesNothing) {
    read(check("3", "a", "Tue 1/5/1999 3:45 PM") + deletion("x@y", "Tue 1/5/1999 3:46 PM"));
    stats.setRange(at(1999, 1, 6), at(1999, 1, 4));
    computeAll();
    EXPECT_EQ(stats.days().checks, (std::array<std::int64_t, 7>{}));
    EXPECT_EQ(stats.halfHours().deleted, (std::array<std::int64_t, 48>{}));
    EXPECT_TRUE(stats.checksByDay().empty() && stats.foundByDay().empty() && stats.deletedByDay().empty());
    EXPECT_TRUE(stats.trafficRows().empty() && stats.deletedRows().empty());
    EXPECT_TRUE(stats.topSenders().empty());
    EXPECT_EQ(stats.pieNormal(), 0);
    EXPECT_EQ(stats.pieDeleted(), 0);
}

// in2001 has its own clock, set to 6/1/2001, so "today" and the two-digit-year century follow
// 2001.
TEST_F(LogStatisticsTest, TwoDigitYearsAndUnreadableDatesLieBeyondToday) {
    clock.set(at(2001, 6, 1, 12, 0));
    LogStatistics in2001(clock);
    data.write("log.txt", check("1", "a", "Fri 12/31/99 3:45 PM") + check("2", "a", "Xxx garbage 3:45 PM") +
                              check("4", "a", "Mon 5/28/01 3:45 PM"));
    ASSERT_TRUE(in2001.readInLogFile(data.file("log.txt")).ok());
    clock.set(clock.now().addSecs(1));
    in2001.fillInGrids();
    // Of the three checks only the 5/28/01 one falls in the range in force before setRange. The
    // 2099 date and the unreadable date both lie beyond today.
    ASSERT_EQ(in2001.trafficRows(), (std::vector<std::uint32_t>{2}));
    // A range of just 12/31/2099 takes row 0, showing that "12/31/99" was read as 2099.
    in2001.setRange(at(2099, 12, 31), at(2099, 12, 31));
    in2001.fillInGrids();
    EXPECT_EQ(in2001.trafficRows(), (std::vector<std::uint32_t>{0}));
}

// Two lines are counted as damaged: the "7x" check and the carol line with the ten-digit count.
// Both still add their mailbox to the list. The line cut after "on ser" and the "-1" check are not
// counted as damaged.
TEST_F(LogStatisticsTest, DamagedChecksAreSkippedAndCounted) {
    read(check("2", "alice", "Tue 1/5/1999 3:45 PM") + check("7x", "bob", "Tue 1/5/1999 3:46 PM") +
         "MAIL CHECK 9999999999 msg(s) for \"carol\"\r\n" + check("3", "alice", "Tue 1/5/1999 3:47 PM") +
         "MAIL CHECK 4 msg(s) for \"alice\" on ser" // cut short by a crash, yet its count reads
         "\r\n" +
         check("-1", "alice", "Tue 1/5/1999 3:48 PM")); // a sign makes no count damaged
    computeAll();
    EXPECT_EQ(stats.damagedLines(), 2);
    EXPECT_EQ(stats.mailboxList(), (std::vector<std::string>{"All mailboxes", "alice", "bob", "carol"}));
    EXPECT_EQ(stats.trafficRows().size(), 3u); // the cut line has no date: it is the present, beyond the range
    // The three Tuesday checks are counts 2, 3 and -1, so found is 2 + 3 + (-1) = 4. The cut
    // line's count of 4 lies outside the range.
    EXPECT_EQ(stats.days().checks[2], 3);
    EXPECT_EQ(stats.days().found[2], 4);
    EXPECT_EQ(stats.halfHours().found[31], 4);
    EXPECT_EQ(stats.pieNormal(), 4);
}

// The block ends after its Server/Mailbox line. Its record keeps the mailbox, and the Size, Sender
// and Domain fields it never reached read as empty texts.
TEST_F(LogStatisticsTest, ADeletionBlockCutShortKeepsWhatItHas) {
    read(check("2", "alice", "Tue 1/5/1999 3:45 PM") +
         "DELETE SPAM on Tue 1/5/1999 3:46 PM\r\n   Server:  pop.example Mailbox: alice\r\n");
    computeAll();
    ASSERT_EQ(stats.deletions().size(), 1u);
    const StoredDeletion& cut = stats.deletions()[0];
    EXPECT_EQ(stats.text(cut, LogStatistics::DeletionColumn::Mailbox), "alice");
    EXPECT_EQ(stats.text(cut, LogStatistics::DeletionColumn::Size), "");
    EXPECT_EQ(stats.text(cut, LogStatistics::DeletionColumn::Sender), "");
    EXPECT_EQ(stats.text(cut, LogStatistics::DeletionColumn::Domain), "");
}

// A missing file gives this exact message, and a folder path fails as well. For the 30000-line log
// the progress callback gets (position, maximum) pairs. They must be sorted, number at least
// three, and end with both equal to the file size.
TEST_F(LogStatisticsTest, MissingLogAndProgress) {
    EXPECT_EQ(stats.readInLogFile(data.file("none.txt")).error(),
              "The activity log file does not exist!  Either you have cleared/deleted the activity log or you have "
              "not yet begun to use Veltrane.");
    EXPECT_FALSE(stats.readInLogFile(data.path()).ok());

    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += check(std::to_string(i % 7), "alice", "Tue 1/5/1999 3:45 PM");
    data.write("big.txt", text);
    std::vector<std::pair<qint64, qint64>> reports;
    ASSERT_TRUE(stats.readInLogFile(data.file("big.txt"), [&](qint64 p, qint64 m) { reports.push_back({p, m}); }).ok());
    EXPECT_EQ(stats.checks().size(), 30000u);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), std::make_pair(qint64(text.size()), qint64(text.size())));
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// A cell holding a comma, a quote, CR or LF is quoted, with its quotes doubled. An empty cell
// stays bare, and each record, even one with no cells, ends in CRLF.
TEST(CsvTest, RecordsQuoteWhatNeedsIt) {
    struct {
        std::vector<std::string> cells;
        const char* expected;
    } const cases[] = {
        {{"12/7/2026", "8:10 AM", "pop.example", "alice", "3"}, "12/7/2026,8:10 AM,pop.example,alice,3\r\n"},
        {{"a,b", "say \"hi\"", "two\r\nlines", ""}, "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\r\n"},
        {{"bare\nfeed"}, "\"bare\nfeed\"\r\n"},
        {{}, "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvRecord(c.cells), c.expected);
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// Puts the regional settings back however the test ends.
struct DefaultLocale {
    // The destructor always sets United States English, not the default in force before, so the
    // next test starts from that locale.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Under the C locale the stamp is written in United States English and read back the same way: the
// check lands on Tuesday (day 2), in half-hour slot 31.
TEST(LogLocaleTest, WithoutRegionalSettingsTheLogIsWrittenAndReadInUnitedStatesEnglish) {
    const DefaultLocale bare(QLocale::c());
    const std::string stamp = LogTimeStamp(QDateTime(QDate(1999, 1, 5), QTime(15, 45)));
    EXPECT_EQ(stamp, "Tue 1/5/1999 3:45 PM");
    test::TempDataFolder data;
    data.write("log.txt", "MAIL CHECK 5 msg(s) for \"alice\" on server pop.example at " + stamp + "\r\n");
    FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(9, 30)));
    LogStatistics stats(clock);
    ASSERT_TRUE(stats.readInLogFile(data.file("log.txt")).ok());
    stats.PlotReadings();
    EXPECT_EQ(stats.days().found[2], 5);
    EXPECT_EQ(stats.halfHours().checks[31], 1);
    EXPECT_EQ(stats.dayName(2), "Tuesday");
}

} // namespace
} // namespace veltrane
