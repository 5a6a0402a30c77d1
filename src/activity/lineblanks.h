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

    // The bytes scanLine may read.
    static constexpr size_t ScanBytes = MaxLine + 16;

    LineBlanks() = default;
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
        bits_[0] = low;
        bits_[1] = high;
        keepBelow(n);
    }

    // Finds the end of the line that starts at p and its blanks at once, where the line's LF comes
    // within MaxLine bytes: size is then where the LF is, and line the line without it or a CR
    // before it. ScanBytes bytes at p must be read from the file (no LF that is not one).
    static bool scanLine(const char* p, size_t& size, std::string_view& line, LineBlanks& blanks) {
#if defined(__SSE2__)
        std::uint64_t low = 0, high = 0;
        const __m128i lf = _mm_set1_epi8('\n'), blank = _mm_set1_epi8(' ');
        for (size_t at = 0; at < ScanBytes; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const auto ends = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
            const auto blanksHere =
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank))));
            if (at < 64)
                low |= blanksHere << at;
            else if (at < 128)
                high |= blanksHere << (at - 64);
            if (ends) {
                size = at + static_cast<size_t>(std::countr_zero(ends));
                if (size > MaxLine)
                    return false;
                line = std::string_view(p, size > 0 && p[size - 1] == '\r' ? size - 1 : size);
                blanks.bits_[0] = low;
                blanks.bits_[1] = high;
                blanks.keepBelow(line.size());
                return true;
            }
        }
        return false;
#else
        const void* lf = std::memchr(p, '\n', MaxLine + 1);
        if (!lf)
            return false;
        size = static_cast<size_t>(static_cast<const char*>(lf) - p);
        line = std::string_view(p, size > 0 && p[size - 1] == '\r' ? size - 1 : size);
        blanks = LineBlanks(line);
        return true;
#endif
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
    // Clears the bits from n on.
    void keepBelow(size_t n) {
        if (n < 64) {
            bits_[0] &= (std::uint64_t(1) << n) - 1;
            bits_[1] = 0;
        } else if (n < 128) {
            bits_[1] &= (std::uint64_t(1) << (n - 64)) - 1;
        }
    }

    std::uint64_t bits_[2] = {0, 0};
};

} // namespace veltrane
