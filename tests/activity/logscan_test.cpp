#include "activity/logreader.h"
#include "activity/logscan.h"
#include "activity/logstatistics.h"
#include "activity/texttable.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

std::string fieldsOf(const CheckLineFields& f) {
    return std::string(f.count) + "|" + std::string(f.mailbox) + "|" + std::string(f.server) + "|" +
           std::string(f.date) + "|" + std::string(f.time) + "|" + (f.hasTime ? "t" : "-");
}

// The quick reading of a written check line takes every line apart as the full reading does: the
// lines as written, near misses of them, and a few thousand random changes of them.
TEST(WrittenCheckLineTest, ReadsEveryLineAsTheFullReading) {
    std::vector<std::string> lines = {
        "MAIL CHECK 4 msg(s) for \"alice\" on server pop.x at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 0 msg(s) for \"\" on server  at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 12 msg(s) for \"al ice\" on server pop.x at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 12 msg(s) for \"w at work\" on server pop.x at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 12 msg(s) for \"on server x\" on server pop.x at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 3 msg(s) for \"a\" on server at at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 3 msg(s) for \"a\" on server two words at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK at msg(s) for \"a\" on server s at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK +5 msg(s) for \"a\" on server s at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 5 msg(s) for \"a\" on server s AT Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 5 msg(s) for \"a\" on server s at",
        "MAIL CHECK 5 msg(s) for \"a\" on server s at Tue",
        "MAIL CHECK 5 msg(s) for \"unclosed",
        "MAIL CHECK 5",
        "MAIL CHECK ",
        "MAIL CHECK 5 msg(s) for \"q\"uote\" on server s at Tue 1/5/1999 3:45 PM",
    };
    std::mt19937 random(17);
    const std::string alphabet = "MAILCHEK at onserv\"for 0123456789:/PM";
    const size_t given = lines.size();
    for (int n = 0; n < 4000; ++n) {
        std::string line = lines[random() % given];
        for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
            const size_t at = 11 + random() % (line.size() - 10);
            switch (random() % 3) {
            case 0:
                line.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            case 1:
                if (at < line.size())
                    line.erase(at, 1);
                break;
            default:
                if (at < line.size())
                    line[at] = alphabet[random() % alphabet.size()];
                break;
            }
        }
        lines.push_back(line);
    }
    size_t written = 0;
    for (const std::string& line : lines) {
        CheckLineFields quick;
        if (readWrittenCheckLine(line, quick)) {
            ++written;
            EXPECT_EQ(fieldsOf(quick), fieldsOf(readCheckLine(line))) << line;
        }
    }
    EXPECT_GT(written, 100u); // many changed lines still read as written
}

TEST(TextTableTest, EachTextOnceUnderItsNumber) {
    TextTable table;
    const std::string longA = "sales1234@bulk-mailer-number-one.example";
    const std::string longB = "sales1234@bulk-mailer-number-two.example"; // the same head
    EXPECT_EQ(table.intern("3:45 PM"), 0u);
    EXPECT_EQ(table.intern(longA), 1u);
    EXPECT_EQ(table.intern(longB), 2u);
    EXPECT_EQ(table.intern(""), 3u);
    const std::uint32_t apart = table.addApart("3:45 PM");
    EXPECT_EQ(apart, 4u);
    for (int i = 0; i < 5000; ++i)
        table.intern(std::to_string(i));
    EXPECT_EQ(table.intern("3:45 PM"), 0u);
    EXPECT_EQ(table.intern(longB), 2u);
    EXPECT_EQ(table.intern(""), 3u);
    EXPECT_EQ(table.intern("4999"), 5004u);
    EXPECT_EQ(table[apart], "3:45 PM");
    // A text read in place, with bytes after it.
    const std::string line = "3:45 PM and more";
    const std::string_view inPlace(line.data(), 7);
    EXPECT_EQ(table.intern(inPlace, TextTable::paddedHeadOf(inPlace)), 0u);
    EXPECT_TRUE(table.holds(0, inPlace, TextTable::paddedHeadOf(inPlace)));
    EXPECT_FALSE(table.holds(apart + 1, inPlace, TextTable::paddedHeadOf(inPlace)));
}

