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
#include <unordered_map>
#include <unordered_set>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// A whole number as the count of a check: an optional sign and decimal digits, within 32 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (negative)
        n = -n;
    if (n > 2147483647 || n < -2147483648LL)
        return std::nullopt;
    return n;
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

QDateTime dateTimeOf(Moment moment) {
    return QDateTime(QDate::fromJulianDay(moment / MsPerDay), QTime::fromMSecsSinceStartOfDay(moment % MsPerDay));
}

std::string_view packedField(const char* fields, int index) {
    if (!fields)
        return {};
    for (;;) {
        std::uint16_t size = 0;
        std::memcpy(&size, fields, sizeof size);
        if (index-- == 0)
            return std::string_view(fields + sizeof size, size);
        fields += sizeof size + size;
    }
}

std::string_view LogStatistics::text(const StoredCheck& record, CheckColumn column) const {
    switch (column) {
    case CheckColumn::Date:
        return texts_[record.date];
    case CheckColumn::Time:
        return packedField(record.fields, 1);
    case CheckColumn::Server:
        return texts_[record.server];
    case CheckColumn::Mailbox:
        return texts_[record.mailbox];
    case CheckColumn::Count:
        break;
    }
    return packedField(record.fields, 0);
}

std::string_view LogStatistics::text(const StoredDeletion& record, DeletionColumn column) const {
    switch (column) {
    case DeletionColumn::Date:
        return texts_[record.date];
    case DeletionColumn::Time:
        return packedField(record.fields, 0);
    case DeletionColumn::Server:
        return texts_[record.server];
    case DeletionColumn::Mailbox:
        return texts_[record.mailbox];
    case DeletionColumn::Size:
        return packedField(record.fields, 1);
    case DeletionColumn::Sender:
        break;
    case DeletionColumn::Domain:
        return senderDomain(packedField(record.fields, 2));
    }
    return packedField(record.fields, 2);
}

