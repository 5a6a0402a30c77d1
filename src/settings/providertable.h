#pragma once

#include "base/status.h"
#include "settings/pop3clientsettings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The POP3 settings of one mail provider, as the shipped table gives them.
struct ProviderSettings {
    std::vector<std::string> domains; // lower case
    std::string server;               // empty: the provider offers no POP3 at all
    int port = 0;
    ConnectionSecurity security = ConnectionSecurity::Tls;
    LoginMethod login = LoginMethod::Automatic;
    bool oauth2 = false; // the provider accepts only a sign-in through its own web page
    std::string note;    // what the user must know or do besides the fields

    bool operator==(const ProviderSettings&) const = default;
};

// The table of common providers: one provider a line, "domains | server | port | security | login
// | note", "#" lines and blank lines ignored.
class ProviderTable {
public:
    // A line that does not follow the grammar fails the whole table, naming its number.
    static Status parse(std::string_view text, ProviderTable& table);

    // The provider of an e-mail domain, compared without regard to case.
    std::optional<ProviderSettings> find(std::string_view domain) const;
    size_t size() const { return providers_.size(); }

private:
    std::vector<ProviderSettings> providers_;
};

// The server field for a host and port: the host alone where the security's own port is meant
// (995 for TLS, 110 for STARTTLS), else "host:port".
std::string pop3ServerField(const std::string& host, int port, ConnectionSecurity security);

// The domain of an e-mail address, lower case; empty when the text has no "@" followed by a name.
std::string addressDomain(std::string_view address);

} // namespace veltrane
