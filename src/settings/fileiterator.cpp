#include "settings/fileiterator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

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
    mustBeIdle();
    root_ = folder;
}

void TFileIterator::Run() {
    State idle = State::Idle;
    if (!state_.compare_exchange_strong(idle, State::Running))
        throw EFileIteratorError(NotAvailable);
    if (!OnAddFile && !OnAddFileQuery) {
        state_ = State::Idle;
        return;
    }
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
    Walk(root_);
}

void TFileIterator::Stop() {
    State running = State::Running;
    state_.compare_exchange_strong(running, State::CancelRequested);
}

void TFileIterator::Walk(const QString& start) {
    QString folder = start;
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext() && state_.load() != State::CancelRequested) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (!name.startsWith('.') && !entry.isSymLink() && (options_ & fiRecurseFolders))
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
