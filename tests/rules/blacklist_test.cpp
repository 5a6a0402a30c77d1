/*
 * Exercises lbKnown, a list of known spammer addresses and domains ordered by the regional
 * collation with case ignored. The tests also cover the functions that load the list from
 * known.lst, keep a sorted image file beside that text, rebuild the list from edited text, and
 * show it in KnownListEditor. Lists are built by assign, add, LoadUpKnownList or readFile, then
 * judged through entries(), find(), isInKnownList(), count() and fileText(). Tests that touch
 * files first create a test::TempDataFolder, and LoadUpKnownList without a path reads known.lst
 * from that folder. LocaleScope changes QLocale's default for one block, because both the order
 * and the image depend on it.
 */
#include "rules/blacklist.h"
#include "support/memorymeasure.h"
#include "support/tempfolder.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace veltrane {
namespace {

// Builds a fresh list from the given lines and returns them in the list's own order, so a test can
// compare the whole order with one vector; duplicates come back too.
std::vector<std::string> sortedList(const std::vector<std::string>& entries) {
    lbKnown list;
    list.assign(entries);
    return list.entries();
}

// Sets the regional settings for the lifetime of the object.
class LocaleScope {
public:
    // The previous default is captured in the initializer before setDefault runs, so the
    // destructor can put it back. Nested scopes therefore unwind to the outer scope's locale.
    explicit LocaleScope(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    // The locale that was the default when the scope opened; it is restored on destruction.
    QLocale previous_;
};

// For each locale, the expected order is computed independently with QCollator and compared with
// the list's order, so the test follows Qt's collation data rather than hard-coded results.
TEST(KnownList, OrderIsTheLocaleComparisonWithoutRegardToCase) {
    // The order of Qt's collator for the regional settings, case ignored, accents not.
    const std::vector<std::string> words = {"zeta",      "Alpha", "\xC3\xA4rger", "beta", "\xC3\x84rmel-x",
                                            "arm",       "a-b",   "ab",           "_x",   "10",
                                            "9",         "e",     "\xC3\xA9",     "F",    "f",
                                            "\xC3\xB6n", "on",    "zon"};
    // The C locale is among the four, so the order is also checked where no language-specific
    // collation applies.
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(), QLocale(QLocale::Swedish, QLocale::Sweden),
          QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The scope must open before the collator is made, because a default-constructed QCollator
        // takes the default locale in force at construction.
        LocaleScope scope(locale);
        QCollator collator;
        // The list ignores case, so the reference collator must ignore it too; accents still
        // count.
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::string> expected = words;
        // stable_sort is needed because entries such as "F" and "f" compare equal with case
        // ignored. A plain sort could swap them, while the list keeps them in input order, "F"
        // before "f".
        std::stable_sort(expected.begin(), expected.end(), [&collator](const std::string& a, const std::string& b) {
            return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
        });
        EXPECT_EQ(sortedList(words), expected);
    }

    // Swedish puts ö after z; German files it with o.
    {
        // Under Swedish, the accented entry sorts after "zon"; the German block below expects it
        // between "on" and "zon".
        LocaleScope swedish(QLocale(QLocale::Swedish, QLocale::Sweden));
        EXPECT_EQ(sortedList({"\xC3\xB6n", "on", "zon"}), (std::vector<std::string>{"on", "zon", "\xC3\xB6n"}));
    }
    {
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(sortedList({"\xC3\xB6n", "on", "zon"}), (std::vector<std::string>{"on", "\xC3\xB6n", "zon"}));
    }