namespace {

constexpr std::int64_t Unreadable = std::numeric_limits<std::int64_t>::min();
constexpr size_t BlockSize = 4 << 20;

// Large record lists are filled page by page; on Linux, pages of 2 MB take far fewer faults than
// pages of 4 KB. Only advice: where it is not taken, nothing changes.
void adviseLargePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t Large = 2 << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + Large - 1) & ~(Large - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(Large - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Heterogeneous lookup: a view finds its text without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextIds = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

} // namespace

// The state of one reading: the file in chunks, the line being read, and the tables that give
// each date text and mailbox spelling its entry.
class LogStatistics::Reading {
public:
    Reading(LogStatistics& stats, QFile& file, int referenceYear)
        : stats_(stats), file_(file), referenceYear_(referenceYear), buffer_(new char[BufferSize]) {}

    // The next line without its line end, cut at the longest line a log may hold; false at the end.
    // The view lasts until the next call.
    bool nextLine(std::string_view& line) {
        for (;;) {
            if (begin_ < end_) {
                char* const from = buffer_.get() + begin_;
                if (const void* lf = std::memchr(from, '\n', end_ - begin_)) {
                    const size_t size = static_cast<size_t>(static_cast<const char*>(lf) - from);
                    begin_ += size + 1;
                    consumed_ += static_cast<qint64>(size + 1);
                    if (skipping_) {
                        skipping_ = false;
                        line = overlong_;
                    } else {
                        line = std::string_view(from, size);
                    }
                    trim(line);
                    return true;
                }
            }
            if (atEnd_) {
                if (begin_ >= end_ && !skipping_)
                    return false;
                line =
                    skipping_ ? std::string_view(overlong_) : std::string_view(buffer_.get() + begin_, end_ - begin_);
                consumed_ += static_cast<qint64>(end_ - begin_);
                begin_ = end_;
                skipping_ = false;
                trim(line);
                return true;
            }
            if (skipping_) {
                consumed_ += static_cast<qint64>(end_ - begin_);
                begin_ = end_ = 0;
            } else if (end_ - begin_ >= static_cast<size_t>(LogLineReader::MaxLogLine)) {
                // A line longer than any the log writes: keep its start, skip the rest.
                overlong_.assign(buffer_.get() + begin_, static_cast<size_t>(LogLineReader::MaxLogLine));
                skipping_ = true;
                consumed_ += static_cast<qint64>(end_ - begin_);
                begin_ = end_ = 0;
            } else if (begin_ > 0) {
                std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            const qint64 n = file_.read(buffer_.get() + end_, static_cast<qint64>(BufferSize - end_));
            if (n < 0) {
                error_ = file_.errorString().toStdString();
                return false;
            }
            if (n == 0)
                atEnd_ = true;
            end_ += static_cast<size_t>(n);
        }
    }
    qint64 consumed() const { return consumed_; }
    const std::string& error() const { return error_; }

    // The texts of a record, packed into the statistics' blocks.
    const char* pack(std::initializer_list<std::string_view> fields) {
        size_t size = 0;
        for (std::string_view f : fields)
            size += sizeof(std::uint16_t) + std::min<size_t>(f.size(), 0xFFFF);
        if (size > left_) {
            stats_.blocks_.emplace_back(new char[std::max(size, BlockSize)]);
            adviseLargePages(stats_.blocks_.back().get(), std::max(size, BlockSize));
            next_ = stats_.blocks_.back().get();
            left_ = std::max(size, BlockSize);
        }
        char* const start = next_;
        for (std::string_view f : fields) {
            const auto length = static_cast<std::uint16_t>(std::min<size_t>(f.size(), 0xFFFF));
            std::memcpy(next_, &length, sizeof length);
            if (length > 0) // an absent field has no bytes at all to copy from
                std::memcpy(next_ + sizeof length, f.data(), length);
            next_ += sizeof length + length;
        }
        left_ -= size;
        return start;
    }

    // The entry of a text in the table; each kind of field keeps its last one, since logs repeat.
    enum Kind { Mailbox, Server, Date, Kinds };
    std::uint32_t intern(Kind kind, std::string_view text) {
        // A few mailboxes and servers take turns: the texts met last are looked at first.
        Recent& recent = recent_[kind];
        for (const auto& [id, used] : recent.entries)
            if (used && stats_.texts_[id] == text)
                return id;
        auto it = ids_.find(text);
        if (it == ids_.end()) {
            stats_.texts_.emplace_back(text);
            stats_.dateDays_.push_back(Unreadable);
            listed_.push_back(false);
            it = ids_.emplace(std::string(text), static_cast<std::uint32_t>(stats_.texts_.size() - 1)).first;
        }
        std::int64_t& day = stats_.dateDays_[it->second];
        if (kind == Date && day == Unreadable) {
            if (const std::optional<QDate> d = stats_.reader_.date(text, referenceYear_))
                day = d->toJulianDay();
        }
        recent.entries[recent.next] = {it->second, true};
        recent.next = (recent.next + 1) % recent.entries.size();
        return it->second;
    }

    // A check names its mailbox in the mailbox list.
    void list(std::uint32_t mailbox) {
        if (listed_[mailbox])
            return;
        listed_[mailbox] = true;
        const std::string& text = stats_.texts_[mailbox];
        if (!text.empty() && listedNames_.insert(foldCase(text)).second)
            stats_.mailboxes_.emplace_back(text);
    }

    std::int8_t slot(std::string_view text, bool hasTime) {
        if (!hasTime)
            return -1;
        const std::optional<QTime> t = stats_.reader_.time(text);
        return t ? static_cast<std::int8_t>(2 * t->hour() + (t->minute() >= 30 ? 1 : 0)) : std::int8_t(-1);
    }

private:
    static constexpr size_t BufferSize = 1 << 20;

    static void trim(std::string_view& line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > static_cast<size_t>(LogLineReader::MaxLogLine))
            line = line.substr(0, static_cast<size_t>(LogLineReader::MaxLogLine));
    }

    LogStatistics& stats_;
    QFile& file_;
    const int referenceYear_; // two-digit years are taken in its century
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool atEnd_ = false, skipping_ = false;
    std::string overlong_;
    qint64 consumed_ = 0;
    std::string error_;

    char* next_ = nullptr;
    size_t left_ = 0;
    struct Recent {
        std::array<std::pair<std::uint32_t, bool>, 8> entries{};
        size_t next = 0;
    };
    Recent recent_[Kinds];
    TextIds ids_;
    std::vector<bool> listed_;
    std::unordered_set<std::string> listedNames_;
};

LogStatistics::LogStatistics(const Clock& clock, const QLocale& locale)
    : clock_(clock), locale_(locale), reader_(locale), start_(momentOf(QDateTime(QDate(1998, 1, 1), QTime(0, 0)))),
      end_(momentOf(clock.now())) {
    mailboxes_.emplace_back(AllMailboxes);
}

LogStatistics::~LogStatistics() = default;

void LogStatistics::clear() {
    checks_ = {};
    deletions_ = {};
    blocks_.clear();
    texts_.clear();
    dateDays_.clear();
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
    const int referenceYear = clock_.now().date().year();
    const std::string timeNow = locale_.toString(clock_.now().time(), longTimeFormat()).toUtf8().toStdString();
    try {
        Reading reading(*this, file, referenceYear);
        // Room for a record per 40 bytes spares regrowing the lists (and holding them twice
        // meanwhile); pages that stay unused cost no memory.
        checks_.reserve(static_cast<size_t>(size / 40));
        deletions_.reserve(static_cast<size_t>(size / 160));
        adviseLargePages(checks_.data(), checks_.capacity() * sizeof(StoredCheck));
        adviseLargePages(deletions_.data(), deletions_.capacity() * sizeof(StoredDeletion));
        qint64 reported = 0;
        if (progress)
            progress(0, size);
        std::string_view line;
        std::string head, body[4];
        while (reading.nextLine(line)) {
            if (progress && reading.consumed() - reported >= (1 << 20)) {
                reported = reading.consumed();
                progress(std::min(reported, size), size);
            }
            const ParsedLogLineKind kind = logLineKind(line);
            if (kind == ParsedLogLineKind::Check) {
                const CheckLineFields f = readCheckLine(line);
                const std::uint32_t mailbox = reading.intern(Reading::Mailbox, f.mailbox);
                reading.list(mailbox);
                if (f.count.empty())
                    continue;
                const std::optional<std::int64_t> n = wholeNumber(f.count);
                if (!n) {
                    ++damaged_;
                    continue;
                }
                StoredCheck c;
                c.fields = reading.pack({f.count, f.hasTime ? f.time : timeNow});
                c.mailbox = mailbox;
                c.server = reading.intern(Reading::Server, f.server);
                c.date = reading.intern(Reading::Date, f.date);
                c.messages = static_cast<std::int32_t>(*n);
                c.slot = reading.slot(f.time, f.hasTime);
                checks_.push_back(c);
            } else if (kind == ParsedLogLineKind::Deletion) {
                // The lines of a block are kept apart: reading the next may move the last.
                head.assign(line);
                std::string_view views[4];
                for (int i = 0; i < 4; ++i) {
                    if (!reading.nextLine(line))
                        break;
                    body[i].assign(line);
                    views[i] = body[i];
                }
                const DeletionBlockFields f = readDeletionBlock(head, views);
                std::string sender(f.sender);
                for (char& ch : sender)
                    if (ch >= 'A' && ch <= 'Z')
                        ch = static_cast<char>(ch - 'A' + 'a');
                StoredDeletion d;
                d.fields = reading.pack({f.hasTime ? f.time : timeNow, f.size, sender});
                d.mailbox = reading.intern(Reading::Mailbox, f.mailbox);
                d.server = reading.intern(Reading::Server, f.server);
                d.date = reading.intern(Reading::Date, f.date);
                d.slot = reading.slot(f.time, f.hasTime);
                deletions_.push_back(d);
            }
        }
        if (!reading.error().empty()) {
            const std::string error = reading.error();
            clear();
            return Status::failure(error);
        }
    } catch (const std::bad_alloc&) {
        clear();
        return Status::failure("Not enough memory to read the activity log file.");
    }
    if (progress)
        progress(size, size);
    return Status::success();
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
    std::vector<char> passes(texts_.size(), 1);
    if (selection_ != 0)
        for (size_t i = 0; i < texts_.size(); ++i)
            passes[i] = equalsFolded(texts_[i], selectedFolded_);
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
    const auto passes = [&](std::uint32_t mailbox, std::uint32_t date) {
        return mailboxOK[mailbox] && dates[date] >= start_ && dates[date] <= end_;
    };
    trafficRows_.clear();
    deletedRows_.clear();
    for (size_t i = 0; i < checks_.size(); ++i)
        if (passes(checks_[i].mailbox, checks_[i].date))
            trafficRows_.push_back(static_cast<std::uint32_t>(i));
    for (size_t i = 0; i < deletions_.size(); ++i)
        if (passes(deletions_[i].mailbox, deletions_[i].date))
            deletedRows_.push_back(static_cast<std::uint32_t>(i));
}

void LogStatistics::RecomputePie() {
    std::int64_t found = 0;
    for (std::uint32_t row : trafficRows_)
        found += checks_[row].messages;
    pieDeleted_ = static_cast<std::int64_t>(deletedRows_.size());
    pieNormal_ = found - pieDeleted_;
}

void LogStatistics::PlotReadings() {
    const QDateTime now = clock_.now();
    const std::vector<char> mailboxOK = passingMailboxes();
    const std::vector<Moment> dates = dateValues(momentOf(now));
    const int slotNow = 2 * now.time().hour() + (now.time().minute() >= 30 ? 1 : 0);
    days_ = {};
    halfHours_ = {};
    foundByDay_.clear();
    checksByDay_.clear();
    deletedByDay_.clear();

    // A run: consecutive passing records with the same date text.
    std::uint32_t runDateId = 0;
    std::int64_t runSum = 0, runCount = 0;
    bool inRun = false;
    const auto endRun = [&](std::vector<DayPoint>* sums, std::vector<DayPoint>& counts) {
        if (inRun) {
            if (sums && runSum > 0)
                sums->push_back({dates[runDateId], runSum});
            if (runCount > 0)
                counts.push_back({dates[runDateId], runCount});
        }
        inRun = false;
        runSum = runCount = 0;
    };

    for (const StoredCheck& c : checks_) {
        const Moment date = dates[c.date];
        if (date < start_ || date > end_ || !mailboxOK[c.mailbox])
            continue;
        const auto day = static_cast<size_t>(dayOfWeek(date));
        const auto slot = static_cast<size_t>(c.slot < 0 ? slotNow : c.slot);
        days_.checks[day] += 1;
        days_.found[day] += c.messages;
        halfHours_.checks[slot] += 1;
        halfHours_.found[slot] += c.messages;
        if (!inRun || c.date != runDateId) {
            endRun(&foundByDay_, checksByDay_);
            inRun = true;
            runDateId = c.date;
        }
        runSum += c.messages;
        runCount += 1;
    }
    endRun(&foundByDay_, checksByDay_);

    std::vector<std::string_view> senders, domains;
    for (const StoredDeletion& d : deletions_) {
        const Moment date = dates[d.date];
        if (date < start_ || date > end_ || !mailboxOK[d.mailbox])
            continue;
        days_.deleted[static_cast<size_t>(dayOfWeek(date))] += 1;
        halfHours_.deleted[static_cast<size_t>(d.slot < 0 ? slotNow : d.slot)] += 1;
        if (!inRun || d.date != runDateId) {
            endRun(nullptr, deletedByDay_);
            inRun = true;
            runDateId = d.date;
        }
        runCount += 1;
        const std::string_view sender = packedField(d.fields, 2);
        senders.push_back(sender);
        domains.push_back(senderDomain(sender));
    }
    endRun(nullptr, deletedByDay_);
    topSenders_ = topTen(senders);
    topDomains_ = topTen(domains);
}

QString LogStatistics::dayName(int day) const {
    return locale_.dayName(day == 0 ? 7 : day, QLocale::LongFormat);
}

QString LogStatistics::slotLabel(int slot) const {
    return locale_.toString(QTime(slot / 2, 30 * (slot % 2)), QLocale::ShortFormat);
}

std::vector<RankedText> topTen(const std::vector<std::string_view>& bag) {
    std::unordered_map<std::string_view, std::int64_t> counts;
    for (std::string_view text : bag)
        ++counts[text];
    std::vector<std::pair<std::int64_t, std::string_view>> ranking;
    ranking.reserve(counts.size());
    for (const auto& [text, count] : counts)
        ranking.emplace_back(count, text);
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

} // namespace veltrane
