#include "activity/logstatistics.h"

#include "activity/logreader.h"
#include "message/datetext.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <new>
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

// Dates and times of one computation: a text that cannot be read is the moment the computation
// started. Logs run in time order, so the last text read is kept: a run of equal texts is read once.
struct LogStatistics::Clocked {
    Clocked(const LogDateReader& reader, const Clock& clock) : reader_(reader), now_(clock.now()) {}

    Moment date(std::string_view text) {
        if (hasDate_ && text == lastDate_)
            return lastDateValue_;
        const std::optional<QDate> d = reader_.date(text, now_.date().year());
        lastDate_ = text;
        lastDateValue_ = d ? d->toJulianDay() * MsPerDay : momentOf(now_);
        hasDate_ = true;
        return lastDateValue_;
    }
    int slot(std::string_view text) {
        if (hasTime_ && text == lastTime_)
            return lastSlot_;
        const QTime t = reader_.time(text).value_or(now_.time());
        lastTime_ = text;
        lastSlot_ = 2 * t.hour() + (t.minute() >= 30 ? 1 : 0);
        hasTime_ = true;
        return lastSlot_;
    }

private:
    const LogDateReader& reader_;
    const QDateTime now_;
    std::string_view lastDate_, lastTime_;
    Moment lastDateValue_ = 0;
    int lastSlot_ = 0;
    bool hasDate_ = false, hasTime_ = false;
};

LogStatistics::LogStatistics(const Clock& clock, const QLocale& locale)
    : clock_(clock), locale_(locale), reader_(locale), start_(momentOf(QDateTime(QDate(1998, 1, 1), QTime(0, 0)))),
      end_(momentOf(clock.now())) {
    mailboxes_.emplace_back(AllMailboxes);
}

LogStatistics::~LogStatistics() = default;

void LogStatistics::clear() {
    checks_.clear();
    deletions_.clear();
    text_.clear();
    text_.shrink_to_fit();
    mailboxes_.assign(1, AllMailboxes);
    damaged_ = 0;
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
    try {
        text_.resize(static_cast<size_t>(size));
        // Records hold views into the text. Room for a check per 40 bytes spares regrowing the list (and
        // holding it twice meanwhile); pages that stay unused cost no memory.
        checks_.reserve(static_cast<size_t>(size / 40));
    } catch (const std::bad_alloc&) {
        clear();
        return Status::failure("Not enough memory to read the activity log file.");
    }
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(text_.data() + got, size - got);
        if (n < 0) {
            const std::string error = file.errorString().toStdString();
            clear();
            return Status::failure(error);
        }
        if (n == 0)
            break; // the file shrank while it was read
        got += n;
    }
    text_.resize(static_cast<size_t>(got));
    timeNowText_ = locale_.toString(clock_.now().time(), longTimeFormat()).toUtf8().toStdString();

    const size_t total = text_.size();
    char* const base = text_.data();
    size_t pos = 0;
    size_t reported = 0;
    const auto nextLine = [&](std::string_view& line) {
        if (pos >= total)
            return false;
        const void* lf = std::memchr(base + pos, '\n', total - pos);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : total;
        line = std::string_view(base + pos, end - pos);
        pos = lf ? end + 1 : total;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > static_cast<size_t>(LogLineReader::MaxLogLine))
            line = line.substr(0, static_cast<size_t>(LogLineReader::MaxLogLine));
        return true;
    };

    std::unordered_set<std::string> known;
    std::string_view lastMailbox;
    bool anyMailbox = false;
    const auto noteMailbox = [&](std::string_view name) {
        if (name.empty() || (anyMailbox && name == lastMailbox))
            return;
        lastMailbox = name;
        anyMailbox = true;
        if (known.insert(foldCase(name)).second)
            mailboxes_.emplace_back(name);
    };

    if (progress)
        progress(0, static_cast<qint64>(total));
    std::string_view line;
    while (nextLine(line)) {
        if (progress && pos - reported >= (1u << 20)) {
            reported = pos;
            progress(static_cast<qint64>(pos), static_cast<qint64>(total));
        }
        const ParsedLogLineKind kind = logLineKind(line);
        if (kind == ParsedLogLineKind::Check) {
            const CheckLineFields f = readCheckLine(line);
            noteMailbox(f.mailbox);
            if (f.count.empty())
                continue;
            const std::optional<std::int64_t> n = wholeNumber(f.count);
            if (!n) {
                ++damaged_;
                continue;
            }
            checks_.push_back({f.count, f.mailbox, f.server, f.date, f.hasTime ? f.time : timeNowText_, *n});
        } else if (kind == ParsedLogLineKind::Deletion) {
            std::string_view body[4];
            for (std::string_view& b : body)
                if (!nextLine(b))
                    break;
            const DeletionBlockFields f = readDeletionBlock(line, body);
            // The sender in lower case, in place: the text is ours and the subject line is not used.
            char* sender = base + (f.sender.data() - base);
            for (size_t i = 0; i < f.sender.size(); ++i)
                if (sender[i] >= 'A' && sender[i] <= 'Z')
                    sender[i] = static_cast<char>(sender[i] - 'A' + 'a');
            deletions_.push_back({f.mailbox, f.server, f.date, f.hasTime ? f.time : timeNowText_, f.size, f.sender,
                                  senderDomain(f.sender)});
        }
    }
    if (progress)
        progress(static_cast<qint64>(total), static_cast<qint64>(total));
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
    Clocked clocked(reader_, clock_);
    const Moment date = clocked.date(dateText);
    return date >= start_ && date <= end_ && (selection_ == 0 || equalsFolded(mailbox, selectedFolded_));
}