    // Equal entries keep the order they came in; nothing is dropped.
    EXPECT_EQ(sortedList({"b", "SPAM@x.com", "a", "spam@X.com", "Spam@x.com"}),
              (std::vector<std::string>{"a", "b", "SPAM@x.com", "spam@X.com", "Spam@x.com"}));
}

// One lookup query and its expected answer: the kind and matched text of the hit, or nullopt when
// nothing should match.
struct LookupCase {
    const char* name;
    std::string sender;
    std::optional<std::pair<std::string, std::string>> found; // kind, matched text
};

TEST(KnownList, LookupByAddressThenDomain) {
    // 70 + 17 = 87 characters. This is longer than the 80-character prefix that the cases below
    // expect to be found.
    const std::string longEntry = std::string(70, 'l') + "@long.example.com"; // 87 characters
    lbKnown list;
    // The single high byte in the third entry is a Windows-1252 letter. The case list below
    // expects a UTF-8 sender with the same letter, in upper case, to match it.
    list.assign({"spammer@bulk.example", "junk.example",
                 "m\xFC"
                 "ller@cp1252.example",
                 longEntry, "zz@zz", "aa@aa", "123456"});
    // Taken together, these cases show that a hit on the full sender reports kind "E-mail" and
    // echoes the sender as written, even with no at sign ("123456"). A hit on the part after the
    // at sign reports "Domain". Listing an address does not list its domain. An 87-character entry
    // is found by its first 80 characters but not by the whole sender.
    const LookupCase cases[] = {
        {"address in other case", "SPAMMER@Bulk.Example", std::pair{"E-mail", "SPAMMER@Bulk.Example"}},
        {"domain as a line of its own", "anyone@JUNK.example", std::pair{"Domain", "JUNK.example"}},
        {"domain of a listed address", "other@bulk.example", std::nullopt},
        {"no at sign, not listed", "bulk.example", std::nullopt},
        {"Windows-1252 entry, UTF-8 sender", "M\xC3\x9CLLER@cp1252.example",
         std::pair{"E-mail", "M\xC3\x9CLLER@cp1252.example"}},
        {"the first 80 characters of a long entry", longEntry.substr(0, 80),
         std::pair{"E-mail", longEntry.substr(0, 80)}},
        {"a long entry whole", longEntry, std::nullopt},
        {"a long entry's domain alone", "x@long.example.com", std::nullopt},
        {"digits without an at sign", "123456", std::pair{"E-mail", "123456"}},
        {"empty address", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = isInKnownList(list, c.sender);
        // ASSERT rather than EXPECT, so that c.found is never dereferenced when the two disagree.
        ASSERT_EQ(result.has_value(), c.found.has_value());
        if (result) {
            EXPECT_EQ(result->kind, c.found->first);
            EXPECT_EQ(result->matched, c.found->second);
        }
    }
    // A default-constructed list matches nothing.
    EXPECT_FALSE(isInKnownList(lbKnown(), "spammer@bulk.example"));
}

// An entry of at most the significant length is found however long its neighbours are: the order
// puts entries by their first significant characters, where a search looks.
TEST(KnownList, ShortEntriesAreFoundBesideLongOnes) {
    // With a76, the first entry of the first case is 4 + 76 = 80 bytes and the second is 81. They
    // differ only where the comparison decides by accent or by the tail past the cut.
    const std::string a76(76, 'a');
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    };
    // Only entries no longer than lbKnown::Significant are queried. The longer entries are present
    // so that their placement in the order is tested against their short neighbours.
    const Case cases[] = {
        // An accent that decides only where the letters up to the cut are equal.
        {"AccentBeforeTheCut", {"c\xF4te" + a76, "cote" + a76 + "b", "d@x.example"}},
        // Characters the comparison ignores, then the letters past the cut.
        {"IgnorableHead",
         {"bank-verify.example", "a@b.example", "a@b.-mill.example",
          std::string(60, '\x0F') + "A" + std::string(40, '\x0F') + "prince@royal-funds.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both paths are checked: assign sorts everything at once, while add inserts each entry
        // where it belongs. Each path must leave every short entry findable.
        for (const bool added : {false, true}) {
            lbKnown list;
            if (added)
                for (const std::string& entry : c.entries)
                    list.add(entry);
            else
                list.assign(c.entries);
            for (const std::string& entry : c.entries) {
                // Longer entries are skipped, since a query is compared only on its significant
                // prefix.
                if (entry.size() <= lbKnown::Significant) {
                    EXPECT_TRUE(list.find(entry)) << entry << (added ? " (added)" : " (assigned)");
                }
            }
        }
    }
}

// Additions are inserted in order and not appended. "B@X" comes after "b@x" because it was added
// later and the two are equal with case ignored.
TEST(KnownList, AdditionsTakeTheirPlace) {
    lbKnown list;
    for (const char* entry : {"m@x", "b@x", "Z@x", "B@X", "a@x"})
        list.add(entry);
    // Case-insensitive placement: "Z@x" lands last, after "m@x", not before the lower-case entries
    // as a byte order would put it.
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"a@x", "b@x", "B@X", "m@x", "Z@x"}));
    for (const char* present : {"A@X", "b@x", "m@X", "z@x"})
        EXPECT_TRUE(list.find(present)) << present;
    // "a" is a prefix of "a@x" but is not a match, the empty query matches nothing, and "zz@x"
    // falls past the last entry.
    for (const char* absent : {"", "a", "c@x", "zz@x"})
        EXPECT_FALSE(list.find(absent)) << absent;
}

