#include "checkerrun.h"
#include "servers/oauth2/oauth2server.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/mailboxaccounts.h"
#include "settings/secretstore.h"
#include "settings/settingsstore.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/keyringsession.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The real veltrane-check against a Dovecot that asks our OAuth2 server whether a token logs in:
// the mailbox has no password at all, only a sign-in (a refresh token in a real keyring) or a token
// command, and the checker must log in with an access token it got without a browser.
class OAuth2CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::KeyringSession::start(), "");
        ASSERT_TRUE(oauth.start());
        oauth.addClient("veltrane-test", "");
        oauth.setUser("alice");
        dovecot.addUser("alice", "secret");
        dovecot.allowOAuth2(oauth.introspectionUrl());
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        dovecot.addMessage("alice", "From: friend@home.example\r\nSubject: Lunch\r\n\r\nHi\r\n");
        data.write("veltrane.ini", "[Known]\r\nValid=0\r\n");
        data.write("oauth2-providers.ini", "[Ours]\r\nAuthorizationUrl=" + oauth.authorizationUrl() + "\r\nTokenUrl=" +
                                               oauth.tokenUrl() + "\r\nScope=pop\r\nClientId=veltrane-test\r\n");
        TextCipher cipher{std::string(PasswordKey)};
        test::storeAccounts(accounts, cipher, {{dovecot.address(), "alice", "secret"}});
        // The password is gone: only the OAuth2 choice can log in.
        ASSERT_TRUE(DesktopKeyring::instance().remove(owner(), SecretKind::Password).ok());
    }

    SecretOwner owner() const { return {1, "alice", dovecot.address()}; }

    void choose(const std::string& provider, const std::string& tokenCommand) {
        SettingsStore store;
        store.WriteString("Server", "OAuth2Provider1", provider);
        store.WriteString("Server", "TokenCommand1", tokenCommand);
        ASSERT_TRUE(store.close().ok());
    }

    using Run = test::CheckerRun;
    Run check() { return test::runChecker({}); }

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::OAuth2Server oauth;
    test::DovecotServer dovecot;
    MailboxAccounts accounts;
};

TEST_F(OAuth2CheckTest, ASignedInMailboxIsCheckedWithARefreshedTokenAndNoPassword) {
    const auto [access, refresh] = oauth.issueTokens("alice", "veltrane-test");
    ASSERT_TRUE(DesktopKeyring::instance().write(owner(), SecretKind::RefreshToken, refresh).ok());
    choose("Ours", "");

    Run run = check();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Message Total: 1 Number Marked: 0"), std::string::npos) << run.out;
    EXPECT_EQ(oauth.tokenRequests("refresh_token"), 1);

    // The user withdrew the grant: the checker says to sign in again and opens no browser.
    oauth.revokeRefreshTokens();
    run = check();
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("Sign in again with Ours"), std::string::npos) << run.err;
}

TEST_F(OAuth2CheckTest, ATokenCommandsTokenLogsInAndAForgedOneIsRefused) {
    const std::string access = oauth.issueTokens("alice", "veltrane-test").first;
    choose("", "printf '%s\\n' " + access);
    Run run = check();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Message Total: 1"), std::string::npos) << run.out;

    choose("", "echo forged-token");
    run = check();
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("OAUTHBEARER"), std::string::npos) << run.err;
}

} // namespace
} // namespace veltrane
