// The sign-in and the refresh against our own OAuth2 server, and the one entry point the logins use.
#include "oauth/accesstoken.h"
#include "oauth/signin.h"
#include "oauth/testbrowser.h"
#include "oauth/tokenrequest.h"
#include "servers/oauth2/oauth2server.h"
#include "support/memoryrefreshtokens.h"
#include "support/tempfolder.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::OAuth2Server;
using test::TestBrowser;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class OAuth2SignIn : public ::testing::Test {
protected:
    void SetUp() override {
        // The access-token cache outlives a single test, so it is cleared first. Otherwise a token
        // left from an earlier test could answer without a refresh and skew the request counts.
        forgetAccessTokens();
        ASSERT_TRUE(server.start());
        // A secret containing '+', '/' and '=' checks that it is percent-encoded in form bodies
        // and survives intact.
        server.addClient("veltrane-test", "s3cret+/=");
        // This provider is passed to signIn directly. The user file below is for
        // obtainAccessToken, which finds "Test" by name and has only scope "pop".
        provider = OAuth2Provider{
            "Test",      server.authorizationUrl(),           server.tokenUrl(), "pop offline", "veltrane-test",
            "s3cret+/=", "access_type=offline&prompt=consent"};
        // The user's own provider file, as the entry point reads it.
        home.write(OAuth2ProvidersFileName, "[Test]\nAuthorizationUrl=" + server.authorizationUrl() +
                                                "\nTokenUrl=" + server.tokenUrl() +
                                                "\nScope=pop\nClientId=veltrane-test\nClientSecret=s3cret+/=\n");
    }
    // Wraps signIn with the fixture's browser as the opener; the timeout defaults to 20 seconds
    // unless a case shortens it.
    Status signInWith(const OAuth2Provider& p, OAuth2Tokens& tokens,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return signIn(
            p, [this](const QUrl& url) { browser.open(url); }, tokens, timeout);
    }
    test::TempDataFolder home;
    OAuth2Server server;
    OAuth2Provider provider;
    TestBrowser browser;
    test::MemoryRefreshTokens store;
};

