/*
 * Finds the desktop's default mail program and the POP3 account of a mail program already set up
 * in the home folder. Every lookup takes a DesktopPaths, so the same home and XDG folders steer
 * the mimeapps.list, desktop-file, xdg-mime and foreign-settings reads. GetMailPath goes from
 * mailtoHandler (or xdg-mime) to a desktop id and on to its command line through
 * desktopFileCommand. proposeMailbox1 asks thunderbirdAccount, clawsMailAccount and
 * evolutionAccount in turn and copies the first server and user name found into mailbox 1, and
 * only while that mailbox has no server.
 */
#include "settings/mailprogram.h"

#include "base/inifile.h"
#include "settings/mailboxaccounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>

namespace veltrane {

namespace {

// A variable that is set but empty counts as unset and takes the fallback, as the XDG rules ask.
QString env(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Empty entries are dropped ("a::b" gives two folders), and each path is cleaned so "/usr/share/"
// and "/usr/share" compare equal.
QStringList folders(const QString& list) {
    QStringList result;
    for (const QString& f : list.split(':', Qt::SkipEmptyParts))
        result << QDir::cleanPath(f);
    return result;
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A server as our client reads it: the port only where it is not the default of its kind.
std::string serverText(const std::string& host, int port, bool tlsFromStart) {
    if (tlsFromStart)
        return "pop3s://" + host + (port > 0 && port != 995 ? ":" + std::to_string(port) : "");
    return host + (port > 0 && port != 110 ? ":" + std::to_string(port) : "");
}

// Missing, unparsable or out-of-range text gives 0, which serverText treats as the default port.
int portOf(const std::optional<std::string>& text) {
    if (!text)
        return 0;
    const auto number = parseIniInteger(*text);
    return number && *number > 0 && *number < 65536 ? static_cast<int>(*number) : 0;
}

// The mimeapps.list files in their order of precedence.
QStringList mimeappsFiles(const DesktopPaths& p) {
    // Within each folder, the desktop-specific files come before the plain one: with desktops
    // ["gnome"], ~/.config/gnome-mimeapps.list precedes ~/.config/mimeapps.list.
    QStringList dirs{p.configHome};
    dirs << p.configDirs;
    dirs << p.dataHome + "/applications";
    for (const QString& d : p.dataDirs)
        dirs << d + "/applications";
    QStringList files;
    for (const QString& dir : dirs) {
        for (const QString& desktop : p.currentDesktops)
            files << dir + "/" + desktop + "-mimeapps.list";
        files << dir + "/mimeapps.list";
    }
    return files;
}

// Folder order outranks name order, so the first data folder holding any candidate name wins.
QString desktopFilePath(const DesktopPaths& p, const QString& id) {
    QStringList dirs{p.dataHome};
    dirs << p.dataDirs;
    // An id with dashes may stand for a file in a subfolder: kde4-kmail.desktop is kde4/kmail.desktop.
    QStringList names{id};
    // Each dash is replaced on its own in a fresh copy, so "a-b-c" tries a/b-c and a-b/c but not
    // a/b/c; a dash at position 0 is never tried.
    for (qsizetype dash = id.indexOf('-'); dash > 0; dash = id.indexOf('-', dash + 1)) {
        QString name = id;
        names << name.replace(dash, 1, '/');
    }
    for (const QString& dir : dirs)
        for (const QString& name : names)
            if (QFileInfo(dir + "/applications/" + name).isFile())
                return dir + "/applications/" + name;
    return {};
}

// Parses the string, number or boolean of one user_pref line of a Mozilla prefs.js.
QString prefValue(const QString& raw) {
    QString t = raw.trimmed();
    // A backslash keeps the character after it ("a\"b" gives a"b), except when that character is
    // the closing quote. Unquoted values such as 3 or true come back trimmed.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"')) {
        QString out;
        for (qsizetype i = 1; i + 1 < t.size(); ++i) {
            if (t[i] == '\\' && i + 2 < t.size())
                ++i;
            out += t[i];
        }
        return out;
    }
    return t;
}

// The profile folders of a Thunderbird settings folder, the default one first.
QStringList thunderbirdProfiles(const QString& root) {
    // Install sections are prepended, so among them the last one read comes first; default Profile
    // sections follow them, then the others. Duplicates keep their first place.
    const IniFile ini = IniFile::load(root + "/profiles.ini");
    QStringList first;
    QStringList rest;
    auto resolve = [&](const std::string& path, bool relative) {
        const QString p = fromUtf8(path);
        return relative ? root + "/" + p : p;
    };
    for (const std::string& section : ini.sectionNames()) {
        // An Install section names its profile under Default, a Profile section under Path.
        const auto path = ini.value(section, section.rfind("Install", 0) == 0 ? "Default" : "Path");
        if (!path || path->empty())
            continue;
        if (section.rfind("Install", 0) == 0) {
            first.prepend(resolve(*path, !QDir::isAbsolutePath(fromUtf8(*path))));
        } else if (section.rfind("Profile", 0) == 0) {
            // IsRelative defaults to true when absent.
            const QString folder = resolve(*path, ini.boolean(section, "IsRelative", true));
            (ini.boolean(section, "Default", false) ? first : rest) << folder;
        }
    }
    QStringList all = first + rest;
    all.removeDuplicates();
    return all;
}

std::optional<ForeignAccount> accountFromPrefs(const QString& prefsFile) {
    QFile file(prefsFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression line(
        QStringLiteral(R"re(^\s*user_pref\(\s*"mail\.server\.server(\d+)\.(\w+)"\s*,\s*(.*)\)\s*;\s*$)re"));
    // A std::map keeps servers sorted by number, so the lowest-numbered POP3 server with a host
    // name is the one returned.
    std::map<int, std::map<QString, QString>> servers;
    while (!file.atEnd()) {
        // Lines are trimmed before matching because the pattern is anchored at both ends.
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (const auto m = line.match(text); m.hasMatch())
            servers[m.captured(1).toInt()][m.captured(2)] = prefValue(m.captured(3));
    }
    for (auto& [number, values] : servers) {
        if (values["type"] != "pop3" || values["hostname"].isEmpty())
            continue;
        // socketType "3" is taken as TLS from the first byte; an absent port parses to 0 and so
        // means the default.
        const bool tls = values["socketType"] == "3";
        return ForeignAccount{serverText(utf8(values["hostname"]), values["port"].toInt(), tls),
                              utf8(values["userName"])};
    }
    return std::nullopt;
}

} // namespace

DesktopPaths DesktopPaths::fromEnvironment() {
    DesktopPaths p;
    p.home = QDir::homePath();
    p.configHome = QDir::cleanPath(env("XDG_CONFIG_HOME", p.home + "/.config"));
    p.configDirs = folders(env("XDG_CONFIG_DIRS", "/etc/xdg"));
    p.dataHome = QDir::cleanPath(env("XDG_DATA_HOME", p.home + "/.local/share"));
    p.dataDirs = folders(env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    // Desktop names are lowered to match file names such as gnome-mimeapps.list.
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        p.currentDesktops << d.toLower();
    p.programFolders = folders(qEnvironmentVariable("PATH"));
    return p;
}

QStringList programSearchFolders(const DesktopPaths& paths) {
    QStringList candidates = paths.programFolders;
    candidates << "/opt"
               << "/snap/bin"
               << "/var/lib/flatpak/exports/bin" << paths.dataHome + "/flatpak/exports/bin"
               << "/usr" << paths.home;
    QStringList found;
    for (const QString& folder : candidates) {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.isDir())
            continue;
        // The canonical path resolves links, so a /bin linked to /usr/bin is listed once, at its
        // first place.
        const QString real = info.canonicalFilePath();
        if (!found.contains(real))
            found << real;
    }
    return found;
}

QString mailtoHandler(const DesktopPaths& paths) {
    // A file whose handlers are all uninstalled does not stop the search; the next file in
    // precedence is tried.
    for (const QString& file : mimeappsFiles(paths)) {
        const IniFile ini = IniFile::load(file);
        const auto handlers = ini.value("Default Applications", "x-scheme-handler/mailto");
        if (!handlers)
            continue;
        for (const QString& id : fromUtf8(*handlers).split(';', Qt::SkipEmptyParts))
            if (!desktopFilePath(paths, id.trimmed()).isEmpty())
                return id.trimmed();
    }
    return {};
}

QString desktopFileCommand(const DesktopPaths& paths, const QString& desktopId) {
    const QString path = desktopFilePath(paths, desktopId);
    if (path.isEmpty())
        return {};
    const auto exec = IniFile::load(path).value("Desktop Entry", "Exec");
    if (!exec)
        return {};
    // Field codes stand for what the desktop hands over (files, links, icons): we hand over none.
    QString command;
    const QString text = fromUtf8(*exec);
    // "%%" yields "%", any other "%x" is dropped, and a lone trailing "%" is kept.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '%')
                command += '%';
            ++i;
            continue;
        }
        command += text[i];
    }
    // Collapses the spaces left by removed codes: "thunderbird %u" gives "thunderbird".
    return command.simplified();
}

QString GetMailPath(const DesktopPaths& paths) {
    QString id = mailtoHandler(paths);
    if (id.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        QProcess query;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // xdg-mime is handed the same folders, so it answers for the paths given, not only for the
        // real environment.
        environment.insert("HOME", paths.home);
        environment.insert("XDG_CONFIG_HOME", paths.configHome);
        environment.insert("XDG_CONFIG_DIRS", paths.configDirs.join(':'));
        environment.insert("XDG_DATA_HOME", paths.dataHome);
        environment.insert("XDG_DATA_DIRS", paths.dataDirs.join(':'));
        query.setProcessEnvironment(environment);
        query.start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/mailto"});
        // Waits at most three seconds; on timeout or a nonzero exit the process is killed and id
        // stays empty.
        if (query.waitForFinished(3000) && query.exitCode() == 0)
            id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
        else
            query.kill();
    }
    // An id from xdg-mime that names no installed desktop file still yields an empty command.
    return id.isEmpty() ? QString() : desktopFileCommand(paths, id);
}

std::optional<ForeignAccount> thunderbirdAccount(const DesktopPaths& paths) {
    const QString roots[] = {paths.home + "/.thunderbird", paths.home + "/.mozilla-thunderbird",
                             paths.home + "/snap/thunderbird/common/.thunderbird",
                             paths.home + "/.var/app/org.mozilla.Thunderbird/.thunderbird"};
    // Roots are tried in order and profiles default-first; the first prefs.js with a POP3 account
    // wins.
    for (const QString& root : roots)
        for (const QString& profile : thunderbirdProfiles(root))
            if (auto account = accountFromPrefs(profile + "/prefs.js"))
                return account;
    return std::nullopt;
}

std::optional<ForeignAccount> clawsMailAccount(const DesktopPaths& paths) {
    const IniFile ini = IniFile::load(paths.home + "/.claws-mail/accountrc");
    for (const std::string& section : ini.sectionNames()) {
        // A section without protocol reads as -1 and is skipped.
        if (section.rfind("Account:", 0) != 0 || ini.integer(section, "protocol", -1) != 0) // 0 is POP3
            continue;
        const std::string host = ini.value(section, "receive_server").value_or("");
        if (host.empty())
            continue;
        // The stored port counts only when set_popport is on; otherwise 0 gives the default.
        const int port = ini.boolean(section, "set_popport", false) ? portOf(ini.value(section, "pop_port")) : 0;
        const bool tls = ini.integer(section, "ssl_pop", 0) == 1;
        return ForeignAccount{serverText(host, port, tls), ini.value(section, "user_id").value_or("")};
    }
    return std::nullopt;
}

std::optional<ForeignAccount> evolutionAccount(const DesktopPaths& paths) {
    const QDir sources(paths.configHome + "/evolution/sources");
    // Sorting by name makes the choice among several POP3 sources fixed from run to run.
    for (const QString& name : sources.entryList({"*.source"}, QDir::Files, QDir::Name)) {
        const IniFile ini = IniFile::load(sources.filePath(name));
        // A source without Enabled counts as enabled.
        if (ini.value("Mail Account", "BackendName").value_or("") != "pop" ||
            ini.value("Data Source", "Enabled").value_or("true") == "false")
            continue;
        const std::string host = ini.value("Authentication", "Host").value_or("");
        if (host.empty())
            continue;
        const bool tls = ini.value("Security", "Method").value_or("") == "ssl-on-alternate-port";
        return ForeignAccount{serverText(host, portOf(ini.value("Authentication", "Port")), tls),
                              ini.value("Authentication", "User").value_or("")};
    }
    return std::nullopt;
}

bool proposeMailbox1(MailboxAccounts& accounts, const DesktopPaths& paths) {
    for (auto find : {thunderbirdAccount, clawsMailAccount, evolutionAccount}) {
        // A mailbox 1 that already has a server returns false before any program's settings are
        // read.
        if (!accounts.account(1).server.empty())
            return false;
        if (const auto found = find(paths)) {
            accounts.account(1).server = found->server;
            accounts.account(1).userName = found->userName;
            return true;
        }
    }
    return false;
}

} // namespace veltrane
