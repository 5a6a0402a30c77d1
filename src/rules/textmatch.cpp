/*
 * Text tests behind the rule conditions: a delimiter set, character-class checks, and the
 * contains, equals, starts-with, ends-with and whole-word comparisons, each with a case-sensitive
 * flag. conditionHolds dispatches a Condition to one of these, and conditionFromName and
 * conditionName translate between a Condition and its stored name. Case-insensitive comparisons go
 * through FoldChar and EqualsFolded rather than building lowered copies.
 */
#include "rules/textmatch.h"

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

constexpr char DelimiterChars[] = {'\t', '\'', '\r', '\n', ' ', ',', '.', '/', '?', ';',  ':', '`',
                                   '"',  '<',  '>',  '[',  ']', '{', '}', '-', '=', '\\', '+', '|',
                                   '(',  ')',  '%',  '@',  '&', '^', '$', '#', '!', '~',  '*'};
// Keeps the array's length in step with the 35 characters listed; changing the set means changing
// this count.
static_assert(sizeof(DelimiterChars) == 35);

// Built at compile time so IsDelimiter is one table lookup; the index goes through unsigned char
// so bytes above 127 land in 128 to 255 instead of at a negative index.
constexpr std::array<bool, 256> makeDelimiterTable() {
    std::array<bool, 256> table{};
    for (char c : DelimiterChars)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> DelimiterTable = makeDelimiterTable();

bool equalWithCase(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? a == b : EqualsFolded(a, b);
}

// Position of the first occurrence of pattern in text, folding both when case does not count.
size_t findText(std::string_view text, std::string_view pattern, bool caseSensitive, size_t from = 0) {
    if (caseSensitive)
        return text.find(pattern, from);
    // A pattern longer than the text cannot occur, and this early exit also keeps last below from
    // wrapping around.
    if (pattern.size() > text.size())
        return std::string_view::npos;
    // Candidates are found by the first character alone, in its folded form or that form's lower
    // case, and only then is the rest compared folded.
    const char first = FoldChar(pattern[0]);
    const char firstOther = LowerChar(first);
    const size_t last = text.size() - pattern.size();
    for (size_t i = from; i <= last; ++i) {
        if (text[i] != first && text[i] != firstOther)
            continue;
        if (EqualsFolded(text.substr(i + 1, pattern.size() - 1), pattern.substr(1)))
            return i;
    }
    return std::string_view::npos;
}

} // namespace

const std::string_view Delimiters(DelimiterChars, sizeof(DelimiterChars));

bool IsDelimiter(char c) {
    return DelimiterTable[static_cast<unsigned char>(c)];
}

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

bool IsUppercaseText(std::string_view text) {
    // Only ASCII a to z count as lower case, so text without letters such as "123" counts as upper
    // case; blank text does not.
    return !IsBlank(text) && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Underscores count with the digits: "ab12_" gives 3.
size_t CountNumeric(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return IsDigitChar(c) || c == '_'; }));
}

std::string StripDigits(std::string_view text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return !IsDigitChar(c); });
    return out;
}

bool ContainsText(std::string_view text, std::string_view pattern, bool caseSensitive) {
    return !pattern.empty() && findText(text, pattern, caseSensitive) != std::string_view::npos;
}

bool EqualsText(std::string_view text, std::string_view pattern, bool caseSensitive) {
    return equalWithCase(text, pattern, caseSensitive);
}

bool StartsWithText(std::string_view text, std::string_view pattern, bool caseSensitive) {
    // substr clamps to the text's length, so a text shorter than the pattern is compared whole.
    return equalWithCase(text.substr(0, pattern.size()), pattern, caseSensitive);
}

bool EndsWithText(std::string_view text, std::string_view pattern, bool caseSensitive) {
    // Checked first because the start position below would wrap around for a pattern longer than
    // the text.
    if (text.size() < pattern.size())
        return false;
    return equalWithCase(text.substr(text.size() - pattern.size()), pattern, caseSensitive);
}

// Same result as cutting the text at every delimiter and comparing the pieces with the word,
// without building the pieces: an occurrence counts when delimiters or the text's ends stand on
// both sides of it. A word holding a delimiter can never be a piece, so it never matches.
bool WholeWordCheck(std::string_view text, std::string_view word, bool caseSensitive) {
    if (IsBlank(text) || IsBlank(word))
        return false;
    if (std::any_of(word.begin(), word.end(), IsDelimiter))
        return false;
    // Each search resumes one past the last hit, so later and overlapping occurrences are tried
    // too: in "buy-now!" the word "now" is found at 4 with '-' before it and '!' at 7 after it, so
    // it matches, while "no" fails there because 'w' follows it.
    for (size_t at = findText(text, word, caseSensitive); at != std::string_view::npos;
         at = findText(text, word, caseSensitive, at + 1)) {
        const bool leftEdge = at == 0 || IsDelimiter(text[at - 1]);
        const size_t end = at + word.size();
        const bool rightEdge = end == text.size() || IsDelimiter(text[end]);
        if (leftEdge && rightEdge)
            return true;
    }
    return false;
}