// Loading replaces the list's contents, which is why the stale entry added first is gone even when
// the file is missing.
TEST(KnownList, LoadsEveryLineOfTheFile) {
    test::TempDataFolder folder;
    lbKnown list;
    list.add("stale@old.example");
    // A missing file is an empty list and no error.
    ASSERT_TRUE(LoadUpKnownList(list).ok());
    EXPECT_EQ(list.count(), 0u);

    // The text mixes CRLF, LF and a lone CR as breaks, has a blank line, and has no break after
    // the last line. Each break ends a line, so six entries result, the blank one among them.
    folder.write("known.lst", "b@x.com\r\nA@y.com\r\n\r\nc.example\nd.example\rlast.example");
    ASSERT_TRUE(LoadUpKnownList(list).ok());
    EXPECT_EQ(list.entries(),
              (std::vector<std::string>{"", "A@y.com", "b@x.com", "c.example", "d.example", "last.example"}));
    // fileText writes the entries back in sorted order with CRLF after each one, including the
    // empty first entry and the last entry.
    EXPECT_EQ(list.fileText(), "\r\nA@y.com\r\nb@x.com\r\nc.example\r\nd.example\r\nlast.example\r\n");

    // An empty file yields no entries at all, not one empty entry.
    folder.write("known.lst", "");
    ASSERT_TRUE(LoadUpKnownList(list).ok());
    EXPECT_EQ(list.count(), 0u);
}

// Peak resident size is sampled before and after the load, so the test bounds the memory that
// loading adds.
TEST(KnownList, ALargeFileTakesLittleMoreThanItsSize) {
    test::TempDataFolder folder;
    std::string file;
    // 7919 shares no factor with 400000, so i * 7919 % 400000 visits each number from 0 to 399999
    // exactly once, in scrambled order. For example, i = 1 gives user7919@domain1. long long is
    // needed because 399999 * 7919 exceeds the range of int.
    for (long long i = 0; i < 400000; ++i)
        file += "user" + std::to_string(i * 7919 % 400000) + "@domain" + std::to_string(i % 997) + ".example\r\n";
    folder.write("known.lst", file);
    // ru_maxrss is a peak, so after minus before is the growth of the peak during the load.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    lbKnown list;
    ASSERT_TRUE(LoadUpKnownList(list).ok());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(list.count(), 400000u);
    // The bound is checked only where test::residentSizeTellsUsage is set. The factor 1024
    // converts ru_maxrss from kilobytes to bytes, and the growth must stay under three times the
    // file's size.
    if (test::residentSizeTellsUsage) {
        EXPECT_LT(static_cast<size_t>(after.ru_maxrss - before.ru_maxrss) * 1024, 3 * file.size()) << file.size();
    }
    EXPECT_TRUE(list.find("USER0@Domain0.example"));
    // The file already uses CRLF and has neither blank lines nor duplicates, so the sorted text
    // has the same size even though its order differs.
    EXPECT_EQ(list.fileText().size(), file.size());
}

