/*
 * Serves a minimal OAuth 2.0 authorization server over HTTP on a free loopback port, one
 * connection at a time on a background thread. start() binds the listener and launches run(),
 * which accepts connections. serve() reads a single request and writes the reply built by
 * answer(), which routes to authorize, token or introspect while holding mutex_. Registered
 * clients, issued codes, access and refresh tokens, counters and the refusal log are maps and
 * fields shared with the setters, issueTokens and the inspection calls under that same mutex. Each
 * error reply a handler builds also leaves a line in refusals_.
 */
#include "servers/oauth2/oauth2server.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane::test {

namespace {

// Form encoding turns '+' into a space before percent-decoding, so a literal plus must arrive as
// %2B.
std::string decodeComponent(std::string text) {
    for (char& c : text)
        if (c == '+')
            c = ' ';
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

// Both the query of a URL and a form body (application/x-www-form-urlencoded).
std::map<std::string, std::string> parseForm(const std::string& text) {
    std::map<std::string, std::string> fields;
    size_t at = 0;
    // The <= lets the piece after a trailing '&' be looked at too. Empty pieces are skipped, a
    // name without '=' gets an empty value, and a repeated name keeps its last value: "a=1&b&&a=2"
    // gives a "2" and b "".
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (!pair.empty())
            fields[decodeComponent(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string() : decodeComponent(pair.substr(equals + 1));
        at = end + 1;
    }
    return fields;
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

std::string json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

bool isLoopbackRedirect(const std::string& uri) {
    const QUrl url(QString::fromStdString(uri));
    // Only plain http redirects to a loopback host pass; QUrl::host() returns an IPv6 address
    // without brackets.
    return url.scheme() == "http" && (url.host() == "127.0.0.1" || url.host() == "localhost" || url.host() == "::1");
}

std::string withQuery(const std::string& uri, const std::string& query) {
    // A redirect already carrying "?x=1" gets "&code=…", otherwise "?code=…".
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + query;
}

std::string encode(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

long long now() {
    return QDateTime::currentSecsSinceEpoch();
}

// Reason phrases for the codes this server sends; any other code reads Not Found.
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    default:
        return "Not Found";
    }
}

} // namespace

OAuth2Server::OAuth2Server() = default;

OAuth2Server::~OAuth2Server() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

bool OAuth2Server::start() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // On failure listener_ stays open for the destructor to close, and no thread is started.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

void OAuth2Server::run() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms poll lets the loop notice stopping_ even when no connection arrives.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections are served one after another, so a slow client holds up the next one.
        serve(fd);
        close(fd);
    }
}

