#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/recordingmessageboxes.h"
#include "settings/secretstore.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/keyringsession.h"

#include <QProcess>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Against gnome-keyring-daemon on a session bus of the test's own. The keyring serves every test of
// the process, so each test files its secrets under a server of its own.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(test::KeyringSession::start(), ""); }

    std::string stored(const std::string& name) { return SettingsStore().ReadString("Server", name, "<missing>"); }
    void put(const std::string& name, const std::string& text) {
        SettingsStore s;
        s.WriteString("Server", name, text);
        ASSERT_TRUE(s.close().ok());
    }
    // The keyring's entry for a mailbox's password as another program of the desktop finds it: its
    // label and its secret, or nothing.
    static std::string entry(int n, const std::string& user, const std::string& server) {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {"search", "server", QString::fromStdString(secretName({n, user, server}, SecretKind::Password)),
                    "user", QString::fromStdString(user)});
        if (!tool.waitForFinished(20000))
            return "<secret-tool did not end>";
        std::string shown;
        for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
            if (line.startsWith("label = ") || line.startsWith("secret = "))
                shown += line.toStdString() + "\n";
        return shown;
    }
    static std::string read(int n, const std::string& user, const std::string& server) {
        return DesktopKeyring::instance().read({n, user, server}, SecretKind::Password).secret;
    }

    test::TempConfigHome home;
    TextCipher cipher{std::string(PasswordKey)};
    GeneralSettings general;
    test::RecordingMessageBoxes boxes;
};

