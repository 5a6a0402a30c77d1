#pragma once

#include "base/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// Strings are bytes; positions and lengths count bytes. Case folding is FoldChar's (base/text.h).

// The 35 characters that cut a text into words for the whole-word match, in their fixed order.
extern const std::string_view Delimiters;

bool IsDelimiter(char c);
bool IsDigitChar(char c);

bool IsUppercaseText(std::string_view text);
size_t CountNumeric(std::string_view text);
std::string StripDigits(std::string_view text);

bool ContainsText(std::string_view text, std::string_view pattern, bool caseSensitive);
bool EqualsText(std::string_view text, std::string_view pattern, bool caseSensitive);
bool StartsWithText(std::string_view text, std::string_view pattern, bool caseSensitive);
bool EndsWithText(std::string_view text, std::string_view pattern, bool caseSensitive);
bool WholeWordCheck(std::string_view text, std::string_view word, bool caseSensitive);

// The conditions a rule can name, with their stored strings.
enum class Condition {
    Contains,
    ContainsWholeWord,
    Equals,
    StartsWith,
    EndsWith,
    IsBlank,
    IsUppercase,
    AllNumeric,
    HalfNumeric,
    FirstCharNumeric,
    // Later additions, after the character-class conditions so the stored order above holds.
    MatchesPattern,
    DoesNotContain,
    DoesNotMatchPattern,
};

// Stored condition names, compared exactly (case included).
namespace ConditionName {
inline constexpr std::string_view Contains = "Contains";
inline constexpr std::string_view ContainsWholeWord = "Contains (whole word)";
inline constexpr std::string_view Equals = "Equals";
inline constexpr std::string_view StartsWith = "Starts with";
inline constexpr std::string_view EndsWith = "Ends with";
inline constexpr std::string_view IsBlank = "Is blank";
inline constexpr std::string_view IsUppercase = "Is UPPERCASE";
inline constexpr std::string_view AllNumeric = "All numeric";
inline constexpr std::string_view HalfNumeric = "50% numeric";
inline constexpr std::string_view FirstCharNumeric = "First char numeric";
inline constexpr std::string_view MatchesPattern = "Matches pattern";
inline constexpr std::string_view DoesNotContain = "Does not contain";
inline constexpr std::string_view DoesNotMatchPattern = "Does not match pattern";
} // namespace ConditionName

std::optional<Condition> conditionFromName(std::string_view name);
std::string_view conditionName(Condition condition);

// Whether the condition holds for the text; the pattern and the case flag are ignored by the
// conditions that do not use them. The two pattern conditions need a compiled pattern and never
// hold here (see TextPattern).
bool conditionHolds(Condition condition, std::string_view text, std::string_view pattern, bool caseSensitive);

// True for the conditions that use no pattern ("Is blank" to "First char numeric").
bool conditionIgnoresPattern(Condition condition);
// True for the conditions on the characters of the text ("Is UPPERCASE" and the numeric ones).
bool conditionOnCharacters(Condition condition);
// "Matches pattern" and "Does not match pattern": the text is a regular expression.
bool conditionIsPattern(Condition condition);
// The negated conditions, which hold where their positive form does not.
bool conditionIsNegated(Condition condition);

} // namespace veltrane
