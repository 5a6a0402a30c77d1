#include "activity/logscan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace veltrane {

namespace {

// A whole number as the count of a check: an optional sign and decimal digits, within 32 bits.
std::int64_t wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10)
        return LogScan::Damaged;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return LogScan::Damaged;
        n = n * 10 + (c - '0');
    }
    if (negative)
        n = -n;
    if (n > 2147483647 || n < -2147483648LL)
        return LogScan::Damaged;
    return n;
}

// Whether two texts of at least 8 bytes are the same, compared 8 bytes at a time (the last
// comparison overlapping the one before): cheaper than a call for the short texts of a line.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const size_t n = a.size();
    std::uint64_t x = 0, y = 0;
    for (size_t at = 0; at + 8 < n; at += 8) {
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y)
            return false;
    }
    std::memcpy(&x, a.data() + n - 8, 8);
    std::memcpy(&y, b.data() + n - 8, 8);
    return x == y;
}

// A compare of known length, done in place.
template <size_t N>
bool startsWith(std::string_view line, const char (&lead)[N]) {
    return line.size() >= N - 1 && std::memcmp(line.data(), lead, N - 1) == 0;
}

} // namespace

// The lines of the file from where the stretch begins, read in chunks; each without its line end
// (LF, or CR LF), and cut at the longest line a log may hold, the rest of it skipped.
class LogScan::Lines {
public:
    // bytes: about how much there is to read, so a small file takes a small buffer.
    Lines(QFile& file, std::atomic<qint64>& consumed, qint64 bytes)
        : file_(file), published_(consumed),
          bufferSize_(static_cast<size_t>(std::clamp<qint64>(bytes + 1, MinBufferSize, MaxBufferSize))),
          buffer_(LargeAllocator<char>().allocate(bufferSize_ + Padding)) {
        std::memset(buffer_, 0, Padding);
    }
    ~Lines() { LargeAllocator<char>().deallocate(buffer_, bufferSize_ + Padding); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    // Skips what is left of the line the file position stands in, up to and including its LF.
    bool skipPartLine() {
        for (;;) {
            if (const void* lf = std::memchr(buffer_ + begin_, '\n', end_ - begin_)) {
                const size_t size = static_cast<size_t>(static_cast<const char*>(lf) - (buffer_ + begin_));
                begin_ += size + 1;
                consumed_ += static_cast<qint64>(size + 1);
                return true;
            }
            consumed_ += static_cast<qint64>(end_ - begin_);
            begin_ = end_ = 0;
            if (!fill() || atEnd_)
                return false;
        }
    }

    // The view lasts until the next call.
    bool next(std::string_view& line) {
        for (;;) {
            char* const from = buffer_ + begin_;
            if (const void* lf = begin_ < end_ ? std::memchr(from, '\n', end_ - begin_) : nullptr) {
                const size_t size = static_cast<size_t>(static_cast<const char*>(lf) - from);
                begin_ += size + 1;
                consumed_ += static_cast<qint64>(size + 1);
                if (skipping_)
                    line = endOverlong(size, size > 0 ? from[size - 1] : lastByte_);
                else
                    line = trimmed(std::string_view(from, size));
                return true;
            }
            if (atEnd_) {
                if (begin_ >= end_ && !skipping_)
                    return false;
                const size_t size = end_ - begin_;
                consumed_ += static_cast<qint64>(size);
                begin_ = end_;
                if (skipping_)
                    line = endOverlong(size, size > 0 ? from[size - 1] : lastByte_);
                else
                    line = trimmed(std::string_view(from, size));
                return true;
            }
            if (skipping_) {
                if (end_ > begin_)
                    lastByte_ = buffer_[end_ - 1];
                overlongSize_ += end_ - begin_;
                consumed_ += static_cast<qint64>(end_ - begin_);
                begin_ = end_ = 0;
            } else if (end_ - begin_ >= MaxLine) {
                // A line longer than any the log writes: keep its start, skip the rest.
                overlong_.resize(MaxLine + Padding);
                std::memcpy(overlong_.data(), from, MaxLine);
                skipping_ = true;
                lastByte_ = buffer_[end_ - 1];
                overlongSize_ = end_ - begin_;
                consumed_ += static_cast<qint64>(end_ - begin_);
                begin_ = end_ = 0;
            } else if (begin_ > 0) {
                std::memmove(buffer_, from, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            if (!fill())
                return false;
        }
    }

    // The next line when it lies whole in the buffer and is no longer than LineBlanks::MaxLine: its
    // blanks are found as its end is. False, with nothing read, otherwise.
    bool nextShort(std::string_view& line, LineBlanks& blanks) {
        if (skipping_ || end_ - begin_ < LineBlanks::ScanBytes)
            return false;
        size_t size = 0;
        if (!LineBlanks::scanLine(buffer_ + begin_, size, line, blanks))
            return false;
        begin_ += size + 1;
        consumed_ += static_cast<qint64>(size + 1);
        return true;
    }

    // The next count lines when the buffer holds all of them whole: they stay in place until the
    // next call, as does the line before them. False, with nothing read, when it does not.
    template <size_t N>
    bool following(std::string_view (&lines)[N]) {
        if (skipping_)
            return false;
        size_t at = begin_;
        for (std::string_view& line : lines) {
            const void* lf = at < end_ ? std::memchr(buffer_ + at, '\n', end_ - at) : nullptr;
            if (!lf)
                return false;
            const size_t size = static_cast<size_t>(static_cast<const char*>(lf) - (buffer_ + at));
            line = trimmed(std::string_view(buffer_ + at, size));
            at += size + 1;
        }
        consumed_ += static_cast<qint64>(at - begin_);
        begin_ = at;
        return true;
    }

    qint64 consumed() const { return consumed_; }
    const std::string& error() const { return error_; }

private:
    // Larger than the longest line, which has to fit.
    static constexpr qint64 MinBufferSize = 2 * LogLineReader::MaxLogLine, MaxBufferSize = 1 << 20;
    // Bytes after the buffer that may be read: a text of a line is followed by at least 16.
    static constexpr size_t Padding = 16;
    static constexpr size_t MaxLine = static_cast<size_t>(LogLineReader::MaxLogLine);

    bool fill() {
        const qint64 n = file_.read(buffer_ + end_, static_cast<qint64>(bufferSize_ - end_));
        if (n < 0) {
            error_ = file_.errorString().toStdString();
            return false;
        }
        atEnd_ = n == 0;
        end_ += static_cast<size_t>(n);
        // What lies after the bytes read may be read with a text that ends there: it reads as zero.
        std::memset(buffer_ + end_, 0, Padding);
        published_.store(consumed_, std::memory_order_relaxed);
        return true;
    }

    // A line without its CR, cut at the longest line.
    static std::string_view trimmed(std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line.substr(0, MaxLine);
    }
    // The same for a line that did not fit: its start, which loses its last byte only when that is
    // the CR that ends the line.
    std::string_view endOverlong(size_t tailSize, char last) {
        skipping_ = false;
        std::string_view line(overlong_.data(), MaxLine);
        if (last == '\r' && overlongSize_ + tailSize == MaxLine)
            line.remove_suffix(1);
        return line;
    }

    QFile& file_;
    std::atomic<qint64>& published_;
    const size_t bufferSize_;
    char* const buffer_; // with Padding bytes after it
    size_t begin_ = 0, end_ = 0;
    bool atEnd_ = false, skipping_ = false;
    std::vector<char> overlong_; // the start of a line that did not fit, with Padding after it
    size_t overlongSize_ = 0;
    char lastByte_ = 0;
    qint64 consumed_ = 0;
    std::string error_;
};

LogScan::LogScan(const QString& fileName, std::string_view timeOfReading, qint64 bytes)
    : file_(fileName), bytes_(bytes), countByValue_(1000, TextTable::None), timeByKey_(TimeKeys, TextTable::None),
      sender_(std::make_unique_for_overwrite<char[]>(Stride)) {
    texts.time.addApart(timeOfReading);
    // Room for a record per 40 bytes spares regrowing the lists (and holding them twice meanwhile);
    // pages that stay unused cost no memory.
    reserveLarge(checks, static_cast<size_t>(bytes / 40));
    reserveLarge(deletions, static_cast<size_t>(bytes / 160));
    // Sizes and senders seldom repeat: their room too, so that it is not moved as it fills.
    sizes.reserve(static_cast<size_t>(bytes / 160 * 8));
    texts.sender.reserve(static_cast<size_t>(bytes / 2000));
}

LogScan::~LogScan() = default;

bool LogScan::open(qint64 from) {
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = file_.errorString().toStdString();
        return false;
    }
    // A follower looks at the byte before its place: when that ends a line, a line starts there.
    base_ = from > 0 ? from - 1 : 0;
    if (base_ > 0 && !file_.seek(base_)) {
        error_ = file_.errorString().toStdString();
        return false;
    }
    lines_ = std::make_unique<Lines>(file_, consumed_, bytes_);
    if (from > 0) {
        if (!lines_->skipPartLine() && !lines_->error().empty()) {
            error_ = lines_->error();
            return false;
        }
        notingHeads_ = true;
    }
    begin_.store(base_ + lines_->consumed(), std::memory_order_release);
    return true;
}

std::uint32_t LogScan::lookup(TextTable& table, Recent& recent, std::string_view text, bool padded) {
    const TextTable::Head head = padded ? TextTable::paddedHeadOf(text) : TextTable::headOf(text);
    for (std::uint32_t id : recent.ids)
        if (id != TextTable::None && table.holds(id, text, head))
            return id;
    const std::uint32_t id = table.intern(text, head);
    recent.ids[recent.next] = id;
    recent.next = (recent.next + 1) % recent.ids.size();
    return id;
}

void LogScan::mention(std::uint32_t mailbox) {
    if (notingHeads_) {
        earlyMentions.push_back(mailbox);
        return;
    }
    if (mailbox >= mentioned_.size())
        mentioned_.resize(texts.mailbox.size(), 0);
    if (!mentioned_[mailbox]) {
        mentioned_[mailbox] = 1;
        mentions.push_back(mailbox);
    }
}

void LogScan::check(const CheckLineFields& f) {
    const std::uint32_t mailbox = lookup(texts.mailbox, recentMailboxes_, f.mailbox, true);
    mention(mailbox);
    if (f.count.empty())
        return;
    const std::uint32_t count = countId(f.count);
    if (countValues[count] == Damaged) {
        ++damaged;
        return;
    }
    const std::uint32_t source = sourceId({mailbox, lookup(texts.server, recentServers_, f.server, true), count});
    checks.push_back(
        {lookup(texts.date, recentDates_, f.date, true), f.hasTime ? timeId(f.time) : TimeOfReading, source});
}

LogScan::WrittenSource& LogScan::writtenSource(std::string_view source) {
    std::uint64_t first = 0, last = 0; // the text holds at least 26 bytes
    std::memcpy(&first, source.data(), 8);
    std::memcpy(&last, source.data() + source.size() - 8, 8);
    const std::uint64_t hash = (first * 0x9E3779B97F4A7C15ULL) ^ (last * 0xC2B2AE3D27D4EB4FULL) ^ source.size();
    return writtenSources_[(hash ^ (hash >> 29)) & (WrittenSources - 1)];
}

bool LogScan::repeatedCheck(std::string_view line, const LineBlanks& blanks) {
    // The blanks of a written check: two in "MAIL CHECK ", then those after the count, "msg(s)",
    // "for", the mailbox's closing quote, "on" and "server", then the one after the server. Neither
    // the count, nor the mailbox, nor the server holds one.
    constexpr size_t countStart = 11, serverEndBlank = 8;
    const size_t serverEnd = blanks.nth(serverEndBlank);
    if (serverEnd == std::string_view::npos || serverEnd < countStart + 26 || line.size() - serverEnd < 4 ||
        std::memcmp(line.data() + serverEnd, " at ", 4) != 0)
        return false;
    const std::string_view source = line.substr(countStart, serverEnd - countStart);
    const WrittenSource& known = writtenSource(source);
    // The same text from the count to the server, and " at " after it: the line reads as the one that
    // left this text did, up to its date.
    if (known.text.size() < 8 || !sameText(known.text, source))
        return false;
    mention(known.mailbox);
    if (known.source == TextTable::None) {
        ++damaged;
        return true;
    }
    // After " at " the day name and a blank; the date up to the next blank.
    const size_t dateStart = serverEnd + 8;
    std::string_view date;
    if (dateStart < line.size())
        date = line.substr(dateStart, blanks.from(dateStart) - dateStart);
    // The time is the last two words: what follows the blank before the last.
    std::string_view time = line.substr(blanks.secondLast() + 1);
    while (!time.empty() && static_cast<unsigned char>(time.front()) <= ' ')
        time.remove_prefix(1);
    while (!time.empty() && static_cast<unsigned char>(time.back()) <= ' ')
        time.remove_suffix(1);
    checks.push_back({lookup(texts.date, recentDates_, date, true), timeId(time), known.source});
    return true;
}

void LogScan::writtenCheck(const CheckLineFields& f) {
    // From the count to the end of the server: a few such texts make up most lines of a log.
    const std::string_view source(f.count.data(),
                                  static_cast<size_t>(f.server.data() + f.server.size() - f.count.data()));
    WrittenSource& known = writtenSource(source);
    if (known.text.size() < 8 || !sameText(known.text, source)) {
        known.text.assign(source);
        known.mailbox = lookup(texts.mailbox, recentMailboxes_, f.mailbox, true);
        const std::uint32_t count = countId(f.count);
        known.source = countValues[count] == Damaged
                           ? TextTable::None
                           : sourceId({known.mailbox, lookup(texts.server, recentServers_, f.server, true), count});
    }
    mention(known.mailbox);
    if (known.source == TextTable::None) {
        ++damaged;
        return;
    }
    checks.push_back(
        {lookup(texts.date, recentDates_, f.date, true), f.hasTime ? timeId(f.time) : TimeOfReading, known.source});
}

std::uint32_t LogScan::sourceId(const CheckSource& source) {
    auto& recent = recentSources_[SourceHash()(source) % recentSources_.size()];
    if (recent.second != 0 && recent.first == source)
        return recent.second - 1;
    const auto [at, added] = sourceIds_.try_emplace(source, static_cast<std::uint32_t>(sources.size()));
    if (added)
        sources.push_back(source);
    recent = {source, at->second + 1};
    return at->second;
}

std::uint32_t LogScan::timeId(std::string_view text) {
    // Hours and minutes, perhaps a designator after them: the numbers and the look of the text are
    // a key that the times of a log, which rise from line to line, meet again soon.
    size_t i = 0;
    int hour = 0;
    while (i < text.size() && i < 2 && text[i] >= '0' && text[i] <= '9')
        hour = hour * 10 + (text[i++] - '0');
    if (i == 0 || hour > 23 || text.size() < i + 3 || text[i] != ':' || text[i + 1] < '0' || text[i + 1] > '5' ||
        text[i + 2] < '0' || text[i + 2] > '9')
        return texts.time.intern(text, TextTable::paddedHeadOf(text));
    const int minute = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    const size_t rest = text.size() - (i + 3);
    const size_t key =
        static_cast<size_t>((hour * 60 + minute) * 2 + static_cast<int>(i - 1)) * 4 +
        (rest == 0 ? 0
                   : 1 + (static_cast<unsigned char>(text[text.size() - std::min<size_t>(rest, 2)]) & 1) + (rest > 3));
    const TextTable::Head head = TextTable::paddedHeadOf(text);
    std::uint32_t& id = timeByKey_[key];
    if (id == TextTable::None || !texts.time.holds(id, text, head))
        id = texts.time.intern(text, head);
    return id;
}

std::uint32_t LogScan::countId(std::string_view text) {
    // A number below 1000 written plainly is its own key.
    int value = -1;
    if (text.size() <= 3 && (text.size() == 1 || text[0] != '0')) {
        value = 0;
        for (char c : text)
            value = c >= '0' && c <= '9' && value >= 0 ? value * 10 + (c - '0') : -1;
    }
    if (value >= 0 && countByValue_[static_cast<size_t>(value)] != TextTable::None)
        return countByValue_[static_cast<size_t>(value)];
    const std::uint32_t id = texts.count.intern(text, TextTable::paddedHeadOf(text));
    if (id == countValues.size())
        countValues.push_back(wholeNumber(text));
    if (value >= 0)
        countByValue_[static_cast<size_t>(value)] = id;
    return id;
}

void LogScan::deletion(std::string_view head, const std::string_view (&body)[4]) {
    const DeletionBlockFields f = readDeletionBlock(head, body);
    // The sender in lower case, with room after it to be read in place.
    char* const sender = sender_.get();
    for (size_t i = 0; i < f.sender.size(); ++i) {
        const char c = f.sender[i];
        sender[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::memset(sender + f.sender.size(), 0, ReadPast);
    const std::string_view lowerSender(sender, f.sender.size());
    deletions.push_back({lookup(texts.date, recentDates_, f.date, true), f.hasTime ? timeId(f.time) : TimeOfReading,
                         lookup(texts.mailbox, recentMailboxes_, f.mailbox, true),
                         lookup(texts.server, recentServers_, f.server, true), sizes.add(f.size),
                         texts.sender.intern(lowerSender, TextTable::paddedHeadOf(lowerSender))});
}

void LogScan::publishHeads() {
    notingHeads_ = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    headsPublished_ = true;
    published_.notify_all();
}

void LogScan::abandon() {
    notingHeads_ = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = headsPublished_ = true;
    published_.notify_all();
}

bool LogScan::meets(LogScan& follower, qint64 head) {
    {
        std::unique_lock<std::mutex> lock(follower.mutex_);
        follower.published_.wait(lock, [&follower] { return follower.headsPublished_; });
        if (follower.abandoned_) {
            alone_ = true;
            return false;
        }
    }
    const auto found = std::lower_bound(follower.heads.begin(), follower.heads.end(), head,
                                        [](const Head& h, qint64 offset) { return h.offset < offset; });
    if (found != follower.heads.end() && found->offset == head) {
        join_ = static_cast<size_t>(found - follower.heads.begin());
        return true;
    }
    // Past the last head the follower noted: this stretch reads on alone to the end.
    if (found == follower.heads.end())
        alone_ = true;
    return false;
}

bool LogScan::run(LogScan* follower, const std::function<void()>& progress) {
    Lines& lines = *lines_;
    qint64 reported = 0;
    // The lines of a deletion block, each with room after it to be read in place.
    struct Copies {
        std::unique_ptr<char[]> bytes;
        std::string_view keep(size_t i, std::string_view line) {
            if (!bytes)
                bytes = std::make_unique_for_overwrite<char[]>(5 * Stride);
            char* const to = bytes.get() + i * Stride;
            std::memcpy(to, line.data(), line.size());
            std::memset(to + line.size(), 0, ReadPast); // what is read past it is not left unset
            return {to, line.size()};
        }
    } copy;
    std::string_view line;
    LineBlanks blanks;
    for (;;) {
        const qint64 at = base_ + lines.consumed();
        if (follower && !alone_ && at >= follower->begin() && meets(*follower, at))
            break;
        if (notingHeads_) {
            if (heads.size() < JoinHeads)
                heads.push_back({at, checks.size(), deletions.size(), earlyMentions.size(), damaged});
            else
                publishHeads();
        }
        bool scanned = lines.nextShort(line, blanks);
        if (!scanned && !lines.next(line))
            break;
        if (progress && lines.consumed() - reported >= (1 << 20)) {
            reported = lines.consumed();
            progress();
        }
        // Nearly every line of a log begins a check as the program writes it.
        if (startsWith(line, "MAIL CHECK ")) {
            if (!scanned && line.size() <= LineBlanks::MaxLine) {
                blanks = LineBlanks(line);
                scanned = true;
            }
            if (scanned && repeatedCheck(line, blanks))
                continue;
            CheckLineFields fields;
            if (readWrittenCheckLine(line, fields))
                writtenCheck(fields);
            else
                check(readCheckLine(line));
            continue;
        }
        const ParsedLogLineKind kind = logLineKind(line);
        if (kind == ParsedLogLineKind::Check) {
            check(readCheckLine(line));
        } else if (kind == ParsedLogLineKind::Deletion) {
            std::string_view views[4];
            if (lines.following(views)) {
                deletion(line, views);
                continue;
            }
            // Where the block runs past what the buffer holds, its lines are kept apart: reading the
            // next may move the last.
            const std::string_view head = copy.keep(0, line);
            for (size_t i = 0; i < 4; ++i) {
                if (!lines.next(line))
                    break;
                views[i] = copy.keep(i + 1, line);
            }
            deletion(head, views);
        }
    }
    if (notingHeads_)
        publishHeads();
    if (!lines.error().empty()) {
        error_ = lines.error();
        return false;
    }
    return true;
}

} // namespace veltrane
