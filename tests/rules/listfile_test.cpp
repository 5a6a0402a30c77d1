/*
 * Tests the rule list file format and the settings built on it. A file's first line claims
 * "columns,rows", "cw" lines give column widths, and each other line is "column,row,text", with
 * line breaks in the text written as a tab and a backspace. The tests cover round trips for each
 * list kind, tolerance of broken lines and sizes, upgrades of old exception layouts, and
 * RuleBook's reading and saving of all lists and the ini file. Reading stops at the first broken
 * file, and saving leaves unread files alone. The last tests cover RuleList row operations and hit
 * counters.
 */
#include "rules/listfile.h"
#include "rules/rulebook.h"
#include "support/paramname.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace veltrane {

// Failures show the list as its file text.
void PrintTo(const RuleList& list, std::ostream* os) {
    *os << listFileText(list);
}

namespace {

// Exception rows have seven cells and explicit icons, while the other kinds have six cells and
// icons set by CheckGridAdv. The text holds commas, an embedded CRLF and an 8-bit byte, so round
// trips cover escaping and raw bytes.
RuleList sampleList(RuleListKind kind) {
    RuleList list(kind);
    if (kind == RuleListKind::Exception) {
        list.addRule({"Subject:", "Contains", "minutes of\r\nthe meeting", "No", "4", "", "7"});
        list.addRule({"E-mail address", "Equals", "boss@work.example", "No", "0", "", ""});
        list.setIcon(1, 7);
        list.setIcon(2, 3);
    } else {
        list.addRule({"", "Contains", "free, fast, cheap", "No", "Yes", "12"});
        list.addRule({"", "Equals", "caf\xE9 line\r\nbreak", "Yes", "No", "0"});
        CheckGridAdv(list, 1, true);
        CheckGridAdv(list, 2, false);
    }
    // A row emptied in the window: no rule, no icon.
    list.insertRow(2);
    // A width other than the default, so the cw lines must round-trip too.
    list.setColumnWidth(2, 333);
    return list;
}

class ListRoundTrip : public ::testing::TestWithParam<RuleListKind> {};

TEST_P(ListRoundTrip, WritesAndReadsBackUnchanged) {
    test::TempDataFolder folder;
    // A list with rules, and one without any (as a first start makes it when the file is missing).
    for (const RuleList& written : {sampleList(GetParam()), RuleList(GetParam())}) {
        ASSERT_TRUE(writeListFile(folder.file("x.lst"), written).ok());
        RuleList read(GetParam());
        ASSERT_TRUE(readListFile(folder.file("x.lst"), read).ok());
        // Compares both the object and its text, so a difference that the equality check misses
        // still shows.
        EXPECT_EQ(read, written);
        EXPECT_EQ(listFileText(read), listFileText(written));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ListRoundTrip,
                         ::testing::Values(RuleListKind::Subject, RuleListKind::Header, RuleListKind::Sender,
                                           RuleListKind::Exception));

// Six columns and two rows: the heading row plus one empty data row. Column 0 has no heading text,
// so its heading cell is not written.
TEST(ListFile, EmptySubjectListIsHeadingsOnly) {
    const RuleList list(RuleListKind::Subject);
    EXPECT_EQ(listFileText(list), "6,2\r\n"
                                  "cw 0,20\r\ncw 1,150\r\ncw 2,212\r\ncw 3,45\r\ncw 4,40\r\ncw 5,45\r\n"
                                  "1,0,What\r\n2,0,Matches\r\n3,0,Case\r\n4,0,Del?\r\n5,0,Hits\r\n");
}

// A CRLF inside a cell is written as a tab followed by a backspace.
TEST(ListFile, LineBreaksInCellsAreEscaped) {
    RuleList list(RuleListKind::Subject);
    list.setCell(2, 1, "a\r\nb");
    EXPECT_NE(listFileText(list).find("2,1,a\t\bb\r\n"), std::string::npos);
}

struct ReadCase {
    const char* name;
    std::string file;
    const char* error; // empty: reads without error
    int column, row;
    std::string cell; // the cell expected at (column, row)
};

class ListFileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ListFileReading, ReadsOrFails) {
    const ReadCase& c = GetParam();
    RuleList list(RuleListKind::Subject);
    // The path is used only in error messages.
    const Status status = parseListFile(c.file, "/data/subj.lst", list);
    EXPECT_EQ(status.error(), c.error);
    // Even a failed read leaves a usable six-column list with its headings.
    EXPECT_GE(list.rowCount(), 2);
    EXPECT_EQ(list.columnCount(), 6);
    EXPECT_EQ(list.cell(c.column, c.row), c.cell);
}

const char* const Corrupt = "File contains no data or corrupt file /data/subj.lst";

// A row past the claim is read when it stays near it (30 against 25) but dropped when far beyond
// (200000 against 3). Columns past the claim count as long as they fit in six columns. Zero,
// negative or non-numeric counts, an empty file and an absurd row count all fail with Corrupt.
INSTANTIATE_TEST_SUITE_P(
    Files, ListFileReading,
    ::testing::Values(
        ReadCase{"CommasInCellText", "6,5\r\n2,4,free, fast, cheap\r\n", "", 2, 4, "free, fast, cheap"},
        ReadCase{"RowBeyondDeclaredCountRead", "6,25\r\n1,30,Contains\r\n1,24,Equals\r\n", "", 1, 30, "Contains"},
        ReadCase{"ColumnBeyondDeclaredCountRead", "4,3\r\n5,1,7\r\n", "", 5, 1, "7"},
        ReadCase{"RowBeyondAnyListIgnored", "6,3\r\n1,200000,x\r\n1,1,y\r\n", "", 1, 1, "y"},
        ReadCase{"LastRowKept", "6,25\r\n1,24,Equals\r\n", "", 1, 24, "Equals"},
        ReadCase{"NegativeIndexIgnored", "6,3\r\n-1,1,x\r\n1,-1,y\r\n1,1,z\r\n", "", 1, 1, "z"},
        ReadCase{"ColumnBeyondCountIgnored", "6,3\r\n6,1,x\r\n", "", 5, 1, ""},
        ReadCase{"NonNumericIndexIgnored", "6,3\r\nx,1,a\r\n1,y,b\r\n1,2,c\r\n", "", 1, 2, "c"},
        ReadCase{"LineWithoutSecondComma", "6,3\r\n1,1\r\n", "", 1, 1, ""},
        ReadCase{"LfOnlyLines", "6,3\n1,1,Contains\n2,1,x\n", "", 2, 1, "x"},
        ReadCase{"EightBitBytesKept", "6,3\r\n2,1,\xE9t\xE9\x80\r\n", "", 2, 1, "\xE9t\xE9\x80"},
        ReadCase{"EscapesUndone", "6,3\r\n2,1,a\t\bb\r\n", "", 2, 1, "a\r\nb"},
        ReadCase{"BadWidthIgnored", "6,3\r\ncw 1,wide\r\ncw 99,5\r\ncw -1,5\r\n1,1,ok\r\n", "", 1, 1, "ok"},
        ReadCase{"ExtraColumnsDropped", "8,3\r\n7,1,gone\r\n5,1,3\r\n", "", 5, 1, "3"},
        ReadCase{"OneRowGetsEmptyDataRow", "6,1\r\n1,0,What\r\n", "", 1, 0, "What"},
        ReadCase{"ZeroColumns", "0,5\r\n", Corrupt, 1, 0, "What"},
        ReadCase{"ZeroRows", "6,0\r\n", Corrupt, 1, 0, "What"},
        ReadCase{"NegativeCounts", "-6,-2\r\n", Corrupt, 1, 0, "What"},
        ReadCase{"NonNumericCounts", "six,two\r\n", Corrupt, 1, 0, "What"},
        ReadCase{"EmptyFile", "", Corrupt, 1, 0, "What"},
        ReadCase{"AbsurdRowCount", "6,999999999\r\n", Corrupt, 1, 0, "What"}),
    test::ParamName());

// An exact "Yes" in the delete column gives icon 0, and any other text gives icon 1.
TEST(ListFile, DeleteFlagSetsIconAndIsCaseSensitive) {
    RuleList list(RuleListKind::Subject);
    ASSERT_TRUE(parseListFile("6,3\r\n1,1,Contains\r\n4,1,Yes\r\n1,2,Contains\r\n4,2,yes\r\n", "f", list).ok());
    EXPECT_EQ(list.icon(1), 0);
    EXPECT_EQ(list.icon(2), 1); // "yes" is not "Yes": a question rule
}

// Old five- and six-column exception files grow to seven columns. The count from their column 4
// lands in Hits, and the icon defaults to 3.
TEST(ListFile, OldExceptionLayoutsGainIconColumns) {
    RuleList five(RuleListKind::Exception);
    ASSERT_TRUE(
        parseListFile("5,2\r\n0,1,Domain name\r\n1,1,Equals\r\n2,1,good.example\r\n4,1,17\r\n", "f", five).ok());
    EXPECT_EQ(five.columnCount(), 7);
    EXPECT_EQ(five.cell(ExceptionColumn::Hits, 1), "17");
    EXPECT_EQ(five.icon(1), 3);

    RuleList six(RuleListKind::Exception);
    ASSERT_TRUE(parseListFile("6,2\r\n0,1,Subject:\r\n4,1,2\r\n", "f", six).ok());
    EXPECT_EQ(six.columnCount(), 7);
    EXPECT_EQ(six.cell(ExceptionColumn::Hits, 1), "2");
    EXPECT_EQ(six.icon(1), 3);
}

// Column 6 holds the icon index: 99 falls back to 3, a missing value also gives 3, and text that
// is not an integer fails with a message naming the row and file.
TEST(ListFile, ExceptionIconIndex) {
    RuleList list(RuleListKind::Exception);
    ASSERT_TRUE(parseListFile("7,4\r\n0,1,a\r\n6,1,9\r\n0,2,b\r\n6,2,99\r\n0,3,c\r\n", "f", list).ok());
    EXPECT_EQ(list.icon(1), 9);
    EXPECT_EQ(list.icon(2), 3); // outside the exception icons: the default
    EXPECT_EQ(list.icon(3), 3);

    RuleList bad(RuleListKind::Exception);
    EXPECT_EQ(parseListFile("7,2\r\n0,1,a\r\n6,1,nine\r\n", "f", bad).error(),
              "'nine' is not a valid integer value (the icon of row 1 in f)");
}

// The first line only claims a size: the list is as large as the cells it holds need, and empty
// rows after the last cell count only within reason.
TEST(ListFile, SizeComesFromTheCells) {
    struct Case {
        const char* name;
        std::string file;
        int rows;
    };
    // A claim of 25 with its last cell at row 20 keeps 25 rows, and a claim of 2 with a cell at
    // row 7 grows to 8. A claim of 200000 keeps at most 1024 rows past the cells, so its last cell
    // at row 5 gives 6 + 1024. Sixty-four claimed columns still give six.
    for (const Case& c : std::vector<Case>{
             {"TrailingEmptyRowsKept", "6,25\r\n1,20,Contains\r\n", 25},
             {"Understated", "6,2\r\n1,1,a\r\n1,7,b\r\n", 8},
             {"ClaimWithoutCells", "64,200000\r\n", 1024},
             {"ClaimFarBeyondTheCells", "6,200000\r\n1,5,x\r\n", 6 + 1024},
             // A cell without text is no cell: the list is sized as a save of it will be read.
             {"EmptyCellFarDown", "6,10\r\n1,3,Contains\r\n4,28888,\r\n", 10},
         }) {
        RuleList list(RuleListKind::Subject);
        ASSERT_TRUE(parseListFile(c.file, "f", list).ok()) << c.name;
        EXPECT_EQ(list.rowCount(), c.rows) << c.name;
        EXPECT_EQ(list.columnCount(), 6) << c.name;
    }
}

TEST(ListFile, HugeClaimCostsNoMemory) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Twenty copies are parsed so that any per-row cost multiplies past the limit. Row 199999 lies
    // inside the claimed 200000 rows and is kept.
    std::vector<RuleList> lists(20, RuleList(RuleListKind::Exception));
    for (RuleList& list : lists)
        ASSERT_TRUE(parseListFile("64,200000\r\n0,199999,x\r\n", "f", list).ok());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Twenty lists of 200,000 mostly empty rows: a few MB each, not 400 MB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "KB";
    EXPECT_EQ(lists[0].cell(0, 199999), "x");
}