TEST_F(KeyringTest, SavingMovesEachPasswordToTheKeyringAndEmptiesItsStoredValue) {
    const std::string server = "pop.move.example";
    MailboxAccounts accounts;
    accounts.account(1) = {server, "alice", "s3cret"};
    accounts.account(2) = {server, "bob@example.org", "p\xC3\xA4ss word"};
    accounts.account(5) = {server, "carol", "\xE9t\xE9"}; // not UTF-8: an old password's bytes
    const AccountsSaveResult result = saveServerSettings(accounts, cipher);
    ASSERT_TRUE(result.ok()) << result.status.error();
    for (const char* name : {"Passwd1", "Passwd2", "Passwd5"})
        EXPECT_EQ(stored(name), "") << name;

    EXPECT_EQ(entry(1, "alice", server),
              "label = Veltrane: mailbox 1 password for alice on pop.move.example\nsecret = s3cret\n");
    EXPECT_EQ(read(5, "carol", server), "\xE9t\xE9");

    MailboxAccounts loaded;
    ASSERT_TRUE(readServerSettings(general, loaded, cipher).ok());
    loaded.which = accounts.which;
    EXPECT_EQ(loaded, accounts);
    put("Version161", "161");
    Pop3ClientSettings client;
    ASSERT_TRUE(GetRemotePOPSettings(2, client, cipher, boxes).ok());
    EXPECT_EQ(client, (Pop3ClientSettings{server, "bob@example.org", "p\xC3\xA4ss word"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(KeyringTest, AnOldProfileKeepsWorkingAndItsPasswordMovesOnTheFirstSave) {
    const std::string server = "pop.old.example";
    put("Version161", "161");
    put("Server1", server);
    put("Mailbox1", "dave");
    put("Passwd1", TextCipher::CipherText("old secret", PasswordKey, true));

    Pop3ClientSettings client;
    ASSERT_TRUE(GetRemotePOPSettings(1, client, cipher, boxes).ok());
    EXPECT_EQ(client.password, "old secret");
    EXPECT_EQ(entry(1, "dave", server), ""); // reading moves nothing

    MailboxAccounts accounts;
    ASSERT_TRUE(readServerSettings(general, accounts, cipher).ok());
    ASSERT_EQ(accounts.account(1).password, "old secret");
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    EXPECT_EQ(stored("Passwd1"), "");
    EXPECT_EQ(read(1, "dave", server), "old secret");
    ASSERT_TRUE(GetRemotePOPSettings(1, client, cipher, boxes).ok());
    EXPECT_EQ(client.password, "old secret");
}

// The keyring files a password under its mailbox's user and server; the entry follows them.
TEST_F(KeyringTest, ARenamedMailboxTakesItsPasswordAlongAndARemovedOneTakesItAway) {
    const std::string server = "pop.rename.example";
    MailboxAccounts accounts;
    accounts.account(3) = {server, "erin", "pw"};
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    accounts.account(3).userName = "erin@rename.example";
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    EXPECT_EQ(entry(3, "erin", server), "");
    EXPECT_EQ(read(3, "erin@rename.example", server), "pw");

    accounts.account(3) = {};
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    EXPECT_EQ(entry(3, "erin@rename.example", server), "");
}

// The warning about passwords of an earlier cipher empties the stored values; a password in the
// keyring is no cipher's and stays.
TEST_F(KeyringTest, TheRetypeWarningLeavesThePasswordsInTheKeyring) {
    const std::string server = "pop.retype.example";
    MailboxAccounts accounts;
    accounts.account(1) = {server, "frank", "kept"};
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    put("Server2", server);
    put("Mailbox2", "grace");
    put("Passwd2", "OLDFORM");

    Pop3ClientSettings client;
    ASSERT_TRUE(GetRemotePOPSettings(2, client, cipher, boxes).ok());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, RetypePasswordsWarning);
    EXPECT_EQ(stored("Passwd2"), "");
    ASSERT_TRUE(GetRemotePOPSettings(1, client, cipher, boxes).ok());
    EXPECT_EQ(client, (Pop3ClientSettings{server, "frank", "kept"}));
}

// A keyring that stops answering (its daemon stopped) is waited for once; the password then stays
// enciphered in the settings file, and nothing is lost.
TEST_F(KeyringTest, AKeyringThatDoesNotAnswerIsWaitedForOnceAndTheCipherKeepsThePassword) {
    const std::string server = "pop.silent.example";
    ASSERT_GT(test::KeyringSession::daemonPid(), 0);
    struct Resume {
        ~Resume() { ::kill(static_cast<pid_t>(test::KeyringSession::daemonPid()), SIGCONT); }
    } resume;
    ASSERT_EQ(::kill(static_cast<pid_t>(test::KeyringSession::daemonPid()), SIGSTOP), 0);

    DesktopKeyring silent(std::chrono::milliseconds(300));
    MailboxAccounts accounts;
    accounts.account(1) = {server, "heidi", "pw1"};
    accounts.account(2) = {server, "ivan", "pw2"};
    ASSERT_TRUE(saveServerSettings(accounts, cipher, silent).ok());
    EXPECT_EQ(TextCipher::CipherText(stored("Passwd1"), PasswordKey, false), "pw1");
    EXPECT_EQ(TextCipher::CipherText(stored("Passwd2"), PasswordKey, false), "pw2");
    EXPECT_EQ(passwordPlaceText(silent),
              "Passwords are kept enciphered in the settings file: no desktop keyring is available.");

    ::kill(static_cast<pid_t>(test::KeyringSession::daemonPid()), SIGCONT);
    // Once silent, the store does not ask again in this run, even when the keyring is back.
    EXPECT_EQ(silent.write({1, "heidi", server}, SecretKind::Password, "pw1").error(),
              "the desktop keyring did not answer within 300 milliseconds");
    // The next run's save moves them.
    MailboxAccounts loaded;
    ASSERT_TRUE(readServerSettings(general, loaded, cipher).ok());
    ASSERT_TRUE(saveServerSettings(loaded, cipher).ok());
    EXPECT_EQ(stored("Passwd1"), "");
    EXPECT_EQ(read(2, "ivan", server), "pw2");
    EXPECT_EQ(passwordPlaceText(DesktopKeyring::instance()), "Passwords are kept in the desktop keyring.");
}

// A refresh token lives beside the password under a name of its own.
TEST_F(KeyringTest, ARefreshTokenIsKeptBesideThePassword) {
    const SecretOwner owner{4, "judy", "pop.token.example"};
    DesktopKeyring& keyring = DesktopKeyring::instance();
    ASSERT_TRUE(keyring.write(owner, SecretKind::Password, "pw").ok());
    ASSERT_TRUE(keyring.write(owner, SecretKind::RefreshToken, "token-1").ok());
    ASSERT_TRUE(keyring.write(owner, SecretKind::RefreshToken, "token-2").ok()); // replaces
    EXPECT_EQ(keyring.read(owner, SecretKind::RefreshToken).secret, "token-2");
    EXPECT_EQ(keyring.read(owner, SecretKind::Password).secret, "pw");
    ASSERT_TRUE(keyring.remove(owner, SecretKind::RefreshToken).ok());
    EXPECT_EQ(keyring.read(owner, SecretKind::RefreshToken).outcome, SecretRead::Outcome::NotFound);
    EXPECT_TRUE(keyring.remove(owner, SecretKind::RefreshToken).ok()); // nothing there: fine
    EXPECT_EQ(keyring.read(owner, SecretKind::Password).secret, "pw");
}

} // namespace
} // namespace veltrane
