#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::test {

// An OAuth2 authorization server on a free loopback port, in a thread of its own so a test may block
// on something else (a POP3 server asking it about a token) while it answers. Plain HTTP/1.1, one
// request a connection.
//
//   GET  /authorize   the authorization endpoint; consent is scripted: it answers at once with a
//                     redirect to the client's loopback redirect_uri carrying a code, or with an
//                     error there when the request lacks what it needs (a known client, a PKCE
//                     challenge with method S256, a loopback redirect)
//   POST /token       the token endpoint: authorization_code (checks the PKCE verifier against the
//                     challenge, the redirect and the client) and refresh_token grants
//   POST /introspect  token introspection (RFC 7662): {"active":true,"username":...} for an access
//                     token it issued that has not expired, {"active":false} for anything else
class OAuth2Server {
public:
    OAuth2Server();
    ~OAuth2Server();
    OAuth2Server(const OAuth2Server&) = delete;
    OAuth2Server& operator=(const OAuth2Server&) = delete;

    bool start();
    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string authorizationUrl() const { return baseUrl() + "/authorize"; }
    std::string tokenUrl() const { return baseUrl() + "/token"; }
    std::string introspectionUrl() const { return baseUrl() + "/introspect"; }

    // A client it knows; an empty secret makes a public client (no secret is checked).
    void addClient(const std::string& id, const std::string& secret);
    // The user who consents at the authorization endpoint.
    void setUser(const std::string& user);
    // Whether the user agrees at the authorization endpoint; without consent the client is sent back
    // with error access_denied.
    void setConsent(bool consent);
    // Seconds each access token issued from now on lives (expires_in).
    void setAccessTokenLifetime(int seconds);
    // Whether a refresh grant hands out a new refresh token (the old one then stops working).
    void setRotateRefreshTokens(bool rotate);
    // Every refresh token issued so far stops working (the user revoked the grant).
    void revokeRefreshTokens();
    // Every access token issued so far is no longer active.
    void expireAccessTokens();

    // Issues a token pair for the user as a sign-in would, without the round trip.
    std::pair<std::string, std::string> issueTokens(const std::string& user, const std::string& client);

    // How many requests reached the token endpoint, by grant type.
    int tokenRequests(const std::string& grantType) const;
    // Requests it refused, with why; a sign-in that should work leaves this empty.
    std::vector<std::string> refusals() const;

private:
    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        std::string location;
    };
    struct Grant {
        std::string user;
        std::string client;
        std::string redirectUri;
        std::string challenge;
    };
    struct AccessToken {
        std::string user;
        std::string client;
        long long expires = 0; // seconds since the epoch
        bool active = true;
    };

    void run();
    void serve(int fd);
    Reply answer(const std::string& method, const std::string& target, const std::string& authorization,
                 const std::string& body);
    Reply authorize(const std::map<std::string, std::string>& query);
    Reply token(const std::map<std::string, std::string>& form, const std::string& authorization);
    Reply introspect(const std::map<std::string, std::string>& form);
    Reply refuse(const std::string& error, const std::string& description);
    std::string issue(const std::string& user, const std::string& client, std::string* refreshToken);
    std::string newToken(const char* prefix);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> clients_;
    std::string user_ = "alice";
    bool consent_ = true;
    int lifetime_ = 3600;
    bool rotate_ = false;
    unsigned long counter_ = 0;
    std::map<std::string, Grant> codes_;
    std::map<std::string, AccessToken> accessTokens_;
    std::map<std::string, std::pair<std::string, std::string>> refreshTokens_; // token -> user, client
    std::map<std::string, int> tokenRequests_;
    std::vector<std::string> refusals_;
};

} // namespace veltrane::test
