#include "mail/failureplace.h"

#include "mail/serveraddress.h"

namespace veltrane {

std::string failureWithPlace(const std::string& text, const std::string& server, int defaultPort,
                             const std::string& userName, int mailbox) {
    if (text == "Operation has been canceled")
        return text;
    const ServerAddress address = ParseServer(server, defaultPort);
    const bool ipv6 = address.host.find(':') != std::string::npos;
    const std::string hostPort = (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
    // A refused connection reads as a sentence; any other text gets the place after a dash.
    const std::string joint = text == "Connection refused" ? " by " : " - ";
    return text + joint + hostPort + " (mailbox " + std::to_string(mailbox) + ", " + userName + ")";
}

} // namespace veltrane
