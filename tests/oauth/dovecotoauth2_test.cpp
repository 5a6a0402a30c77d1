// A real Dovecot checks the tokens of our OAuth2 server through its oauth2 passdb and token introspection.
#include "oauth/accesstoken.h"
#include "oauth/signin.h"
#include "oauth/testbrowser.h"
#include "servers/oauth2/oauth2server.h"
#include "servers/pop3/dovecotserver.h"
#include "support/memoryrefreshtokens.h"

#include <QByteArray>
#include <QTcpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::DovecotServer;
using test::OAuth2Server;
using test::TestBrowser;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One POP3 line from the server, or "" when none came in time.
std::string readLine(QTcpSocket& socket) {
    // A single readyRead can deliver part of a line, so this keeps waiting until a whole line is
    // buffered, up to 10 seconds per wait. A timeout gives the empty string, which matches neither
    // "+OK" nor "-ERR" in the callers' prefix checks.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(10000))
            return {};
    // Trimming removes the CRLF, so callers can compare the reply exactly or by prefix.
    return socket.readLine().trimmed().toStdString();
}

// Logs in with "AUTH <mechanism> <initial response>" and gives the server's final answer. A refused
// XOAUTH2 first sends its error as a challenge, which the client answers with an empty line.
std::string authenticate(int port, const std::string& mechanism, const std::string& initialResponse) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return "no connection";
    // Discards the greeting so that the next read is the answer to AUTH.
    readLine(socket);
    // The initial response is base64-encoded and sent on the AUTH line itself, so a successful
    // login needs no challenge round.
    socket.write(QByteArray::fromStdString("AUTH " + mechanism + " ") +
                 QByteArray::fromStdString(initialResponse).toBase64() + "\r\n");
    std::string reply = readLine(socket);
    // rfind(..., 0) == 0 is a prefix test, so this catches both a bare "+" and a "+ " challenge
    // carrying data. After the empty answer, the next line is the server's final verdict.
    if (reply == "+" || reply.rfind("+ ", 0) == 0) {
        socket.write("\r\n");
        reply = readLine(socket);
    }
    // Only a logged-in session can answer STAT. Its reply is appended after " | ", so a caller can
    // check both in one string, as in "+OK ... | +OK 1 <size>" for alice's single message.
    if (reply.rfind("+OK", 0) == 0) {
        socket.write("STAT\r\n");
        reply += " | " + readLine(socket);
    }
    return reply;
}

// The XOAUTH2 initial response: each key=value field ends with \x01, and one more \x01 closes the
// whole response.
std::string xoauth2(const std::string& user, const std::string& token) {
    return "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
}

// OAUTHBEARER puts a GS2 header "n,a=<user>," in front of the same bearer field and terminators.
std::string oauthbearer(const std::string& user, const std::string& token) {
    return "n,a=" + user + ",\x01" + "auth=Bearer " + token + "\x01\x01";
}

// Each test gets a fresh OAuth2 server with client "veltrane" and an empty secret. It also gets a
// Dovecot that checks bearer tokens at that server's introspection URL and also knows two users by
// password.
class DovecotOAuth2 : public ::testing::Test {
protected:
    void SetUp() override {
        // The OAuth2 server must be running before Dovecot is configured, because allowOAuth2
        // takes its introspection URL.
        ASSERT_TRUE(oauth.start());
        oauth.addClient("veltrane", "");
        dovecot = std::make_unique<DovecotServer>();
        dovecot->allowOAuth2(oauth.introspectionUrl());
        dovecot->addUser("alice", "alice-password");
        dovecot->addUser("bob", "bob-password");
        // Streaming error() into the assertion explains why Dovecot did not start.
        ASSERT_TRUE(dovecot->start()) << dovecot->error();
        // Only alice gets a message, which is why the STAT check below expects a count of 1.
        dovecot->addMessage("alice", "Subject: hello\r\n\r\nbody\r\n");
    }
    OAuth2Server oauth;
    std::unique_ptr<DovecotServer> dovecot;
};

