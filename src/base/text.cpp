/*
 * Helpers for ASCII-only text: trimming, a blank test, case folding and comparison without case,
 * and the short letters and suffixes used in output.
 */
#include "base/text.h"

#include <algorithm>

namespace veltrane {

std::string trimText(std::string_view text) {
    size_t b = 0, e = text.size();
    // Bytes are compared unsigned so that UTF-8 bytes from 128 up are never taken for control
    // characters and trimmed.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

bool IsBlank(std::string_view text) {
    // Byte 8 is backspace; a tab is not blank here, although trimText removes it.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == 8; });
}

char FoldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = FoldChar(c);
    return out;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    // Sizes are compared first, since a fold never changes a length.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldChar(x) == FoldChar(y); });
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsFolded(text.substr(0, prefix.size()), prefix);
}

char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerChar(c);
    return out;
}

const char* YesNoLetter(bool flag) {
    return flag ? "Y" : "N";
}

const char* PluralSuffix(long long count) {
    return count == 1 ? "" : "s";
}

} // namespace veltrane
