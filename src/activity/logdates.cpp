/*
 * Reads the date and time texts of an activity log written under unknown regional settings, and
 * computes start and end dates for a range mode. LogDateReader turns a date text into every date
 * it can stand for, trying the reading settings' order first, then month, day and year first, and
 * narrows them by the day name beside it; times are read as digit groups with an optional AM/PM
 * word. LogStamps reads each distinct date and time text once, counts per separator shape which
 * order the unambiguous dates were read by, and finish settles the ambiguous ones by those counts.
 * So finish must run after the whole log has been read.
 */
#include "activity/logdates.h"

#include "message/datetext.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <unordered_map>

namespace veltrane {

namespace {

// Strips control bytes and blanks from both ends; bytes from 0x80 up, which start UTF-8 sequences,
// are kept.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ')
        t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ')
        t.remove_suffix(1);
    return t;
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An abbreviated day name as the log writes it.
std::string dayNameOf(const QLocale& locale, int day) {
    // Adding 0 to 6 days gives Sunday to Saturday, the same index as dayOfWeek() % 7; a space of
    // any kind in the name becomes a plain blank.
    QString name = locale.toString(QDate(2026, 11, 1).addDays(day), QStringLiteral("ddd")); // a Sunday
    for (QChar& c : name)
        if (c.isSpace())
            c = QLatin1Char(' ');
    return name.toUtf8().toStdString();
}

// The day names and AM/PM designators of every regional setting Qt knows, gathered once, the
// first time a log holds one that the reading settings do not.
struct ForeignNames {
    // A bit per weekday the name stands for in some locale, Sunday as bit 0; one name can carry
    // several bits.
    std::unordered_map<std::string, unsigned> days;
    QHash<QString, int> designators; // upper case: 1 before noon, 2 after, 3 either

