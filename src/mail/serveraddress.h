#pragma once

#include "settings/pop3clientsettings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

enum class TlsMode {
    Immediate,        // TLS from the first byte (pop3s:// or port 995)
    UpgradeIfOffered, // plain, switched to TLS with STLS when the server offers it
    Never,            // pop3:// asks for a plain session whatever the server offers
};

struct ServerAddress {
    std::string host;
    int port = 0;
    TlsMode tls = TlsMode::UpgradeIfOffered;

    bool operator==(const ServerAddress&) const = default;
};

// The port of a TCP service in the system's services table; 0 when it is not listed.
int systemServicePort(const char* service);

constexpr int ImplicitTlsPort = 995;

// Reads a mailbox's server field: "host", "host:port", "pop3://host[:port]" or "pop3s://host[:port]"
// (an IPv6 address goes in brackets). The port is the number after the colon when it is a valid
// non-zero port; otherwise 995 for pop3s://, else the "pop3" service's port, else defaultPort.
ServerAddress ParseServer(std::string_view server, int defaultPort,
                          const std::function<int(const char*)>& servicePort = systemServicePort);

// The address a mailbox connects to: as ParseServer reads its server field, except that TLS chosen
// as its security makes it TLS from the first byte, on port 995 unless the field names a port.
ServerAddress ServerFor(std::string_view server, int defaultPort, std::optional<ConnectionSecurity> security,
                        const std::function<int(const char*)>& servicePort = systemServicePort);

// The protection a mailbox that is given its first server starts with: TLS (on port 995) unless
// the server field names another port (STARTTLS) or pop3:// (none).
ConnectionSecurity DefaultSecurityForNewMailbox(std::string_view server);

// The protection a session with address gets: TLS from the first byte whenever the address says
// so; otherwise the chosen one; with none chosen, none for a pop3:// field and STARTTLS (required)
// for any other.
ConnectionSecurity SecurityFor(const ServerAddress& address, std::optional<ConnectionSecurity> security);

} // namespace veltrane
