#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// How a mailbox's session is protected.
enum class ConnectionSecurity {
    Tls,      // TLS from the first byte (POP3S, port 995 unless the server field names one)
    StartTls, // plain at first, then STLS; no password goes out unless the upgrade succeeded
    None,     // no protection asked for; a server that offers STLS is still upgraded
};

// How a mailbox logs in.
enum class LoginMethod {
    // The strongest login the server offers that the credentials allow: with an access token
    // OAUTHBEARER, then XOAUTH2; with a password SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP, PLAIN,
    // then USER/PASS.
    Automatic,
    UserPass,
    Apop,
    // SASL mechanisms (AUTH), each stored by its name in lower case.
    ScramSha256,
    ScramSha1,
    CramMd5,
    Plain,
    XOAuth2,
    OAuthBearer,
};
// Every choice, in the order a pick list shows them.
inline constexpr LoginMethod LoginMethods[] = {
    LoginMethod::Automatic, LoginMethod::ScramSha256, LoginMethod::ScramSha1,   LoginMethod::CramMd5, LoginMethod::Apop,
    LoginMethod::Plain,     LoginMethod::UserPass,    LoginMethod::OAuthBearer, LoginMethod::XOAuth2,
};

// The stored words of both settings; nothing for a word that names no choice.
std::string_view securityWord(ConnectionSecurity security);
std::optional<ConnectionSecurity> securityFromWord(std::string_view word);
std::string_view loginWord(LoginMethod method);
std::optional<LoginMethod> loginFromWord(std::string_view word);
// What the user reads for a choice: "Automatic", "USER/PASS", "APOP" or the SASL mechanism's name.
std::string_view loginCaption(LoginMethod method);

// How a mailbox's session is protected and logs in, kept beside its server, user and password.
struct AccountChoices {
    // Nothing for a mailbox stored before the setting existed: the client's owner decides from the
    // server field and what the server offered before.
    std::optional<ConnectionSecurity> security;
    LoginMethod login = LoginMethod::Automatic;

    bool operator==(const AccountChoices&) const = default;
};

// What a mailbox account puts into the POP3 client before a check: the settings of the client that
// change between mailboxes besides its choices (its port and time-out are fixed).
struct Pop3ClientSettings {
    std::string server; // host, optionally ":port" or a pop3:// / pop3s:// form
    std::string userName;
    std::string password; // plain text
    // An OAuth2 access token, fetched before the login; empty unless the mailbox signs in with OAuth2.
    std::string accessToken{};

    bool operator==(const Pop3ClientSettings&) const = default;
};

} // namespace veltrane
