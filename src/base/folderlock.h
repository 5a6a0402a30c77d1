#pragma once

#include <QLockFile>
#include <QString>
#include <chrono>
#include <functional>
#include <string>

namespace veltrane {

// One writer at a time in a data folder: the window and every veltrane-check run that writes hold
// this lock (a file "veltrane.lock" in the folder) for as long as they run. A holder that died
// leaves a lock that the next one takes over.
class DataFolderLock {
public:
    explicit DataFolderLock(const QString& folder);
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Takes the lock, waiting up to `wait` while another process holds it. `waiting` runs now and
    // then during the wait (a window keeps painting). False when it could not be had.
    bool acquire(std::chrono::milliseconds wait, const std::function<void()>& waiting = {});
    // Who holds the lock, for a message: "veltrane-check (process 4242)"; empty when unknown.
    std::string holder() const;
    // The text for the user when the lock could not be had: who holds it, or that its file could
    // not be written.
    std::string busyText() const;

private:
    QString folder_;
    QLockFile lock_;
};

} // namespace veltrane
