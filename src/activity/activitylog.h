#pragma once

#include "activity/logformat.h"
#include "base/clock.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace veltrane {

// The activity log: one per process. It holds the file only from OpenLogFile to CloseLogFile;
// each opening takes the file name afresh from the live settings. A blank name switches logging
// off. A file that cannot be opened or written loses its lines, and logging never stops a check or
// a deletion; the first such failure of the run is told to the failure handler.
class ActivityLog {
public:
    using LogFileName = std::function<QString()>;

    ActivityLog(LogFileName logFileName, const Clock& clock);
    explicit ActivityLog(LogFileName logFileName);
    ~ActivityLog();
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    // Opens the named file for appending, creating it when missing. Nothing happens when the sink
    // is open already or the name is blank. The sink counts as open even when the file could not
    // be opened, until CloseLogFile.
    void OpenLogFile();
    void CloseLogFile();
    bool isOpen() const { return open_; }

    // One-line records: each opens the sink, writes and closes it.
    void WriteMailCheck(long long count, std::string_view user, std::string_view server);
    void WriteCanceled(std::string_view user, std::string_view server);
    void WriteError(std::string_view error, std::string_view user, std::string_view server);
    void WriteAutomaticMode(bool enabled);

    // The five-line block of one deleted message, written only while a deletion run holds the sink
    // open; it neither opens nor closes it.
    void WriteDeletedSpam(std::string_view server, std::string_view user, std::string_view subject,
                          std::string_view sender, std::string_view size, std::string_view date);

    // The time stamp of now, by the log's clock.
    std::string LogTimeStamp() const;

    // Told once per run, at the first record that could not be written, with a text that names the
    // file and the reason.
    using FailureHandler = std::function<void(const std::string& text)>;
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

private:
    void writeRecord(const std::string& lines);
    void failed(const std::string& reason);

    LogFileName logFileName_;
    const Clock& clock_;
    QFile file_;
    bool open_ = false;
    FailureHandler failureHandler_;
    bool failureTold_ = false;
};

} // namespace veltrane
