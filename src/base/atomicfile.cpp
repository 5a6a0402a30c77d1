#include "base/atomicfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace veltrane {

Status writeFileAtomically(const QString& path, const std::string& bytes) {
    // Rules and settings are saved after every check, mostly unchanged; comparing is far cheaper
    // than the sync to disk of a replacement, and leaves the file exactly as a rewrite would.
    if (QFile current(path); current.size() == static_cast<qint64>(bytes.size()) && current.open(QIODevice::ReadOnly)) {
        const QByteArray data = current.readAll();
        if (std::string_view(data.constData(), static_cast<size_t>(data.size())) == bytes)
            return Status::success();
    }
    // A file that is a link to one kept elsewhere is replaced there, and stays a link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    auto failure = [&path](int error) {
        return Status::failure("Cannot write " + path.toStdString() + ": " + std::strerror(error));
    };

    // Every write, the sync and the close are checked before the new file takes the old one's
    // place: on a full disk any of them may be the one that fails, and a file committed after
    // that would be cut short or empty. The name is unique and made with O_EXCL, so two saves of
    // the same file never share one and a link planted under that name is never followed.
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    auto abandon = [&](int error) {
        ::unlink(temporary.constData());
        return failure(error);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return abandon(error);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return abandon(error);
    }
    if (::close(fd) != 0)
        return abandon(errno);
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return abandon(errno);
    // The rename itself is made durable, so that after a power cut the name holds one whole file.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Status::success();
}

int removeStaleSaveFiles(const QString& path, std::chrono::seconds age) {
    const QFileInfo file(path);
    QDir folder = file.absoluteDir();
    // The names a save gives its temporary file: the file's name, a dot and six letters or digits.
    const QRegularExpression ours("^" + QRegularExpression::escape(file.fileName()) + "\\.[A-Za-z0-9]{6}$");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-age.count());
    int removed = 0;
    for (const QFileInfo& entry :
         folder.entryInfoList({file.fileName() + ".??????"}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (ours.match(entry.fileName()).hasMatch() && entry.lastModified() < before &&
            QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

std::optional<std::string> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

} // namespace veltrane
