#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QThread;

namespace veltrane {

// A misuse of the folder walker: a change while it walks, or a second walk at once.
class EFileIteratorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Walks a folder tree and reports its files one by one, on whatever thread runs it. Folders whose
// names begin with "." are not entered, and neither are symbolic links to folders, so a link
// that points back up the tree cannot make the walk go round for ever. A stop request is seen at
// the next entry of every folder level.
class TFileIterator {
public:
    enum Option : unsigned { fiPath = 1, fiDetails = 2, fiRecurseFolders = 4 };
    enum class State : std::uint8_t { Idle = 0, Running = 1, CancelRequested = 2 };

    // Filled only with fiDetails.
    struct TFileInfo {
        qint64 size = 0;
        QDateTime time;          // last written
        unsigned attributes = 0; // QFile::Permissions
    };

    // Raised on the walking thread.
    std::function<void(const QString& fileName, const TFileInfo& info, bool& canAdd)> OnAddFileQuery;
    std::function<void(const QString& fileName, const TFileInfo& info)> OnAddFile;
    std::function<void()> OnActivate;
    std::function<void()> OnTerminate; // the walk ended: normally, stopped, or by an error

    unsigned options() const { return options_; }
    void setOptions(unsigned options);
    const QString& rootFolder() const { return roots_.front(); }
    void setRootFolder(const QString& folder);
    // Several trees, walked in turn; a tree inside one walked before it is not walked again, and a
    // walk skips a tree walked before it, so no file is reported twice.
    void setRootFolders(const QStringList& folders);

    // Walks from the root folders in the calling thread and returns when the walk ends. Nothing
    // happens without an OnAddFile or OnAddFileQuery handler.
    void Run();
    // Asks a running walk to stop and returns at once.
    void Stop();
    State state() const { return state_.load(); }

private:
    void Walk(const QString& folder);
    void mustBeIdle() const;

    unsigned options_ = fiPath | fiDetails | fiRecurseFolders;
    QStringList roots_{QStringLiteral("/")};
    QStringList walked_; // the roots walked so far in this run
    std::atomic<State> state_{State::Idle};
};

// Starts a thread whose whole work is the iterator's Run; the caller owns the thread and waits for
// it before the iterator goes. An error that ends the walk ends the thread quietly: the iterator's
// OnTerminate has told the window in any case.
QThread* startFileIteratorThread(TFileIterator& iterator);

} // namespace veltrane
