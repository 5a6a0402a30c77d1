#include "rules/textpattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace veltrane {

namespace {

// Enough for any sane pattern on a header line many times over, and still a few milliseconds
// at worst.
constexpr uint32_t MatchLimit = 200000;
constexpr uint32_t DepthLimit = 2000;

pcre2_match_context* sharedMatchContext() {
    static pcre2_match_context* context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, MatchLimit);
        pcre2_set_depth_limit(c, DepthLimit);
        return c;
    }();
    return context;
}

} // namespace

struct TextPattern::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    bool jit = false;
    ~Compiled() {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
};

TextPattern::TextPattern(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}

TextPattern::~TextPattern() = default;

std::shared_ptr<const TextPattern> TextPattern::compile(std::string_view pattern, bool caseSensitive, Error* error) {
    // NEVER_UTF: a pattern starting with (*UTF) would make every header that is not valid UTF-8
    // an error instead of a miss.
    uint32_t options = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE offset = 0;
    auto compiled = std::make_unique<Compiled>();
    compiled->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset, nullptr);
    if (!compiled->code) {
        if (error) {
            PCRE2_UCHAR buffer[256];
            const int length = pcre2_get_error_message(code, buffer, sizeof(buffer));
            error->message = length > 0
                                 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length))
                                 : std::string("unknown error");
            error->offset = offset;
        }
        return nullptr;
    }
    // The JIT is an optimisation only: without it the interpreter gives the same answers.
    compiled->jit = pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE) == 0;
    compiled->data = pcre2_match_data_create(1, nullptr);
    return std::shared_ptr<const TextPattern>(new TextPattern(std::move(compiled)));
}

TextPattern::Result TextPattern::match(std::string_view text) const {
    // A rule is tried on every header line of every message: the JIT's own entry skips the checks
    // pcre2_match repeats on each call. Both honour the match limit.
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const int rc =
        compiled_->jit
            ? pcre2_jit_match(compiled_->code, subject, text.size(), 0, 0, compiled_->data, sharedMatchContext())
            : pcre2_match(compiled_->code, subject, text.size(), 0, 0, compiled_->data, sharedMatchContext());
    if (rc >= 0)
        return Result::Match;
    if (rc == PCRE2_ERROR_NOMATCH)
        return Result::NoMatch;
    // The match or depth limit, the JIT's stack, or anything else that stopped the search before
    // it had an answer.
    return Result::OverLimit;
}

std::optional<std::string> patternProblem(std::string_view pattern, bool caseSensitive) {
    TextPattern::Error error;
    if (TextPattern::compile(pattern, caseSensitive, &error))
        return std::nullopt;
    return error.message + " at position " + std::to_string(error.offset + 1);
}

} // namespace veltrane
