#include "activity/logdates.h"
#include "activity/logreader.h"
#include "activity/texttable.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

const FixedClock Clock1999{QDateTime(QDate(1999, 1, 5), QTime(15, 45, 12))};

// The records of a whole text, as the statistics read a file.
ParsedLog parseText(const std::string& text) {
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseLog(buffer, Clock1999);
}

TEST(LogReaderTest, CheckLines) {
    struct {
        const char* line;
        CheckRecord expected;
    } const cases[] = {
        {"MAIL CHECK 4 msg(s) for \"al ice\" on server pop.x at Tue 1/5/1999 3:45 PM",
         {"4", "al ice", "pop.x", "1/5/1999", "3:45 PM"}},
        // Markers that do not occur leave their fields empty; a token without its delimiter runs to
        // the end of the line.
        {"MAIL CHECK 5", {"5", "", "", "", "CHECK 5"}},
        {"MAIL CHECK 7 msg(s) for \"unclosed", {"7", "unclosed", "", "", "for \"unclosed"}},
        // Holding both markers, a line is a check.
        {"MAIL CHECK 2 msg(s) for \"DELETE SPAM\" on server s at Wed 2/3/2000 1:02 AM",
         {"2", "DELETE SPAM", "s", "2/3/2000", "1:02 AM"}},
        // The markers inside the mailbox's quotes are its own text.
        {"MAIL CHECK 1 msg(s) for \"me at home on server x\" on server pop.x at Tue 1/5/1999 3:45 PM",
         {"1", "me at home on server x", "pop.x", "1/5/1999", "3:45 PM"}},
    };
    for (const auto& c : cases) {
        const ParsedLog parsed = parseText(std::string(c.line) + "\r\n");
        ASSERT_EQ(parsed.checks.size(), 1u) << c.line;
        EXPECT_EQ(parsed.checks[0], c.expected) << c.line;
        EXPECT_TRUE(parsed.deletions.empty()) << c.line;
    }
}

TEST(LogReaderTest, ACheckWithoutACountIsNotKept) {
    EXPECT_TRUE(parseText("MAIL CHECK  msg(s) for \"zed\" on server s at Tue 1/5/1999 3:45 PM\r\n").checks.empty());
    EXPECT_TRUE(parseText("MAIL CHECK \r\n").checks.empty());
}

// The one deletion record of a text.
DeletionRecord deletionOf(const std::string& text) {
    const ParsedLog log = parseText(text);
    EXPECT_EQ(log.deletions.size(), 1u) << text;
    return log.deletions.empty() ? DeletionRecord{} : log.deletions[0];
}

TEST(LogReaderTest, DeletionBlocks) {
    EXPECT_EQ(
        deletionOf("DELETE SPAM on Tue 1/5/1999 3:45 PM\r\n   Server:  pop.x Mailbox: Mary Jane\r\n"
                   "   Subject: MAIL CHECK 9 msg(s)\r\n   Sender:  Info@Deals.EXAMPLE\r\n"
                   "   Size:    2048  Date: 1/4/1999\r\n"),
        (DeletionRecord{"Mary Jane", "pop.x", "1/5/1999", "3:45 PM", "2048", "info@deals.example", "deals.example"}));

    // Cut short by the end of the file: what is missing stays empty.
    EXPECT_EQ(deletionOf("DELETE SPAM on Tue 1/5/1999 3:45 PM\r\n   Server:  pop.x Mailbox: m"),
              (DeletionRecord{"m", "pop.x", "1/5/1999", "3:45 PM", "", "", ""}));

    // Fewer than two spaces: the time is the clock's, in the long time format.
    EXPECT_EQ(deletionOf("DELETE SPAM"), (DeletionRecord{"", "", "", "3:45:12 PM", "", "", ""}));

    // Long values are cut at 255 characters.
    const std::string longName(300, 'n');
    const DeletionRecord longOne =
        deletionOf("DELETE SPAM on Tue 1/5/1999 3:45 PM\n   Server:  s Mailbox: " + longName +
                   "\n   Subject: x\n   Sender:  a@" + longName + "\n   Size:    1\n");
    EXPECT_EQ(longOne.mailbox, std::string(255, 'n'));
    EXPECT_EQ(longOne.sender, "a@" + std::string(253, 'n'));
    EXPECT_EQ(longOne.domain, std::string(253, 'n'));
}

