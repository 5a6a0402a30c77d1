#include "mail/failureplace.h"

#include "mail/serveraddress.h"

namespace veltrane {

namespace {

// What a server's response code (in brackets at the start of its -ERR text) means for the user,
// and when to try again; empty for a text without one of these codes.
std::string responseCodeAdvice(const std::string& text, const std::string& nextLoginAt) {
    const size_t open = text.find('[');
    if (open == std::string::npos || text.compare(0, 4, "-ERR") != 0)
        return {};
    const size_t close = text.find(']', open);
    if (close == std::string::npos)
        return {};
    std::string code = text.substr(open + 1, close - open - 1);
    for (char& c : code)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (code == "IN-USE")
        return "The mailbox is in use by another session, perhaps your mail program's: try again when it has "
               "finished.";
    if (code == "LOGIN-DELAY")
        return "The server allows a login to this mailbox only every so many minutes: try again " +
               (nextLoginAt.empty() ? std::string("later.") : "at " + nextLoginAt + ".");
    if (code == "SYS/TEMP")
        return "The server has a passing problem of its own: try again in a few minutes.";
    return {};
}

} // namespace

std::string failureWithPlace(const std::string& text, const std::string& server, int defaultPort,
                             const std::string& userName, int mailbox, const std::string& nextLoginAt) {
    if (text == "Operation has been canceled")
        return text;
    const ServerAddress address = ParseServer(server, defaultPort);
    const bool ipv6 = address.host.find(':') != std::string::npos;
    const std::string hostPort = (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
    // A refused connection reads as a sentence; any other text gets the place after a dash.
    const std::string joint = text == "Connection refused" ? " by " : " - ";
    const std::string advice = responseCodeAdvice(text, nextLoginAt);
    return text + joint + hostPort + " (mailbox " + std::to_string(mailbox) + ", " + userName + ")" +
           (advice.empty() ? "" : "\n" + advice);
}

} // namespace veltrane