TEST(ListFile, MissingFileIsAnEmptyList) {
    test::TempDataFolder folder;
    RuleList list(RuleListKind::Exception);
    list.addRule({"Subject", "Contains", "x"});
    // A missing file is no error, and it replaces whatever the list held with an empty list of the
    // kind's width.
    ASSERT_TRUE(readListFile(folder.file("none.lst"), list).ok());
    EXPECT_EQ(list, RuleList(RuleListKind::Exception));
    EXPECT_EQ(list.columnCount(), 7);
}

TEST(ListFile, UnreadableFileIsNotFound) {
    test::TempDataFolder folder;
    QDir(folder.path()).mkdir("subj.lst"); // there, but no file anyone can read, root included
    RuleList list(RuleListKind::Subject);
    // The error names the full path.
    EXPECT_EQ(readListFile(folder.file("subj.lst"), list).error(),
              "File " + folder.file("subj.lst").toStdString() + " not found");
}

TEST(RuleBook, ReadingStopsAtTheFirstBrokenFile) {
    test::TempDataFolder folder;
    folder.write("subj.lst", "6,2\r\n1,1,Contains\r\n2,1,viagra\r\n");
    folder.write("header.lst", "0,0\r\n");
    folder.write("from.lst", "6,2\r\n1,1,E-mail address\r\n");
    folder.write("veltrane.ini", "[Smaller]\r\nQSmaller=1\r\n");

    RuleBook book;
    // subj.lst is read before the broken header.lst, while from.lst and the ini file come after
    // it, so they stay unread and the options keep their defaults.
    EXPECT_EQ(readSettings(book, folder.path()).error(),
              "File contains no data or corrupt file " + folder.file("header.lst").toStdString());
    EXPECT_EQ(book.subject.cell(2, 1), "viagra");
    EXPECT_EQ(book.sender.cell(1, 1), ""); // after the broken file: not read
    EXPECT_FALSE(book.options.smallerOn);

    // Saving must not put the empty lists in the place of the files it did not read.
    book.subject.setCell(2, 1, "cialis");
    // Only the lists that were read are written; the message names the first file left alone.
    EXPECT_EQ(Savesettings(book, folder.path()).error(),
              folder.file("header.lst").toStdString() + " was not read and is left unchanged");
    EXPECT_EQ(folder.read("header.lst"), "0,0\r\n");
    EXPECT_EQ(folder.read("from.lst"), "6,2\r\n1,1,E-mail address\r\n");
    EXPECT_EQ(folder.read("veltrane.ini"), "[Smaller]\r\nQSmaller=1\r\n");
    EXPECT_NE(folder.read("subj.lst").find("2,1,cialis"), std::string::npos);

    folder.write("header.lst", "6,2\r\n");
    // Once header.lst is valid, a fresh read loads the files that were skipped, and saving
    // succeeds.
    ASSERT_TRUE(readSettings(book, folder.path()).ok());
    EXPECT_EQ(book.sender.cell(1, 1), "E-mail address");
    EXPECT_TRUE(Savesettings(book, folder.path()).ok());
}

