/*
 * Reads integers the way Windows' ini and registry readers do: windowsDigits strips leading spaces
 * and tabs, one sign and a hex prefix, then parses the rest as an unsigned magnitude, and the two
 * public parsers apply the range rules of 64 and 32 bits to it. addToDecimalCount keeps text
 * counters, reading them with parseNumber and adding with saturatingAdd.
 */
#include "base/number.h"

#include <cstdint>

namespace veltrane {

namespace {

struct WindowsDigits {
    bool negative = false;
    bool hex = false;
    unsigned long long magnitude = 0;
};

std::optional<WindowsDigits> windowsDigits(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    WindowsDigits d;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        d.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The size check means a bare "0x" is not taken as a prefix; its "x" then fails as a decimal
    // digit. "$" likewise needs a digit after it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        d.hex = true;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '$') {
        d.hex = true;
        text.remove_prefix(1);
    }
    // parseDigits rejects a second sign, trailing spaces and magnitudes beyond 64 bits, so "-+5"
    // and "12 " are no numbers.
    const auto magnitude = parseDigits<unsigned long long>(text, d.hex ? 16 : 10);
    if (!magnitude)
        return std::nullopt;
    d.magnitude = *magnitude;
    return d;
}

} // namespace

std::optional<long long> parseWindowsInteger(std::string_view text) {
    const auto d = windowsDigits(text);
    if (!d)
        return std::nullopt;
    constexpr auto Max = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (d->negative) {
        // Max + 1 is 9223372036854775808, so "-9223372036854775808" gives the lowest value while
        // one more is refused.
        if (d->magnitude > Max + 1)
            return std::nullopt;
        // The lowest value has no positive twin; it is built without negating it.
        return d->magnitude == Max + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(d->magnitude);
    }
    if (d->magnitude > Max)
        return std::nullopt;
    return static_cast<long long>(d->magnitude);
}

std::optional<int> parseWindowsInteger32(std::string_view text) {
    const auto d = windowsDigits(text);
    if (!d)
        return std::nullopt;
    if (d->hex) {
        if (d->magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        // Negative hex wraps in 32 bits: "-0x1" gives 0x100000000 - 1, which is 0xFFFFFFFF, read
        // as -1.
        const auto bits = static_cast<std::uint32_t>(d->negative ? (0x100000000ull - d->magnitude) : d->magnitude);
        return static_cast<std::int32_t>(bits);
    }
    constexpr auto Max = static_cast<unsigned long long>(std::numeric_limits<int>::max());
    // Decimal keeps the ordinary range: "-2147483648" fits, "2147483648" does not.
    if (d->magnitude > (d->negative ? Max + 1 : Max))
        return std::nullopt;
    return d->negative ? static_cast<int>(-static_cast<long long>(d->magnitude)) : static_cast<int>(d->magnitude);
}

std::string addToDecimalCount(std::string_view count, long long add) {
    // "abc" or "-4" count as 0 before the add; a sum past the largest value stays at it.
    const long long current = parseNumber<long long>(count).value_or(0);
    return std::to_string(saturatingAdd(current < 0 ? 0 : current, add));
}

} // namespace veltrane
