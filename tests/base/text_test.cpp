#include "base/text.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Only A-Z and a-z change case; UTF-8 bytes, digits and punctuation compare as themselves.
TEST(AsciiCase, ComparesAndLowersOnlyAsciiLetters) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Received:", "RECEIVED:", true},
        {"pop3s://", "POP3S://", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9", true}, // "Été": only the t folds
        {"\xC3\xA9", "\xC3\x89", false},                  // é and É are different bytes
        {"[", "{", false},                                // 0x5B and 0x7B differ by 32 but are not letters
        {"@", "`", false},
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsFolded(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(StartsWithFolded("RETR 1", "retr"));
    EXPECT_FALSE(StartsWithFolded("RE", "retr"));
    EXPECT_EQ(LowerCase("Mail.EXAMPLE.org \xC3\x89[@]"), "mail.example.org \xC3\x89[@]");
}

} // namespace
} // namespace veltrane