    ForeignNames() {
        for (const QLocale& locale :
             QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            for (int day = 0; day < 7; ++day)
                days[dayNameOf(locale, day)] |= 1u << day;
            for (const auto& [text, value] : {std::pair{locale.amText(), 1}, {locale.pmText(), 2}})
                if (!text.isEmpty())
                    designators[text.toUpper()] |= value;
        }
    }
    static const ForeignNames& get() {
        static const ForeignNames names;
        return names;
    }
};

// A text of three runs of digits (of any script) between characters that are neither digits nor
// letters, as a short date is written.
struct DigitRuns {
    std::array<int, 3> value{};
    std::array<int, 3> digits{};
};

std::optional<DigitRuns> digitRuns(const QString& text) {
    DigitRuns runs;
    int count = 0;
    bool inRun = false;
    for (QChar c : text) {
        if (c.isDigit()) {
            // Example: "1/7/2023" gives values 1, 7, 2023 with 1, 1 and 4 digits; a fourth run, a
            // run of five digits or any letter rejects the text. Digits of any script count by
            // their digit value.
            if (!inRun && ++count > 3)
                return std::nullopt;
            inRun = true;
            auto& value = runs.value[static_cast<size_t>(count - 1)];
            auto& digits = runs.digits[static_cast<size_t>(count - 1)];
            if (++digits > 4)
                return std::nullopt;
            value = value * 10 + c.digitValue();
        } else if (c.isLetter()) {
            return std::nullopt;
        } else {
            inRun = false;
        }
    }
    if (count != 3)
        return std::nullopt;
    return runs;
}

} // namespace

LogDateReader::LogDateReader(const QLocale& locale)
    : locale_(locale), dateFormat_(fix2000(locale.dateFormat(QLocale::ShortFormat))),
      timeFormat_(locale.timeFormat(QLocale::ShortFormat)), am_(locale.amText().toUpper()),
      pm_(locale.pmText().toUpper()) {
    // Quoted words ("15 h 45", "3.11.2026 г.") or month names, which only Qt's reading of the
    // format itself parses.
    dateFormatHasWords_ = dateFormat_.contains('\'') || dateFormat_.contains(QLatin1String("MMM"));
    timeFormatHasWords_ = timeFormat_.contains('\'');
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = format.indexOf('d'), m = format.indexOf('M'), y = format.indexOf('y');
    // By the first d, M and y of the short format: "M/d/yy" gives MonthDayYear, "dd.MM.yyyy"
    // DayMonthYear, "yyyy-MM-dd" YearMonthDay; a format lacking one leaves order_ as it was.
    if (d >= 0 && m >= 0 && y >= 0)
        order_ = y < m ? YearMonthDay : d < m ? DayMonthYear : MonthDayYear;
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Fourteen names, the reading locale's week then US English, so index i % 7 is the weekday in
    // either.
    for (const QLocale& names : {locale, us})
        for (int day = 0; day < 7; ++day)
            dayNames_.push_back(dayNameOf(names, day));
}

unsigned LogDateReader::daysNamed(std::string_view dayName) const {
    dayName = trimmed(dayName);
    if (dayName.empty())
        return 0;
    unsigned days = 0;
    // Only when neither week matches are all locales searched; an empty or unknown name gives 0.
    for (size_t i = 0; i < dayNames_.size(); ++i)
        if (dayNames_[i] == dayName)
            days |= 1u << (i % 7);
    if (days != 0)
        return days;
    const auto& foreign = ForeignNames::get().days;
    const auto found = foreign.find(std::string(dayName));
    return found == foreign.end() ? 0 : found->second;
}

std::vector<LogDateReader::Reading> LogDateReader::readings(std::string_view text, int referenceYear,
                                                            std::string_view dayName) const {
    const QString q = qText(trimmed(text));
    std::vector<Reading> all;
    // A date reached by several orders is kept once, with the bits of all of them.
    const auto add = [&all](const QDate& date, unsigned order) {
        for (Reading& r : all)
            if (r.date == date) {
                r.orders |= order;
                return;
            }
        all.push_back({date, order});
    };
    if (const std::optional<DigitRuns> runs = digitRuns(q)) {
        // order_ comes first, so its reading, when valid, leads the list and is what date()
        // returns unless the day name removes it.
        for (const unsigned order : {order_, MonthDayYear, DayMonthYear, YearMonthDay}) {
            const size_t yearAt = order == YearMonthDay ? 0 : 2;
            const size_t monthAt = order == MonthDayYear ? 0 : 1;
            const size_t dayAt = order == YearMonthDay ? 2 : order == MonthDayYear ? 1 : 0;
            const int yearDigits = runs->digits[yearAt];
            // Day and month take at most two digits, a year never three, and year first needs four
            // digits, so "25/03/04" is never read year first.
            if (runs->digits[dayAt] > 2 || runs->digits[monthAt] > 2 || yearDigits == 3 ||
                (order == YearMonthDay && yearDigits != 4))
                continue;
            int year = runs->value[yearAt];
            // Short years fall in the reference year's century: with 2026, "3/4/25" gives
            // 2025-03-04 month first and 2025-04-03 day first.
            if (yearDigits <= 2)
                year += referenceYear - referenceYear % 100;
            const QDate date(year, runs->value[monthAt], runs->value[dayAt]);
            if (date.isValid())
                add(date, order);
        }
    } else if (dateFormatHasWords_) {
        // Words in the date: only the reading settings' own format can tell.
        const QDate date = locale_.toDate(q, dateFormat_);
        if (date.isValid())
            add(date, OwnFormat);
    }
    if (all.size() < 2)
        return all;
    // With two or more readings the day name keeps those on a weekday it names: "Tue" keeps
    // 2025-03-04, a Tuesday, and drops 2025-04-03, a Thursday. When it matches none, all are
    // returned.
    const unsigned days = daysNamed(dayName);
    std::vector<Reading> named;
    for (const Reading& r : all)
        if (days & (1u << (r.date.dayOfWeek() % 7)))
            named.push_back(r);
    return named.empty() ? all : named;
}

std::optional<QDate> LogDateReader::date(std::string_view text, int referenceYear, std::string_view dayName) const {
    const std::vector<Reading> found = readings(text, referenceYear, dayName);
    if (found.empty())
        return std::nullopt;
    return found.front().date;
}

int LogDateReader::designator(const QString& text) const {
    const QString upper = text.toUpper();
    if (upper == am_ || upper == QLatin1String("AM"))
        return 1;
    if (upper == pm_ || upper == QLatin1String("PM"))
        return 2;
    const int foreign = ForeignNames::get().designators.value(upper);
    // A text meaning before noon in one locale and after noon in another gives 0, as an unknown
    // text does.
    return foreign == 3 ? 0 : foreign;
}

std::optional<QTime> LogDateReader::time(std::string_view text) const {
    const QString q = qText(trimmed(text));
    // Hours, minutes, perhaps seconds, split by colons or dots, in any digits, with a designator
    // before or after them; else the reading settings' own format.
    std::array<int, 3> parts{};
    int count = 0;
    qsizetype i = 0;
    while (i < q.size() && !q[i].isDigit())
        ++i;
    const QString before = q.left(i).trimmed();
    while (i < q.size() && count < 3) {
        int value = 0, digits = 0;
        // Reads up to three digits so that a group of three is seen and ends the parse; a group
        // continues only past a colon or dot followed by a digit.
        for (; i < q.size() && q[i].isDigit() && digits < 3; ++i, ++digits)
            value = value * 10 + q[i].digitValue();
        if (digits == 0 || digits > 2)
            break;
        parts[static_cast<size_t>(count++)] = value;
        if (i + 1 < q.size() && (q[i] == ':' || q[i] == '.') && q[i + 1].isDigit())
            ++i;
        else
            break;
    }
    const QString after = q.mid(i).trimmed();
    // Needs hours and minutes and a word on at most one side. Without a word the hour is on a
    // 24-hour clock; with one the word must be a known designator and the hour 1 to 12: "12:05 AM"
    // gives 00:05, "3:15 PM" 15:15. Seconds default to 0.
    if (count >= 2 && (before.isEmpty() || after.isEmpty())) {
        const QString& word = before.isEmpty() ? after : before;
        const int half = word.isEmpty() ? 0 : designator(word);
        int hour = parts[0];
        bool ok = !word.isEmpty() ? half != 0 && hour >= 1 && hour <= 12 : true;
        if (half != 0)
            hour = hour % 12 + (half == 2 ? 12 : 0);
        const QTime result(hour, parts[1], parts[2]);
        if (ok && result.isValid())
            return result;
    }
    // A text the digit reading rejects is tried against the own format only when that format holds
    // quoted words.
    if (!timeFormatHasWords_)
        return std::nullopt;
    const QTime own = locale_.toTime(q, timeFormat_);
    if (own.isValid())
        return own;
    return std::nullopt;
}

LogStamps::LogStamps(const QLocale& locale, int referenceYear, std::string_view timeOfReading)
    : reader_(locale), referenceYear_(referenceYear) {
    // The time of reading is entered first, with slot -1, keeping slots_ at one entry per time
    // text, indexed by id.
    timeTexts_.addDistinct(timeOfReading);
    slots_.push_back(-1);
}

namespace {

// The separators of a date, which dates written alike share: "/" "/" for 1/7/2023.
std::string shapeOf(std::string_view date) {
    // Example: "1/7/2023" gives "//", "2023-07-01" gives "--".
    std::string shape;
    for (char c : date)
        if (c < '0' || c > '9')
            shape += c;
    return shape;
}

int orderIndex(unsigned orders) {
    return orders & LogDateReader::MonthDayYear   ? 0
           : orders & LogDateReader::DayMonthYear ? 1
           : orders & LogDateReader::YearMonthDay ? 2
                                                  : 3;
}

} // namespace

std::uint32_t LogStamps::dateId(std::string_view text) {
    const std::uint32_t id = dateTexts_.intern(text);
    if (id < dates_.size())
        return id;
    // A day name of one word, none, or two words.
    Date entry;
    size_t dateStart = 0;
    const size_t first = text.find(' ');
    const size_t second = first == std::string_view::npos ? first : text.find(' ', text.find_first_not_of(' ', first));
    // Tries the first word as a day name, then no day name, then the first two words. Example:
    // "Sat 1/7/2023" reads as 2023-01-07 and 2023-07-01, both Saturdays, so it stays undecided
    // under shape "//".
    for (const size_t dayEnd : {first, size_t(0), second}) {
        if (dayEnd == std::string_view::npos)
            continue;
        const size_t start = dayEnd == 0 ? 0 : text.find_first_not_of(' ', dayEnd);
        if (start == std::string_view::npos)
            continue;
        std::vector<LogDateReader::Reading> found =
            reader_.readings(text.substr(start), referenceYear_, text.substr(0, dayEnd));
        if (found.empty())
            continue;
        dateStart = start;
        entry.day = found.front().date.toJulianDay();
        const std::string shape = shapeOf(text.substr(start));
        if (found.size() == 1) {
            // Decided: it tells how dates of its shape are written.
            if (const unsigned orders = found.front().orders; (orders & (orders - 1)) != 0)
                break; // several orders read it alike: no evidence
            ++votes_[shape][static_cast<size_t>(orderIndex(found.front().orders))];
        } else {
            entry.shape = shape;
            entry.undecided = std::move(found);
        }
        break;
    }
    // Stored without the day name; a text no split could read keeps its default day and is stored
    // whole.
    entry.text = dateOnly_.intern(text.substr(dateStart));
    dates_.push_back(std::move(entry));
    return id;
}

void LogStamps::finish() {
    // Each undecided date takes the reading whose order bits carry the most votes for its shape;
    // ties keep the earlier reading, and a shape without votes keeps the first.
    for (Date& entry : dates_) {
        if (entry.undecided.empty())
            continue;
        const auto found = votes_.find(entry.shape);
        const LogDateReader::Reading* best = &entry.undecided.front();
        if (found != votes_.end()) {
            int most = -1;
            for (const LogDateReader::Reading& r : entry.undecided) {
                int count = 0;
                for (unsigned bit = 0; bit < 4; ++bit)
                    if (r.orders & (1u << bit))
                        count = std::max(count, found->second[bit]);
                if (count > most) {
                    most = count;
                    best = &r;
                }
            }
        }
        entry.day = best->date.toJulianDay();
        entry.undecided.clear();
    }
}

std::uint32_t LogStamps::timeId(std::string_view text) {
    const std::uint32_t id = timeTexts_.intern(text);
    if (id == slots_.size()) {
        const std::optional<QTime> t = reader_.time(text);
        // The half hour of the day, 0 to 47: 14:45 gives 29; an unreadable time gives -1.
        slots_.push_back(t ? static_cast<std::int8_t>(2 * t->hour() + (t->minute() >= 30 ? 1 : 0)) : -1);
    }
    return id;
}

LogStamps::Ids LogStamps::read(const StampFields& fields) {
    if (fields.hasStamp) {
        const std::string_view stamp = trimmed(fields.stamp);
        // The time: the last one, two or three words.
        size_t end = stamp.size();
        // Tries the last one, two, then three words as the time. Example: "Sat 1/7/2023 3:15 PM"
        // tries "PM", which has no digits, then "3:15 PM", slot 30, with "Sat 1/7/2023" as the
        // date.
        for (int words = 1; words <= 3 && end > 0; ++words) {
            const size_t blank = stamp.rfind(' ', end - 1);
            if (blank == std::string_view::npos)
                break;
            const std::string_view before = trimmed(stamp.substr(0, blank));
            if (before.empty())
                break;
            const std::uint32_t time = timeId(stamp.substr(blank + 1));
            if (slots_[time] >= 0) {
                const std::uint32_t date = dateId(before);
                if (dates_[date].day != Unreadable)
                    return {date, time};
            }
            // Reached when the time or the date failed; the next try moves one more word into the
            // time.
            end = before.size();
        }
    }
    // Without a stamp or a readable split, the separate guesses are used, and the time of reading
    // when there is no time guess.
    return {dateId(trimmed(fields.dateGuess)), fields.hasTime ? timeId(fields.timeGuess) : TimeOfReading};
}

QDate decrementMonths(int n, QDate date) {
    int year = date.year();
    int month = date.month() - n;
    // Example: 13 months before January 2026 steps the month to -12, 0, then 12, giving December
    // 2024.
    while (month <= 0) {
        month += 12;
        --year;
    }
    int day = date.day();
    // A day past the month's end is pulled back to its last day: one month before 2026-03-31 gives
    // 2026-02-28.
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
