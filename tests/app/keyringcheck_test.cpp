/*
 * Runs the real veltrane-check program as a child process against a test Dovecot server and a
 * keyring session started for the test, checking where it finds the mailbox password. SetUp starts
 * the keyring, then the server with one user and one message, writes a small veltrane.ini and
 * stores the account through storeAccounts, which leaves an empty password in the settings file,
 * as the first test asserts. Each test then calls check, which can point DBUS_SESSION_BUS_ADDRESS
 * at a socket path that does not exist so the program finds no keyring. The cases are a password
 * held only by the keyring, no keyring with and without --password-file, and an enciphered
 * password in the settings file.
 */
#include "checkerrun.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/mailboxaccounts.h"
#include "settings/secretstore.h"
#include "settings/settingsstore.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/keyringsession.h"
#include "support/tempfolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The real veltrane-check, started beside a real keyring (gnome-keyring-daemon on a session bus of
// the test's own) that holds the password of a Dovecot mailbox.
class KeyringCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty result means the session started; any other text is the reason, shown by the
        // failed assertion.
        ASSERT_EQ(test::KeyringSession::start(), "");
        dovecot.addUser("alice", "secret");
        // The user is added before the server starts and the message after; dovecot.error()
        // explains a failed start.
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        dovecot.addMessage("alice", "From: friend@home.example\r\nSubject: Lunch\r\n\r\nHi\r\n");
        data.write("veltrane.ini", "[Known]\r\nValid=0\r\n");
        MailboxAccounts accounts;
        TextCipher cipher{std::string(PasswordKey)};
        // One account, which the tests know as owner {1, "alice", dovecot.address()}, so the
        // server must be running before its address is stored here.
        test::storeAccounts(accounts, cipher, {{dovecot.address(), "alice", "secret"}});
    }

    using Run = test::CheckerRun;
    // The program with the test's environment, or with no session bus at all.
    Run check(const QStringList& arguments, bool withKeyring = true) {
        // The child inherits the test process's variables, which is how it reaches the test's
        // session bus.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the bus address changes, so the keyring is unreachable while everything else stays
        // as in the keyring tests.
        if (!withKeyring)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent/no-session-bus"));
        return test::runChecker(arguments, environment);
    }

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::DovecotServer dovecot;
};

TEST_F(KeyringCheckTest, TheCheckerLogsInWithThePasswordOnlyTheKeyringHolds) {
    // The key exists but is empty: the read gives "" rather than the "<missing>" default, so the
    // login below can only use the keyring's password.
    ASSERT_EQ(SettingsStore().ReadString("Server", "Passwd1", "<missing>"), "");
    // With and without --all the program must log in and report the one message SetUp added, none
    // of it marked.
    for (const QStringList& arguments : {QStringList{}, QStringList{"--all"}}) {
        const Run run = check(arguments);
        EXPECT_EQ(run.status, 0) << arguments.join(' ').toStdString() << ": " << run.err;
        EXPECT_NE(run.out.find("Message Total: 1 Number Marked: 0"), std::string::npos) << run.out;
    }
}

TEST_F(KeyringCheckTest, WithoutTheKeyringTheCheckerSaysWhyItHasNoPassword) {
    Run run = check({}, false);
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 looks for the text only at the start, so the result is 0 exactly when
    // stderr begins with the message.
    EXPECT_EQ(run.err.rfind("The password of mailbox 1 could not be read: it is not in the settings file, and the "
                            "desktop keyring",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(run.out, "");

    // The trailing newline is written as a file from an editor would have it; the login below
    // succeeds with it.
    data.write("password", "secret\n");
    run = check({"--password-file", data.file("password")}, false);
    EXPECT_EQ(run.status, 0) << run.err;
}

// A profile from before the keyring: its enciphered password is used as it stands.
TEST_F(KeyringCheckTest, AnEncipheredPasswordStillChecksWithTheKeyringThere) {
    // With the keyring entry gone, only the enciphered value written below can log in.
    ASSERT_TRUE(DesktopKeyring::instance().remove({1, "alice", dovecot.address()}, SecretKind::Password).ok());
    {
        SettingsStore store;
        store.WriteString("Server", "Passwd1", TextCipher::CipherText("secret", PasswordKey, true));
        // The store is closed and its result checked inside the block, so the file is complete
        // before the child reads it.
        ASSERT_TRUE(store.close().ok());
    }
    const Run run = check({});
    EXPECT_EQ(run.status, 0) << run.err;
}

} // namespace
} // namespace veltrane
