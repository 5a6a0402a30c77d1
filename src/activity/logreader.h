#pragma once

#include "activity/logformat.h"
#include "base/clock.h"

#include <QIODevice>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The records of a log, read from a device in large pieces, line by line (a line ends with CR LF
// or a bare LF). A line longer than MaxLogLine bytes is cut there and the rest of it skipped, so a
// damaged file cannot take unbounded memory. Lines that are no record are passed over; a deletion
// head takes the four lines after it as its body, whatever they hold.
class LogReader {
public:
    static constexpr size_t MaxLogLine = 64 * 1024;

    explicit LogReader(QIODevice& device);

    struct Record {
        LogLineKind kind = LogLineKind::Other;
        CheckLineFields check;        // for a check; views valid until the next call
        DeletionBlockFields deletion; // for a deletion block; the same
    };
    // False at the end of the log, or when it cannot be read further (error() then says why).
    bool next(Record& record);

    // How many bytes have been read so far.
    qint64 position() const { return position_; }
    const QString& error() const { return error_; }

private:
    bool nextLine(std::string_view& line);
    bool fill();

    QIODevice& device_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool atEnd_ = false;
    qint64 position_ = 0;
    QString error_;
    std::string overlong_;
    std::string block_[1 + LogFormat::BodyLines]; // the lines of a deletion block, kept while it is read
};

// A "MAIL CHECK" line as read back. All fields are strings as found.
struct CheckRecord {
    std::string count;
    std::string mailbox;
    std::string server;
    std::string date;
    std::string time;

    bool operator==(const CheckRecord&) const = default;
};

// A "DELETE SPAM" block as read back; sender and domain in lower case.
struct DeletionRecord {
    std::string mailbox;
    std::string server;
    std::string date;
    std::string time;
    std::string size;
    std::string sender;
    std::string domain;

    bool operator==(const DeletionRecord&) const = default;
};

// Both record lists of a whole log, in file order; check records without a count left out. Dates
// and times are read in the log's regional settings; a record without a time takes the clock's.
struct ParsedLog {
    std::vector<CheckRecord> checks;
    std::vector<DeletionRecord> deletions;
};
ParsedLog parseLog(QIODevice& device, const Clock& clock);

} // namespace veltrane
