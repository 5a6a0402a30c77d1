/*
 * Reads an activity log once into compact records whose texts are interned as numbers, then
 * recomputes the figures for a mailbox selection and a date range. readInLogFile fills the record
 * lists and the per-text lookups (day, date text, half hour, count value). fillInGrids,
 * RecomputePie and PlotReadings then work only on those lookups and on two filters: the folded
 * selection and the start and end moments. RecomputePie reads the rows that fillInGrids leaves, so
 * it has to run after it. Every date and time is turned into a Moment so that range tests compare
 * integers.
 */
#include "activity/logstatistics.h"

#include "activity/logreader.h"
#include "base/text.h"
#include "message/datetext.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace veltrane {

namespace {

constexpr Moment MsPerDay = 86'400'000;

// Sunday 0 up to Saturday 6; Julian day 0 was a Monday.
int dayOfWeek(Moment moment) {
    // Traced example: 1 January 2000 is Julian day 2451545, and (2451545 + 1) % 7 = 6, which is
    // Saturday.
    return static_cast<int>((moment / MsPerDay + 1) % 7);
}

} // namespace

Moment momentOf(const QDateTime& dateTime) {
    // An invalid date-time becomes 0, the earliest possible moment, so it falls before any range
    // that starts later.
    if (!dateTime.isValid())
        return 0;
    // Example: noon on Julian day 2451545 becomes 2451545 * 86400000 + 43200000.
    return dateTime.date().toJulianDay() * MsPerDay + dateTime.time().msecsSinceStartOfDay();
}

QDate dayOf(Moment moment) {
    return QDate::fromJulianDay(moment / MsPerDay);
}

QDateTime dateTimeOf(Moment moment) {
    return QDateTime(QDate::fromJulianDay(moment / MsPerDay), QTime::fromMSecsSinceStartOfDay(moment % MsPerDay));
}

std::string_view LogStatistics::text(const StoredCheck& record, CheckColumn column) const {
    switch (column) {
    case CheckColumn::Date:
        return stamps_->dateText(record.date);
    case CheckColumn::Time:
        return stamps_->timeText(record.time);
    case CheckColumn::Server:
        return server_[record.server];
    case CheckColumn::Mailbox:
        return mailbox_[record.mailbox];
    case CheckColumn::Count:
        break;
    }
    // Both Count and a column value outside the enum leave the switch and land here on the count
    // text.
    return count_[record.count];
}

std::string_view LogStatistics::text(const StoredDeletion& record, DeletionColumn column) const {
    switch (column) {
    case DeletionColumn::Date:
        return stamps_->dateText(record.date);
    case DeletionColumn::Time:
        return stamps_->timeText(record.time);
    case DeletionColumn::Server:
        return server_[record.server];
    case DeletionColumn::Mailbox:
        return mailbox_[record.mailbox];
    case DeletionColumn::Size:
        return sizes_[record.size];
    case DeletionColumn::Sender:
        break;
    case DeletionColumn::Domain:
        return senderDomain(sender_[record.sender]);
    }
    // Sender and any unlisted column end here on the sender text, which was stored in lower case.
    return sender_[record.sender];
}

namespace {

constexpr std::int64_t Damaged = std::numeric_limits<std::int64_t>::min();

// A whole number as the count of a check: an optional sign and decimal digits, within 32 bits.
std::int64_t wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is removed before this test, so a lone "+" or "-" is Damaged. Ten digits cannot
    // overflow the 64-bit sum, and the range test below then rejects anything beyond 32 bits. For
    // example, "-2147483649" gives Damaged, while "+12" gives 12.
    if (text.empty() || text.size() > 10)
        return Damaged;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return Damaged;
        n = n * 10 + (c - '0');
    }
    if (negative)
        n = -n;
    if (n > std::numeric_limits<std::int32_t>::max() || n < std::numeric_limits<std::int32_t>::min())
        return Damaged;
    return n;
}

// Reports the progress every so many bytes.
constexpr qint64 ProgressStep = qint64(1) << 20;

} // namespace

LogStatistics::LogStatistics(const Clock& clock, const QLocale& locale)
    : clock_(clock), locale_(locale), reader_(locale), start_(momentOf(QDateTime(QDate(1998, 1, 1), QTime(0, 0)))),
      end_(momentOf(clock.now())) {
    // Entry 0 is always the all-mailboxes choice; setSelection and the filters treat selection 0
    // as "no mailbox filter".
    mailboxes_.emplace_back(AllMailboxes);
}

