#include "activity/logstatistics.h"

#include "activity/logreader.h"
#include "message/datetext.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace veltrane {

namespace {

constexpr Moment MsPerDay = 86'400'000;

char folded(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = folded(c);
    return out;
}

bool equalsFolded(std::string_view text, std::string_view foldedText) {
    if (text.size() != foldedText.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (folded(text[i]) != foldedText[i])
            return false;
    return true;
}

// Sunday 0 up to Saturday 6; Julian day 0 was a Monday.
int dayOfWeek(Moment moment) {
    return static_cast<int>((moment / MsPerDay + 1) % 7);
}

} // namespace

Moment momentOf(const QDateTime& dateTime) {
    if (!dateTime.isValid())
        return 0;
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
        return texts_.date[record.date];
    case CheckColumn::Time:
        return texts_.time[record.time];
    case CheckColumn::Server:
        return texts_.server[sources_[record.source].server];
    case CheckColumn::Mailbox:
        return texts_.mailbox[sources_[record.source].mailbox];
    case CheckColumn::Count:
        break;
    }
    return texts_.count[sources_[record.source].count];
}

std::string_view LogStatistics::text(const StoredDeletion& record, DeletionColumn column) const {
    switch (column) {
    case DeletionColumn::Date:
        return texts_.date[record.date];
    case DeletionColumn::Time:
        return texts_.time[record.time];
    case DeletionColumn::Server:
        return texts_.server[record.server];
    case DeletionColumn::Mailbox:
        return texts_.mailbox[record.mailbox];
    case DeletionColumn::Size:
        return sizes_[record.size];
    case DeletionColumn::Sender:
        break;
    case DeletionColumn::Domain:
        return senderDomain(texts_.sender[record.sender]);
    }
    return texts_.sender[record.sender];
}

namespace {

constexpr std::int64_t Unreadable = std::numeric_limits<std::int64_t>::min();
// Below this size a log is read in one stretch: a second thread would not pay for itself.
qint64 defaultSplitSize() {
    return std::thread::hardware_concurrency() > 1 ? qint64(4) << 20 : std::numeric_limits<qint64>::max();
}

// The number that each text of a follower's column has in the leader's.
std::vector<std::uint32_t> renumber(const TextTable& from, TextTable& to, std::uint32_t apart = TextTable::None) {
    std::vector<std::uint32_t> ids(from.size());
    for (std::uint32_t id = 0; id < from.size(); ++id)
        ids[id] = id == apart ? apart : to.intern(from[id]);
    return ids;
}

} // namespace

LogStatistics::LogStatistics(const Clock& clock, const QLocale& locale)
    : clock_(clock), locale_(locale), reader_(locale), splitSize_(defaultSplitSize()),
      start_(momentOf(QDateTime(QDate(1998, 1, 1), QTime(0, 0)))), end_(momentOf(clock.now())) {
    mailboxes_.emplace_back(AllMailboxes);
}

LogStatistics::~LogStatistics() = default;

void LogStatistics::clear() {
    checks_ = {};
    deletions_ = {};
    sources_.clear();
    texts_ = {};
    sizes_ = {};
    dateDays_.clear();
    timeSlots_.clear();
    countValues_.clear();
    mailboxes_.assign(1, AllMailboxes);
    damaged_ = 0;
    trafficRows_.clear();
    deletedRows_.clear();
    setSelection(0);
}

