/*
 * Tests IniFile: names of sections and keys match whatever their case, lines it does not
 * understand survive a save, a save reads back with the same sections, and numbers are read as
 * Windows reads them. parse builds the file from text, value, integer and boolean read it, the
 * setters change it, and text writes it back.
 */
#include "base/inifile.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(IniFile, NamesAreFoldedAndUnknownLinesSurviveASave) {
    // Line ends may be CRLF or LF alone; spaces around the key and value are dropped.
    IniFile ini = IniFile::parse("; kept comment\r\n[Known]\r\nNum=5\r\n\r\n[Other]\nKey = spaced value\n");
    EXPECT_EQ(ini.value("KNOWN", "num"), "5");
    EXPECT_EQ(ini.value("other", "KEY"), "spaced value");
    EXPECT_FALSE(ini.value("Known", "Missing").has_value());
    ini.setValue("known", "NUM", "6");
    ini.setBoolean("Known", "Valid", true);
    ini.setInteger("New", "Count", -3);
    // Every line end becomes CRLF; the comment and blank line stay, a new key goes after the last
    // of its section, and a new section is appended.
    EXPECT_EQ(ini.text(), "; kept comment\r\n[Known]\r\nNum=6\r\nValid=1\r\n\r\n[Other]\r\nKey = spaced value\r\n"
                          "[New]\r\nCount=-3\r\n");
}

// What a save writes reads back as the same sections holding the same keys.
TEST(IniFile, SaveKeepsEverySection) {
    struct Case {
        const char* name;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {"Plain", "[Known]\r\nNum=5\r\n"},
             {"LinesBeforeAnyHeading", "Num=1\r\n[Known]\r\nNum=5\r\n"},
             // A heading without a name keeps its keys out of the section before it.
             {"NamelessHeading", "[Known]\r\nNum=5\r\n[]\r\nQMonitor=0\r\n"},
             {"BlankHeading", "[Known]\r\n[ ]\r\nQMonitor=0\r\n"},
         }) {
        // Each case is parsed, written and parsed again, then compared with the first parse.
        const IniFile read = IniFile::parse(c.text);
        const IniFile again = IniFile::parse(read.text());
        EXPECT_EQ(again.sectionNames(), read.sectionNames()) << c.name;
        EXPECT_EQ(again.value("Known", "Num"), read.value("Known", "Num")) << c.name;
        EXPECT_EQ(again.value("Known", "QMonitor"), read.value("Known", "QMonitor")) << c.name;
    }
}

TEST(IniFile, IntegersAsWindowsReadsThem) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    // Spaces are trimmed and 0x or $ marks hex. Empty text, trailing letters, a bare 0x or a value
    // beyond the range of long long give no value.
    for (const Case& c : std::vector<Case>{{"12", 12},
                                           {" -7 ", -7},
                                           {"0x1F", 31},
                                           {"$10", 16},
                                           {"", std::nullopt},
                                           {"12abc", std::nullopt},
                                           {"0x", std::nullopt},
                                           {"99999999999999999999", std::nullopt}})
        EXPECT_EQ(parseIniInteger(c.text), c.value) << c.text;
    const IniFile ini = IniFile::parse("[S]\nFlag=2\nBad=yes\n");
    // Any nonzero number, such as 2, reads as true.
    EXPECT_TRUE(ini.boolean("S", "Flag", false));
    EXPECT_TRUE(ini.boolean("S", "Bad", true)); // not a number: the default
    EXPECT_EQ(ini.integer("S", "Absent", 42), 42);
}

} // namespace
} // namespace veltrane