TEST(KnownList, AFileTooLargeForTheMemoryIsRefusedByName) {
    test::TempDataFolder folder;
    // The file is 2000 + 2 + 100000 = 102002 bytes: one long line, then 100000 line feeds that
    // each end an empty line, giving 100001 entries.
    folder.write("known.lst", std::string(2000, 'x') + "\r\n" + std::string(100000, '\n'));
    lbKnown list;
    list.add("kept@nowhere.example");
    // The file is only about 100 KB, yet a 1 MiB allowance is expected to be refused. The memory
    // estimate therefore counts the cost of each entry, not just the bytes.
    const Status status = list.readFile(folder.file("known.lst"), 1024 * 1024);
    // rfind(..., 0) == 0 is a prefix test: the error must begin with the list's name and path, and
    // the rest of the message is left free.
    EXPECT_EQ(status.error().rfind("The known spammer blacklist " + folder.file("known.lst").toStdString() +
                                       " is too large to load: it needs ",
                                   0),
              0u)
        << status.error();
    // A refused load still empties the list; the entry added before is gone.
    EXPECT_EQ(list.count(), 0u);
    EXPECT_TRUE(list.readFile(folder.file("known.lst"), 64 * 1024 * 1024).ok());
    EXPECT_EQ(list.count(), 100001u);
}

// The sorted image answers exactly as the text it was made of, and is used only while it is that text.
class KnownListImage : public ::testing::Test {
protected:
    // Lines that trip a careless reader: case, spaces, comment-like and wildcard-like lines (plain
    // entries here), twins, every kind of line break, Windows-1252 and UTF-8, a long line, no final break.
    const std::string text =
        "Spam@Bulk.example\r\nspam@bulk.EXAMPLE\r\n\r\n   \r\n# not a comment\r\n*.wild.example\r\n"
        "m\xFCller@cp1252.example\n\xC3\xA9t\xC3\xA9@utf8.example\r" +
        std::string(90, 'x') + "@long.example\r\nb.example\nB.EXAMPLE\r\nlast.example";
    // Queries include case variants, blank and space-only input, a line that looks like a comment,
    // wildcard-like text, a UTF-8 upper-case form of the Windows-1252 entry, an 80-character
    // prefix of the long line, and partial names. The image must answer each one exactly as the
    // parsed text does.
    const std::vector<std::string> queries = {"spam@bulk.example",
                                              "SPAM@BULK.EXAMPLE",
                                              "",
                                              "   ",
                                              "# not a comment",
                                              "#",
                                              "*.wild.example",
                                              "any.wild.example",
                                              "M\xC3\x9CLLER@cp1252.example",
                                              "\xC3\x89T\xC3\x89@utf8.example",
                                              std::string(80, 'x'),
                                              std::string(90, 'x') + "@long.example",
                                              "b.example",
                                              "last.example",
                                              "last",
                                              "nobody@nowhere.example"};

    test::TempDataFolder folder;
    QString path = folder.file("known.lst");
    // The image's path is derived from the text file's path, so each text file has a single image
    // beside it.
    QString image = KnownListImagePath(path);

    // Every query's answer (the entry found, or none), and the whole list in order.
    static std::vector<std::string> answers(const lbKnown& list, const std::vector<std::string>& queries) {
        // The full order comes first, then one line per query naming the entry found. A single
        // vector comparison therefore covers both order and lookups.
        std::vector<std::string> result = list.entries();
        for (const std::string& query : queries) {
            const auto found = list.find(query);
            result.push_back(query + " -> " + (found ? "[" + std::string(list.entry(*found)) + "]" : "none"));
        }
        return result;
    }
    // The reference answers come from parsing the text with readFile. The first test checks that
    // this call leaves no image behind.
    std::vector<std::string> parsedAnswers() const {
        lbKnown parsed;
        EXPECT_TRUE(parsed.readFile(path).ok());
        return answers(parsed, queries);
    }
    // mapImage reports whether the image on disk would be accepted for the text at path; a fresh
    // list is used so that no earlier state counts.
    bool imageIsUsed() const {
        lbKnown list;
        return list.mapImage(image, path);
    }
};