LogStatistics::~LogStatistics() = default;

void LogStatistics::clear() {
    checks_ = {};
    deletions_ = {};
    // A fresh, empty LogStamps keeps text() and the stamp lookups usable on the empty lists.
    stamps_ = std::make_unique<LogStamps>(locale_, clock_.now().date().year(), std::string_view());
    mailbox_ = {};
    server_ = {};
    count_ = {};
    sender_ = {};
    sizes_ = {};
    dateDays_.clear();
    dateTexts_.clear();
    timeSlots_.clear();
    countValues_.clear();
    // This goes back to the single all-mailboxes entry. The read appends the log's mailboxes after
    // it.
    mailboxes_.assign(1, AllMailboxes);
    damaged_ = 0;
    trafficRows_.clear();
    deletedRows_.clear();
    setSelection(0);
}

Status LogStatistics::readInLogFile(const QString& fileName, const Progress& progress) {
    // Clearing first means that every early return below leaves empty lists and selection 0.
    clear();
    const QFileInfo info(fileName);
    if (fileName.trimmed().isEmpty() || !info.exists() || info.isDir())
        return Status::failure("The activity log file does not exist!  Either you have cleared/deleted the activity "
                               "log or you have not yet begun to use Veltrane.");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure("Could not open Activity log file for reading!");

    const qint64 size = file.size();
    const QDateTime now = clock_.now();
    try {
        stamps_ = std::make_unique<LogStamps>(locale_, now.date().year(),
                                              locale_.toString(now.time(), longTimeFormat()).toStdString());
        std::vector<std::int64_t> counts;    // of each count text; Damaged when it is no whole number
        std::vector<char> mentioned;         // of each mailbox text, whether the list has it yet
        std::vector<std::uint32_t> mentions; // the mailboxes of the check lines in order of first mention
        std::string sender;
        // Room for as many records as the file can hold (a check line takes some 60 bytes, a block
        // some 150), so the lists are not copied as they grow; room never written takes no memory.
        checks_.reserve(static_cast<size_t>(size / 60));
        deletions_.reserve(static_cast<size_t>(size / 150));
        LogReader reader(file);
        LogReader::Record r;
        qint64 reported = 0;
        while (reader.next(r)) {
            if (progress && reader.position() - reported >= ProgressStep) {
                reported = reader.position();
                // Progress is reported each time the reader moves another 1 MiB. The position is
                // capped at the size taken at open, so the reported value never passes the
                // maximum.
                progress(std::min(reported, size), size);
            }
            if (r.kind == LogLineKind::Check) {
                const CheckLineFields& f = r.check;
                // The mailbox is noted before the count is checked, so the list also gets
                // mailboxes from lines with an empty or damaged count.
                const std::uint32_t mailbox = mailbox_.intern(f.mailbox);
                if (mailbox >= mentioned.size())
                    mentioned.resize(mailbox + 1, 0);
                if (!mentioned[mailbox]) {
                    mentioned[mailbox] = 1;
                    mentions.push_back(mailbox);
                }
                // An empty count gives no record and is not counted as damaged.
                if (f.count.empty())
                    continue;
                const std::uint32_t count = count_.intern(f.count);
                // The table hands out ids 0, 1, 2 … in order, so an id equal to counts.size() is a
                // text seen for the first time. Each distinct text is parsed only once.
                if (count == counts.size())
                    counts.push_back(wholeNumber(f.count));
                // A damaged count is counted once per line, even when the same text occurs again.
                if (counts[count] == Damaged) {
                    ++damaged_;
                    continue;
                }
                const LogStamps::Ids at = stamps_->read(f.stamp);
                checks_.push_back({at.date, at.time, mailbox, server_.intern(f.server), count});
            } else {
                const DeletionBlockFields& f = r.deletion;
                // Lower-casing before interning gives senders that differ only in case one id. The
                // buffer is reused from block to block.
                sender = LowerCase(f.sender);
                const LogStamps::Ids at = stamps_->read(f.stamp);
                // Sizes go into the arena without deduplication. An arena past its 32-bit limit
                // throws length_error, which is caught below.
                deletions_.push_back({at.date, at.time, mailbox_.intern(f.mailbox), server_.intern(f.server),
                                      sizes_.add(f.size), sender_.intern(sender)});
            }
        }
        if (!reader.error().isEmpty()) {
            const std::string error = reader.error().toStdString();
            // The error text is copied before the lists are emptied, and a failed read keeps no
            // partial records.
            clear();
            return Status::failure(error);
        }

        // Names that differ only in the case of a to z are one mailbox, spelled as first met.
        std::unordered_set<std::string> listed;
        // Only mailboxes from check lines enter the list. Deletion mailboxes are interned but
        // never listed. An empty name is skipped.
        for (std::uint32_t m : mentions) {
            const std::string& name = mailbox_[m];
            if (!name.empty() && listed.insert(FoldCase(name)).second)
                mailboxes_.push_back(name);
        }
        // What each text stands for, worked out once for all the records that hold it.
        stamps_->finish();
        dateDays_.resize(stamps_->dateCount());
        dateTexts_.resize(stamps_->dateCount());
        for (std::uint32_t id = 0; id < dateDays_.size(); ++id) {
            dateDays_[id] = stamps_->julianDay(id);
            dateTexts_[id] = stamps_->dateTextId(id);
        }
        timeSlots_.resize(stamps_->timeCount());
        for (std::uint32_t id = 0; id < timeSlots_.size(); ++id)
            timeSlots_[id] = static_cast<std::int8_t>(stamps_->slot(id));
        countValues_.resize(counts.size());
        for (size_t id = 0; id < counts.size(); ++id)
            countValues_[id] = counts[id] == Damaged ? 0 : static_cast<std::int32_t>(counts[id]);
    } catch (const std::bad_alloc&) {
        clear();
        return Status::failure("Not enough memory to read the activity log file.");
    } catch (const std::length_error&) {
        clear();
        return Status::failure("The activity log file is too large to read.");
    }
    if (progress)
        progress(size, size);
    return Status::success();
}