Status LogStatistics::readInLogFile(const QString& fileName, const Progress& progress) {
    clear();
    const QFileInfo info(fileName);
    if (fileName.trimmed().isEmpty() || !info.exists() || info.isDir())
        return Status::failure("The activity log file does not exist!  Either you have cleared/deleted the activity "
                               "log or you have not yet begun to use Veltrane.");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure("Could not open Activity log file for reading!");

    const qint64 size = file.size();
    file.close();
    const std::string timeNow = locale_.toString(clock_.now().time(), longTimeFormat()).toUtf8().toStdString();
    std::unique_ptr<LogScan> follow;
    std::string followError;
    std::thread worker;
    // However the reading ends, also by an exception, the second stretch's thread is done before
    // what it reads into goes.
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable())
                thread.join();
        }
    } joiner{worker};
    try {
        // A large log is read in two stretches at once, where a second processor is there to read one.
        const bool split = size >= splitSize_ && size >= 2;
        if (split) {
            // The second stretch opens its part of the file on its own thread, while the first opens
            // its own; a failure there leaves the first to read alone.
            follow = std::make_unique<LogScan>(fileName, timeNow, size - size / 2);
            worker = std::thread([&follow, &followError, middle = size / 2] {
                try {
                    if (!follow->open(middle) || !follow->run())
                        followError = follow->error();
                } catch (const std::bad_alloc&) {
                    followError = "Not enough memory to read the activity log file.";
                } catch (const std::length_error&) {
                    followError = "The activity log file is too large to read.";
                }
                if (!followError.empty())
                    follow->abandon();
            });
        }
        LogScan lead(fileName, timeNow, split ? size / 2 : size);
        if (!lead.open(0))
            return Status::failure("Could not open Activity log file for reading!");
        if (progress)
            progress(0, size);
        const bool read = lead.run(follow.get(), [&] {
            if (progress)
                progress(std::min(size, lead.consumed() + (follow ? follow->consumed() : 0)), size);
        });
        if (worker.joinable())
            worker.join();
        if (!read || (lead.followerJoin() && !followError.empty())) {
            const std::string error = read ? followError : lead.error();
            clear();
            return Status::failure(error);
        }
        adopt(lead, lead.followerJoin() ? follow.get() : nullptr);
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

void LogStatistics::adopt(LogScan& lead, LogScan* follow) {
    texts_ = std::move(lead.texts);
    sizes_ = std::move(lead.sizes);
    damaged_ = lead.damaged;
    std::vector<std::int64_t> counts = std::move(lead.countValues);
    std::vector<std::uint32_t> mentions = std::move(lead.mentions);
    if (!follow) {
        checks_.assign(std::move(lead.checks));
        deletions_.assign(std::move(lead.deletions));
    } else {
        // The follower's records from the join on, renumbered into the leader's tables where they lie.
        const LogScan::Head& join = follow->heads[*lead.followerJoin()];
        const std::vector<std::uint32_t> mailbox = renumber(follow->texts.mailbox, texts_.mailbox);
        const std::vector<std::uint32_t> server = renumber(follow->texts.server, texts_.server);
        const std::vector<std::uint32_t> date = renumber(follow->texts.date, texts_.date);
        const std::vector<std::uint32_t> time = renumber(follow->texts.time, texts_.time, LogScan::TimeOfReading);
        const std::vector<std::uint32_t> count = renumber(follow->texts.count, texts_.count);
        const std::vector<std::uint32_t> sender = renumber(follow->texts.sender, texts_.sender);
        const std::uint32_t sizesAt = sizes_.append(follow->sizes);
        counts.resize(texts_.count.size(), LogScan::Damaged);
        for (std::uint32_t id = 0; id < count.size(); ++id)
            counts[count[id]] = follow->countValues[id];
        std::vector<std::uint32_t> source(follow->sources.size());
        for (size_t i = 0; i < source.size(); ++i) {
            const CheckSource& s = follow->sources[i];
            source[i] = lead.sourceId({mailbox[s.mailbox], server[s.server], count[s.count]});
        }
        for (size_t i = join.checks; i < follow->checks.size(); ++i) {
            StoredCheck& c = follow->checks[i];
            c = {date[c.date], time[c.time], source[c.source]};
        }
        for (size_t i = join.deletions; i < follow->deletions.size(); ++i) {
            StoredDeletion& d = follow->deletions[i];
            d = {date[d.date], time[d.time], mailbox[d.mailbox], server[d.server], sizesAt + d.size, sender[d.sender]};
        }
        checks_.assign(std::move(lead.checks), std::move(follow->checks), join.checks);
        deletions_.assign(std::move(lead.deletions), std::move(follow->deletions), join.deletions);
        damaged_ += follow->damaged - join.damaged;
        for (size_t i = join.earlyMentions; i < follow->earlyMentions.size(); ++i)
            mentions.push_back(mailbox[follow->earlyMentions[i]]);
        for (std::uint32_t m : follow->mentions)
            mentions.push_back(mailbox[m]);
    }
    sources_ = std::move(lead.sources);

    // Names that differ only in the case of a to z are one mailbox, spelled as first met.
    std::unordered_set<std::string> listed;
    for (std::uint32_t m : mentions) {
        const std::string& name = texts_.mailbox[m];
        if (!name.empty() && listed.insert(foldCase(name)).second)
            mailboxes_.push_back(name);
    }
    const int referenceYear = clock_.now().date().year();
    dateDays_.resize(texts_.date.size());
    for (std::uint32_t id = 0; id < texts_.date.size(); ++id) {
        const std::optional<QDate> d = reader_.date(texts_.date[id], referenceYear);
        dateDays_[id] = d ? d->toJulianDay() : Unreadable;
    }
    timeSlots_.assign(texts_.time.size(), -1);
    for (std::uint32_t id = 0; id < texts_.time.size(); ++id) {
        if (id == LogScan::TimeOfReading)
            continue;
        if (const std::optional<QTime> t = reader_.time(texts_.time[id]))
            timeSlots_[id] = static_cast<std::int8_t>(2 * t->hour() + (t->minute() >= 30 ? 1 : 0));
    }
    // Only whole numbers are kept as counts.
    countValues_.resize(counts.size());
    for (size_t id = 0; id < counts.size(); ++id)
        countValues_[id] = counts[id] == LogScan::Damaged ? 0 : static_cast<std::int32_t>(counts[id]);
}

void LogStatistics::setSelection(int index) {
    selection_ = index > 0 && index < static_cast<int>(mailboxes_.size()) ? index : 0;
    selectedFolded_ = selection_ ? foldCase(mailboxes_[static_cast<size_t>(selection_)]) : std::string();
    unlistedName_.clear();
}

void LogStatistics::selectMailbox(std::string_view name) {
    const int index = findMailbox(name);
    setSelection(std::max(index, 0));
    if (index < 0) {
        selection_ = -1;
        selectedFolded_ = foldCase(name);
        unlistedName_ = name;
    }
}

std::string LogStatistics::selectionText() const {
    return selection_ < 0 ? unlistedName_ : mailboxes_[static_cast<size_t>(selection_)];
}

int LogStatistics::findMailbox(std::string_view name) const {
    const std::string key = foldCase(name);
    for (size_t i = 0; i < mailboxes_.size(); ++i)
        if (equalsFolded(mailboxes_[i], key))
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
    const Moment date = d ? d->toJulianDay() * MsPerDay : momentOf(now);
    return date >= start_ && date <= end_ && (selection_ == 0 || equalsFolded(mailbox, selectedFolded_));
}

std::vector<char> LogStatistics::passingMailboxes() const {
    std::vector<char> passes(texts_.mailbox.size(), 1);
    if (selection_ != 0)
        for (std::uint32_t i = 0; i < texts_.mailbox.size(); ++i)
            passes[i] = equalsFolded(texts_.mailbox[i], selectedFolded_);
    return passes;
}

std::vector<Moment> LogStatistics::dateValues(Moment now) const {
    std::vector<Moment> values(dateDays_.size());
    for (size_t i = 0; i < dateDays_.size(); ++i)
        values[i] = dateDays_[i] == Unreadable ? now : dateDays_[i] * MsPerDay;
    return values;
}

void LogStatistics::fillInGrids() {
    const std::vector<char> mailboxOK = passingMailboxes();
    const std::vector<Moment> dates = dateValues(momentOf(clock_.now()));
    std::vector<char> dateOK(dates.size());
    for (size_t i = 0; i < dates.size(); ++i)
        dateOK[i] = dates[i] >= start_ && dates[i] <= end_;
    std::vector<char> sourceOK(sources_.size());
    for (size_t i = 0; i < sources_.size(); ++i)
        sourceOK[i] = mailboxOK[sources_[i].mailbox];
    trafficRows_.clear();
    deletedRows_.clear();
    // Where every date and every mailbox passes (all mailboxes over all the years), so does every
    // record, and there is nothing to look at one by one.
    const auto all = [](const std::vector<char>& passes) {
        return std::all_of(passes.begin(), passes.end(), [](char p) { return p != 0; });
    };
    if (all(dateOK) && all(mailboxOK)) {
        trafficRows_.setAll(checks_.size());
        deletedRows_.setAll(deletions_.size());
        return;
    }
    std::uint32_t row = 0;
    checks_.forEach([&](const StoredCheck& c) {
        if (dateOK[c.date] && sourceOK[c.source])
            trafficRows_.push_back(row);
        ++row;
    });
    row = 0;
    deletions_.forEach([&](const StoredDeletion& d) {
        if (dateOK[d.date] && mailboxOK[d.mailbox])
            deletedRows_.push_back(row);
        ++row;
    });
}

void LogStatistics::RecomputePie() {
    std::vector<std::int64_t> countOf(sources_.size());
    for (size_t i = 0; i < sources_.size(); ++i)
        countOf[i] = countValues_[sources_[i].count];
    const std::int64_t* const count = countOf.data();
    std::int64_t found = 0;
    if (trafficRows_.size() == checks_.size()) // every record is a row
        checks_.forEach([&found, count](const StoredCheck& c) { found += count[c.source]; });
    else
        for (size_t i = 0; i < trafficRows_.size(); ++i)
            found += count[checks_[trafficRows_[i]].source];
    pieDeleted_ = static_cast<std::int64_t>(deletedRows_.size());
    pieNormal_ = found - pieDeleted_;
}

void LogStatistics::PlotReadings() {
    const QDateTime now = clock_.now();
    const std::vector<char> mailboxOK = passingMailboxes();
    const std::vector<Moment> dates = dateValues(momentOf(now));
    // What each date text and time text stands for, worked out once for all their records: -1 for
    // a date outside the range, else its day of the week; the half hour of each time.
    std::vector<std::int8_t> dayOf(dates.size());
    for (size_t i = 0; i < dates.size(); ++i)
        dayOf[i] = dates[i] >= start_ && dates[i] <= end_ ? static_cast<std::int8_t>(dayOfWeek(dates[i])) : -1;
    const auto slotNow = static_cast<std::int8_t>(2 * now.time().hour() + (now.time().minute() >= 30 ? 1 : 0));
    std::vector<std::int8_t> slotOf(timeSlots_);
    for (std::int8_t& s : slotOf)
        if (s < 0)
            s = slotNow;
    days_ = {};
    halfHours_ = {};
    foundByDay_.clear();
    checksByDay_.clear();
    deletedByDay_.clear();

    // A run: consecutive passing records with the same date text, so of the same day. A record adds
    // to its run and to its time text; the days and the half hours are summed from those, so that
    // no record waits for the one before it to be added to the same tally.
    std::uint32_t runDateId = 0;
    std::int64_t runSum = 0, runCount = 0;
    bool inRun = false;
    const auto endRun = [&](std::vector<DayPoint>* sums, std::vector<DayPoint>& counts,
                            std::array<std::int64_t, 7>& dayCounts, std::array<std::int64_t, 7>* daySums) {
        if (inRun) {
            const auto day = static_cast<size_t>(dayOf[runDateId]);
            dayCounts[day] += runCount;
            if (daySums)
                (*daySums)[day] += runSum;
            if (sums && runSum > 0)
                sums->push_back({dates[runDateId], runSum});
            if (runCount > 0)
                counts.push_back({dates[runDateId], runCount});
        }
        inRun = false;
        runSum = runCount = 0;
    };

    // Per source: its count when its mailbox passes (a count may be below zero), else none.
    constexpr std::int64_t passesNot = INT64_MIN;
    std::vector<std::int64_t> sourceCount(sources_.size());
    for (size_t i = 0; i < sources_.size(); ++i)
        sourceCount[i] = mailboxOK[sources_[i].mailbox] ? countValues_[sources_[i].count] : passesNot;
    std::vector<std::int64_t> checksAt(slotOf.size()), foundAt(slotOf.size()), deletedAt(slotOf.size());
    // Plain pointers, which the tallies written through them cannot move, so they stay in registers.
    const std::int64_t* const countOf = sourceCount.data();
    const std::int8_t* const dayOfDate = dayOf.data();
    std::int64_t* const checksAtTime = checksAt.data();
    std::int64_t* const foundAtTime = foundAt.data();
    checks_.forEach([&](const StoredCheck& c) {
        const std::int64_t messages = countOf[c.source];
        if (dayOfDate[c.date] < 0 || messages == passesNot)
            return;
        checksAtTime[c.time] += 1;
        foundAtTime[c.time] += messages;
        if (!inRun || c.date != runDateId) {
            endRun(&foundByDay_, checksByDay_, days_.checks, &days_.found);
            inRun = true;
            runDateId = c.date;
        }
        runSum += messages;
        runCount += 1;
    });
    endRun(&foundByDay_, checksByDay_, days_.checks, &days_.found);

    std::vector<std::int64_t> bySender(texts_.sender.size(), 0);
    deletions_.forEach([&](const StoredDeletion& d) {
        if (dayOf[d.date] < 0 || !mailboxOK[d.mailbox])
            return;
        deletedAt[d.time] += 1;
        if (!inRun || d.date != runDateId) {
            endRun(nullptr, deletedByDay_, days_.deleted, nullptr);
            inRun = true;
            runDateId = d.date;
        }
        runCount += 1;
        ++bySender[d.sender];
    });
    endRun(nullptr, deletedByDay_, days_.deleted, nullptr);
    for (size_t t = 0; t < slotOf.size(); ++t) {
        const auto slot = static_cast<size_t>(slotOf[t]);
        halfHours_.checks[slot] += checksAt[t];
        halfHours_.found[slot] += foundAt[t];
        halfHours_.deleted[slot] += deletedAt[t];
    }

    std::vector<std::pair<std::int64_t, std::string_view>> senders;
    std::unordered_map<std::string_view, std::int64_t> byDomain;
    for (std::uint32_t id = 0; id < bySender.size(); ++id) {
        if (bySender[id] == 0)
            continue;
        senders.emplace_back(bySender[id], texts_.sender[id]);
        byDomain[senderDomain(texts_.sender[id])] += bySender[id];
    }
    std::vector<std::pair<std::int64_t, std::string_view>> domains;
    domains.reserve(byDomain.size());
    for (const auto& [text, count] : byDomain)
        domains.emplace_back(count, text);
    topSenders_ = rankTopTen(std::move(senders));
    topDomains_ = rankTopTen(std::move(domains));
}

QString LogStatistics::dayName(int day) const {
    return locale_.dayName(day == 0 ? 7 : day, QLocale::LongFormat);
}

QString LogStatistics::slotLabel(int slot) const {
    return locale_.toString(QTime(slot / 2, 30 * (slot % 2)), QLocale::ShortFormat);
}

std::vector<RankedText> rankTopTen(std::vector<std::pair<std::int64_t, std::string_view>> ranking) {
    const size_t places = std::min<size_t>(10, ranking.size());
    // Higher count first; among equal counts the later text first.
    std::partial_sort(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(places), ranking.end(),
                      [](const auto& a, const auto& b) { return a > b; });
    std::vector<RankedText> top;
    for (size_t i = 0; i < places; ++i)
        if (!ranking[i].second.empty())
            top.push_back({std::string(ranking[i].second), ranking[i].first});
    return top;
}

std::vector<RankedText> topTen(const std::vector<std::string_view>& bag) {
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
