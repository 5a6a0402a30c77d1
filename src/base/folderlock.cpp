#include "base/folderlock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

namespace veltrane {

DataFolderLock::DataFolderLock(const QString& folder) : folder_(folder), lock_(folder + "/veltrane.lock") {
    // A check may run for many minutes: only a holder that is gone makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

bool DataFolderLock::acquire(std::chrono::milliseconds wait, const std::function<void()>& waiting) {
    const QDeadlineTimer deadline(wait);
    for (;;) {
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        const int step = static_cast<int>(std::clamp<long long>(left.count(), 0, waiting ? 100 : left.count()));
        if (lock_.tryLock(step))
            return true;
        if (lock_.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        if (waiting)
            waiting();
    }
}

std::string DataFolderLock::holder() const {
    qint64 pid = 0;
    QString host, application;
    if (!lock_.getLockInfo(&pid, &host, &application))
        return {};
    // The program's own name tells the window from veltrane-check; the application name is the
    // same for both.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    if (name.isEmpty())
        name = application.isEmpty() ? QStringLiteral("another program") : application;
    return name.toStdString() + " (process " + std::to_string(pid) + ")";
}

std::string DataFolderLock::busyText() const {
    if (lock_.error() != QLockFile::LockFailedError)
        return "The data folder " + QDir::toNativeSeparators(folder_).toStdString() +
               " cannot be locked for this run: its lock file veltrane.lock cannot be written (is the disk full?)";
    const std::string who = holder();
    return "Another Veltrane run" + (who.empty() ? std::string() : ", " + who + ",") +
           " is working with the data folder " + QDir::toNativeSeparators(folder_).toStdString() +
           ". Try again when it has finished.";
}

} // namespace veltrane
