#include "activity/lineblanks.h"
#include "activity/logreader.h"
#include "activity/logscan.h"
#include "activity/logstatistics.h"
#include "activity/texttable.h"
#include "support/tempfolder.h"

#include <QFile>
#include <algorithm>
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

// Check lines as the program writes them, near misses of them, and a few thousand random changes
// of them.
std::vector<std::string> checkLineVariants() {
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
        "MAIL CHECK 99999999999 msg(s) for \"big\" on server pop.x at Tue 1/5/1999 3:45 PM",
        "MAIL CHECK 7 msg(s) for \"" + std::string(70, 'm') + "\" on server pop.x at Tue 1/5/1999 11:59 PM",
        "MAIL CHECK 7 msg(s) for \"" + std::string(90, 'm') + "\" on server pop.x at Tue 1/5/1999 11:59 PM",
        "MAIL CHECK 7 msg(s) for \"m\" on server pop.x at Tue 1/5/1999 11:59 PM ",
        "MAIL CHECK 7 msg(s) for \"m\" on server pop.x at Tue 1/5/1999 \t11:59 PM",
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
    return lines;
}

// The quick reading of a written check line takes every line apart as the full reading does.
TEST(WrittenCheckLineTest, ReadsEveryLineAsTheFullReading) {
    size_t written = 0;
    for (const std::string& line : checkLineVariants()) {
        CheckLineFields quick;
        if (readWrittenCheckLine(line, quick)) {
            ++written;
            EXPECT_EQ(fieldsOf(quick), fieldsOf(readCheckLine(line))) << line;
        }
    }
    EXPECT_GT(written, 100u); // many changed lines still read as written
}

