#include "activity/logdates.h"

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

std::string upper(const QString& text) {
    return text.toUpper().toUtf8().toStdString();
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ')
        t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ')
        t.remove_suffix(1);
    return t;
}

// A run of 1 to 9 digits, all of the text.
std::optional<int> number(std::string_view t) {
    if (t.empty() || t.size() > 9)
        return std::nullopt;
    int n = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool equalsUpper(std::string_view text, std::string_view upperText) {
    if (upperText.empty() || text.size() != upperText.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperText[i])
            return false;
    }
    return true;
}

} // namespace

LogDateReader::LogDateReader(const QLocale& locale) : am_(upper(locale.amText())), pm_(upper(locale.pmText())) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    std::array<std::pair<qsizetype, int*>, 3> fields{
        {{format.indexOf('d'), &dayAt_}, {format.indexOf('M'), &monthAt_}, {format.indexOf('y'), &yearAt_}}};
    if (fields[0].first >= 0 && fields[1].first >= 0 && fields[2].first >= 0) {
        std::sort(fields.begin(), fields.end());
        for (int i = 0; i < 3; ++i)
            *fields[static_cast<size_t>(i)].second = i;
    }
    for (QChar c : format) {
        if (!c.isLetter() && c != '\'' && c.unicode() < 128) {
            separator_ = static_cast<char>(c.unicode());
            break;
        }
    }
}

std::optional<QDate> LogDateReader::date(std::string_view text, int referenceYear) const {
    text = trimmed(text);
    std::array<int, 3> parts{};
    size_t yearDigits = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? text.find(separator_) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view part = trimmed(text.substr(0, end));
        // A year carries up to four digits; a day or a month up to two.
        if (part.size() > (i == yearAt_ ? 4u : 2u))
            return std::nullopt;
        const std::optional<int> n = number(part);
        if (!n)
            return std::nullopt;
        parts[static_cast<size_t>(i)] = *n;
        if (i == yearAt_)
            yearDigits = part.size();
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    int year = parts[static_cast<size_t>(yearAt_)];
    if (yearDigits <= 2)
        year += referenceYear - referenceYear % 100;
    const QDate result(year, parts[static_cast<size_t>(monthAt_)], parts[static_cast<size_t>(dayAt_)]);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QTime> LogDateReader::time(std::string_view text) const {
    text = trimmed(text);
    // The designator, with or without a blank before it.
    int designator = 0; // 0 none, 1 AM, 2 PM
    size_t digitsEnd = 0;
    while (digitsEnd < text.size() && ((text[digitsEnd] >= '0' && text[digitsEnd] <= '9') || text[digitsEnd] == ':'))
        ++digitsEnd;
    const std::string_view rest = trimmed(text.substr(digitsEnd));
    if (!rest.empty()) {
        if (equalsUpper(rest, am_) || equalsUpper(rest, "AM"))
            designator = 1;
        else if (equalsUpper(rest, pm_) || equalsUpper(rest, "PM"))
            designator = 2;
        else
            return std::nullopt;
    }
    std::string_view clock = text.substr(0, digitsEnd);
    std::array<int, 3> parts{};
    int count = 0;
    while (count < 3) {
        const size_t colon = clock.find(':');
        const std::string_view part = clock.substr(0, colon);
        if (part.size() > 2)
            return std::nullopt;
        const std::optional<int> n = number(part);
        if (!n)
            return std::nullopt;
        parts[static_cast<size_t>(count++)] = *n;
        if (colon == std::string_view::npos)
            break;
        clock.remove_prefix(colon + 1);
        if (count == 3)
            return std::nullopt;
    }
    if (count < 2)
        return std::nullopt;
    int hour = parts[0];
    if (designator != 0) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + (designator == 2 ? 12 : 0);
    }
    const QTime result(hour, parts[1], parts[2]);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QDate decrementMonths(int n, QDate date) {
    int year = date.year();
    int month = date.month() - n;
    while (month <= 0) {
        month += 12;
        --year;
    }
    int day = date.day();
    while (day > 1 && !QDate(year, month, day).isValid())
        --day;
    return QDate(year, month, day);
}

DateRange computeStartEnd(RangeMode mode, QDate first, QDate second, int n, QDate today) {
    const QTime midnight(0, 0);
    switch (mode) {
    case RangeMode::Between:
        return {QDateTime(first, midnight), QDateTime(second, midnight)};
    case RangeMode::Months:
        return {QDateTime(decrementMonths(n, today), midnight), QDateTime(today, midnight)};
    case RangeMode::Days:
        break;
    }
    return {QDateTime(today.addDays(-n), midnight), QDateTime(today, midnight)};
}

} // namespace veltrane