TEST_F(DovecotOAuth2, a_token_the_server_issued_logs_in_with_either_mechanism) {
    // issueTokens gives an (access, refresh) pair; only the access token is sent in the login.
    const std::string token = oauth.issueTokens("alice", "veltrane").first;
    // The "| +OK 1 " part proves the session opened alice's mailbox and saw the one message from
    // SetUp. dovecot->log() explains a failed check.
    EXPECT_THAT(authenticate(dovecot->port(), "XOAUTH2", xoauth2("alice", token)),
                AllOf(StartsWith("+OK"), HasSubstr("| +OK 1 ")))
        << dovecot->log();
    EXPECT_THAT(authenticate(dovecot->port(), "OAUTHBEARER", oauthbearer("alice", token)), StartsWith("+OK"))
        << dovecot->log();
}

TEST_F(DovecotOAuth2, tokens_it_did_not_issue_or_no_longer_honours_are_refused) {
    // One real token for alice, used both for the wrong-user case and for the expiry check.
    const std::string aliceToken = oauth.issueTokens("alice", "veltrane").first;
    struct Case {
        const char* name;
        std::string user;
        std::string token;
    };
    // The wrong-user case must fail because the token belongs to alice, not because it is invalid.
    // The password case shows that a mailbox password is not accepted as a bearer token.
    const Case cases[] = {
        {"a token never issued", "alice", "at-1-forged"},
        {"another user's token", "bob", aliceToken},
        {"the mailbox password in place of a token", "alice", "alice-password"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(authenticate(dovecot->port(), "XOAUTH2", xoauth2(c.user, c.token)), StartsWith("-ERR")) << c.name;

    // Expiry happens only after the cases. Otherwise the "another user's token" case could pass
    // merely because the token had expired.
    oauth.expireAccessTokens();
    EXPECT_THAT(authenticate(dovecot->port(), "XOAUTH2", xoauth2("alice", aliceToken)), StartsWith("-ERR"))
        << "an expired token";
    // The password still works the ordinary way beside OAuth2.
    EXPECT_THAT(authenticate(dovecot->port(), "PLAIN", std::string("\0alice\0alice-password", 21)), StartsWith("+OK"));
}

TEST_F(DovecotOAuth2, signed_in_once_the_mailbox_logs_in_with_a_refreshed_token_and_no_browser) {
    // The fields, in order, are name, sign-in URL, token URL, scope, client id, and an empty
    // secret and extra parameters.
    const OAuth2Provider provider{"Ours", oauth.authorizationUrl(), oauth.tokenUrl(), "pop", "veltrane", "", ""};
    TestBrowser browser;
    OAuth2Tokens tokens;
    ASSERT_TRUE(signIn(
                    provider, [&](const QUrl& url) { browser.open(url); }, tokens)
                    .ok());
    test::MemoryRefreshTokens store;
    // Slot 0 is the one that OAuth2Account{0, ...} reads below.
    store.tokens[0] = tokens.refreshToken;

    // A later run of the program: the access token of the sign-in is gone, and so is its validity.
    forgetAccessTokens();
    oauth.expireAccessTokens();
    // The shipped file is empty here, so "Ours" comes only from the user file, with no client
    // secret.
    OAuth2Providers providers =
        OAuth2Providers::parse(IniFile(), IniFile::parse("[Ours]\nAuthorizationUrl=" + oauth.authorizationUrl() +
                                                         "\nTokenUrl=" + oauth.tokenUrl() + "\nClientId=veltrane\n"));
    std::string accessToken;
    const Status status = obtainAccessToken(OAuth2Account{0, "Ours", ""}, providers, store, accessToken);
    ASSERT_TRUE(status.ok()) << status.error();
    // A fresh token proves that the refresh ran instead of the cache answering.
    EXPECT_NE(accessToken, tokens.accessToken);
    EXPECT_THAT(authenticate(dovecot->port(), "XOAUTH2", xoauth2("alice", accessToken)), StartsWith("+OK"));
    EXPECT_THAT(authenticate(dovecot->port(), "XOAUTH2", xoauth2("alice", tokens.accessToken)), StartsWith("-ERR"));
    // The only browser visit is the first sign-in; the refresh opened none.
    EXPECT_EQ(browser.opened.size(), 1u);
}

} // namespace
} // namespace veltrane
