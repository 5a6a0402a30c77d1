/*
 * Manages the login autostart entry: autostartFile locates it, autostartEnabled reads it through
 * IniFile, and setAutostart removes it or writes a fresh one atomically, with the program path
 * escaped for Exec. A written entry has no Hidden key and has X-GNOME-Autostart-enabled=true, so
 * it reads back as enabled.
 */
#include "settings/autostart.h"

#include "base/atomicfile.h"
#include "base/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltrane {

namespace {

// A program path as an Exec value: quoted, with the characters the desktop entry rules reserve
// inside quotes escaped, and % doubled.
QString execValue(const QString& program) {
    QString quoted;
    for (QChar c : program) {
        // Each reserved character gets one backslash here; the replace below then doubles every
        // backslash, these included, so a$b ends as a\\$b in the file.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A lone % would start a field code, so 50% is written as 50%%.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    // The file format itself escapes backslashes once more.
    return '"' + quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\")) + '"';
}

} // namespace

QString autostartFile() {
    // An empty variable counts as unset; cleanPath drops a trailing slash before autostart is
    // appended.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    return QDir::cleanPath(config) + "/autostart/veltrane.desktop";
}

bool autostartEnabled() {
    const QString file = autostartFile();
    if (!QFileInfo(file).isFile())
        return false;
    const IniFile ini = IniFile::load(file);
    // Only these exact lowercase values switch the entry off.
    return ini.value("Desktop Entry", "Hidden").value_or("false") != "true" &&
           ini.value("Desktop Entry", "X-GNOME-Autostart-enabled").value_or("true") != "false";
}

Status setAutostart(bool on, const QString& program) {
    const QString file = autostartFile();
    if (!on) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            return Status::failure("Unable to remove " + file.toStdString());
        return Status::success();
    }
    if (!QDir().mkpath(QFileInfo(file).path()))
        return Status::failure("Unable to create directory " + QFileInfo(file).path().toStdString());
    const QString entry = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Veltrane\n"
                          "Comment=Keeps junk mail off your POP3 mailboxes\n"
                          "Exec=" +
                          execValue(program) +
                          "\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n";
    return writeFileAtomically(file, entry.toUtf8().toStdString());
}

} // namespace veltrane
