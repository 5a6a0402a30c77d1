/*
 * Implements the folder walker as a small state machine. The setters throw unless the state is
 * Idle. Run moves Idle to Running, walks each root through the recursive Walk, and returns to Idle
 * after OnTerminate. Stop only turns Running into CancelRequested. Files reach the caller through
 * OnAddFileQuery, which may veto them, and then through OnAddFile.
 */
#include "settings/fileiterator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

namespace veltrane {

namespace {

const char* const OnFly = "Cannot change options on fly. Try later";
const char* const NotAvailable = "Iterator is not available at the moment. Please call later, but do call";

} // namespace

void TFileIterator::mustBeIdle() const {
    if (state_.load() != State::Idle)
        throw EFileIteratorError(OnFly);
}

void TFileIterator::setOptions(unsigned options) {
    mustBeIdle();
    options_ = options;
}

void TFileIterator::setRootFolder(const QString& folder) {
    setRootFolders({folder});
}

void TFileIterator::setRootFolders(const QStringList& folders) {
    mustBeIdle();
    // An empty list becomes one blank root, which Run skips, so rootFolder's front() always has an
    // element.
    roots_ = folders.isEmpty() ? QStringList{QString()} : folders;
}

namespace {
QString withoutTrailingSlash(QString folder) {
    // size > 1 keeps "/" intact, while "/home/" becomes "/home".
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}
} // namespace

void TFileIterator::Run() {
    State idle = State::Idle;
    // Only one caller can win this exchange; a second Run, or one made during a stop, throws.
    if (!state_.compare_exchange_strong(idle, State::Running))
        throw EFileIteratorError(NotAvailable);
    if (!OnAddFile && !OnAddFileQuery) {
        state_ = State::Idle;
        return;
    }
    // Finish's destructor runs on a normal return and on an exception alike, so OnTerminate is
    // called and the state is reset either way.
    struct Finish {
        TFileIterator& it;
        ~Finish() {
            if (it.OnTerminate)
                it.OnTerminate();
            it.state_ = State::Idle;
        }
    } finish{*this};
    if (OnActivate)
        OnActivate();
    walked_.clear();
    for (const QString& root : roots_) {
        const QString folder = withoutTrailingSlash(root);
        // With recursion, once "/home" is walked the root "/home/u" is skipped but "/homework" is
        // not; "/" covers every absolute path.
        const bool inside = std::any_of(walked_.begin(), walked_.end(), [&](const QString& done) {
            return folder == done ||
                   ((options_ & fiRecurseFolders) && folder.startsWith(done == "/" ? done : done + "/"));
        });
        if (folder.isEmpty() || inside)
            continue;
        if (state_.load() == State::CancelRequested)
            break;
        Walk(folder);
        // Walk skips folders already in walked_: with roots /a/b then /a, the walk of /a does not
        // enter /a/b again.
        walked_ << folder;
    }
}

void TFileIterator::Stop() {
    State running = State::Running;
    // Does nothing when not Running, so a stop made before Run cannot cancel the next walk.
    state_.compare_exchange_strong(running, State::CancelRequested);
}

void TFileIterator::Walk(const QString& start) {
    const QString folder = withoutTrailingSlash(start);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext() && state_.load() != State::CancelRequested) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (!name.startsWith('.') && !entry.isSymLink() && (options_ & fiRecurseFolders) &&
                !walked_.contains(entry.filePath()))
                Walk(entry.filePath());
            continue;
        }
        if (!entry.isFile())
            continue; // sockets, pipes, devices and dangling links are no program files
        TFileInfo info;
        if (options_ & fiDetails) {
            info.size = entry.size();
            info.time = entry.lastModified();
            info.attributes = static_cast<unsigned>(entry.permissions());
        }
        const QString reported = (options_ & fiPath) ? entry.filePath() : name;
        bool canAdd = true;
        // canAdd starts true, so a query handler that leaves it alone admits the file.
        if (OnAddFileQuery)
            OnAddFileQuery(reported, info, canAdd);
        if (canAdd && OnAddFile)
            OnAddFile(reported, info);
    }
}

QThread* startFileIteratorThread(TFileIterator& iterator) {
    QThread* thread = QThread::create([&iterator] {
        try {
            iterator.Run();
        } catch (const std::exception&) {
            // The walk is over; OnTerminate has run.
        }
    });
    thread->start();
    return thread;
}

} // namespace veltrane