// The blanks of a line as bits: where the k-th is, the first from a place on, the one before the
// last; the same as looking byte by byte, at every length up to the longest line it takes, also
// when the end of the line is found with them.
TEST(LineBlanksTest, FindsTheBlanksByteByByte) {
    std::mt19937 random(5);
    for (int n = 0; n < 3000; ++n) {
        const size_t size = random() % (LineBlanks::MaxLine + 1);
        std::string text(size + 16, 'x');
        for (char& c : text)
            c = random() % 4 == 0 ? ' ' : "ab\t\"\n"[random() % 5];
        const std::string_view line(text.data(), size); // followed by bytes that are blanks, or not
        std::vector<size_t> blanks;
        for (size_t i = 0; i < size; ++i)
            if (line[i] == ' ')
                blanks.push_back(i);
        const LineBlanks found(line);
        for (size_t k = 0; k <= blanks.size(); ++k)
            ASSERT_EQ(found.nth(static_cast<int>(k)), k < blanks.size() ? blanks[k] : LineBlanks::npos) << line;
        for (size_t at = 0; at <= LineBlanks::MaxLine; ++at) {
            const auto next = std::lower_bound(blanks.begin(), blanks.end(), at);
            ASSERT_EQ(found.from(at), next == blanks.end() ? LineBlanks::npos : *next) << line << " from " << at;
        }
        ASSERT_EQ(found.secondLast(), blanks.size() >= 2 ? blanks[blanks.size() - 2] : LineBlanks::npos) << line;
        // The end of a line found with its blanks: an LF within the longest line, a CR before it
        // left out.
        std::string scanned(LineBlanks::ScanBytes, 'x');
        for (char& c : scanned)
            c = " ab\r\""[random() % 5];
        const size_t lf = random() % (LineBlanks::MaxLine + 8);
        if (lf < scanned.size())
            scanned[lf] = '\n';
        size_t end = 0;
        std::string_view scannedLine;
        LineBlanks scannedBlanks;
        const bool whole = LineBlanks::scanLine(scanned.data(), end, scannedLine, scannedBlanks);
        ASSERT_EQ(whole, lf <= LineBlanks::MaxLine) << lf;
        if (whole) {
            ASSERT_EQ(end, lf);
            const bool cr = lf > 0 && scanned[lf - 1] == '\r';
            ASSERT_EQ(scannedLine, std::string_view(scanned).substr(0, cr ? lf - 1 : lf));
            const LineBlanks expected(scannedLine);
            for (int k = 0; k < 130; ++k)
                ASSERT_EQ(scannedBlanks.nth(k), expected.nth(k)) << scanned;
        }
        // Eight bytes at a time, as where sixteen cannot be compared at once.
        for (size_t at = 0; at + 8 <= text.size(); at += 8) {
            std::uint64_t bits = 0;
            for (size_t i = 0; i < 8; ++i)
                bits |= std::uint64_t(text[at + i] == ' ') << i;
            ASSERT_EQ(LineBlanks::eight(text.data() + at), bits);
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

// Lines read by the quick ways (a check line that repeats what one before it held from the count
// to the server; a deletion block whose lines lie whole in what has been read) give the records
// the general reader gives, also where a block runs past the end of what was read at once.
TEST(QuickReadingTest, RecordsAsTheGeneralReader) {
    std::string log;
    const std::vector<std::string> lines = checkLineVariants();
    for (size_t i = 0; i < lines.size(); ++i) {
        const char* end = i % 3 == 0 ? "\r\n" : "\n";
        log += lines[i] + end;
        log += lines[i] + end; // the same again, now known
        log += lines[i / 2] + end;
        if (i % 7 == 0)
            log += "DELETE SPAM on Tue 1/5/1999 3:46 PM\r\n   Server:  pop.example Mailbox: Ann" +
                   std::to_string(i % 5) + "\r\n   Subject: hello\r\n   Sender:  Sales" + std::to_string(i % 11) +
                   "@Bulk.Example\r\n   Size:    " + std::to_string(1000 + i) + "  Date: 1/4/1999\r\n";
    }
    // Past the largest piece read at once (1 MB), so that blocks run over its end.
    std::string blocks;
    for (int i = 0; blocks.size() < (1 << 20); ++i)
        blocks += "DELETE SPAM on Wed 1/6/1999 " + std::to_string(1 + i % 12) + ":0" + std::to_string(i % 10) +
                  " AM\n   Server:  pop.example Mailbox: bob\n   Subject: x\n   Sender:  S" + std::to_string(i % 97) +
                  "@Example.org\n   Size:    " + std::to_string(i) + "  Date: 1/6/1999\n";

    test::TempDataFolder data;
    const FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(9, 30)));
    for (size_t shift : {0, 37, 101}) {
        const std::string text = log + std::string(shift, 'x') + "\n" + blocks + log;
        data.write("log.txt", text);
        LogStatistics stats(clock);
        stats.setSplitSize(std::numeric_limits<qint64>::max());
        ASSERT_TRUE(stats.readInLogFile(data.file("log.txt")).ok());
        QFile file(data.file("log.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const ParsedLog general = parseLog(file, clock);

        // Every check the general reader keeps is a record, in order, or one of the damaged lines.
        using C = LogStatistics::CheckColumn;
        size_t kept = 0;
        std::int64_t damaged = 0;
        for (const CheckRecord& c : general.checks) {
            if (kept < stats.checks().size()) {
                const StoredCheck& r = stats.checks()[kept];
                const CheckRecord read{std::string(stats.text(r, C::Count)), std::string(stats.text(r, C::Mailbox)),
                                       std::string(stats.text(r, C::Server)), std::string(stats.text(r, C::Date)),
                                       std::string(stats.text(r, C::Time))};
                if (read == c) {
                    ++kept;
                    continue;
                }
            }
            ++damaged;
        }
        EXPECT_EQ(kept, stats.checks().size()) << shift;
        EXPECT_EQ(damaged, stats.damagedLines()) << shift;
        EXPECT_GT(damaged, 0);

        using D = LogStatistics::DeletionColumn;
        ASSERT_EQ(stats.deletions().size(), general.deletions.size()) << shift;
        for (size_t i = 0; i < general.deletions.size(); ++i) {
            const StoredDeletion& r = stats.deletions()[i];
            const DeletionRecord read{std::string(stats.text(r, D::Mailbox)), std::string(stats.text(r, D::Server)),
                                      std::string(stats.text(r, D::Date)),    std::string(stats.text(r, D::Time)),
                                      std::string(stats.text(r, D::Size)),    std::string(stats.text(r, D::Sender)),
                                      std::string(stats.text(r, D::Domain))};
            ASSERT_EQ(read, general.deletions[i]) << shift << " block " << i;
        }
    }
}

} // namespace
} // namespace veltrane