void LogStatistics::setSelection(int index) {
    // An index out of range, including a negative one, falls back to 0, which means all mailboxes.
    selection_ = index > 0 && index < static_cast<int>(mailboxes_.size()) ? index : 0;
    // All mailboxes keeps an empty folded name; passingMailboxes does not compare names then.
    selectedFolded_ = selection_ ? FoldCase(mailboxes_[static_cast<size_t>(selection_)]) : std::string();
    unlistedName_.clear();
}

void LogStatistics::selectMailbox(std::string_view name) {
    const int index = findMailbox(name);
    // setSelection(0) clears the old state first. For an unknown name, the -1 selection and its
    // folded name then replace that state.
    setSelection(std::max(index, 0));
    if (index < 0) {
        selection_ = -1;
        selectedFolded_ = FoldCase(name);
        unlistedName_ = name;
    }
}

std::string LogStatistics::selectionText() const {
    // With selection -1, the name passed to selectMailbox is returned unchanged. Otherwise the
    // list spelling is returned.
    return selection_ < 0 ? unlistedName_ : mailboxes_[static_cast<size_t>(selection_)];
}

int LogStatistics::findMailbox(std::string_view name) const {
    const std::string key = FoldCase(name);
    // This is a linear search in which the first match wins. Entry 0 takes part too, so the name
    // "All mailboxes" finds index 0.
    for (size_t i = 0; i < mailboxes_.size(); ++i)
        if (EqualsFolded(mailboxes_[i], key))
            return static_cast<int>(i);
    return -1;
}

void LogStatistics::setRange(const QDateTime& start, const QDateTime& end) {
    start_ = momentOf(start);
    end_ = momentOf(end);
}

bool LogStatistics::qMailboxOK(std::string_view mailbox, std::string_view dateText) const {
    const QDateTime now = clock_.now();
    const std::optional<QDate> d = reader_.date(dateText, now.date().year());
    // The date counts as the start of its day. Example: with a range starting at 12:00 on 5 March,
    // a record dated 5 March compares as 00:00 and fails. A date that cannot be read counts as the
    // present moment.
    const Moment date = d ? d->toJulianDay() * MsPerDay : momentOf(now);
    return date >= start_ && date <= end_ && (selection_ == 0 || EqualsFolded(mailbox, selectedFolded_));
}

std::vector<char> LogStatistics::passingMailboxes() const {
    // The result is indexed by mailbox_ id, so each spelling is folded and compared once rather
    // than once per record.
    std::vector<char> passes(mailbox_.size(), 1);
    if (selection_ != 0)
        for (std::uint32_t i = 0; i < mailbox_.size(); ++i)
            passes[i] = EqualsFolded(mailbox_[i], selectedFolded_);
    return passes;
}

