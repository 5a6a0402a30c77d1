#include "activity/activitylog.h"

#include "rules/textmatch.h"

#include <QDir>
#include <QLocale>

namespace veltrane {

namespace {

const SystemClock& systemClock() {
    static const SystemClock clock;
    return clock;
}

} // namespace

ActivityLog::ActivityLog(LogFileName logFileName, const Clock& clock)
    : logFileName_(std::move(logFileName)), clock_(clock) {}

ActivityLog::ActivityLog(LogFileName logFileName) : ActivityLog(std::move(logFileName), systemClock()) {}

ActivityLog::~ActivityLog() {
    CloseLogFile();
}

std::string ActivityLog::LogTimeStamp() const {
    return veltrane::LogTimeStamp(clock_.now());
}

void ActivityLog::OpenLogFile() {
    if (open_)
        return;
    const QString name = logFileName_ ? logFileName_() : QString();
    if (IsBlank(name.toUtf8().toStdString()))
        return;
    file_.setFileName(name);
    // A failure leaves the file closed and its lines lost until the next CloseLogFile.
    (void)file_.open(QIODevice::WriteOnly | QIODevice::Append);
    open_ = true;
}

void ActivityLog::CloseLogFile() {
    if (!open_)
        return;
    if (file_.isOpen())
        file_.close();
    open_ = false;
}

void ActivityLog::writeRecord(const std::string& lines) {
    if (!open_)
        return;
    if (!file_.isOpen()) {
        failed();
        return;
    }
    // Written through at once, so the blocks of a deletion run that is cut short are kept.
    if (file_.write(lines.data(), static_cast<qint64>(lines.size())) != static_cast<qint64>(lines.size()) ||
        !file_.flush())
        failed();
}

void ActivityLog::failed() {
    if (failureTold_ || !failureHandler_)
        return;
    failureTold_ = true;
    failureHandler_("The activity log " + QDir::toNativeSeparators(file_.fileName()).toStdString() +
                    " cannot be written (" + file_.errorString().toStdString() + ")");
}

void ActivityLog::WriteMailCheck(long long count, std::string_view user, std::string_view server) {
    OpenLogFile();
    writeRecord(checkRecord(count, user, server, LogTimeStamp()));
    CloseLogFile();
}

void ActivityLog::WriteCanceled(std::string_view user, std::string_view server) {
    OpenLogFile();
    writeRecord(canceledRecord(user, server, LogTimeStamp()));
    CloseLogFile();
}

void ActivityLog::WriteError(std::string_view error, std::string_view user, std::string_view server) {
    OpenLogFile();
    writeRecord(errorRecord(error, user, server, LogTimeStamp()));
    CloseLogFile();
}

void ActivityLog::WriteAutomaticMode(bool enabled) {
    OpenLogFile();
    writeRecord(automaticModeRecord(enabled, LogTimeStamp()));
    CloseLogFile();
}

void ActivityLog::WriteDeletedSpam(std::string_view server, std::string_view user, std::string_view subject,
                                   std::string_view sender, std::string_view size, std::string_view date) {
    if (!open_)
        return;
    writeRecord(deletionRecord(LogTimeStamp(), server, user, subject, sender, size, date));
}

} // namespace veltrane
