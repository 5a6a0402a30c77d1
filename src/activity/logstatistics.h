#pragma once

#include "activity/activitylog.h"
#include "activity/logdates.h"
#include "activity/texttable.h"
#include "base/clock.h"
#include "base/status.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// A check record as the statistics keep it: each text as its number in the table of its column.
struct StoredCheck {
    std::uint32_t date = 0, time = 0, mailbox = 0, server = 0, count = 0;
};
// A deletion record as the statistics keep it; its sender in lower case, its size as the place of
// its string in a StringArena (sizes seldom repeat).
struct StoredDeletion {
    std::uint32_t date = 0, time = 0, mailbox = 0, server = 0, size = 0, sender = 0;
};

// A moment as the statistics compare them: milliseconds counted from the start of the Julian day
// count, in local time without a zone, so comparing two is comparing two integers.
using Moment = std::int64_t;
Moment momentOf(const QDateTime& dateTime);
QDateTime dateTimeOf(Moment moment);
// The calendar day of a moment.
QDate dayOf(Moment moment);

// A point of the day-by-day charts: the date of a run of records and its count.
struct DayPoint {
    Moment date = 0;
    std::int64_t count = 0;
    bool operator==(const DayPoint&) const = default;
};
struct RankedText {
    std::string text;
    std::int64_t count = 0;
    bool operator==(const RankedText&) const = default;
};

// The rows of a table: the numbers of the records that pass, in order. While every record passes,
// as it does for all mailboxes over all the years, the numbers are not written out.
class RowList {
public:
    size_t size() const { return all_ ? count_ : rows_.size(); }
    bool empty() const { return size() == 0; }
    std::uint32_t operator[](size_t i) const { return all_ ? static_cast<std::uint32_t>(i) : rows_[i]; }
    bool operator==(const std::vector<std::uint32_t>& rows) const {
        if (rows.size() != size())
            return false;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] != (*this)[i])
                return false;
        return true;
    }
    void clear() {
        all_ = true;
        count_ = 0;
        rows_.clear();
    }
    // Every record of a list of count.
    void setAll(size_t count) {
        clear();
        count_ = count;
    }
    void push_back(std::uint32_t record) {
        if (all_ && record == count_) {
            ++count_;
            return;
        }
        if (all_) {
            all_ = false;
            for (std::uint32_t r = 0; r < count_; ++r)
                rows_.push_back(r);
        }
        rows_.push_back(record);
    }

private:
    bool all_ = true;
    size_t count_ = 0;
    std::vector<std::uint32_t> rows_;
};

// The statistics of one activity log: it reads the file once, keeps its records in memory, and
// recomputes every figure for a mailbox selection and a date range on request. Plain data only:
// the statistics window and veltrane-stats show what it computes.
class LogStatistics {
public:
    static constexpr const char* AllMailboxes = "All mailboxes";
    // (position, maximum) in bytes while the file is read.
    using Progress = std::function<void(qint64 position, qint64 maximum)>;

    // The range starts on 1 January 1998 and ends at the clock's present moment.
    explicit LogStatistics(const Clock& clock, const QLocale& locale = logLocale());
    ~LogStatistics();
    LogStatistics(const LogStatistics&) = delete;
    LogStatistics& operator=(const LogStatistics&) = delete;

    // Reads the whole log: the check and deletion records and the mailbox list (selection back to
    // all mailboxes). A check whose count is no whole number is a damaged line: skipped, counted,
    // and its mailbox still listed. Fails with a text for the user when the file is missing or
    // cannot be read; the lists are then empty.
    Status readInLogFile(const QString& fileName, const Progress& progress = {});

    // "All mailboxes" first, then every mailbox of a check line in order of first appearance;
    // names that differ only in the case of a to z are one, spelled as first met.
    const std::vector<std::string>& mailboxList() const { return mailboxes_; }
    int selection() const { return selection_; }
    void setSelection(int index);
    // The list entry that names this mailbox (case of a to z aside); -1 when none does.
    int findMailbox(std::string_view name) const;
    // Selects a mailbox by name, also one the list does not hold (selection -1), which no record
    // then passes.
    void selectMailbox(std::string_view name);
    // The selection's text: the list entry, or the name of a mailbox the list does not hold.
    std::string selectionText() const;

    QDateTime start() const { return dateTimeOf(start_); }
    QDateTime end() const { return dateTimeOf(end_); }
    void setRange(const QDateTime& start, const QDateTime& end);