std::vector<Moment> LogStatistics::dateValues(Moment now) const {
    std::vector<Moment> values(dateDays_.size());
    for (size_t i = 0; i < dateDays_.size(); ++i)
        values[i] = dateDays_[i] == LogStamps::Unreadable ? now : dateDays_[i] * MsPerDay;
    return values;
}

void LogStatistics::fillInGrids() {
    const std::vector<char> mailboxOK = passingMailboxes();
    const std::vector<Moment> dates = dateValues(momentOf(clock_.now()));
    std::vector<char> dateOK(dates.size());
    for (size_t i = 0; i < dates.size(); ++i)
        dateOK[i] = dates[i] >= start_ && dates[i] <= end_;
    trafficRows_.clear();
    deletedRows_.clear();
    // Where every date and every mailbox passes (all mailboxes over all the years), so does every
    // record, and there is nothing to look at one by one.
    const auto all = [](const std::vector<char>& passes) {
        return std::all_of(passes.begin(), passes.end(), [](char p) { return p != 0; });
    };
    // RowList's setAll stores only the count. The row loops below are skipped.
    if (all(dateOK) && all(mailboxOK)) {
        trafficRows_.setAll(checks_.size());
        deletedRows_.setAll(deletions_.size());
        return;
    }
    // Rows are pushed in ascending order. RowList therefore stays compact while the passing rows
    // run 0, 1, 2 … without a gap.
    for (std::uint32_t row = 0; row < checks_.size(); ++row)
        if (dateOK[checks_[row].date] && mailboxOK[checks_[row].mailbox])
            trafficRows_.push_back(row);
    for (std::uint32_t row = 0; row < deletions_.size(); ++row)
        if (dateOK[deletions_[row].date] && mailboxOK[deletions_[row].mailbox])
            deletedRows_.push_back(row);
}

void LogStatistics::RecomputePie() {
    std::int64_t found = 0;
    // Traced example: three passing checks with counts 5, 0 and 2 give found = 7. With two passing
    // deletions, pieNormal_ is 5.
    for (size_t i = 0; i < trafficRows_.size(); ++i)
        found += countValues_[checks_[trafficRows_[i]].count];
    pieDeleted_ = static_cast<std::int64_t>(deletedRows_.size());
    pieNormal_ = found - pieDeleted_;
}

