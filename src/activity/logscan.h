#pragma once

#include "activity/largevector.h"
#include "activity/lineblanks.h"
#include "activity/logreader.h"
#include "activity/texttable.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane {

// The mailbox, server and count of a check, each as its number in the table of its column. A log
// holds few of these combinations, so a check keeps the number of its combination.
struct CheckSource {
    std::uint32_t mailbox = 0, server = 0, count = 0;
    bool operator==(const CheckSource&) const = default;
};
// A check record as the statistics keep it: date and time as their numbers in the tables of their
// columns, and its source.
struct StoredCheck {
    std::uint32_t date = 0, time = 0, source = 0;
};
// A deletion record as the statistics keep it; its sender in lower case, its size as the place of
// its text in a pile.
struct StoredDeletion {
    std::uint32_t date = 0, time = 0, mailbox = 0, server = 0, size = 0, sender = 0;
};

// Records of a log as one list, kept as they were read: the leader's, then the follower's from
// where the leader joined it.
template <typename T>
class RecordList {
public:
    size_t size() const { return first_.size() + (second_.size() - skip_); }
    const T& operator[](size_t i) const { return i < first_.size() ? first_[i] : second_[i - first_.size() + skip_]; }
    // Calls f(record) for each, in order.
    template <typename F>
    void forEach(F&& f) const {
        for (const T& r : first_)
            f(r);
        for (size_t i = skip_; i < second_.size(); ++i)
            f(second_[i]);
    }
    void assign(LargeVector<T>&& first, LargeVector<T>&& second = {}, size_t skip = 0) {
        first_ = std::move(first);
        second_ = std::move(second);
        skip_ = std::min(skip, second_.size());
    }
    LargeVector<T>& second() { return second_; }

private:
    LargeVector<T> first_, second_;
    size_t skip_ = 0;
};

// The texts that the records of a log point into, one table for each column but the size (which
// seldom repeats, and goes to a pile).
struct LogTexts {
    TextTable mailbox, server, date, time, count, sender;
};

// The records of one stretch of a log file, read by one thread. A large log is read as two
// stretches at once: the second begins at the first line start after the middle of the file, and
// the first reads on until it meets a line at which the second began a record of its own. From
// there on both took the file apart alike, so the second's records from that line on follow the
// first's, and the records are those of one reading from the start. (A deletion block that spans
// the middle is where they differ: the second may have begun at one of its body lines.)
class LogScan {
public:
    // Number 0 of the time column: the time of day of reading, for records that carry none. It stays
    // apart from an equal text read from the log: only a record without a time takes the time of the
    // moment it is computed.
    static constexpr std::uint32_t TimeOfReading = 0;
    // The heads (line starts of records) that the second stretch remembers for joining.
    static constexpr size_t JoinHeads = 16;
    // A count that is not a whole number.
    static constexpr std::int64_t Damaged = INT64_MIN;

    // bytes: about how much of the file the stretch reads.
    LogScan(const QString& fileName, std::string_view timeOfReading, qint64 bytes);
    ~LogScan();
    LogScan(const LogScan&) = delete;
    LogScan& operator=(const LogScan&) = delete;

    // Opens the file and finds where this stretch begins: the first line start at or after from.
    // From 0 the stretch leads; from later it follows, and notes its first heads.
    bool open(qint64 from);
    // Until it is open, a stretch begins nowhere: a leader does not look for its heads yet.
    qint64 begin() const { return begin_.load(std::memory_order_acquire); }

    // Reads records up to the end of the file; with a follower, only until this stretch meets one
    // of the follower's heads (followerJoin() then says which). progress, called now and then, gets
    // the bytes this stretch has read. False when the file cannot be read (error() says why).
    bool run(LogScan* follower = nullptr, const std::function<void()>& progress = {});
    // Where a leader stopped: the index of the follower's head it met; nothing when it read to the
    // end (the follower's records are then not needed).
    std::optional<size_t> followerJoin() const { return join_; }
    // A follower that cannot go on (a failure) lets its leader read alone.
    void abandon();

    qint64 consumed() const { return consumed_.load(std::memory_order_relaxed); }
    const std::string& error() const { return error_; }

