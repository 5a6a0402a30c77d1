#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string>

namespace veltrane {

class MailboxAccounts;

// Where the desktop keeps its settings: the home folder and the XDG base folders, read from the
// environment with the defaults of the XDG base directory rules. Tests put in their own.
struct DesktopPaths {
    QString home;
    QString configHome;
    QStringList configDirs;
    QString dataHome;
    QStringList dataDirs;
    QStringList currentDesktops; // $XDG_CURRENT_DESKTOP, lower case
    QStringList programFolders;  // $PATH

    static DesktopPaths fromEnvironment();
};

// Where a search for a mail program's file looks, in this order: the folders of PATH, /opt,
// /snap/bin, the flatpak exports (the system's and the user's), /usr and the home folder. Only
// folders that exist, each once (a folder reached through a link counts as its target).
QStringList programSearchFolders(const DesktopPaths& paths);

// The desktop file id (thunderbird.desktop) of the default handler of mailto: links, from the
// mimeapps.list files in their order of precedence; the first listed handler that is installed.
// Empty when none is set.
QString mailtoHandler(const DesktopPaths& paths);

// The command line of an installed desktop file (its Exec= line without the field codes such as
// %u); empty when the file or its Exec line is missing.
QString desktopFileCommand(const DesktopPaths& paths, const QString& desktopId);

// The proposed mail program: the command line of the desktop's mailto handler. When the
// mimeapps.list files name none, the desktop is asked through xdg-mime where it is installed.
// Empty when nothing is found.
QString GetMailPath(const DesktopPaths& paths);

// The POP3 account of a mail program already set up in the home folder.
struct ForeignAccount {
    std::string server; // host, host:port, or pop3s://host[:port] for TLS from the first byte
    std::string userName;
    bool operator==(const ForeignAccount&) const = default;
};

// Each reads its program's settings, never writing them; nothing when the program has no POP3
// account there.
std::optional<ForeignAccount> thunderbirdAccount(const DesktopPaths& paths);
std::optional<ForeignAccount> clawsMailAccount(const DesktopPaths& paths);
std::optional<ForeignAccount> evolutionAccount(const DesktopPaths& paths);

// Fills mailbox 1 from the first of Thunderbird, Claws Mail and Evolution that has a POP3 account,
// but only while mailbox 1 has no server. True when it filled it.
bool proposeMailbox1(MailboxAccounts& accounts, const DesktopPaths& paths);

// The mail programs the search window offers, with the program file a search looks for.
struct KnownMailProgram {
    const char* entry;
    const char* file; // empty for "Other": an open-file dialog instead of a search
};
inline constexpr std::array<KnownMailProgram, 7> KnownMailPrograms{{
    {"Other", ""},
    {"Thunderbird", "thunderbird"},
    {"Evolution", "evolution"},
    {"KMail", "kmail"},
    {"Claws Mail", "claws-mail"},
    {"Geary", "geary"},
    {"Sylpheed", "sylpheed"},
}};

} // namespace veltrane