TEST(LogReaderTest, OtherLinesAreSkipped) {
    const ParsedLog log = parseText("ERROR Timeout FOR a ON b AT Tue 1/5/1999 3:45 PM\r\n"
                                    "OPERATION CANCELED FOR a ON b AT x\r\n"
                                    "Automatic mode enabled at Tue 1/5/1999 3:45 PM\r\n"
                                    "\r\n"
                                    "mail check 1 msg(s)\r\n");
    EXPECT_TRUE(log.checks.empty());
    EXPECT_TRUE(log.deletions.empty());
}

TEST(LogReaderTest, AWholeLogInFileOrder) {
    const ParsedLog log = parseText("Automatic mode enabled at Tue 1/5/1999 3:45 PM\r\n"
                                    "MAIL CHECK 2 msg(s) for \"a\" on server s at Tue 1/5/1999 3:45 PM\r\n"
                                    "DELETE SPAM on Tue 1/5/1999 3:46 PM\r\n"
                                    "   Server:  s Mailbox: a\r\n"
                                    "   Subject: MAIL CHECK 99 msg(s) for \"forged\"\r\n"
                                    "   Sender:  x@y\r\n"
                                    "   Size:    10  Date: d\r\n"
                                    "MAIL CHECK 1 msg(s) for \"b\" on server t at Tue 1/5/1999 3:47 PM\n" // bare LF
                                    "DELETE SPAM on Tue 1/5/1999 3:48 PM\r\n"
                                    "   Server:  t Mailbox: b"); // no final line end, block cut short
    ASSERT_EQ(log.checks.size(), 2u);
    EXPECT_EQ(log.checks[0].mailbox, "a");
    EXPECT_EQ(log.checks[1], (CheckRecord{"1", "b", "t", "1/5/1999", "3:47 PM"}));
    ASSERT_EQ(log.deletions.size(), 2u);
    EXPECT_EQ(log.deletions[0].size, "10");
    EXPECT_EQ(log.deletions[1], (DeletionRecord{"b", "t", "1/5/1999", "3:48 PM", "", "", ""}));
}

TEST(LogReaderTest, AnOverlongLineIsCutAndTheNextReadInStep) {
    const std::string huge = "MAIL CHECK 3 msg(s) for \"" + std::string(200000, 'x') + "\" on server s at T\r\n";
    const ParsedLog log = parseText(huge + "MAIL CHECK 4 msg(s) for \"b\" on server t at Tue 1/5/1999 3:47 PM\r\n");
    ASSERT_EQ(log.checks.size(), 2u);
    EXPECT_EQ(log.checks[0].count, "3");
    EXPECT_EQ(log.checks[0].mailbox.size(), LogReader::MaxLogLine - 25);
    EXPECT_EQ(log.checks[1].mailbox, "b");
}

