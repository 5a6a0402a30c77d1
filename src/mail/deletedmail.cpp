#include "mail/deletedmail.h"

#include "base/datafolder.h"
#include "message/messageentry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace veltrane {

namespace {

const char* const StampFormat = "yyyyMMdd-HHmmss";
constexpr qint64 HeaderReadLimit = 256 * 1024;

// A part of a file name: only characters safe everywhere; "_" separates the parts.
std::string namePart(const std::string& text, size_t cap) {
    std::string part;
    for (const unsigned char c : text) {
        if (part.size() >= cap)
            break;
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '@' || c == '+' || c == '-';
        part += safe ? static_cast<char>(c) : '-';
    }
    return part.empty() ? std::string("-") : part;
}

// The mailbox part of a file name: what namePart keeps, and every other byte as %XX, so that the
// list shows the mailbox as it was ("joe@pop.example:1110") and older names ("-") read as before.
std::string mailboxPart(const std::string& mailbox, size_t cap) {
    static const char* const Hex = "0123456789ABCDEF";
    std::string part;
    for (const unsigned char c : mailbox) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '@' || c == '+' || c == '-';
        const std::string piece =
            safe ? std::string(1, static_cast<char>(c)) : std::string{'%', Hex[c >> 4], Hex[c & 15]};
        if (part.size() + piece.size() > cap)
            break;
        part += piece;
    }
    return part.empty() ? std::string("-") : part;
}

std::string decodedMailbox(const QString& part) {
    return QByteArray::fromPercentEncoding(part.toLatin1()).toStdString();
}

std::string headerPart(const std::string& message) {
    const size_t end = message.find("\r\n\r\n");
    return message.substr(0, end == std::string::npos ? message.size() : end);
}

Status systemError(const QString& path, const char* what) {
    return Status::failure(std::string("Cannot ") + what + " " + path.toStdString() + ": " + std::strerror(errno));
}

const QString PendingSuffix = QStringLiteral(".pending");

// A name not taken yet, also by a copy waiting for its confirmation: two deletions in one second
// of the same message id get a number.
QString freeName(const QString& folder, const QString& name, const QString& suffix) {
    const QString base = QFileInfo(name).completeBaseName();
    QString chosen = name;
    for (int n = 2;
         QFileInfo::exists(folder + "/" + chosen) || QFileInfo::exists(folder + "/" + chosen + PendingSuffix); ++n)
        chosen = base + "-" + QString::number(n) + ".eml";
    return folder + "/" + chosen + suffix;
}

Status syncFolder(const QString& folder) {
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        const int synced = ::fsync(dir);
        ::close(dir);
        if (synced != 0)
            return systemError(folder, "sync");
    }
    return Status::success();
}

// Written, synced, then put in place by a rename and the folder synced: after a crash the file
// is either whole under its name or absent. The temporary file gets a unique name made with
// O_EXCL, so nothing placed in the folder beforehand (a link above all) is ever written through.
// `suffix` follows the name chosen (".pending" for a copy whose deletion is not confirmed yet).
Status writeDurably(const QString& folder, const QString& name, const QString& suffix, const std::string& bytes,
                    QString& placed) {
    QByteArray temp = QFile::encodeName(folder + "/." + name + ".XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(folder + "/" + name, "write");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Status failed = systemError(folder + "/" + name, "write");
            ::close(fd);
            ::unlink(temp.constData());
            return failed;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Status failed = systemError(folder + "/" + name, "sync");
        ::unlink(temp.constData());
        return failed;
    }
    const QString target = freeName(folder, name, suffix);
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        Status failed = systemError(target, "store");
        ::unlink(temp.constData());
        return failed;
    }
    if (Status synced = syncFolder(folder); !synced.ok())
        return synced;
    placed = target;
    return Status::success();
}

// The time of deletion from a file name, invalid when the name is not one of ours.
QDateTime stampOf(const QString& fileName) {
    return QDateTime::fromString(fileName.left(15), QString::fromLatin1(StampFormat));
}

} // namespace

DeletedMailFolder::DeletedMailFolder(QString folder) : folder_(std::move(folder)) {}