void OAuth2Server::serve(int fd) {
    // One request, read within a few seconds; a client that says nothing is dropped.
    timeval limit{5, 0};
    // After five silent seconds recv fails, which ends serve() without a reply.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    size_t headerEnd = std::string::npos;
    char buffer[4096];
    // Reads until the blank line that ends the headers; bytes of the body that came in the same
    // reads are kept.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        data.append(buffer, static_cast<size_t>(got));
    }
    const std::string head = data.substr(0, headerEnd);
    std::string body = data.substr(headerEnd + 4);
    size_t length = 0;
    std::string authorization;
    // lineStart points at the CRLF ending each line: the first line is the request line, and the
    // loop walks the header lines after it, matching names case-insensitively.
    size_t lineStart = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineStart);
    while (lineStart != std::string::npos) {
        const size_t next = head.find("\r\n", lineStart + 2);
        const std::string line =
            head.substr(lineStart + 2, next == std::string::npos ? std::string::npos : next - lineStart - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (name == "content-length")
                length = std::strtoul(value.c_str(), nullptr, 10);
            else if (name == "authorization")
                authorization = value;
        }
        lineStart = next;
    }
    // Reads until at least Content-Length bytes are in; any extra bytes stay in the body.
    while (body.size() < length) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        body.append(buffer, static_cast<size_t>(got));
    }
    // "POST /token HTTP/1.1" splits into method "POST" and target "/token"; a line with fewer than
    // two spaces gets no reply.
    const size_t space1 = requestLine.find(' ');
    const size_t space2 = requestLine.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
        return;
    const Reply reply =
        answer(requestLine.substr(0, space1), requestLine.substr(space1 + 1, space2 - space1 - 1), authorization, body);
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    if (!reply.location.empty())
        response += "Location: " + reply.location + "\r\n";
    // Connection: close matches run(), which closes the socket after this one reply.
    response += "Content-Type: " + reply.contentType +
                "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n" + reply.body;
    for (size_t sent = 0; sent < response.size();) {
        // MSG_NOSIGNAL keeps a client that hung up early from raising SIGPIPE.
        const ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

OAuth2Server::Reply OAuth2Server::answer(const std::string& method, const std::string& target,
                                         const std::string& authorization, const std::string& body) {
    const size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
    // The handlers below touch the shared maps, so each runs under the lock.
    std::lock_guard lock(mutex_);
    if (method == "GET" && path == "/authorize")
        return authorize(parseForm(query));
    if (method == "POST" && path == "/token")
        return token(parseForm(body), authorization);
    if (method == "POST" && path == "/introspect")
        return introspect(parseForm(body));
    refusals_.push_back(method + " " + path + ": no such endpoint");
    return Reply{404, "text/plain", "not found\n", {}};
}

OAuth2Server::Reply OAuth2Server::refuse(const std::string& error, const std::string& description) {
    refusals_.push_back(error + ": " + description);
    QJsonObject object{{"error", QString::fromStdString(error)},
                       {"error_description", QString::fromStdString(description)}};
    // invalid_client answers 401; every other error answers 400.
    return Reply{error == "invalid_client" ? 401 : 400, "application/json", json(object), {}};
}

OAuth2Server::Reply OAuth2Server::authorize(const std::map<std::string, std::string>& query) {
    const std::string redirect = field(query, "redirect_uri");
    if (!clients_.contains(field(query, "client_id")) || !isLoopbackRedirect(redirect)) {
        // Nowhere safe to send the user back to: the error stays on the server's own page.
        refusals_.push_back("authorize: unknown client or redirect " + redirect);
        return Reply{400, "text/plain", "unknown client or redirect\n", {}};
    }
    // The state goes back unchanged in both the success and the error redirects.
    const std::string state = field(query, "state");
    auto error = [&](const std::string& code, const std::string& description) {
        refusals_.push_back("authorize: " + description);
        return Reply{302,
                     "text/plain",
                     {},
                     withQuery(redirect, "error=" + code + "&error_description=" + encode(description) +
                                             "&state=" + encode(state))};
    };
    // The checks run in this order, so a request failing several of them reports the first.
    if (field(query, "response_type") != "code")
        return error("unsupported_response_type", "response_type must be code");
    if (field(query, "code_challenge").empty() || field(query, "code_challenge_method") != "S256")
        return error("invalid_request", "a PKCE code_challenge with method S256 is required");
    if (!consent_)
        return error("access_denied", "The user declined the access.");
    // With characters that need encoding in a form ('/' as some providers' codes have, '+'), so a
    // client that encodes them twice or not at all is caught.
    const std::string code = newToken("4/+code");

    // The grant ties the code to the current user, the client, the redirect and the challenge,
    // which the token exchange checks again.
    codes_[code] = Grant{user_, field(query, "client_id"), redirect, field(query, "code_challenge")};
    return Reply{302, "text/plain", {}, withQuery(redirect, "code=" + encode(code) + "&state=" + encode(state))};
}

OAuth2Server::Reply OAuth2Server::token(const std::map<std::string, std::string>& form,
                                        const std::string& authorization) {
    const std::string grantType = field(form, "grant_type");
    // Counted before the client is checked, so refused requests count as well.
    ++tokenRequests_[grantType];
    std::string client = field(form, "client_id");
    std::string secret = field(form, "client_secret");
    // Basic credentials override the form's, and each half is form-decoded, so "a%3Ab:s" names the
    // client "a:b".
    if (authorization.rfind("Basic ", 0) == 0) {
        const std::string pair =
            QByteArray::fromBase64(QByteArray::fromStdString(authorization.substr(6))).toStdString();
        client = decodeComponent(pair.substr(0, pair.find(':')));
        secret = pair.find(':') == std::string::npos ? std::string() : decodeComponent(pair.substr(pair.find(':') + 1));
    }
    const auto known = clients_.find(client);
    // A client registered with an empty secret is accepted with any secret or none.
    if (known == clients_.end() || (!known->second.empty() && known->second != secret))
        return refuse("invalid_client", "unknown client or wrong secret");

    QJsonObject reply;
    if (grantType == "authorization_code") {
        const auto grant = codes_.find(field(form, "code"));
        if (grant == codes_.end())
            return refuse("invalid_grant", "unknown or used authorization code");
        const Grant g = grant->second;
        codes_.erase(grant); // a code is good for one exchange only
        // The code was erased above, so an exchange failing these checks also uses it up.
        if (g.client != client)
            return refuse("invalid_grant", "the code was issued to another client");
        if (g.redirectUri != field(form, "redirect_uri"))
            return refuse("invalid_grant", "redirect_uri differs from the authorization request");
        const QByteArray verifier = QByteArray::fromStdString(field(form, "code_verifier"));
        // For S256 the challenge is the unpadded base64url SHA-256 of the verifier; an empty
        // verifier never matches.
        const std::string computed = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                         .toStdString();
        if (verifier.isEmpty() || computed != g.challenge)
            return refuse("invalid_grant", "PKCE verification failed");
        std::string refresh;
        reply["access_token"] = QString::fromStdString(issue(g.user, client, &refresh));
        reply["refresh_token"] = QString::fromStdString(refresh);
    } else if (grantType == "refresh_token") {
        const auto found = refreshTokens_.find(field(form, "refresh_token"));
        if (found == refreshTokens_.end())
            return refuse("invalid_grant", "The refresh token has expired or was revoked.");
        if (found->second.second != client)
            return refuse("invalid_grant", "the refresh token was issued to another client");
        const std::string user = found->second.first;
        // When rotating, the old refresh token stops working and a new one is returned; otherwise
        // the old one stays good and the reply has no refresh_token.
        if (rotate_) {
            refreshTokens_.erase(found);
            std::string refresh;
            reply["access_token"] = QString::fromStdString(issue(user, client, &refresh));
            reply["refresh_token"] = QString::fromStdString(refresh);
        } else {
            reply["access_token"] = QString::fromStdString(issue(user, client, nullptr));
        }
    } else {
        return refuse("unsupported_grant_type", "grant_type " + grantType + " is not supported");
    }
    reply["token_type"] = "Bearer";
    reply["expires_in"] = lifetime_;
    return Reply{200, "application/json", json(reply), {}};
}

OAuth2Server::Reply OAuth2Server::introspect(const std::map<std::string, std::string>& form) {
    const auto found = accessTokens_.find(field(form, "token"));
    // A token is inactive if unknown, switched off by expireAccessTokens or already at its expiry
    // second.
    if (found == accessTokens_.end() || !found->second.active || found->second.expires <= now())
        return Reply{200, "application/json", json(QJsonObject{{"active", false}}), {}};
    const QJsonObject reply{{"active", true},
                            {"username", QString::fromStdString(found->second.user)},
                            {"client_id", QString::fromStdString(found->second.client)},
                            {"token_type", "Bearer"},
                            {"exp", found->second.expires}};
    return Reply{200, "application/json", json(reply), {}};
}

std::string OAuth2Server::newToken(const char* prefix) {
    // Unguessable enough for a test, and unlike any other token of this server.
    const QByteArray noise = QCryptographicHash::hash(QByteArray::number(++counter_) + QByteArray::number(now()) +
                                                          QByteArray::number(reinterpret_cast<quintptr>(this)),
                                                      QCryptographicHash::Sha256);
    return std::string(prefix) + "-" + std::to_string(counter_) + "-" +
           noise.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).left(16).toStdString();
}

