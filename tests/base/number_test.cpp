/*
 * Exercises the integer helpers of base/number.h and parseIniInteger. Strict decimal parsing
 * accepts only digits with one leading minus and rejects overflow. The Windows-style parsers also
 * take leading spaces, a plus sign and 0x or $ hex prefixes, and their 32-bit form keeps hex bit
 * patterns but rejects decimal values outside int. The counter helpers clamp at the type's limits
 * instead of wrapping.
 */
#include "base/inifile.h"
#include "base/number.h"

#include <gtest/gtest.h>
#include <limits>

namespace veltrane {
namespace {

// The extremes of long long: each parser must accept exactly these and reject one step beyond.
constexpr long long Lowest = std::numeric_limits<long long>::min();
constexpr long long Highest = std::numeric_limits<long long>::max();

TEST(Number, StrictDecimal) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    for (const Case& c : std::vector<Case>{{"0", 0},
                                           {"-12", -12},
                                           {"9223372036854775807", Highest},
                                           {"-9223372036854775808", Lowest},
                                           {"9223372036854775808", std::nullopt},
                                           {"-9223372036854775809", std::nullopt},
                                           {"--5", std::nullopt},
                                           {"+5", std::nullopt},
                                           {"-", std::nullopt},
                                           {"", std::nullopt},
                                           {" 5", std::nullopt},
                                           {"5 ", std::nullopt},
                                           {"5x", std::nullopt}})
        EXPECT_EQ(parseNumber<long long>(c.text), c.value) << c.text;
    // parseDigits rejects a minus even for a signed type, and 2147483648 is one past the int
    // maximum.
    EXPECT_EQ(parseDigits<int>("-1"), std::nullopt);
    EXPECT_EQ(parseDigits<int>("2147483648"), std::nullopt);
    // An unsigned target rejects a negative text instead of wrapping it.
    EXPECT_EQ(parseNumber<unsigned>("-1"), std::nullopt);
}

TEST(Number, WindowsIntegers) {
    struct Case {
        const char* text;
        std::optional<long long> wide;
        std::optional<int> narrow;
    };
    // Trace: 0xFFFFFFFF is 4294967295 as long long and the same bits, -1, as int, yet decimal
    // 2147483648 gives no int at all.
    for (const Case& c : std::vector<Case>{
             {"12", 12, 12},
             {"  -7", -7, -7},
             {"+3", 3, 3},
             {"0x1A", 26, 26},
             {"$ff", 255, 255},
             {"0xFFFFFFFF", 0xFFFFFFFFll, -1},
             {"-0x1", -1, -1},
             {"2147483648", 2147483648ll, std::nullopt},
             {"-2147483648", -2147483648ll, std::numeric_limits<int>::min()},
             {"-9223372036854775808", Lowest, std::nullopt},
             {"-9223372036854775809", std::nullopt, std::nullopt},
             {"9223372036854775808", std::nullopt, std::nullopt},
             {"--5", std::nullopt, std::nullopt},
             {"-+5", std::nullopt, std::nullopt},
             {"0x-5", std::nullopt, std::nullopt},
             {"0x", std::nullopt, std::nullopt},
             {"$", std::nullopt, std::nullopt},
             {"12abc", std::nullopt, std::nullopt},
             {"", std::nullopt, std::nullopt},
         }) {
        EXPECT_EQ(parseWindowsInteger(c.text), c.wide) << c.text;
        EXPECT_EQ(parseWindowsInteger32(c.text), c.narrow) << c.text;
    }
    EXPECT_EQ(parseIniInteger(" -9223372036854775808 "), Lowest);
}

TEST(Number, CountersStopAtTheLimit) {
    EXPECT_EQ(saturatingAdd(Highest, 1ll), Highest);
    EXPECT_EQ(saturatingAdd(Lowest, -1ll), Lowest);
    EXPECT_EQ(saturatingAdd(5u, 7u), 12u);
    // 9223372036854775806 plus 5 stops at the maximum, and a negative or unreadable count restarts
    // from zero, so -3 plus 1 gives 1 and junk plus 2 gives 2.
    EXPECT_EQ(addToDecimalCount("9223372036854775806", 5), "9223372036854775807");
    EXPECT_EQ(addToDecimalCount("41", 1), "42");
    EXPECT_EQ(addToDecimalCount("-3", 1), "1");
    EXPECT_EQ(addToDecimalCount("junk", 2), "2");
}

} // namespace
} // namespace veltrane