// The first load parses the text and writes the image. A second load maps that image instead, and
// both loads must answer like the plain parse.
TEST_F(KnownListImage, AnswersAsTheParsedTextAndIsMadeOnce) {
    folder.write("known.lst", text);
    const std::vector<std::string> expected = parsedAnswers();
    // readFile alone made no image.
    EXPECT_FALSE(QFile::exists(image));
    lbKnown list;
    // LoadUpKnownList with a path is what writes the image.
    ASSERT_TRUE(LoadUpKnownList(list, path).ok());
    EXPECT_EQ(answers(list, queries), expected);
    ASSERT_TRUE(imageIsUsed());
    // The timestamp taken here shows below whether the second load rewrote the image or reused it.
    const QDateTime written = QFileInfo(image).lastModified();

    lbKnown mapped;
    ASSERT_TRUE(LoadUpKnownList(mapped, path).ok());
    EXPECT_EQ(answers(mapped, queries), expected);
    // An unchanged timestamp means the second load reused the image instead of writing it again.
    EXPECT_EQ(QFileInfo(image).lastModified(), written); // used, not made again
    EXPECT_EQ(mapped.fileText(), list.fileText());
    // A mapped list still takes additions and edits.
    mapped.add("new@spam.example");
    EXPECT_TRUE(mapped.find("NEW@spam.example"));
    EXPECT_TRUE(mapped.find("spam@bulk.example"));
}

// Each case writes a text and an image that no longer match. The image must be refused, the load
// must answer like a fresh parse, and a new image must be written that is then accepted.
TEST_F(KnownListImage, AChangedTextOrADamagedImageIsNeverTrusted) {
    folder.write("known.lst", text);
    lbKnown list;
    ASSERT_TRUE(LoadUpKnownList(list, path).ok());
    // The image name is relative here because folder.read and folder.write take names within the
    // data folder.
    const std::string good = folder.read(KnownListImagePath("known.lst"));
    ASSERT_FALSE(good.empty());
    // The test treats the image's last text.size() + 1 bytes as a copy of the text plus one more
    // byte. textStart is therefore the offset of that copy within the image.
    const size_t textStart = good.size() - text.size() - 1;

    struct Case {
        const char* name;
        std::string file;  // the text file
        std::string image; // the image left beside it
    };
    std::string sameSize = text;
    // Same length and possibly the same timestamp, so only a comparison of the contents can tell
    // this text from the old one.
    sameSize[0] = 'X'; // the same size, written within the same clock tick
    std::string record = good, inText = good, truncated = good.substr(0, good.size() - 1), header = good;
    // Flips one bit at offset 60, which the case list calls a record.
    record[60] ^= 0x01;
    // Byte 3 of the text is the 'm' of "Spam", and XOR 0x20 turns it into 'M'. Even a change of
    // case only inside the stored text must be caught.
    inText[textStart + 3] ^= 0x20;
    header[20] ^= 0x01;
    // Of these cases, the first two change the text, the middle four damage or shorten the image,
    // and the last replaces the image with an empty file.
    const Case cases[] = {
        {"the text changed, same size", sameSize, good},
        {"the text grew", text + "\r\nmore.example", good},
        {"a record damaged", text, record},
        {"a text byte of the image damaged", text, inText},
        {"the image cut short", text, truncated},
        {"the header damaged", text, header},
        {"the image empty", text, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("known.lst", c.file);
        folder.write(KnownListImagePath("known.lst"), c.image);
        // The damaged or mismatched image is refused before any load runs.
        EXPECT_FALSE(imageIsUsed());
        const std::vector<std::string> expected = parsedAnswers();
        lbKnown loaded;
        ASSERT_TRUE(LoadUpKnownList(loaded, path).ok());
        EXPECT_EQ(answers(loaded, queries), expected);
        EXPECT_TRUE(imageIsUsed()); // made again
    }
}

// The order depends on the regional settings: an image sorted under others is of no use.
TEST_F(KnownListImage, AnImageSortedForOtherRegionalSettingsIsMadeAgain) {
    // The three entries include one whose place depends on the language: Swedish puts it after
    // "zeta", German puts it before.
    folder.write("known.lst", "\xC3\xA4rger\r\nzeta\r\nab\r\n");
    {
        LocaleScope swedish(QLocale(QLocale::Swedish, QLocale::Sweden));
        lbKnown list;
        ASSERT_TRUE(LoadUpKnownList(list, path).ok());
        // Loading under Swedish writes an image sorted for Swedish.
        EXPECT_EQ(list.entries(), (std::vector<std::string>{"ab", "zeta", "\xC3\xA4rger"}));
    }
    // This scope lasts to the end of the test, so the image check and the load that follow both
    // run under German.
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_FALSE(imageIsUsed());
    lbKnown list;
    ASSERT_TRUE(LoadUpKnownList(list, path).ok());
    // The reload produces the German order, so the image written under Swedish was refused and
    // replaced.
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"ab", "\xC3\xA4rger", "zeta"}));
    // An upper-case query finds the accented entry through the case-insensitive comparison under
    // the German order.
    EXPECT_TRUE(list.find("\xC3\x84RGER"));
}

