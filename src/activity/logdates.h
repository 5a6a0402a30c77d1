#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// Reads the date and time texts of the log as the regional settings write them: a date in the
// order of the short date format (day, month, year) split by its separator; a time as hours and
// minutes, perhaps seconds, perhaps an AM/PM designator. Built once, it reads many texts fast.
class LogDateReader {
public:
    explicit LogDateReader(const QLocale& locale);

    // A year of one or two digits is taken in the century of referenceYear (99 read in 2001 is
    // 2099). Nothing when the text is no date.
    std::optional<QDate> date(std::string_view text, int referenceYear) const;
    std::optional<QTime> time(std::string_view text) const;

private:
    int dayAt_ = 1, monthAt_ = 0, yearAt_ = 2; // field positions in the short date format
    char separator_ = '/';
    std::string am_, pm_; // the locale's designators in upper case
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