// A stamp as regional settings write it, read by a reader in the same or other settings: the date
// as the Date column shows it, the day it stands for and the half hour of its time (-1: none).
TEST(LogStampsTest, StampsOfManyRegionalSettings) {
    const QDate nov3(2026, 11, 3);
    struct {
        const char* reader;
        const char* stamp;
        const char* dateText;
        QDate date; // invalid: no date
        int slot;
    } const cases[] = {
        {"en_US", "Tue 11/3/2026 3:45 PM", "11/3/2026", nov3, 31},
        {"en_US", "Tue 11/3/2026 12:05 AM", "11/3/2026", nov3, 0},
        {"de_DE", "Tue 11/3/2026 3:45 PM", "11/3/2026", nov3, 31},
        {"en_US", "Tue 03/11/2026 15:45", "03/11/2026", nov3, 31},
        {"en_US", "Di. 03.11.2026 15:45", "03.11.2026", nov3, 31},
        {"en_US", "mar. 03/11/2026 15:45", "03/11/2026", nov3, 31},
        {"ja_JP", "K 2026. 11. 03. 15:45", "2026. 11. 03.", nov3, 31},
        {"hu_HU", "火 2026/11/03 15:45", "2026/11/03", nov3, 31},
        {"en_US", "화 2026. 11. 3. 오후 3:45", "2026. 11. 3.", nov3, 31},
        {"en_US", "Th 3 03/11/2026 15:45", "03/11/2026", nov3, 31},
        {"en_US", "יום ג׳ 3.11.2026 15:45", "3.11.2026", nov3, 31},
        {"en_US", "Τρί 3/11/2026 3:45 Μ.Μ.", "3/11/2026", nov3, 31},
        {"en_US", "الثلاثاء ٣‏/١١‏/٢٠٢٦ ٣:٤٥ م", "٣‏/١١‏/٢٠٢٦", nov3, 31},
        {"bg_BG", "вт 3.11.2026 г. 15:45 ч.", "3.11.2026 г.", nov3, 31},
        {"fr_CA", "mar. 2026-11-03 15 h 45", "2026-11-03", nov3, 31},
        {"en_US", "11/3/2026 3:45 PM", "11/3/2026", nov3, 31}, // no day name
        // Stamps that read no way: a three-letter day name, a date and a time of two words.
        {"en_US", "Tue 11/3/2026 garbage", "11/3/2026", nov3, -1},
        {"en_US", "Xxx garbage 3:45 PM", "garbage", QDate(), 31},
    };
    for (const auto& c : cases) {
        LogStamps stamps{QLocale(QString::fromLatin1(c.reader)), 2026, "now"};
        const std::string line = std::string("MAIL CHECK 1 msg(s) for \"a\" on server s at ") + c.stamp;
        const LogStamps::Ids ids = stamps.read(readCheckLine(line).stamp);
        stamps.finish();
        EXPECT_EQ(stamps.dateText(ids.date), c.dateText) << c.reader << " " << c.stamp;
        EXPECT_EQ(stamps.julianDay(ids.date), c.date.isValid() ? c.date.toJulianDay() : LogStamps::Unreadable)
            << c.reader << " " << c.stamp;
        EXPECT_EQ(stamps.slot(ids.time), c.slot) << c.reader << " " << c.stamp;
    }
}

// A date that reads two ways on the day its name names is read as the log's other dates of its
// shape were: 1/7/2023 and 7/1/2023 are both Saturdays.
TEST(LogStampsTest, AmbiguousDatesFollowTheLogsOtherDates) {
    for (const char* reader : {"en_US", "en_GB"}) {
        for (const auto& [decider, expected] : {std::pair{"Fri 11/25/2022 3:00 PM", QDate(2023, 1, 7)},
                                                std::pair{"Fri 25/11/2022 15:00", QDate(2023, 7, 1)}}) {
            LogStamps stamps{QLocale(QString::fromLatin1(reader)), 2026, "now"};
            const std::string prefix = "MAIL CHECK 1 msg(s) for \"a\" on server s at ";
            const LogStamps::Ids ambiguous = stamps.read(readCheckLine(prefix + "Sat 1/7/2023 9:10 AM").stamp);
            stamps.read(readCheckLine(prefix + decider).stamp);
            stamps.finish();
            EXPECT_EQ(stamps.julianDay(ambiguous.date), expected.toJulianDay()) << reader << " " << decider;
        }
    }
}

TEST(TextTableTest, EachTextOnceUnderItsNumber) {
    TextTable table;
    const std::string longA = "sales1234@bulk-mailer-number-one.example";
    const std::string longB = "sales1234@bulk-mailer-number-two.example"; // the same head
    EXPECT_EQ(table.intern("3:45 PM"), 0u);
    EXPECT_EQ(table.intern(longA), 1u);
    EXPECT_EQ(table.intern(longB), 2u);
    EXPECT_EQ(table.intern(""), 3u);
    const std::uint32_t distinct = table.addDistinct("3:45 PM");
    EXPECT_EQ(distinct, 4u);
    for (int i = 0; i < 5000; ++i)
        table.intern(std::to_string(i));
    EXPECT_EQ(table.intern("3:45 PM"), 0u);
    EXPECT_EQ(table.intern(longB), 2u);
    EXPECT_EQ(table.intern(""), 3u);
    EXPECT_EQ(table.intern("4999"), 5004u);
    EXPECT_EQ(table[distinct], "3:45 PM");
}

} // namespace
} // namespace veltrane
