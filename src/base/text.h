#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// Leading and trailing spaces and control characters removed (every byte up to the space);
// bytes from 128 up are text and stay.
std::string trimText(std::string_view text);

// True when text holds nothing but spaces, CR, LF and backspaces (the empty text included).
bool IsBlank(std::string_view text);

// Case in this program is ASCII case: only A-Z and a-z change, so UTF-8 and other bytes pass through
// untouched, a fold never changes a length, and no result depends on the user's locale.
// FoldChar is the fold for comparing without case (a-z to A-Z); every comparison below uses it.
char FoldChar(char c);
std::string FoldCase(std::string_view text);
bool EqualsFolded(std::string_view a, std::string_view b);
bool StartsWithFolded(std::string_view text, std::string_view prefix);

// A-Z to a-z, for names the program keeps and shows in lower case (hosts, domains, addresses).
char LowerChar(char c);
std::string LowerCase(std::string_view text);

// "Y" or "N", as the log and the list files write a flag.
const char* YesNoLetter(bool flag);
// "" for one, "s" otherwise.
const char* PluralSuffix(long long count);

} // namespace veltrane