    // Whether a record of this mailbox and date text passes the range and the selection.
    bool qMailboxOK(std::string_view mailbox, std::string_view dateText) const;

    // The rows of the two tables: indexes into checks() and deletions() of the passing records.
    void fillInGrids();
    // The tallies, the day-by-day points and the top-ten lists.
    void PlotReadings();
    // The pie, from the rows of fillInGrids.
    void RecomputePie();

    const std::vector<StoredCheck>& checks() const { return checks_; }
    // The columns of the two tables.
    enum class CheckColumn { Date, Time, Server, Mailbox, Count };
    enum class DeletionColumn { Date, Time, Server, Mailbox, Size, Sender, Domain };
    std::string_view text(const StoredCheck& record, CheckColumn column) const;
    std::string_view text(const StoredDeletion& record, DeletionColumn column) const;
    const std::vector<StoredDeletion>& deletions() const { return deletions_; }
    // The Julian day of a record's date as the figures count it (its day name and the log's other
    // dates taken into account); LogStamps::Unreadable for a date that reads no way.
    std::int64_t recordDay(const StoredCheck& record) const { return dateDays_[record.date]; }
    std::int64_t recordDay(const StoredDeletion& record) const { return dateDays_[record.date]; }
    std::int64_t damagedLines() const { return damaged_; }

    // Results. Days: 0 is Sunday up to 6, Saturday. Half hours: slot s starts at s / 2 hours and
    // 30 * (s % 2) minutes.
    struct Tallies {
        std::array<std::int64_t, 7> checks{}, found{}, deleted{};
    };
    struct HalfHours {
        std::array<std::int64_t, 48> checks{}, found{}, deleted{};
    };
    const Tallies& days() const { return days_; }
    const HalfHours& halfHours() const { return halfHours_; }
    const std::vector<DayPoint>& foundByDay() const { return foundByDay_; }
    const std::vector<DayPoint>& checksByDay() const { return checksByDay_; }
    const std::vector<DayPoint>& deletedByDay() const { return deletedByDay_; }
    const std::vector<RankedText>& topSenders() const { return topSenders_; }
    const std::vector<RankedText>& topDomains() const { return topDomains_; }
    const RowList& trafficRows() const { return trafficRows_; }
    const RowList& deletedRows() const { return deletedRows_; }
    std::int64_t pieNormal() const { return pieNormal_; }
    std::int64_t pieDeleted() const { return pieDeleted_; }

    // The day names, Sunday first, and the slot labels, in the regional settings.
    QString dayName(int day) const;
    QString slotLabel(int slot) const;

private:
    void clear();
    // Which mailbox spellings pass the selection, and the date value of each date text (a text
    // that cannot be read is the present moment).
    std::vector<char> passingMailboxes() const;
    std::vector<Moment> dateValues(Moment now) const;

    const Clock& clock_;
    QLocale locale_;
    LogDateReader reader_;
    std::unique_ptr<LogStamps> stamps_;           // the records' dates and times, each text once
    TextTable mailbox_, server_, count_, sender_; // the records' other strings, each once
    StringArena sizes_;                           // the deletions' sizes
    std::vector<std::int64_t> dateDays_;          // the Julian day of each date text
    std::vector<std::uint32_t> dateTexts_;        // of each date, its text without the day name
    std::vector<std::int8_t> timeSlots_;          // the half hour of each time text; -1: the time of computing
    std::vector<std::int32_t> countValues_;       // the number of each count text
    std::vector<StoredCheck> checks_;
    std::vector<StoredDeletion> deletions_;
    std::vector<std::string> mailboxes_;
    std::int64_t damaged_ = 0;
    int selection_ = 0;
    std::string selectedFolded_;
    std::string unlistedName_;
    Moment start_ = 0, end_ = 0;

    Tallies days_;
    HalfHours halfHours_;
    std::vector<DayPoint> foundByDay_, checksByDay_, deletedByDay_;
    std::vector<RankedText> topSenders_, topDomains_;
    RowList trafficRows_, deletedRows_;
    std::int64_t pieNormal_ = 0, pieDeleted_ = 0;
};

// The ten strings of a bag with the highest counts, highest first; equal counts put the later text in
// alphabetical order first. A place held by the empty text is used up but yields no entry.
std::vector<RankedText> topTen(const std::vector<std::string_view>& bag);
// The same for strings already counted.
std::vector<RankedText> rankTopTen(std::vector<std::pair<std::int64_t, std::string_view>> counted);

} // namespace veltrane