QString DeletedMailFolder::defaultFolder() {
    return dataFolder() + "/deleted";
}

namespace {

QString copyName(const QDateTime& when, const std::string& mailbox, const std::string& uniqueId,
                 const std::string& message) {
    std::string id = uniqueId;
    if (id.empty()) {
        const std::string header = headerPart(message);
        id = QCryptographicHash::hash(QByteArray(header.data(), static_cast<qsizetype>(header.size())),
                                      QCryptographicHash::Sha256)
                 .toHex()
                 .left(16)
                 .toStdString();
    }
    return when.toString(QString::fromLatin1(StampFormat)) + "_" + QString::fromStdString(mailboxPart(mailbox, 80)) +
           "_" + QString::fromStdString(namePart(id, 70)) + ".eml";
}

Status writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Status::failure(std::strerror(n < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(n);
    }
    return Status::success();
}

} // namespace

Status DeletedMailFolder::store(const QDateTime& when, const std::string& mailbox, const std::string& uniqueId,
                                const std::string& message, bool complete, long long size, QString* path,
                                bool pending) const {
    makePrivateFolder(folder_);
    if (!QFileInfo(folder_).isDir())
        return Status::failure("Cannot create the folder " + folder_.toStdString());
    const QString name = copyName(when, mailbox, uniqueId, message);
    std::string bytes = message;
    if (!complete)
        bytes = std::string(HeaderOnlyField) + std::to_string(size) + " bytes\r\n" + message;
    QString placed;
    if (Status written = writeDurably(folder_, name, pending ? PendingSuffix : QString(), bytes, placed); !written.ok())
        return written;
    if (path)
        *path = placed;
    return Status::success();
}

Status DeletedMailFolder::confirm(const QString& pendingPath, QString* path) const {
    const QFileInfo pending(pendingPath);
    const QString name = pending.fileName().chopped(PendingSuffix.size());
    QString target = folder_ + "/" + name;
    // Only another copy of the same second and id can hold the name: the next number then.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = folder_ + "/" + QFileInfo(name).completeBaseName() + "-" + QString::number(n) + ".eml";
    if (::rename(QFile::encodeName(pendingPath).constData(), QFile::encodeName(target).constData()) != 0)
        return systemError(target, "store");
    if (Status synced = syncFolder(folder_); !synced.ok())
        return synced;
    if (path)
        *path = target;
    return Status::success();
}

std::vector<DeletedCopy> DeletedMailFolder::list() const {
    std::vector<DeletedCopy> copies;
    const QFileInfoList files = QDir(folder_).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        DeletedCopy copy;
        copy.path = file.absoluteFilePath();
        copy.deleted = stampOf(file.fileName());
        if (!copy.deleted.isValid())
            copy.deleted = file.lastModified();
        const QStringList parts = file.completeBaseName().split('_');
        copy.mailbox = parts.size() >= 3 ? decodedMailbox(parts[1]) : std::string();
        copy.size = file.size();

        QFile f(copy.path);
        MessageInfo info;
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(HeaderReadLimit);
            std::string text(head.constData(), static_cast<size_t>(head.size()));
            text = headerPart(text);
            size_t start = 0;
            while (start <= text.size()) {
                size_t end = text.find("\r\n", start);
                if (end == std::string::npos)
                    end = text.size();
                info.headerLines.push_back(text.substr(start, end - start));
                start = end + 2;
            }
        }
        if (!info.headerLines.empty() && info.headerLines.front().rfind(HeaderOnlyField, 0) == 0) {
            copy.complete = false;
            copy.size = std::atoll(info.headerLines.front().c_str() + std::strlen(HeaderOnlyField));
        }
        const MessageEntry entry = FillEntry(info);
        copy.sender = entry.sender;
        copy.subject = entry.subject;
        copy.date = entry.date;
        copies.push_back(std::move(copy));
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const DeletedCopy& a, const DeletedCopy& b) { return a.deleted > b.deleted; });
    return copies;
}

Status DeletedMailFolder::remove(const QString& path) const {
    QFile file(path);
    if (!file.remove())
        return Status::failure("Cannot remove " + path.toStdString() + ": " + file.errorString().toStdString());
    return Status::success();
}