TEST(RuleBook, UnderstatedFileKeepsEveryRuleThroughASave) {
    test::TempDataFolder folder;
    folder.write("subj.lst", "6,2\r\n1,1,Contains\r\n2,1,a\r\n1,2,Contains\r\n2,2,b\r\n");
    // Old five-column layout with a cell in column 6; the icon 9 must survive the upgrade and the
    // save.
    folder.write("except.lst", "5,2\r\n0,1,Subject:\r\n1,1,Contains\r\n2,1,x\r\n0,2,To:\r\n6,2,9\r\n");
    RuleBook book;
    ASSERT_TRUE(readSettings(book, folder.path()).ok());
    ASSERT_TRUE(Savesettings(book, folder.path()).ok());
    RuleBook again;
    ASSERT_TRUE(readSettings(again, folder.path()).ok());
    EXPECT_EQ(again.subject.cell(2, 2), "b");
    EXPECT_EQ(again.exceptions.cell(0, 2), "To:");
    EXPECT_EQ(again.exceptions.icon(2), 9);
    // subj.lst claimed 2 rows but holds data rows 1 and 2, so it is saved with the true count of
    // 3.
    EXPECT_EQ(folder.read("subj.lst").substr(0, 5), "6,3\r\n");
}

TEST(RuleBook, SavesAndReadsBackEverything) {
    test::TempDataFolder folder;
    RuleBook book;
    book.subject = sampleList(RuleListKind::Subject);
    book.header = sampleList(RuleListKind::Header);
    book.sender = sampleList(RuleListKind::Sender);
    book.exceptions = sampleList(RuleListKind::Exception);
    book.options.smallerOn = true;
    book.options.largerLimit = 123456;
    book.options.domainCheckDeletes = true;
    book.options.unknownDomains = "42";
    ASSERT_TRUE(Savesettings(book, folder.path()).ok());

    RuleBook read;
    ASSERT_TRUE(readSettings(read, folder.path()).ok());
    EXPECT_EQ(read.subject, book.subject);
    EXPECT_EQ(read.header, book.header);
    EXPECT_EQ(read.sender, book.sender);
    EXPECT_EQ(read.exceptions, book.exceptions);
    EXPECT_EQ(read.options, book.options);
    // [Known] Num carries the counter text "42", and [Larger] Num carries 123456. The other keys
    // hold the defaults and the flags that were set.
    EXPECT_EQ(folder.read("veltrane.ini"), "[Smaller]\r\nQSmaller=1\r\nNum=100\r\nCheck=1\r\n"
                                           "[Larger]\r\nQLarger=0\r\nNum=123456\r\nCheck=1\r\n"
                                           "[Known]\r\nQMonitor=1\r\nValid=1\r\nQuestion=1\r\nNum=42\r\n");
}