// loadInBackground returns at once, yet find and count called straight after must already see the
// finished load. Each use therefore waits for the load to complete.
TEST(KnownList, ALoadInTheBackgroundIsWaitedForByEveryUse) {
    test::TempDataFolder folder;
    std::string file;
    // 7919 shares no factor with 200000, so every user number appears once; i = 1 gives
    // user7919@domain1, the entry queried below. Here the largest product, 199999 * 7919, still
    // fits in int.
    for (int i = 0; i < 200000; ++i)
        file += "user" + std::to_string(i * 7919 % 200000) + "@domain" + std::to_string(i % 97) + ".example\r\n";
    folder.write("known.lst", file);
    lbKnown list;
    list.add("stale@old.example");
    // The counter is atomic because the callback may run on the loading thread while this thread
    // reads it.
    std::atomic<int> calls{0};
    Status outcome = Status::failure("not called");
    list.loadInBackground(folder.file("known.lst"), [&](const Status& status) {
        outcome = status;
        ++calls;
    });
    // The stale entry added before the load is gone, because a background load replaces the
    // contents just as a direct load does.
    EXPECT_TRUE(list.find("USER7919@Domain1.example"));
    EXPECT_FALSE(list.find("stale@old.example"));
    EXPECT_EQ(list.count(), 200000u);
    // By the time count() has returned, the callback has run exactly once and reported success.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(outcome.ok());

    // A file that cannot be read: the outcome says so and the list is empty.
    QFile::remove(folder.file("known.lst"));
    // A directory under the file's name makes the path unreadable as a file.
    QDir(folder.path()).mkdir("known.lst");
    list.loadInBackground(folder.file("known.lst"), [&](const Status& status) { outcome = status; });
    // count() waits for the failed load, which leaves the list empty and hands the failure to the
    // callback before outcome is read.
    EXPECT_EQ(list.count(), 0u);
    EXPECT_FALSE(outcome.ok());
}

// One editor text to rebuild and the entries expected from it, in list order.
struct RebuildCase {
    const char* name;
    const char* text;
    std::vector<std::string> entries;
};

