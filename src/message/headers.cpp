/*
 * Reads values out of a message's header lines. GetHeader finds a field, joins its folded lines,
 * limits it with cut and decodes RFC 2047 encoded words through decodeB or decodeQ. SplitAddress
 * separates a display name from an address. ParseMailDate scans a Date value leniently into a
 * QDateTime plus the zone text. Charsets are never converted: decoded bytes are returned as they
 * are.
 */
#include "message/headers.h"

#include "base/number.h"
#include "base/text.h"

#include <QLocale>
#include <QTime>
#include <array>

namespace veltrane {

namespace {

// The longest text, in bytes, that cut lets through; longer text is truncated.
constexpr size_t MaxFieldLength = 255;

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Q form: "=" followed by two hex digits becomes that byte, and anything else is copied. So
// "a=3Db" gives "a=b", while a trailing "=4" stays literal. Underscores are turned into spaces by
// the caller.
std::string decodeQ(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() + 0 && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Lenient base64: each letter adds six bits, and once eight are pending the oldest eight leave as
// a byte. "=" stops decoding, and fewer than eight leftover bits are dropped. For "TQ==", T=19 and
// Q=16 make twelve bits and give one byte 0x4D ("M").
std::string decodeB(std::string_view text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue; // stray bytes are skipped, as lenient decoders do
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Decodes the encoded words of an already cut value from left to right.
std::string decodeEncodedWords(const std::string& value) {
    std::string out;
    bool decodedAny = false;
    size_t pos = 0;
    while (pos < value.size()) {
        const size_t start = value.find("=?", pos);
        if (start == std::string::npos) {
            out.append(value, pos, std::string::npos);
            break;
        }
        out.append(value, pos, start - pos);
        // =?charset?X?text?=  -- the "?=" right after the marker's "?" is the text's first
        // character, not the end, so the end is searched from the text on.
        const size_t charsetEnd = value.find('?', start + 2);
        // The charset is skipped, never read. In "=?utf-8?Q?a=20b?=", charsetEnd is 7 and the
        // letter at 8 is Q. The '?' at 9 closes the marker, and the text from 10 up to the "?=" at
        // 15 decodes to "a b".
        const bool complete = charsetEnd != std::string::npos && charsetEnd + 2 < value.size() &&
                              value[charsetEnd + 2] == '?' &&
                              (FoldChar(value[charsetEnd + 1]) == 'B' || FoldChar(value[charsetEnd + 1]) == 'Q');
        const size_t textStart = charsetEnd + 3;
        const size_t end = complete ? value.find("?=", textStart) : std::string::npos;
        if (end == std::string::npos)
            break; // an "=?" that starts no complete encoded word ends the value
        const std::string_view text(value.data() + textStart, end - textStart);
        out += FoldChar(value[charsetEnd + 1]) == 'B' ? decodeB(text) : decodeQ(text);
        decodedAny = true;
        pos = end + 2;
        // White space between two encoded words is not part of the text (RFC 2047, 6.2); white
        // space before ordinary text is kept, so "=?..?= world" keeps its word gap.
        size_t next = pos;
        while (next < value.size() && isSpaceOrTab(value[next]))
            ++next;
        if (value.compare(next, 2, "=?") == 0)
            pos = next;
    }
    if (decodedAny) {
        for (char& c : out)
            if (c == '_')
                c = ' ';
    }
    return out;
}

std::string cut(std::string_view text) {
    return std::string(text.substr(0, MaxFieldLength));
}

void stripQuotes(std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == '"')
        ++b;
    while (e > b && s[e - 1] == '"')
        --e;
    s = s.substr(b, e - b);
}

std::string cleanPart(std::string_view text) {
    std::string s = trimText(text);
    stripQuotes(s);
    return cut(s);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<int> wholeNumber(std::string_view text) {
    // Dates have no use for more digits, and the arithmetic on them stays far from any limit.
    if (text.size() > 9)
        return std::nullopt;
    return parseDigits<int>(text);
}

// A time of day as typed in the locale's way: hours, minutes and optional seconds with the
// locale's separator (":" as a fallback), optionally followed by AM or PM.
std::optional<QTime> parseTimeOfDay(std::string_view text) {
    std::string t(text);
    bool pm = false, am = false;
    // The suffix is matched in upper case, which ParseMailDate's folded text supplies. The size
    // test leaves something before it, so "3:07 PM" leaves "3:07" with pm set.
    for (std::string_view suffix : {"AM", "PM"}) {
        if (t.size() > 2 && t.compare(t.size() - 2, 2, suffix) == 0) {
            (suffix == "PM" ? pm : am) = true;
            t.resize(t.size() - 2);
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
        }
    }
    // ':' is always accepted; '.' is accepted too when the locale's short time format contains
    // one.
    const QString localeSeparator = QLocale().timeFormat(QLocale::ShortFormat).contains('.') ? "." : ":";
    const char sep = localeSeparator.toLatin1().at(0);
    std::array<int, 3> parts{0, 0, 0};
    size_t count = 0, pos = 0;
    while (true) {
        size_t next = t.find_first_of(std::string{sep, ':'}, pos);
        auto value =
            wholeNumber(std::string_view(t).substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        // More than three parts, or a part that wholeNumber rejects, fails the whole time. Parts
        // not given stay 0, so "9" reads as 09:00:00.
        if (!value || count == 3)
            return std::nullopt;
        parts[count++] = *value;
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    int hour = parts[0];
    if (am || pm) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // With a suffix, only hours 1 to 12 are allowed. 12 AM becomes 0, 12 PM stays 12 and 3 PM
        // becomes 15; QTime then rejects any value out of range.
        hour = (hour % 12) + (pm ? 12 : 0);
    }
    QTime time(hour, parts[1], parts[2]);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

// The colon added to name keeps "To" from matching a longer field such as "Topic:". Only the first
// matching line counts, and no match gives an empty string.
std::string GetHeader(const HeaderLines& lines, std::string_view name) {
    std::string field(name);
    if (field.empty() || field.back() != ':')
        field += ':';
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!StartsWithFolded(lines[i], field))
            continue;
        // The value starts after the colon; the customary space after it goes with the trim.
        std::string value = trimText(std::string_view(lines[i]).substr(field.size()));
        // Folded lines, which start with a space or tab, are trimmed and joined with one space
        // until an empty or unindented line.
        for (size_t j = i + 1; j < lines.size() && !lines[j].empty() && isSpaceOrTab(lines[j][0]); ++j)
            value += " " + trimText(lines[j]);
        // The limit applies to the raw text, before decoding, so an encoded word cut before its
        // "?=" ends the value where it began.
        return decodeEncodedWords(cut(value));
    }
    return {};
}

// Angle brackets take precedence. For "Sales" <a@b>, the address is a@b, and the text outside the
// brackets, trimmed and unquoted, gives the name Sales. The '>' used is the first one in the text.
SplitAddressResult SplitAddress(std::string_view text) {
    SplitAddressResult result;
    const size_t open = text.find('<');
    if (open != std::string_view::npos) {
        const size_t close = text.find('>');
        if (close != std::string_view::npos && close > open) {
            result.address = cleanPart(text.substr(open + 1, close - open - 1));
            std::string rest(text.substr(0, open));
            rest += text.substr(close + 1);
            result.name = cleanPart(rest);
        }
        // With no usable bracket pair, or with empty brackets, the whole text becomes the name and
        // the address stays empty.
        if (result.address.empty())
            result.name = cleanPart(text);
        return result;
    }
    // For "a@b (Sales)", the address is the text before '('. The name drops the text's last
    // character, which is the ')' when the text ends with one.
    const size_t paren = text.find('(');
    if (paren != std::string_view::npos) {
        result.address = cleanPart(text.substr(0, paren));
        std::string_view after = text.substr(paren + 1);
        result.name = cleanPart(after.substr(0, after.empty() ? 0 : after.size() - 1));
        return result;
    }
    result.address = cut(text);
    return result;
}

// Folds the text so that month names and AM/PM match in one case. A missing or bad day, month or
// year, or a day the month lacks, gives an empty MailDate.
MailDate ParseMailDate(std::string_view input) {
    std::string s = trimText(input);
    stripQuotes(s);
    for (char& c : s)
        c = FoldChar(c);
    if (s.empty())
        return {};

    // Day: from the first digit (past the day name) up to the next space.
    size_t pos = 0;
    while (pos < s.size() && !isDigit(s[pos]))
        ++pos;
    const size_t dayEnd = s.find(' ', pos);
    if (pos >= s.size() || dayEnd == std::string::npos)
        return {};
    const auto day = wholeNumber(std::string_view(s).substr(pos, dayEnd - pos));
    if (!day)
        return {};
    const std::string rest = s.substr(dayEnd + 1);

    static constexpr std::array<std::string_view, 12> Months{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int month = 0;
    size_t monthAt = std::string::npos;
    // Names are tried in calendar order anywhere in the rest, so the earliest month of the year
    // present decides, wherever it stands.
    for (size_t m = 0; m < Months.size(); ++m) {
        monthAt = rest.find(Months[m]);
        if (monthAt != std::string::npos) {
            month = static_cast<int>(m) + 1;
            break;
        }
    }
    if (month == 0)
        return {};

    pos = monthAt + 3;
    while (pos < rest.size() && !isDigit(rest[pos]))
        ++pos;
    if (pos >= rest.size())
        return {};
    size_t yearEnd = rest.find_first_of(" ,", pos);
    if (yearEnd == std::string::npos)
        yearEnd = rest.size();
    auto year = wholeNumber(std::string_view(rest).substr(pos, yearEnd - pos));
    if (!year)
        return {};
    // Years are widened around 50: 51 to 99 become 1951 to 1999, and 0 to 50 become 2000 to 2050.
    // Years of 100 and above stay as written.
    if (*year > 50 && *year < 100)
        *year += 1900;
    else if (*year <= 50)
        *year += 2000;
    pos = yearEnd;
    if (pos < rest.size() && rest[pos] == ',')
        ++pos;
    while (pos < rest.size() && rest[pos] == ' ')
        ++pos;

    size_t timeEnd = rest.find(' ', pos);
    if (timeEnd == std::string::npos)
        timeEnd = rest.size();
    std::string timeText = rest.substr(pos, timeEnd - pos);
    if (!timeText.empty() && timeText.back() == ',')
        timeText.pop_back();
    // A time that does not read becomes midnight, which dateTimeText then leaves out as if no time
    // were given.
    const QTime time = parseTimeOfDay(timeText).value_or(QTime(0, 0));

    const QDate date(*year, month, *day);
    if (!date.isValid())
        return {};
    MailDate result;
    result.dateTime = QDateTime(date, time);
    // The zone stays as trimmed text and is not applied to dateTime.
    result.zone = timeEnd < rest.size() ? trimText(std::string_view(rest).substr(timeEnd)) : std::string();
    return result;
}

} // namespace veltrane