TEST(RuleOptions, DefaultsAndWindowsIntegers) {
    test::TempDataFolder folder;
    // With no ini file, every option is the default.
    EXPECT_EQ(readRuleOptions(folder.file("veltrane.ini")), RuleOptions());
    // Sections and keys match regardless of case. "0x10" reads as 16, "lots" falls back to the
    // default 20000, and a nonzero VALID counts as on.
    folder.write("veltrane.ini", "[known]\nqmonitor=0\nVALID=7\n[Smaller]\nNum=0x10\n[Larger]\nNum=lots\n");
    const RuleOptions o = readRuleOptions(folder.file("veltrane.ini"));
    EXPECT_FALSE(o.blacklistOn);
    EXPECT_TRUE(o.domainCheckOn);
    EXPECT_EQ(o.smallerLimit, 16);
    EXPECT_EQ(o.largerLimit, 20000);
}

TEST(RuleBook, UnwritableFilesKeepTheirContent) {
    test::TempDataFolder folder;
    folder.write("subj.lst", "6,2\r\n1,1,Contains\r\n");
    QDir(folder.path()).mkdir("veltrane.ini"); // cannot be replaced by a file
    QFile::setPermissions(folder.file("subj.lst"), QFileDevice::ReadOwner);
    RuleBook book;
    // Saving reports failure when the ini path is a directory and subj.lst is read-only, and it
    // replaces neither of them.
    EXPECT_FALSE(Savesettings(book, folder.path()).ok());
    EXPECT_TRUE(QFileInfo(folder.file("veltrane.ini")).isDir());
    if (geteuid() != 0) { // root may replace a read-only file; everyone else must not
        EXPECT_EQ(folder.read("subj.lst"), "6,2\r\n1,1,Contains\r\n");
    }
}