// Called with mutex_ held, from token() and issueTokens().
std::string OAuth2Server::issue(const std::string& user, const std::string& client, std::string* refreshToken) {
    const std::string access = newToken("at");
    accessTokens_[access] = AccessToken{user, client, now() + lifetime_, true};
    if (refreshToken) {
        *refreshToken = newToken("rt");
        refreshTokens_[*refreshToken] = {user, client};
    }
    return access;
}

void OAuth2Server::addClient(const std::string& id, const std::string& secret) {
    std::lock_guard lock(mutex_);
    // Registering an id again replaces its secret.
    clients_[id] = secret;
}

void OAuth2Server::setUser(const std::string& user) {
    std::lock_guard lock(mutex_);
    user_ = user;
}

void OAuth2Server::setConsent(bool consent) {
    std::lock_guard lock(mutex_);
    consent_ = consent;
}

void OAuth2Server::setAccessTokenLifetime(int seconds) {
    std::lock_guard lock(mutex_);
    lifetime_ = seconds;
}

void OAuth2Server::setRotateRefreshTokens(bool rotate) {
    std::lock_guard lock(mutex_);
    rotate_ = rotate;
}

void OAuth2Server::revokeRefreshTokens() {
    std::lock_guard lock(mutex_);
    // Afterwards every refresh request gets invalid_grant until new tokens are issued.
    refreshTokens_.clear();
}

void OAuth2Server::expireAccessTokens() {
    std::lock_guard lock(mutex_);
    // The tokens stay known but introspect reports them inactive; tokens issued later are not
    // affected.
    for (auto& [token, entry] : accessTokens_)
        entry.active = false;
}

// Issues a pair directly, with no code exchange and no token request counted.
std::pair<std::string, std::string> OAuth2Server::issueTokens(const std::string& user, const std::string& client) {
    std::lock_guard lock(mutex_);
    std::string refresh;
    std::string access = issue(user, client, &refresh);
    return {access, refresh};
}

int OAuth2Server::tokenRequests(const std::string& grantType) const {
    std::lock_guard lock(mutex_);
    const auto it = tokenRequests_.find(grantType);
    return it == tokenRequests_.end() ? 0 : it->second;
}

std::vector<std::string> OAuth2Server::refusals() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while the server goes on logging.
    return refusals_;
}

} // namespace veltrane::test
