#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane {

// The blanks of a line of the log, as a bit for each of its first 128 bytes: a check line is taken
// apart at its blanks, and finding them all at once is cheaper than looking for each in turn. The
// line must be followed by at least 16 bytes that may be read (whatever they hold).
class LineBlanks {
public:
    static constexpr size_t MaxLine = 128;
    static constexpr size_t npos = std::string_view::npos;

    // line: at most MaxLine bytes.
    explicit LineBlanks(std::string_view line) {
        const size_t n = line.size();
        std::uint64_t low = 0, high = 0; // kept apart, so that no step waits for the one before
#if defined(__SSE2__)
        for (size_t at = 0; at < n && at < 64; at += 16)
            low |= sixteen(line.data() + at) << at;
        for (size_t at = 64; at < n; at += 16)
            high |= sixteen(line.data() + at) << (at - 64);
#else
        for (size_t at = 0; at < n && at < 64; at += 8)
            low |= eight(line.data() + at) << at;
        for (size_t at = 64; at < n; at += 8)
            high |= eight(line.data() + at) << (at - 64);
#endif
        if (n < 64) {
            low &= (std::uint64_t(1) << n) - 1;
            high = 0;
        } else if (n < 128) {
            high &= (std::uint64_t(1) << (n - 64)) - 1;
        }
        bits_[0] = low;
        bits_[1] = high;
    }

    // Where the blank of index k is (0 for the first); npos when the line has no more.
    size_t nth(int k) const {
        std::uint64_t a = bits_[0], b = bits_[1];
        for (; k > 0; --k) {
            if (a)
                a &= a - 1;
            else
                b &= b - 1;
        }
        if (a)
            return static_cast<size_t>(std::countr_zero(a));
        return b ? 64 + static_cast<size_t>(std::countr_zero(b)) : npos;
    }
    // The first blank at or after at; npos when there is none.
    size_t from(size_t at) const {
        if (at < 64) {
            if (const std::uint64_t a = bits_[0] & (~std::uint64_t(0) << at))
                return static_cast<size_t>(std::countr_zero(a));
            at = 64;
        }
        if (at >= 128)
            return npos;
        const std::uint64_t b = bits_[1] & (~std::uint64_t(0) << (at - 64));
        return b ? 64 + static_cast<size_t>(std::countr_zero(b)) : npos;
    }
    // The blank before the last; npos when there are fewer than two.
    size_t secondLast() const {
        std::uint64_t a = bits_[0], b = bits_[1];
        // Without the last blank:
        if (b)
            b &= ~(std::uint64_t(1) << (63 - std::countl_zero(b)));
        else if (a)
            a &= ~(std::uint64_t(1) << (63 - std::countl_zero(a)));
        if (b)
            return 64 + static_cast<size_t>(63 - std::countl_zero(b));
        return a ? static_cast<size_t>(63 - std::countl_zero(a)) : npos;
    }

    // A bit for each blank among the eight bytes at p, the first byte's lowest.
    static std::uint64_t eight(const char* p) {
        if constexpr (std::endian::native != std::endian::little) {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits |= std::uint64_t(p[i] == ' ') << i;
            return bits;
        }
        constexpr std::uint64_t ones = 0x0101010101010101ULL, low7 = 0x7F7F7F7F7F7F7F7FULL;
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        const std::uint64_t x = word ^ (ones * ' ');
        // The high bit of each byte that is a blank (zero in x), exactly: no carry crosses a byte.
        const std::uint64_t zero = ~(((x & low7) + low7) | x) & (ones << 7);
        // The eight high bits gathered into one byte.
        return ((zero >> 7) * 0x0102040810204080ULL) >> 56;
    }
#if defined(__SSE2__)
    static std::uint64_t sixteen(const char* p) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    }
#endif

private:
    std::uint64_t bits_[2];
};

} // namespace veltrane