void LogStatistics::PlotReadings() {
    const QDateTime now = clock_.now();
    const std::vector<char> mailboxOK = passingMailboxes();
    const std::vector<Moment> dates = dateValues(momentOf(now));
    // What each date text and time text stands for, worked out once for all their records: -1 for
    // a date outside the range, else its day of the week; the half hour of each time.
    std::vector<int> dayOf(dates.size());
    for (size_t i = 0; i < dates.size(); ++i)
        dayOf[i] = dates[i] >= start_ && dates[i] <= end_ ? dayOfWeek(dates[i]) : -1;
    // Example: at 14:45, slotNow = 2 * 14 + 1 = 29. A time text whose slot is -1 takes this slot.
    const int slotNow = 2 * now.time().hour() + (now.time().minute() >= 30 ? 1 : 0);
    std::vector<int> slotOf(timeSlots_.begin(), timeSlots_.end());
    for (int& s : slotOf)
        if (s < 0)
            s = slotNow;
    days_ = {};
    halfHours_ = {};
    foundByDay_.clear();
    checksByDay_.clear();
    deletedByDay_.clear();

    // A run: consecutive passing records with the same date text, so of the same day; its date is
    // its first record's.
    std::uint32_t runDate = 0, runText = 0;
    std::int64_t runSum = 0, runCount = 0;
    bool inRun = false;
    // A run is flushed as a point dated at its first record. Runs with zero found messages add no
    // found point. A null sums pointer flushes counts only, which is how the deletions use it.
    const auto endRun = [&](std::vector<DayPoint>* sums, std::vector<DayPoint>& counts) {
        if (inRun) {
            if (sums && runSum > 0)
                sums->push_back({dates[runDate], runSum});
            if (runCount > 0)
                counts.push_back({dates[runDate], runCount});
        }
        inRun = false;
        runSum = runCount = 0;
    };

    for (const StoredCheck& c : checks_) {
        if (dayOf[c.date] < 0 || !mailboxOK[c.mailbox])
            continue;
        const auto day = static_cast<size_t>(dayOf[c.date]);
        const std::int64_t messages = countValues_[c.count];
        const auto slot = static_cast<size_t>(slotOf[c.time]);
        days_.checks[day] += 1;
        days_.found[day] += messages;
        halfHours_.checks[slot] += 1;
        halfHours_.found[slot] += messages;
        // A new run starts whenever the date text changes. The same date appearing again later in
        // the log therefore gives a second point, not a merged one.
        if (!inRun || dateTexts_[c.date] != runText) {
            endRun(&foundByDay_, checksByDay_);
            inRun = true;
            runDate = c.date;
            runText = dateTexts_[c.date];
        }
        runSum += messages;
        runCount += 1;
    }
    // This flushes the last check run. It also leaves inRun false, so the deletion loop starts a
    // fresh run.
    endRun(&foundByDay_, checksByDay_);

    std::vector<std::int64_t> bySender(sender_.size(), 0);
    for (const StoredDeletion& d : deletions_) {
        if (dayOf[d.date] < 0 || !mailboxOK[d.mailbox])
            continue;
        days_.deleted[static_cast<size_t>(dayOf[d.date])] += 1;
        halfHours_.deleted[static_cast<size_t>(slotOf[d.time])] += 1;
        if (!inRun || dateTexts_[d.date] != runText) {
            endRun(nullptr, deletedByDay_);
            inRun = true;
            runDate = d.date;
            runText = dateTexts_[d.date];
        }
        runCount += 1;
        // The counts are indexed by sender id. Only passing deletions are counted here.
        ++bySender[d.sender];
    }
    endRun(nullptr, deletedByDay_);

    std::vector<std::pair<std::int64_t, std::string_view>> senders;
    std::unordered_map<std::string_view, std::int64_t> byDomain;
    for (std::uint32_t id = 0; id < bySender.size(); ++id) {
        if (bySender[id] == 0)
            continue;
        senders.emplace_back(bySender[id], sender_[id]);
        // Domains are summed from the sender counts, so each domain holds the total of all its
        // senders.
        byDomain[senderDomain(sender_[id])] += bySender[id];
    }
    std::vector<std::pair<std::int64_t, std::string_view>> domains;
    domains.reserve(byDomain.size());
    for (const auto& [text, count] : byDomain)
        domains.emplace_back(count, text);
    topSenders_ = rankTopTen(std::move(senders));
    topDomains_ = rankTopTen(std::move(domains));
}

QString LogStatistics::dayName(int day) const {
    // QLocale numbers days 1 for Monday up to 7 for Sunday. Day 0 maps to 7, and days 1 to 6
    // already match.
    return locale_.dayName(day == 0 ? 7 : day, QLocale::LongFormat);
}

QString LogStatistics::slotLabel(int slot) const {
    // Example: slot 29 gives 14:30 in the locale's short time format.
    return locale_.toString(QTime(slot / 2, 30 * (slot % 2)), QLocale::ShortFormat);
}

std::vector<RankedText> rankTopTen(std::vector<std::pair<std::int64_t, std::string_view>> ranking) {
    // Fewer than ten entries give fewer places. An empty input returns an empty list.
    const size_t places = std::min<size_t>(10, ranking.size());
    // Higher count first; among equal counts the later text first.
    std::partial_sort(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(places), ranking.end(),
                      [](const auto& a, const auto& b) { return a > b; });
    // Traced example: (5,"c"), (3,"b") and (3,"a") come out in that order, because the pair
    // comparison falls back to the text when counts are equal.
    std::vector<RankedText> top;
    for (size_t i = 0; i < places; ++i)
        if (!ranking[i].second.empty())
            top.push_back({std::string(ranking[i].second), ranking[i].first});
    return top;
}

std::vector<RankedText> topTen(const std::vector<std::string_view>& bag) {
    // Equal views count as the same text, whatever storage they point into.
    std::unordered_map<std::string_view, std::int64_t> counts;
    for (std::string_view text : bag)
        ++counts[text];
    std::vector<std::pair<std::int64_t, std::string_view>> ranking;
    ranking.reserve(counts.size());
    for (const auto& [text, count] : counts)
        ranking.emplace_back(count, text);
    return rankTopTen(std::move(ranking));
}

} // namespace veltrane
