#include "activity/activitylog.h"

#include "base/text.h"

#include <QDir>
#include <QLocale>
#include <cerrno>
#include <cstring>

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
    // A failure leaves the file closed and its lines lost until the next CloseLogFile. Unbuffered,
    // so that a write that fails is known at once and its record can be taken back whole.
    // A log it makes is the user's alone: it names senders and subjects.
    const bool made = !file_.exists();
    (void)file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    if (made && file_.isOpen())
        (void)file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
        failed(file_.errorString().toStdString());
        return;
    }
    // Written through at once, so the blocks of a deletion run that is cut short are kept. A record
    // the disk had room for only in part is cut off again: the log holds whole records only.
    const qint64 before = file_.size();
    if (file_.write(lines.data(), static_cast<qint64>(lines.size())) != static_cast<qint64>(lines.size())) {
        const int error = errno;
        if (file_.size() != before)
            (void)file_.resize(before);
        failed(file_.error() != QFileDevice::NoError ? file_.errorString().toStdString() : std::strerror(error));
    }
}

void ActivityLog::failed(const std::string& reason) {
    if (failureTold_ || !failureHandler_)
        return;
    failureTold_ = true;
    failureHandler_("The activity log " + QDir::toNativeSeparators(file_.fileName()).toStdString() +
                    " cannot be written (" + reason + ")");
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
