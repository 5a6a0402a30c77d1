#include "base/datafolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

namespace veltrane {

QString dataFolder() {
    QString folder = qEnvironmentVariable("VELTRANE_HOME");
    if (folder.isEmpty()) {
        // Not through QStandardPaths::AppDataLocation: the headless checker and the tests have no
        // application name set, and every program of ours must land in the same folder.
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quorvell/Veltrane";
    }
    makePrivateFolder(folder);
    return QDir::cleanPath(folder);
}

void makePrivateFolder(const QString& folder) {
    // Each folder made on the way is the user's alone (~/.local/share too, when it is made here);
    // those that exist already are left as they are.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir())
        return;
    QStringList missing;
    QString at = path;
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString above = QFileInfo(at).absolutePath();
        if (above == at)
            break;
        at = above;
    }
    for (const QString& made : missing)
        (void)::mkdir(QFile::encodeName(made).constData(), 0700);
}

void tightenDataFolder(const QString& folder) {
    // Senders, subjects, whole messages and rules: nobody else's to read. Links are not followed,
    // so a file or folder of the user's kept elsewhere keeps its permissions.
    const QByteArray top = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(top.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    if ((info.st_mode & 077) != 0)
        (void)::chmod(top.constData(), info.st_mode & 0700);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray entry = QFile::encodeName(it.next());
        if (::lstat(entry.constData(), &info) != 0 || (info.st_mode & 077) == 0)
            continue;
        if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))
            (void)::chmod(entry.constData(), info.st_mode & 0700);
    }
}

QString dataFile(const QString& name) {
    return dataFolder() + "/" + name;
}

} // namespace veltrane