void LogStatistics::fillInGrids() {
    Clocked clocked(reader_, clock_);
    const auto passes = [&](std::string_view mailbox, std::string_view date) {
        const Moment d = clocked.date(date);
        return d >= start_ && d <= end_ && (selection_ == 0 || equalsFolded(mailbox, selectedFolded_));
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
    Clocked clocked(reader_, clock_);
    days_ = {};
    halfHours_ = {};
    foundByDay_.clear();
    checksByDay_.clear();
    deletedByDay_.clear();

    // A run: consecutive passing records with the same date text.
    std::string_view runText;
    Moment runDate = 0;
    std::int64_t runSum = 0, runCount = 0;
    bool inRun = false;
    const auto endRun = [&](std::vector<DayPoint>* sums, std::vector<DayPoint>& counts) {
        if (inRun) {
            if (sums && runSum > 0)
                sums->push_back({runDate, runSum});
            if (runCount > 0)
                counts.push_back({runDate, runCount});
        }
        inRun = false;
        runSum = runCount = 0;
    };
    const auto passes = [&](std::string_view mailbox, Moment date) {
        return date >= start_ && date <= end_ && (selection_ == 0 || equalsFolded(mailbox, selectedFolded_));
    };

    for (const StoredCheck& c : checks_) {
        const Moment date = clocked.date(c.date);
        if (!passes(c.mailbox, date))
            continue;
        const int day = dayOfWeek(date);
        const int slot = clocked.slot(c.time);
        days_.checks[static_cast<size_t>(day)] += 1;
        days_.found[static_cast<size_t>(day)] += c.messages;
        halfHours_.checks[static_cast<size_t>(slot)] += 1;
        halfHours_.found[static_cast<size_t>(slot)] += c.messages;
        if (!inRun || c.date != runText) {
            endRun(&foundByDay_, checksByDay_);
            inRun = true;
            runText = c.date;
            runDate = date;
        }
        runSum += c.messages;
        runCount += 1;
    }
    endRun(&foundByDay_, checksByDay_);

    std::vector<std::string_view> senders, domains;
    for (const StoredDeletion& d : deletions_) {
        const Moment date = clocked.date(d.date);
        if (!passes(d.mailbox, date))
            continue;
        days_.deleted[static_cast<size_t>(dayOfWeek(date))] += 1;
        halfHours_.deleted[static_cast<size_t>(clocked.slot(d.time))] += 1;
        if (!inRun || d.date != runText) {
            endRun(nullptr, deletedByDay_);
            inRun = true;
            runText = d.date;
            runDate = date;
        }
        runCount += 1;
        senders.push_back(d.sender);
        domains.push_back(d.domain);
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