int DeletedMailFolder::expire(const QDateTime& now, int days) const {
    int removed = 0;
    const QDateTime limit = now.addDays(-std::max(days, 0));
    for (const DeletedCopy& copy : list())
        if (copy.deleted < limit && QFile::remove(copy.path))
            ++removed;
    // Copies of a run that ended before the server said what it removed are not listed, but kept
    // as long as the others: the message may be gone from the server, and then they are all that
    // is left of it.
    for (const QFileInfo& file :
         QDir(folder_).entryInfoList({"*.eml" + PendingSuffix}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QDateTime stamp = stampOf(file.fileName());
        if ((stamp.isValid() ? stamp : file.lastModified()) < limit)
            QFile::remove(file.absoluteFilePath());
    }
    return removed;
}

int DeletedMailFolder::removeUnfinishedWrites() const {
    int removed = 0;
    // A store stopped between its first byte and its rename: ".<name>.eml.Ab12Cd" (or ".part").
    const QRegularExpression unfinished(QStringLiteral("^\\..*\\.eml(\\.pending)?\\.([A-Za-z0-9]{6}|part)$"));
    for (const QFileInfo& file : QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (unfinished.match(file.fileName()).hasMatch() && QFile::remove(file.absoluteFilePath()))
            ++removed;
    return removed;
}

DeletedMailBatch::DeletedMailBatch(QString folder, QDateTime when, std::string mailbox)
    : folder_(std::move(folder)), when_(std::move(when)), mailbox_(std::move(mailbox)) {}

DeletedMailBatch::~DeletedMailBatch() {
    abandon();
}

Status DeletedMailBatch::failed(const char* what) {
    Status failure = systemError(folder_ + "/" + name_, what);
    abandon();
    return failure;
}

// The copy goes to a temporary file of a unique name made with O_EXCL, as a single store's does,
// and gets its pending name once whole; nothing is synced before sync().
Status DeletedMailBatch::begin(const KeptCopy& copy) {
    abandon();
    makePrivateFolder(folder_);
    if (!QFileInfo(folder_).isDir())
        return Status::failure("Cannot create the folder " + folder_.toStdString());
    name_ = copyName(when_, mailbox_, copy.uniqueId, copy.message);
    temp_ = QFile::encodeName(folder_ + "/." + name_ + ".XXXXXX");
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0)
        return failed("write");
    return Status::success();
}

Status DeletedMailBatch::add(std::string_view bytes) {
    if (fd_ < 0)
        return Status::failure("No copy of a deleted message is being written");
    if (Status written = writeAll(fd_, bytes); !written.ok())
        return failed("write");
    return Status::success();
}

Status DeletedMailBatch::end(const KeptCopy& copy) {
    if (fd_ < 0)
        return Status::failure("No copy of a deleted message is being written");
    // A header-only copy replaces whatever came of the message.
    if (!copy.complete) {
        const std::string bytes =
            std::string(HeaderOnlyField) + std::to_string(copy.size) + " bytes\r\n" + copy.message;
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 || !writeAll(fd_, bytes).ok())
            return failed("write");
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Status failure = systemError(folder_ + "/" + name_, "write");
        ::unlink(temp_.constData());
        return failure;
    }
    const QString target = freeName(folder_, name_, PendingSuffix);
    if (::rename(temp_.constData(), QFile::encodeName(target).constData()) != 0) {
        Status failure = systemError(target, "store");
        ::unlink(temp_.constData());
        return failure;
    }
    pending_[copy.index] = target;
    unsynced_ = true;
    return Status::success();
}

void DeletedMailBatch::abandon() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.constData());
}

// One syncfs for the whole batch: the copies' bytes and names and the folder reach the disk
// together, where a sync of each file and then of the folder waits for the disk twice a copy.
Status DeletedMailBatch::sync() {
    if (!unsynced_)
        return Status::success();
    const int dir = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return systemError(folder_, "sync");
    const int synced = ::syncfs(dir);
    ::close(dir);
    if (synced != 0)
        return systemError(folder_, "sync");
    unsynced_ = false;
    return Status::success();
}

} // namespace veltrane
