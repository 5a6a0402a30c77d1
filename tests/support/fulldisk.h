#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace veltrane::test {

// A small file system that a test fills up: a tmpfs of a few hundred KB, mounted in a mount
// namespace of this test process alone (so nothing else sees it, and it goes with the process).
// Needs the right to mount, as root in CI has; mounted() says why not otherwise.
class FullDisk {
public:
    // Mounted on a temporary folder of its own, or over `target` (which it then hides while it lives).
    explicit FullDisk(QString target = {}, const char* size = "256k")
        : path_(target.isEmpty() ? dir_.path() : std::move(target)) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
            return;
        }
        const QByteArray where = QFile::encodeName(path_);
        if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, (std::string("size=") + size).c_str()) !=
            0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~FullDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    QString path() const { return path_; }

    // Takes every free block but `spare` ones: afterwards a file can grow only inside the blocks it
    // has, or into those.
    void fill(int spare = 0) const {
        const QByteArray name = QFile::encodeName(path_ + "/filler");
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        if (spare > 0) {
            const off_t end = ::lseek(fd, 0, SEEK_END);
            (void)::ftruncate(fd, std::max<off_t>(0, (end / 4096 - spare) * 4096));
        }
        ::close(fd);
    }
    // Gives the blocks back.
    void makeRoom() const { QFile::remove(path_ + "/filler"); }

private:
    QTemporaryDir dir_;
    QString path_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace veltrane::test