    // What was read.
    LogTexts texts;
    TextPile sizes;
    std::vector<std::int64_t> countValues; // of each count text; Damaged when it is not a whole number
    std::vector<CheckSource> sources;
    LargeVector<StoredCheck> checks;
    LargeVector<StoredDeletion> deletions;
    std::int64_t damaged = 0;
    // The mailbox of each check line, in the order of first mention.
    std::vector<std::uint32_t> mentions;

    // A follower's first heads, and what it had read before each of them.
    struct Head {
        qint64 offset = 0;
        size_t checks = 0, deletions = 0, earlyMentions = 0;
        std::int64_t damaged = 0;
    };
    std::vector<Head> heads;
    // The follower's mailbox mentions while it notes heads, every one, since a leader that joins
    // it later drops those before its join.
    std::vector<std::uint32_t> earlyMentions;

private:
    class Lines;
    // The texts of a column met last, looked at before the table: a log repeats its dates, and a few
    // mailboxes and servers take turns.
    struct Recent {
        std::array<std::uint32_t, 4> ids{TextTable::None, TextTable::None, TextTable::None, TextTable::None};
        size_t next = 0;
    };
    // padded: the text lies in the chunk being read, with bytes after it that may be read.
    std::uint32_t lookup(TextTable& table, Recent& recent, std::string_view text, bool padded);
    std::uint32_t countId(std::string_view text);

public:
    // The number of a combination, added when new.
    std::uint32_t sourceId(const CheckSource& source);

private:
    std::uint32_t timeId(std::string_view text);
    void check(const CheckLineFields& fields);
    // A check line as the program writes it.
    void writtenCheck(const CheckLineFields& fields);
    // A check line that repeats the text from the count to the server of one read before (most
    // lines of a log do): only its date and time are left to read. False when it does not, or is not
    // written as the program writes it; nothing is kept then.
    // blanks: those of the line.
    bool repeatedCheck(std::string_view line, const LineBlanks& blanks);
    void deletion(std::string_view head, const std::string_view (&body)[4]);
    void mention(std::uint32_t mailbox);
    // A follower tells its heads once it has noted them all (or reached the end).
    void publishHeads();
    // Whether a leader at this head has met its follower; it then stops.
    bool meets(LogScan& follower, qint64 head);

    QFile file_;
    qint64 bytes_;
    std::unique_ptr<Lines> lines_;
    qint64 base_ = 0;                      // where the lines are counted from
    std::atomic<qint64> begin_{INT64_MAX}; // the first line start of the stretch
    std::atomic<qint64> consumed_{0};
    std::string error_;
    bool notingHeads_ = false;
    Recent recentMailboxes_, recentServers_, recentDates_;
    std::vector<std::uint32_t> countByValue_;
    struct SourceHash {
        size_t operator()(const CheckSource& s) const {
            return (size_t(s.mailbox) * 0x9E3779B1u) ^ (size_t(s.server) * 0x85EBCA77u) ^
                   (size_t(s.count) * 0xC2B2AE3Du);
        }
    };
    std::unordered_map<CheckSource, std::uint32_t, SourceHash> sourceIds_;
    // The text of a written check from the count to the server, and what it stands for: each in the
    // place of its hash. The source is None for a damaged count.
    struct WrittenSource {
        std::string text;
        std::uint32_t mailbox = 0, source = 0;
    };
    static constexpr size_t WrittenSources = 1024; // a power of two
    std::vector<WrittenSource> writtenSources_ = std::vector<WrittenSource>(WrittenSources);
    WrittenSource& writtenSource(std::string_view source);
    // The combinations met last, each in the place of its hash.
    std::array<std::pair<CheckSource, std::uint32_t>, 256> recentSources_{};
    static constexpr size_t TimeKeys = 24 * 60 * 2 * 4;
    std::vector<std::uint32_t> timeByKey_;
    std::vector<char> mentioned_;
    // Room for a line of the log and the bytes after it that a text in it may have read.
    static constexpr size_t ReadPast = 16;
    static constexpr size_t Stride = static_cast<size_t>(LogLineReader::MaxLogLine) + ReadPast;
    std::unique_ptr<char[]> sender_; // Stride bytes
    std::optional<size_t> join_;
    bool alone_ = false; // a leader that found no head to join

    std::mutex mutex_;
    std::condition_variable published_;
    bool headsPublished_ = false, abandoned_ = false;
};

} // namespace veltrane
