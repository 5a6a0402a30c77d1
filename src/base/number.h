#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// Every number read from a file, a setting or the network goes through these: the whole text must
// be the number, and a value that does not fit the type is no number at all (never wrapped).

// Digits in the given base and nothing else: no sign, no spaces, no prefix.
template <std::integral T>
std::optional<T> parseDigits(std::string_view text, int base = 10) {
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An optional '-' (signed types only) followed by digits.
template <std::integral T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
    if constexpr (std::is_signed_v<T>) {
        // from_chars takes one '-' itself and wants a digit right after it ("--5" is no number).
        T value{};
        if (text.empty() || text.front() == '+')
            return std::nullopt;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    } else {
        return parseDigits<T>(text, base);
    }
}

// An integer as Windows' ini and registry accessors read it: leading spaces, an optional sign,
// then decimal digits, or hexadecimal digits after "0x", "0X" or "$". Within 64 bits.
std::optional<long long> parseWindowsInteger(std::string_view text);
// The same within 32 bits, where hexadecimal fills all of them ("0xFFFFFFFF" is -1).
std::optional<int> parseWindowsInteger32(std::string_view text);

// a + b, held at the type's limits instead of overflowing.
template <std::integral T>
T saturatingAdd(T a, T b) {
    T sum{};
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    if constexpr (std::is_signed_v<T>)
        return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else
        return std::numeric_limits<T>::max();
}

// A counter kept as decimal text, increased by `add`: a text that is not a count (not a number, or
// negative) counts as 0, and the count stops at the largest 64-bit value.
std::string addToDecimalCount(std::string_view count, long long add);

} // namespace veltrane
