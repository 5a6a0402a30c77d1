#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// A Perl-compatible regular expression, compiled once and matched against header bytes as they
// are (no UTF-8 mode: a header may hold any bytes). Without the case flag only a to z fold, as in
// every other rule.
//
// A hostile header can make a badly written pattern backtrack for minutes. Each match is capped,
// and a match that reaches the cap gives OverLimit: neither a match nor a miss.
class TextPattern {
public:
    struct Error {
        std::string message;
        size_t offset = 0; // bytes into the pattern where the compiler stopped
    };
    enum class Result { NoMatch, Match, OverLimit };

    // Null when the pattern does not compile; `error` (when given) then says why.
    static std::shared_ptr<const TextPattern> compile(std::string_view pattern, bool caseSensitive,
                                                      Error* error = nullptr);

    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // Not safe to call from two threads on one pattern at once.
    Result match(std::string_view text) const;

private:
    struct Compiled;
    explicit TextPattern(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled_;
};

// The compiler's complaint about a pattern, for a message box or a reading error: "missing closing
// parenthesis at position 7" (positions count from 1). Nothing when the pattern compiles.
std::optional<std::string> patternProblem(std::string_view pattern, bool caseSensitive);

} // namespace veltrane