// Everything the statistics keep of a log, as one text.
std::string contentsOf(const LogStatistics& stats) {
    std::string out = "damaged " + std::to_string(stats.damagedLines()) + "\nmailboxes";
    for (const std::string& m : stats.mailboxList())
        out += " [" + m + "]";
    out += "\n";
    for (size_t i = 0; i < stats.checks().size(); ++i) {
        for (int c = 0; c <= static_cast<int>(LogStatistics::CheckColumn::Count); ++c)
            out += std::string(stats.text(stats.checks()[i], static_cast<LogStatistics::CheckColumn>(c))) + "|";
        out += "\n";
    }
    for (size_t i = 0; i < stats.deletions().size(); ++i) {
        for (int c = 0; c <= static_cast<int>(LogStatistics::DeletionColumn::Domain); ++c)
            out += std::string(stats.text(stats.deletions()[i], static_cast<LogStatistics::DeletionColumn>(c))) + "|";
        out += "\n";
    }
    return out;
}

// A large log is read in two stretches at once, the second beginning at the middle of the file.
// Wherever the middle falls (inside a deletion block, on a line that only looks like a record, in
// a run of block heads that never lets the two readings meet), the records are those of one reading
// from the start.
TEST(SplitReadingTest, TheMiddleMayFallAnywhere) {
    std::string log;
    const auto check = [&log](const std::string& count, const std::string& mailbox, const std::string& time) {
        log += "MAIL CHECK " + count + " msg(s) for \"" + mailbox + "\" on server pop.example at Tue 1/5/1999 " + time +
               "\r\n";
    };
    const auto block = [&log](const std::string& sender, const std::string& mailbox) {
        log += "DELETE SPAM on Tue 1/5/1999 3:46 PM\r\n   Server:  pop.example Mailbox: " + mailbox +
               "\r\n   Subject: MAIL CHECK 9 msg(s) for \"subject\" on server s at Tue 1/5/1999 1:00 AM\r\n"
               "   Sender:  " +
               sender + "\r\n   Size:    1200  Date: 1/4/1999\r\n";
    };
    check("1", "alice", "3:45 PM");
    block("A@Spam.Example", "alice");
    check("two", "Bob", "3:47 PM"); // damaged, but names a mailbox
    block("DELETE SPAM on Tue 1/5/1999 3:48 PM", "bob");
    check("", "carol", "3:49 PM");
    log += "Automatic mode enabled at Tue 1/5/1999 3:50 PM\n";
    check("3", "BOB", "3:51 PM");
    check("4", "dave", "3:52 PM");
    block("b@other.example", "dave");
    // A block cut short by a crash: the checks written after it are read as its body.
    log += "DELETE SPAM on Tue 1/5/1999 3:53 PM\r\n";
    check("6", "frank", "3:54 PM");
    check("7", "frank", "3:55 PM");
    check("x", "gina", "3:56 PM");
    check("8", "frank", "3:57 PM");
    check("9", "frank", "3:58 PM");
    const size_t heads = log.size();
    for (size_t i = 0; i < 5 * LogScan::JoinHeads + 10; ++i) // more heads in a row than a follower notes
        log += "DELETE SPAM on Tue 1/5/1999 4:00 PM\r\n";
    check("5", "erin", "4:01 PM");
    const std::string tail = log.substr(heads);

    test::TempDataFolder data;
    const FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(9, 30)));
    const auto readAll = [&](const std::string& text, qint64 splitSize) {
        data.write("log.txt", text);
        LogStatistics stats(clock);
        stats.setSplitSize(splitSize);
        EXPECT_TRUE(stats.readInLogFile(data.file("log.txt")).ok());
        return contentsOf(stats);
    };
    for (const std::string& text : {log.substr(0, heads), tail}) {
        const std::string whole = readAll(text, std::numeric_limits<qint64>::max());
        // A line of growing length before the log, or after it, moves the middle through the log, by
        // uneven steps that meet every place in a line somewhere.
        for (size_t pad = 0; pad <= text.size(); pad += 1 + pad % 9) {
            const std::string line = std::string(pad, 'x') + "\n";
            ASSERT_EQ(readAll(line + text, 2), whole) << pad << " bytes before";
            ASSERT_EQ(readAll(text + line, 2), whole) << pad << " bytes after";
        }
    }
}

} // namespace
} // namespace veltrane
