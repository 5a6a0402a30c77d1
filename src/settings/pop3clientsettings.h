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
    Automatic, // USER/PASS; APOP when the server refuses USER and its greeting allows APOP
    UserPass,
    Apop,
};

// The stored words of both settings; nothing for a word that names no choice.
std::string_view securityWord(ConnectionSecurity security);
std::optional<ConnectionSecurity> securityFromWord(std::string_view word);
std::string_view loginWord(LoginMethod method);
std::optional<LoginMethod> loginFromWord(std::string_view word);

// How a mailbox's session is protected and logs in, kept beside its server, user and password.
struct AccountChoices {
    // Nothing for a mailbox stored before the setting existed: the client's owner decides from the
    // server field and what the server offered before.
    std::optional<ConnectionSecurity> security;
    LoginMethod login = LoginMethod::Automatic;

    bool operator==(const AccountChoices&) const = default;
};

// What a mailbox account puts into the POP3 client before a check: the only three settings of the
// client that change between mailboxes besides its choices (its port and time-out are fixed).
struct Pop3ClientSettings {
    std::string server; // host, optionally ":port" or a pop3:// / pop3s:// form
    std::string userName;
    std::string password; // plain text

    bool operator==(const Pop3ClientSettings&) const = default;
};

} // namespace veltrane