TEST_F(OAuth2SignIn, signs_in_through_the_browser_with_pkce_and_a_loopback_redirect) {
    OAuth2Tokens tokens;
    const Status status = signInWith(provider, tokens);
    // refusals() lists what the server rejected. It is checked before the status so a failure
    // shows the server's reasons.
    EXPECT_THAT(server.refusals(), IsEmpty());
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_THAT(tokens.accessToken, StartsWith("at-"));
    EXPECT_THAT(tokens.refreshToken, StartsWith("rt-"));
    // A lifetime of one hour from now, within a 60-second tolerance.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(tokens.expires), 3600, 60);
    EXPECT_EQ(server.tokenRequests("authorization_code"), 1);

    ASSERT_EQ(browser.opened.size(), 1u);
    const QUrlQuery asked(browser.opened[0]);
    EXPECT_EQ(asked.queryItemValue("code_challenge_method"), "S256");
    // 43 characters is the length of a 32-byte SHA-256 digest in base64url without '=' padding.
    EXPECT_EQ(asked.queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(asked.queryItemValue("access_type"), "offline");
    EXPECT_EQ(asked.queryItemValue("client_id"), "veltrane-test");
    // redirect_uri is itself a URL nested in the query, so it is fully decoded before being
    // parsed.
    const QUrl back(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(back.host(), "127.0.0.1");
    EXPECT_EQ(back.scheme(), "http");
}

TEST_F(OAuth2SignIn, a_refused_or_abandoned_sign_in_says_why_and_gives_no_tokens) {
    struct Case {
        const char* name;
        std::function<void(OAuth2Server&, OAuth2Provider&)> arrange;
        std::chrono::milliseconds timeout;
        const char* error;
    };
    // The cases share one server, so order matters. The first turns consent off, the second turns
    // it back on, and the last two rely on that.
    const Case cases[] = {
        {"the user declines", [](OAuth2Server& s, OAuth2Provider&) { s.setConsent(false); }, std::chrono::seconds(20),
         "The user declined the access"},
        {"the client secret is wrong",
         [](OAuth2Server& s, OAuth2Provider& p) {
             s.setConsent(true);
             p.clientSecret = "wrong";
         },
         std::chrono::seconds(20), "The sign-in with Test failed: unknown client or wrong secret (invalid_client)"},
        {"the browser never comes back",
         [](OAuth2Server&, OAuth2Provider& p) { p.authorizationUrl = "http://127.0.0.1:9/x"; },
         std::chrono::milliseconds(500), "no answer came within"},
        {"the entry has no client id", [](OAuth2Server&, OAuth2Provider& p) { p.clientId.clear(); },
         std::chrono::seconds(20), "has no client id"},
    };
    for (const Case& c : cases) {
        // Each case changes a copy, so the fixture's provider stays intact for the next case.
        OAuth2Provider p = provider;
        c.arrange(server, p);
        OAuth2Tokens tokens;
        const Status status = signInWith(p, tokens, c.timeout);
        EXPECT_THAT(status.error(), HasSubstr(c.error)) << c.name;
        // On every failure no refresh token is handed out.
        EXPECT_THAT(tokens.refreshToken, IsEmpty()) << c.name;
    }
}

TEST_F(OAuth2SignIn, the_server_takes_a_code_only_with_the_verifier_of_its_challenge) {
    // What the sign-in relies on: a code taken by another program on this computer is of no use without
    // the verifier.
    const QByteArray verifier = "a-verifier-of-forty-three-characters-length";
    // The S256 challenge is the base64url SHA-256 of the verifier without padding, which is how
    // the server checks it.
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QNetworkAccessManager network;
    // A local event loop blocks until the reply finishes. deleteLater defers the deletion, so the
    // caller can still read the reply before control returns to an event loop.
    auto send = [&](QNetworkReply* reply) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return reply;
    };
    // Manual redirects keep the server's Location header, which carries the code, instead of
    // following it to the unused redirect address.
    auto code = [&] {
        QUrl url(QString::fromStdString(server.authorizationUrl()));
        url.setQuery("response_type=code&client_id=veltrane-test&redirect_uri=http://127.0.0.1:1/&state=x"
                     "&code_challenge_method=S256&code_challenge=" +
                     QString::fromLatin1(challenge));
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = send(network.get(request));
        return QUrlQuery(reply->header(QNetworkRequest::LocationHeader).toUrl())
            .queryItemValue("code", QUrl::FullyDecoded);
    };
    // Returns only the HTTP status of the token request. The secret is percent-encoded, but the
    // verifier is sent as is.
    auto exchange = [&](const QString& c, const QByteArray& v) {
        QNetworkRequest request(QUrl(QString::fromStdString(server.tokenUrl())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        return send(network.post(request, "grant_type=authorization_code&client_id=veltrane-test&client_secret=" +
                                              QUrl::toPercentEncoding("s3cret+/=") +
                                              "&redirect_uri=http://127.0.0.1:1/&code=" + QUrl::toPercentEncoding(c) +
                                              "&code_verifier=" + v))
            ->attribute(QNetworkRequest::HttpStatusCodeAttribute)
            .toInt();
    };
    // Each refused attempt uses a fresh code. So the 400s come from the verifier, not from a code
    // already spent.
    EXPECT_EQ(exchange(code(), "another-verifier-of-forty-three-characters-"), 400);
    EXPECT_EQ(exchange(code(), ""), 400);
    const QString good = code();
    EXPECT_EQ(exchange(good, verifier), 200) << ::testing::PrintToString(server.refusals());
    // The same code with the right verifier fails the second time.
    EXPECT_EQ(exchange(good, verifier), 400) << "a code is good once";
}

TEST_F(OAuth2SignIn, the_access_token_comes_from_the_stored_refresh_token_and_is_reused_until_near_its_expiry) {
    // Slot 2 of the store holds a refresh token, and the account below reads that slot.
    store.tokens[2] = server.issueTokens("alice", "veltrane-test").second;
    // The lowercase "test" still finds the "Test" entry of the user file.
    const OAuth2Account account{2, "test", ""};
    std::string first;
    ASSERT_TRUE(obtainAccessToken(account, store, first).ok());
    std::string second;
    ASSERT_TRUE(obtainAccessToken(account, store, second).ok());
    EXPECT_THAT(first, StartsWith("at-"));
    EXPECT_EQ(second, first);
    // Two calls but one refresh: the second call was served from the cache.
    EXPECT_EQ(server.tokenRequests("refresh_token"), 1);

    // A token that would lapse within the minute is renewed before the login.
    forgetAccessTokens();
    // A 30-second lifetime is inside the renewal margin, so each of the next two calls refreshes
    // again. The count goes from 1 to 3.
    server.setAccessTokenLifetime(30);
    ASSERT_TRUE(obtainAccessToken(account, store, first).ok());
    ASSERT_TRUE(obtainAccessToken(account, store, second).ok());
    EXPECT_NE(second, first);
    EXPECT_EQ(server.tokenRequests("refresh_token"), 3);
    EXPECT_THAT(server.refusals(), IsEmpty());
}

TEST_F(OAuth2SignIn, a_refresh_token_the_provider_replaces_is_stored_in_place_of_the_old_one) {
    // With rotation on, every refresh answer carries a new refresh token.
    server.setRotateRefreshTokens(true);
    const std::string old = server.issueTokens("alice", "veltrane-test").second;
    store.tokens[0] = old;
    std::string token;
    ASSERT_TRUE(obtainAccessToken(OAuth2Account{0, "Test", ""}, store, token).ok());
    EXPECT_THAT(store.tokens[0], AllOf(StartsWith("rt-"), Not(old)));
    forgetAccessTokens();
    // The cache is cleared so that this call really uses the rotated refresh token.
    EXPECT_TRUE(obtainAccessToken(OAuth2Account{0, "Test", ""}, store, token).ok()) << "the new one works";

    // When the new one cannot be kept the login does not go ahead as if all were well.
    forgetAccessTokens();
    // Simulates a store that cannot save the rotated token. The call must then fail with the
    // store's reason instead of returning a token.
    store.refuseWrites = true;
    const Status status = obtainAccessToken(OAuth2Account{0, "Test", ""}, store, token);
    EXPECT_THAT(status.error(), HasSubstr("the keyring is locked"));
}

TEST_F(OAuth2SignIn, without_a_working_refresh_token_the_error_says_to_sign_in_again_and_no_browser_opens) {
    struct Case {
        const char* name;
        std::string refreshToken;
        std::string provider;
        std::vector<const char*> said;
    };
    const std::string revoked = server.issueTokens("alice", "veltrane-test").second;
    // Revoking after issuing makes the provider refuse this token with invalid_grant.
    server.revokeRefreshTokens();
    const Case cases[] = {
        {"refused by the provider",
         revoked,
         "Test",
         {"Test refused to renew the sign-in", "has expired or was revoked", "(invalid_grant)", "Sign in again"}},
        {"never signed in", "", "Test", {"has not been signed in", "Sign in again"}},
        {"an unknown provider", "rt-1", "Nowhere", {"no OAuth2 provider named \"Nowhere\""}},
    };
    for (const Case& c : cases) {
        store.tokens[1] = c.refreshToken;
        std::string token;
        const Status status = obtainAccessToken(OAuth2Account{1, c.provider, ""}, store, token);
        for (const char* part : c.said)
            EXPECT_THAT(status.error(), HasSubstr(part)) << c.name;
        EXPECT_THAT(token, IsEmpty()) << c.name;
        // A refused or missing token is left in the store as it was, not erased or replaced.
        EXPECT_EQ(store.tokens[1], c.refreshToken) << c.name;
    }
    // None of these failures falls back to opening a browser.
    EXPECT_THAT(browser.opened, IsEmpty());
}

TEST_F(OAuth2SignIn, an_unreachable_provider_is_not_mistaken_for_a_lost_sign_in) {
    OAuth2Provider gone = provider;
    gone.tokenUrl = "http://127.0.0.1:9/token";
    OAuth2Tokens tokens;
    bool refused = false;
    // The last argument reports whether the provider refused the token. An unreachable endpoint
    // must leave it false, so the caller does not ask for a new sign-in.
    const Status status = refreshAccessToken(gone, "rt-1", tokens, std::chrono::seconds(5), &refused);
    EXPECT_THAT(status.error(), HasSubstr("Cannot reach the token endpoint of Test"));
    EXPECT_FALSE(refused);
}

TEST_F(OAuth2SignIn, a_token_command_takes_the_place_of_the_provider) {
    std::string token;
    // The third account field is a token command. When it is set, its output is the token and the
    // provider is never asked.
    ASSERT_TRUE(obtainAccessToken(OAuth2Account{0, "Test", "echo from-the-command"}, store, token).ok());
    EXPECT_EQ(token, "from-the-command");
    EXPECT_EQ(server.tokenRequests("refresh_token"), 0);
}

} // namespace
} // namespace veltrane
