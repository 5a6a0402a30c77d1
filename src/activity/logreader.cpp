/*
 * Reads the activity log from a device and turns it into owned check and deletion records.
 * LogReader keeps its unread bytes in one buffer between begin_ and end_. fill moves those bytes
 * to the front and appends whatever the device gives. nextLine cuts lines from that window as
 * views, which a later fill may move. next sorts each line by kind and copies a deletion head and
 * its four body lines aside before parsing them. parseLog calls next until it returns false, reads
 * every stamp through one LogStamps and copies the fields into strings.
 */
#include "activity/logreader.h"

#include "activity/logdates.h"
#include "base/text.h"
#include "message/datetext.h"

#include <cstring>

namespace veltrane {

namespace {

// Large enough that reading costs few calls; a line of MaxLogLine bytes always fits.
constexpr size_t BufferSize = size_t(1) << 20;

} // namespace

LogReader::LogReader(QIODevice& device) : device_(device), buffer_(BufferSize) {}

// Both an error and a zero-byte read set atEnd_, so every later call returns false without
// touching the device again.
bool LogReader::fill() {
    if (atEnd_)
        return false;
    // Shifting the unread tail to the front frees the rest of the buffer for the read; without it,
    // a partial line near the end could leave no room to complete it.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const qint64 read = device_.read(buffer_.data() + end_, static_cast<qint64>(buffer_.size() - end_));
    if (read < 0) {
        error_ = device_.errorString();
        atEnd_ = true;
        return false;
    }
    if (read == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<size_t>(read);
    return true;
}

bool LogReader::nextLine(std::string_view& line) {
    for (;;) {
        const char* const from = buffer_.data() + begin_;
        const void* lf = begin_ < end_ ? std::memchr(from, '\n', end_ - begin_) : nullptr;
        // Once the device is exhausted, leftover bytes without an LF still come back as the last
        // line.
        if (lf || (atEnd_ && begin_ < end_)) {
            const size_t size = lf ? static_cast<size_t>(static_cast<const char*>(lf) - from) : end_ - begin_;
            begin_ += lf ? size + 1 : size;
            position_ += static_cast<qint64>(lf ? size + 1 : size);
            line = std::string_view(from, size);
            // The CR is dropped only after position_ has counted it, so position_ still counts
            // every byte read.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            line = line.substr(0, MaxLogLine);
            return true;
        }
        if (atEnd_)
            return false;
        // The window holds MaxLogLine bytes and no LF. For example, with 70000 bytes before the
        // next LF, the first 65536 go into overlong_ and the rest are skipped up to and including
        // that LF, over several fills if needed.
        if (end_ - begin_ >= MaxLogLine) {
            // A line longer than any the log writes: keep its start, skip the rest.
            overlong_.assign(from, MaxLogLine);
            for (;;) {
                const char* const rest = buffer_.data() + begin_;
                if (const void* end = std::memchr(rest, '\n', end_ - begin_)) {
                    const size_t size = static_cast<size_t>(static_cast<const char*>(end) - rest) + 1;
                    begin_ += size;
                    position_ += static_cast<qint64>(size);
                    break;
                }
                position_ += static_cast<qint64>(end_ - begin_);
                begin_ = end_;
                if (!fill())
                    break;
            }
            line = overlong_;
            return true;
        }
        // When fill fails but bytes remain, the loop runs again and returns them as the final
        // line, because atEnd_ is now set.
        if (!fill() && begin_ >= end_)
            return false;
    }
}

bool LogReader::next(Record& record) {
    std::string_view line;
    while (nextLine(line)) {
        record.kind = logLineKind(line);
        if (record.kind == LogLineKind::Check) {
            record.check = readCheckLine(line);
            return true;
        }
        if (record.kind == LogLineKind::Deletion) {
            // The next lines may move the buffer under the head: the block is copied aside.
            block_[0].assign(line);
            bool more = true;
            // After the first missing line, more stays false, so nextLine is not called again and
            // the remaining body lines are empty.
            for (size_t i = 1; i <= LogFormat::BodyLines; ++i) {
                more = more && nextLine(line);
                block_[i].assign(more ? line : std::string_view());
            }
            const std::string_view body[LogFormat::BodyLines] = {block_[1], block_[2], block_[3], block_[4]};
            record.deletion = readDeletionBlock(block_[0], body);
            return true;
        }
    }
    return false;
}

ParsedLog parseLog(QIODevice& device, const Clock& clock) {
    const QDateTime now = clock.now();
    // The clock's year decides the century of two-digit years, and its time of day is the text
    // given to records without a time.
    LogStamps stamps(logLocale(), now.date().year(), QLocale().toString(now.time(), longTimeFormat()).toStdString());
    ParsedLog log;
    LogReader reader(device);
    LogReader::Record r;
    while (reader.next(r)) {
        if (r.kind == LogLineKind::Check) {
            const CheckLineFields& f = r.check;
            const LogStamps::Ids at = stamps.read(f.stamp);
            // The stamp is read before the count test, so a check without a count still registers
            // its date with stamps.
            if (!f.count.empty())
                log.checks.push_back({std::string(f.count), std::string(f.mailbox), std::string(f.server),
                                      std::string(stamps.dateText(at.date)), std::string(stamps.timeText(at.time))});
        } else {
            const DeletionBlockFields& f = r.deletion;
            const LogStamps::Ids at = stamps.read(f.stamp);
            // The sender is lower-cased first because senderDomain expects a lower-cased sender.
            std::string sender = LowerCase(f.sender);
            std::string domain(senderDomain(sender));
            log.deletions.push_back({std::string(f.mailbox), std::string(f.server),
                                     std::string(stamps.dateText(at.date)), std::string(stamps.timeText(at.time)),
                                     std::string(f.size), std::move(sender), std::move(domain)});
        }
    }
    return log;
}

} // namespace veltrane