TEST(RuleList, RowOperationsKeepAtLeastOneDataRow) {
    RuleList list(RuleListKind::Subject);
    // Removing the only data row still leaves the heading row and one empty data row.
    list.removeRow(1);
    EXPECT_EQ(list.rowCount(), 2);
    // addRule fills an empty row before appending, and returns the row it used.
    EXPECT_EQ(list.addRule({"", "Contains", "a"}), 1); // fills the empty row
    EXPECT_EQ(list.addRule({"", "Contains", "b"}), 2);
    list.moveRow(2, 1);
    EXPECT_EQ(list.cell(2, 1), "b");
    // A new row is empty and has no icon.
    list.insertRow(1);
    EXPECT_EQ(list.cell(2, 1), "");
    EXPECT_FALSE(list.icon(1).has_value());
    // A cell outside the list is neither stored nor returned.
    list.setCell(40, 40, "ignored");
    EXPECT_EQ(list.cell(40, 40), "");
}

TEST(RuleList, HitsCountUpFromWhatTheCellHolds) {
    RuleList list(RuleListKind::Subject);
    // Hits are parsed as a signed 64-bit number and increased by one. Text, empty or negative
    // values restart at 1, the maximum stays where it is, and a value too large to parse restarts
    // at 1.
    for (const auto& [before, after] :
         std::vector<std::pair<std::string, std::string>>{{"0", "1"},
                                                          {"41", "42"},
                                                          {"abc", "1"},
                                                          {"", "1"},
                                                          {"-5", "1"},
                                                          {"99999999999", "100000000000"},
                                                          {"9223372036854775807", "9223372036854775807"},
                                                          {"99999999999999999999", "1"}}) {
        list.setCell(SubjectColumn::Hits, 1, before);
        BumpUpGrid(list, 1);
        EXPECT_EQ(list.cell(SubjectColumn::Hits, 1), after) << before;
    }
    RuleList exceptions(RuleListKind::Exception);
    // An exception list's empty Hits cell counts up to 1.
    BumpUpGrid(exceptions, 1);
    EXPECT_EQ(exceptions.cell(ExceptionColumn::Hits, 1), "1");
    // Setting an icon on the heading row or on a row past the end has no effect; the heading row
    // stays without an icon.
    CheckGridAdv(list, 0, true);
    CheckGridAdv(list, 9, true);
    EXPECT_FALSE(list.icon(0).has_value());
}

} // namespace
} // namespace veltrane