// A linear search over the thirteen names compared exactly; a name differing in case or spacing
// gives nothing.
std::optional<Condition> conditionFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, Condition> Names[] = {
        {ConditionName::Contains, Condition::Contains},
        {ConditionName::ContainsWholeWord, Condition::ContainsWholeWord},
        {ConditionName::Equals, Condition::Equals},
        {ConditionName::StartsWith, Condition::StartsWith},
        {ConditionName::EndsWith, Condition::EndsWith},
        {ConditionName::IsBlank, Condition::IsBlank},
        {ConditionName::IsUppercase, Condition::IsUppercase},
        {ConditionName::AllNumeric, Condition::AllNumeric},
        {ConditionName::HalfNumeric, Condition::HalfNumeric},
        {ConditionName::FirstCharNumeric, Condition::FirstCharNumeric},
        {ConditionName::MatchesPattern, Condition::MatchesPattern},
        {ConditionName::DoesNotContain, Condition::DoesNotContain},
        {ConditionName::DoesNotMatchPattern, Condition::DoesNotMatchPattern},
    };
    for (const auto& [text, condition] : Names)
        if (text == name)
            return condition;
    return std::nullopt;
}

std::string_view conditionName(Condition condition) {
    switch (condition) {
    case Condition::Contains:
        return ConditionName::Contains;
    case Condition::ContainsWholeWord:
        return ConditionName::ContainsWholeWord;
    case Condition::Equals:
        return ConditionName::Equals;
    case Condition::StartsWith:
        return ConditionName::StartsWith;
    case Condition::EndsWith:
        return ConditionName::EndsWith;
    case Condition::IsBlank:
        return ConditionName::IsBlank;
    case Condition::IsUppercase:
        return ConditionName::IsUppercase;
    case Condition::AllNumeric:
        return ConditionName::AllNumeric;
    case Condition::HalfNumeric:
        return ConditionName::HalfNumeric;
    case Condition::FirstCharNumeric:
        return ConditionName::FirstCharNumeric;
    case Condition::MatchesPattern:
        return ConditionName::MatchesPattern;
    case Condition::DoesNotContain:
        return ConditionName::DoesNotContain;
    case Condition::DoesNotMatchPattern:
        return ConditionName::DoesNotMatchPattern;
    }
    return {};
}

bool conditionHolds(Condition condition, std::string_view text, std::string_view pattern, bool caseSensitive) {
    switch (condition) {
    case Condition::Contains:
        return ContainsText(text, pattern, caseSensitive);
    case Condition::ContainsWholeWord:
        return WholeWordCheck(text, pattern, caseSensitive);
    case Condition::Equals:
        return EqualsText(text, pattern, caseSensitive);
    case Condition::StartsWith:
        return StartsWithText(text, pattern, caseSensitive);
    case Condition::EndsWith:
        return EndsWithText(text, pattern, caseSensitive);
    case Condition::IsBlank:
        return IsBlank(text);
    case Condition::IsUppercase:
        return IsUppercaseText(text);
    case Condition::AllNumeric:
        // An empty text has no characters to fail, so AllNumeric holds for it.
        return CountNumeric(text) == text.size();
    case Condition::HalfNumeric:
        // Half is rounded down: "ab12_" has 3 of 5, and 3 is at least 5/2 = 2, so it holds; an
        // empty text holds too, as 0 is at least 0.
        return CountNumeric(text) >= text.size() / 2;
    case Condition::FirstCharNumeric:
        return !text.empty() && IsDigitChar(text[0]);
    case Condition::DoesNotContain:
        // The empty text is never contained, but a rule of nothing is no rule: it holds for no text.
        return !pattern.empty() && !ContainsText(text, pattern, caseSensitive);
    case Condition::MatchesPattern:
    case Condition::DoesNotMatchPattern:
        return false;
    }
    return false;
}

bool conditionIgnoresPattern(Condition condition) {
    // Relies on the enumerators from IsBlank to FirstCharNumeric being declared as one unbroken
    // run; inserting a new condition inside that range changes the answer for it.
    return condition >= Condition::IsBlank && condition <= Condition::FirstCharNumeric;
}

bool conditionOnCharacters(Condition condition) {
    // The same declared run without IsBlank: the conditions that test which characters the text
    // holds.
    return condition >= Condition::IsUppercase && condition <= Condition::FirstCharNumeric;
}

bool conditionIsPattern(Condition condition) {
    return condition == Condition::MatchesPattern || condition == Condition::DoesNotMatchPattern;
}

bool conditionIsNegated(Condition condition) {
    return condition == Condition::DoesNotContain || condition == Condition::DoesNotMatchPattern;
}

} // namespace veltrane