TEST(KnownList, RebuildDropsTwinsAndNumericAddresses) {
    // The expectations show three rules. A line equal, case ignored, to the line just before it is
    // dropped, while the same line further on is kept. Addresses with digits before the at sign,
    // and one with an empty part before it, are dropped. Of the trailing blank lines, only the
    // leading blank line survives.
    const RebuildCase cases[] = {
        {"a twin is dropped only right after its twin", "b\nB\na\nb\n", {"a", "b", "b"}},
        {"numeric addresses", "12345@x.com\n12345\n1_2@x.com\n@x.com\n1a@x.com\n", {"12345", "1a@x.com"}},
        {"a last line without a line break is kept", "x.example\r\ny.example", {"x.example", "y.example"}},
        {"an empty first line is the twin of nothing", "\na\n\n\n", {"", "a"}},
        {"an empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sortedList puts the rebuilt entries into list order so that the expected vectors can be
        // written sorted.
        EXPECT_EQ(sortedList(rebuildKnownEntries(QString::fromUtf8(c.text))), c.entries);
    }
}

// With no known.lst the editor shows a notice, hides its buttons and leaves its text empty. Once
// the file exists, a reload shows its text read-only.
TEST(KnownListEditor, ShowsTheFileOrTheNotice) {
    test::TempDataFolder folder;
    lbKnown list;
    KnownListEditor editor(list);
    editor.LoadMemoofKnownSpammers();
    // The notice text is compared exactly.
    EXPECT_EQ(editor.notice, "Could not locate the known spammer blacklist!");
    EXPECT_FALSE(editor.buttonsVisible);
    EXPECT_TRUE(editor.text.isEmpty());

    // CRLF breaks and a Windows-1252 byte, to check how the editor converts the file for display.
    folder.write("known.lst", "a@x.com\r\nm\xFC"
                              "ller@y.de\r\n");
    editor.LoadMemoofKnownSpammers();
    EXPECT_TRUE(editor.notice.isEmpty());
    EXPECT_TRUE(editor.buttonsVisible);
    EXPECT_TRUE(editor.readOnly);
    // The editor shows LF breaks, and the Windows-1252 byte appears as its UTF-8 form.
    EXPECT_EQ(editor.text, QString::fromUtf8("a@x.com\nm\xC3\xBCller@y.de\n"));
    // Two entries, not three: the empty remainder after the final break does not count as a line.
    EXPECT_EQ(editor.lineCount(), 2); // entries: the empty line after the last break is none

    // edit() unlocks the text and enables Save and Cancel; cancel() relocks it and restores the
    // file's text, discarding the typed line.
    editor.edit();
    EXPECT_FALSE(editor.readOnly);
    EXPECT_TRUE(editor.saveEnabled && editor.cancelEnabled);
    editor.text += "typed@z.com";
    editor.cancel();
    EXPECT_TRUE(editor.readOnly);
    EXPECT_FALSE(editor.saveEnabled || editor.cancelEnabled);
    EXPECT_EQ(editor.text, QString::fromUtf8("a@x.com\nm\xC3\xBCller@y.de\n"));
}

// Saving rebuilds the list from the editor text, writes the sorted text back as CRLF lines,
// reloads the editor and keeps its scroll position.
TEST(KnownListEditor, SaveRebuildsTheListAndReplacesTheFile) {
    test::TempDataFolder folder;
    folder.write("known.lst", "old@x.com\r\n");
    lbKnown list;
    ASSERT_TRUE(LoadUpKnownList(list).ok());
    KnownListEditor editor(list);
    editor.LoadMemoofKnownSpammers();
    editor.edit();
    // The scroll position set here must survive the save.
    editor.topLine = 1;
    editor.text = "zed@x.com\nb\nB\n999@x.com\nold@x.com\ntyped.example";

    QString noticeDuringSave;
    // The callback runs while the rebuild is under way, capturing the stand-by notice shown during
    // the save.
    ASSERT_TRUE(editor.save([&] { noticeDuringSave = editor.notice; }).ok());
    EXPECT_EQ(noticeDuringSave, "Re-building list ... stand by");
    // The file is written in list order, with CRLF after every line.
    EXPECT_EQ(folder.read("known.lst"), "b\r\nold@x.com\r\ntyped.example\r\nzed@x.com\r\n");
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"b", "old@x.com", "typed.example", "zed@x.com"}));
    // typed.example was entered as a line of its own, so it now matches as a domain for any sender
    // at it.
    EXPECT_TRUE(isInKnownList(list, "someone@TYPED.example"));
    EXPECT_TRUE(editor.notice.isEmpty());
    EXPECT_TRUE(editor.readOnly);
    EXPECT_FALSE(editor.saveEnabled || editor.cancelEnabled);
    EXPECT_EQ(editor.text, "b\nold@x.com\ntyped.example\nzed@x.com\n");
    // The scroll position is unchanged by the save.
    EXPECT_EQ(editor.topLine, 1);

    // Without the file the list is still rebuilt, but no file is made.
    QFile::remove(folder.file("known.lst"));
    // With the file gone, a save still replaces the list's entries but creates no file and shows
    // the missing-file notice.
    editor.edit();
    editor.text = "new@x.com\n";
    ASSERT_TRUE(editor.save().ok());
    EXPECT_EQ(list.entries(), std::vector<std::string>{"new@x.com"});
    EXPECT_FALSE(QFile::exists(folder.file("known.lst")));
    EXPECT_EQ(editor.notice, "Could not locate the known spammer blacklist!");
}

} // namespace
} // namespace veltrane
