/*
 * Tests how the mail program for mailto links, and POP3 accounts set up in other mail programs,
 * are found under a home folder built inside a QTemporaryDir. FakeDesktop points every
 * DesktopPaths folder into that directory. GetMailPath, mailtoHandler, desktopFileCommand and the
 * account readers therefore see only the files each test writes with write and installApp. The two
 * fixture aliases share that setup. Tests write files, query, then write more and query again, so
 * later files change what the earlier queries found.
 */
#include "settings/mailboxaccounts.h"
#include "settings/mailprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// A home folder with XDG folders inside it, none of them the user's.
class FakeDesktop : public ::testing::Test {
protected:
    // Every XDG folder lies under the temporary directory: the home, one configuration directory
    // and one data directory, each with its user and system side.
    FakeDesktop() {
        paths.home = dir.path();
        paths.configHome = dir.path() + "/.config";
        paths.configDirs = {dir.path() + "/etc/xdg"};
        paths.dataHome = dir.path() + "/.local/share";
        paths.dataDirs = {dir.path() + "/usr/share"};
    }

    // Parent folders are created first, so a nested path such as an applications subfolder needs
    // one call. Opening WriteOnly replaces any earlier content of the file.
    void write(const QString& relative, const QString& text) {
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // Writes a minimal application entry whose Exec line is the only part the tests vary.
    void installApp(const QString& relative, const QString& exec) {
        write(relative, "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + exec + "\n");
    }

    QTemporaryDir dir;
    DesktopPaths paths;
};

using MailtoHandler = FakeDesktop;

// With no list there is no handler. The system list names kde4-kmail.desktop, which is found as
// kde4/kmail.desktop. Its command drops %U, and %c becomes empty text inside the quotes.
TEST_F(MailtoHandler, FirstInstalledHandlerOfTheFirstListThatNamesOne) {
    EXPECT_EQ(GetMailPath(paths), "");
    installApp("usr/share/applications/thunderbird.desktop", "/usr/bin/thunderbird %u");
    installApp("usr/share/applications/kde4/kmail.desktop", "kmail -caption \"%c\" %U");
    write("usr/share/applications/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/mailto=kde4-kmail.desktop\n");
    EXPECT_EQ(mailtoHandler(paths), "kde4-kmail.desktop"); // found in its subfolder
    EXPECT_EQ(GetMailPath(paths), "kmail -caption \"\"");

    // The user's own list comes first; a handler that is not installed is passed over.
    write(".config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/mailto=kde4-kmail.desktop;\n"
          "[Default Applications]\nx-scheme-handler/mailto=gone.desktop;thunderbird.desktop;\n");
    // The user's Default Applications names gone.desktop first. It is not installed, so
    // thunderbird.desktop is chosen over the Added Associations entry, and its %u is dropped.
    EXPECT_EQ(GetMailPath(paths), "/usr/bin/thunderbird");

    // The current desktop's own list before the common one.
    paths.currentDesktops = {"gnome"};
    // With currentDesktops naming gnome, gnome-mimeapps.list in the user's configuration folder is
    // read before the common mimeapps.list.
    write(".config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=kde4-kmail.desktop\n");
    EXPECT_EQ(mailtoHandler(paths), "kde4-kmail.desktop");
}

// Exec field codes such as %u, %U and %f are removed, and %% becomes a single %. The rest of the
// line, environment assignments and options included, is kept.
TEST_F(MailtoHandler, FieldCodesAreDroppedAndPercentKept) {
    const struct {
        const char* exec;
        const char* command;
    } rows[] = {
        {"evolution %U", "evolution"},
        {"env GTK_THEME=dark geary --new %u", "env GTK_THEME=dark geary --new"},
        {"flatpak run --command=claws-mail org.claws_mail.Claws-Mail %u", "flatpak run --command=claws-mail "
                                                                          "org.claws_mail.Claws-Mail"},
        {"mailer --rate=50%% %f", "mailer --rate=50%"},
    };
    for (const auto& row : rows) {
        // Each row overwrites the same entry in the user's data folder before the command is read.
        installApp(".local/share/applications/m.desktop", row.exec);
        EXPECT_EQ(desktopFileCommand(paths, "m.desktop"), row.command) << row.exec;
    }
    // An entry that cannot be found gives an empty command.
    EXPECT_EQ(desktopFileCommand(paths, "missing.desktop"), "");
}

using ForeignAccounts = FakeDesktop;

TEST_F(ForeignAccounts, ThunderbirdFirstPop3ServerOfTheDefaultProfile) {
    write(".thunderbird/profiles.ini", "[Profile1]\nName=old\nIsRelative=1\nPath=old.profile\n\n"
                                       "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    write(".thunderbird/old.profile/prefs.js", "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
                                               "user_pref(\"mail.server.server1.hostname\", \"old.example\");\n");
    write(".thunderbird/abc.default/prefs.js",
          "// Mozilla User Preferences\n"
          "user_pref(\"mail.server.server1.hostname\", \"imap.example\");\n"
          "user_pref(\"mail.server.server1.type\", \"imap\");\n"
          "user_pref(\"mail.server.server2.hostname\", \"pop.example\");\n"
          "user_pref(\"mail.server.server2.port\", 995);\n"
          "user_pref(\"mail.server.server2.socketType\", 3);\n"
          "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
          "user_pref(\"mail.server.server2.userName\", \"john \\\"jo\\\" doe\");\n");
    EXPECT_EQ(thunderbirdAccount(paths), (ForeignAccount{"pop3s://pop.example", "john \"jo\" doe"}));

    // A newer Thunderbird names its profile per installation; that one wins.
    write(".thunderbird/profiles.ini", "[Install4F96D1932A9F858E]\nDefault=old.profile\nLocked=1\n\n"
                                       "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    // The Install section's Default names old.profile, so that profile wins over the Default=1
    // one. It has no userName, so the user is empty.
    EXPECT_EQ(thunderbirdAccount(paths), (ForeignAccount{"old.example", ""}));
}

TEST_F(ForeignAccounts, ClawsMailAndEvolutionPop3Accounts) {
    EXPECT_EQ(clawsMailAccount(paths), std::nullopt);
    write(".claws-mail/accountrc", "[Account: 1]\naccount_name=work\nprotocol=3\nreceive_server=imap.example\n\n"
                                   "[Account: 4]\nprotocol=0\nreceive_server=mail.example\nuser_id=jane\n"
                                   "set_popport=1\npop_port=1110\nssl_pop=0\n");
    EXPECT_EQ(clawsMailAccount(paths), (ForeignAccount{"mail.example:1110", "jane"}));

    EXPECT_EQ(evolutionAccount(paths), std::nullopt);
    write(".config/evolution/sources/a.source", "[Data Source]\nDisplayName=old\nEnabled=false\n"
                                                "[Mail Account]\nBackendName=pop\n"
                                                "[Authentication]\nHost=old.example\nUser=x\n");
    write(".config/evolution/sources/b.source", "[Data Source]\nDisplayName=home\nEnabled=true\n"
                                                "[Mail Account]\nBackendName=pop\n"
                                                "[Authentication]\nHost=pop.home.example\nPort=995\nUser=kim\n"
                                                "[Security]\nMethod=ssl-on-alternate-port\n");
    EXPECT_EQ(evolutionAccount(paths), (ForeignAccount{"pop3s://pop.home.example", "kim"}));
}

// proposeMailbox1 returns true when it fills mailbox 1, and fills it only while the server is
// empty. The found user name replaces a typed one, and Claws Mail's account is taken over
// Evolution's.
TEST_F(ForeignAccounts, Mailbox1TakesTheFirstFoundOnlyWhileItHasNoServer) {
    MailboxAccounts accounts;
    EXPECT_FALSE(proposeMailbox1(accounts, paths));
    write(".config/evolution/sources/b.source", "[Mail Account]\nBackendName=pop\n"
                                                "[Authentication]\nHost=evo.example\nUser=kim\n");
    write(".claws-mail/accountrc", "[Account: 1]\nprotocol=0\nreceive_server=claws.example\nuser_id=jane\n");
    accounts.account(1).userName = "typed";
    EXPECT_TRUE(proposeMailbox1(accounts, paths));
    EXPECT_EQ(accounts.account(1), (MailboxAccount{"claws.example", "jane", ""}));

    accounts.account(1).server = "mine.example";
    EXPECT_FALSE(proposeMailbox1(accounts, paths));
    EXPECT_EQ(accounts.account(1).server, "mine.example");
}

} // namespace
} // namespace veltrane
