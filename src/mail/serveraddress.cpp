#include "mail/serveraddress.h"

#include "base/number.h"
#include "base/text.h"

#include <netdb.h>
#include <netinet/in.h>

namespace veltrane {

namespace {

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A port number: decimal digits only, 1 to 65535; 0 for anything else.
int portNumber(std::string_view text) {
    // Example: "110" gives 110, while "70000" and text that parseDigits rejects give 0.
    const int value = parseDigits<int>(text).value_or(0);
    return value <= 65535 ? value : 0;
}

} // namespace

int systemServicePort(const char* service) {
    // getservbyname is not reentrant, but everything here runs on the one user-interface thread.
    const servent* entry = getservbyname(service, "tcp");
    // s_port is kept in network byte order, hence ntohs; an unknown service gives 0.
    return entry ? ntohs(static_cast<uint16_t>(entry->s_port)) : 0;
}

ServerAddress ParseServer(std::string_view server, int defaultPort,
                          const std::function<int(const char*)>& servicePort) {
    ServerAddress address;
    std::string_view rest = trimSpaces(server);
    if (StartsWithFolded(rest, "pop3s://")) {
        address.tls = TlsMode::Immediate;
        rest.remove_prefix(8);
    } else if (StartsWithFolded(rest, "pop3://")) {
        address.tls = TlsMode::Never;
        rest.remove_prefix(7);
    }
    if (address.tls != TlsMode::UpgradeIfOffered && !rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);

    std::string_view host = rest;
    std::string_view portText;
    // Example: "[::1]:1100" gives host "::1" and port 1100; without a closing bracket, or for an
    // unbracketed address, the text splits at its first colon.
    if (!rest.empty() && rest.front() == '[' && rest.find(']') != std::string_view::npos) {
        const size_t close = rest.find(']');
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() == ':')
            portText = after.substr(1);
    } else if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    }
    address.host = std::string(host);

    address.port = portNumber(portText);
    // Port 0 means none was given or it was invalid; implicit TLS then takes ImplicitTlsPort,
    // anything else the system's pop3 service and, failing that or with no lookup given,
    // defaultPort.
    if (address.port == 0) {
        if (address.tls == TlsMode::Immediate) {
            address.port = ImplicitTlsPort;
        } else {
            address.port = servicePort ? servicePort("pop3") : 0;
            if (address.port <= 0 || address.port > 65535)
                address.port = defaultPort;
        }
    }
    // A server with no prefix on the implicit TLS port is taken as TLS from the start.
    if (address.tls == TlsMode::UpgradeIfOffered && address.port == ImplicitTlsPort)
        address.tls = TlsMode::Immediate;
    return address;
}

ServerAddress ServerFor(std::string_view server, int defaultPort, std::optional<ConnectionSecurity> security,
                        const std::function<int(const char*)>& servicePort) {
    ServerAddress address = ParseServer(server, defaultPort, servicePort);
    if (security == ConnectionSecurity::Tls && address.tls != TlsMode::Immediate) {
        // Read once more with no port to fall back on, to tell whether the field named one.
        const bool named = ParseServer(server, 0, nullptr).port != 0;
        address.tls = TlsMode::Immediate;
        if (!named)
            address.port = ImplicitTlsPort;
    }
    return address;
}

ConnectionSecurity DefaultSecurityForNewMailbox(std::string_view server) {
    // Without a default or a service lookup, port 0 means the field named no port, and a new
    // mailbox then gets TLS; a named port other than the implicit TLS one gives STARTTLS.
    const ServerAddress address = ParseServer(server, 0, nullptr);
    if (address.tls == TlsMode::Never)
        return ConnectionSecurity::None;
    if (address.tls == TlsMode::Immediate || address.port == 0)
        return ConnectionSecurity::Tls;
    return ConnectionSecurity::StartTls;
}

ConnectionSecurity SecurityFor(const ServerAddress& address, std::optional<ConnectionSecurity> security) {
    if (address.tls == TlsMode::Immediate)
        return ConnectionSecurity::Tls;
    if (security)
        return *security;
    return address.tls == TlsMode::Never ? ConnectionSecurity::None : ConnectionSecurity::StartTls;
}

} // namespace veltrane
