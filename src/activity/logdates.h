#pragma once

#include "activity/logformat.h"
#include "activity/texttable.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltrane {

// Reads the date and time strings of the log, whatever regional settings wrote them: first as the
// reading settings write them, then in the usual orders (month, day, year; day, month, year; year,
// month, day), in any digits and with any separators. Where a text reads more than one way, the
// day name written before it picks the reading that falls on that day.
class LogDateReader {
public:
    explicit LogDateReader(const QLocale& locale);

    // A year of one or two digits is taken in the century of referenceYear (99 read in 2001 is
    // 2099). Nothing when the text is no date.
    std::optional<QDate> date(std::string_view text, int referenceYear, std::string_view dayName = {}) const;

    // The orders in which a date can be written, as bits.
    static constexpr unsigned MonthDayYear = 1, DayMonthYear = 2, YearMonthDay = 4, OwnFormat = 8;
    struct Reading {
        QDate date;
        unsigned orders = 0; // the orders that read the text as this date
    };
    // Every way the text reads as a date, the reading settings' order first; of those, the ones that
    // fall on a day the day name names (all of them when it names none, or none of them does).
    std::vector<Reading> readings(std::string_view text, int referenceYear, std::string_view dayName) const;
    std::optional<QTime> time(std::string_view text) const;

    // The days of the week (bit 0 Sunday up to bit 6 Saturday) that an abbreviated day name of these
    // regional settings, of United States English or of any other names; 0 for no day name.
    unsigned daysNamed(std::string_view dayName) const;

private:
    // 0 none, 1 before noon, 2 after.
    int designator(const QString& text) const;

    QLocale locale_;
    unsigned order_ = MonthDayYear;
    QString dateFormat_, timeFormat_;
    bool dateFormatHasWords_ = false, timeFormatHasWords_ = false;
    std::vector<std::string> dayNames_; // Sunday first: these settings', then United States English
    QString am_, pm_;                   // in upper case
};

// The stamps of a log's records, each date and each time text kept once with what it stands for,
// so a log of a million records reads a few thousand strings. A stamp is parsed from its end:
// the time is its last one, two or three words, the date what comes before them, after a day name
// of one or two words or none; the first way in which both read wins. A stamp that reads no way is
// parsed as a three-letter day name, a date and a time of two words. A date that still reads
// two ways after its day name (1/7/2023 is a Saturday read either way) is read in the order that
// decided the other dates written alike (with the same separators) in the log.
class LogStamps {
public:
    // Time number 0: the time of day of reading, for records that carry none. It stays distinct from
    // an equal text read from the log: only a record without a time takes the time of the moment
    // it is computed.
    static constexpr std::uint32_t TimeOfReading = 0;
    static constexpr std::int64_t Unreadable = INT64_MIN;

    LogStamps(const QLocale& locale, int referenceYear, std::string_view timeOfReading);

    struct Ids {
        std::uint32_t date = 0, time = 0;
    };
    Ids read(const StampFields& stamp);
    // Decides the dates that read more than one way; after the last read.
    void finish();

    // The date as the record's Date column shows it (without the day name), its number among the
    // distinct such strings, and its Julian day.
    std::string_view dateText(std::uint32_t id) const { return dateOnly_[dates_[id].text]; }
    std::uint32_t dateTextId(std::uint32_t id) const { return dates_[id].text; }
    std::int64_t julianDay(std::uint32_t id) const { return dates_[id].day; }
    std::uint32_t dateCount() const { return dateTexts_.size(); }
    std::string_view timeText(std::uint32_t id) const { return timeTexts_[id]; }
    // The half hour of a time (slot s starts at s / 2 hours and 30 * (s % 2) minutes); -1 for the
    // time of reading and for a text that is no time.
    int slot(std::uint32_t id) const { return slots_[id]; }
    std::uint32_t timeCount() const { return timeTexts_.size(); }

    const LogDateReader& reader() const { return reader_; }

private:
    std::uint32_t dateId(std::string_view text);
    std::uint32_t timeId(std::string_view text);

    LogDateReader reader_;
    int referenceYear_;
    TextTable dateTexts_, dateOnly_, timeTexts_; // the dates with their day names, and without
    struct Date {
        std::uint32_t text = 0; // in dateOnly_
        std::int64_t day = Unreadable;
        std::string shape; // the date's separators, for a date still to be decided
        std::vector<LogDateReader::Reading> undecided;
    };
    std::vector<Date> dates_;
    // How often each order decided a date of each shape.
    std::unordered_map<std::string, std::array<int, 4>> votes_;
    std::vector<std::int8_t> slots_;
};

// The same day n months earlier; a day that month does not have becomes its last day
// (31 March minus one month is the last day of February).
QDate decrementMonths(int n, QDate date);

// The three ways of choosing the date range of the statistics.
enum class RangeMode { Between = 1, Months = 2, Days = 3 };
struct DateRange {
    QDateTime start;
    QDateTime end;
};
// Between: the two dates; Months: the previous n months up to today; Days: the previous n days
// up to today. All at 00:00, so a record of the end day still passes.
DateRange computeStartEnd(RangeMode mode, QDate first, QDate second, int n, QDate today);

} // namespace veltrane
