/*
 * Turns the shipped provider table text into ProviderSettings entries and looks providers up by
 * e-mail domain. parse cuts the text into lines, skips blank and "#" lines, and hands each
 * remaining line to parseLine, which checks its six "|" fields. The first bad line aborts the
 * whole parse with its number and leaves the caller's table as it was. find returns the first
 * provider whose domain list holds the trimmed, lower-cased domain.
 */
#include "settings/providertable.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>

namespace veltrane {

namespace {

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // With no separator left, the rest of the text becomes the last part, so "a,,b" gives "a",
        // "", "b" and "a|" gives "a", "".
        parts.push_back(trimmed(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::optional<ProviderSettings> parseLine(std::string_view line, std::string& why) {
    const std::vector<std::string> fields = split(line, '|');
    if (fields.size() != 6) {
        why = "it has " + std::to_string(fields.size()) + " fields, not 6";
        return std::nullopt;
    }
    ProviderSettings p;
    // Empty parts from doubled or trailing commas are dropped, not treated as an error.
    for (const std::string& domain : split(fields[0], ','))
        if (!domain.empty())
            p.domains.push_back(LowerCase(domain));
    if (p.domains.empty()) {
        why = "it names no domain";
        return std::nullopt;
    }
    const std::string security = LowerCase(fields[3]), login = LowerCase(fields[4]);
    if (security == "tls")
        p.security = ConnectionSecurity::Tls;
    else if (security == "starttls")
        p.security = ConnectionSecurity::StartTls;
    else {
        // A table entry never sends a password unencrypted.
        why = "its security \"" + fields[3] + "\" is neither TLS nor STARTTLS";
        return std::nullopt;
    }
    const bool noPop = login == "none";
    // "oauth2" only sets the flag; login stays Automatic.
    if (login == "oauth2")
        p.oauth2 = true;
    else if (login == "user")
        p.login = LoginMethod::UserPass;
    else if (login == "apop")
        p.login = LoginMethod::Apop;
    else if (login != "automatic" && !noPop) {
        why = "its login \"" + fields[4] + "\" is none of Automatic, USER, APOP, OAuth2, None";
        return std::nullopt;
    }
    // Login None and a server of "-" must come together: "none" with a real server fails, and so
    // does "-" with any other login.
    if (noPop != (fields[1] == "-")) {
        why = "a provider without POP3 has login None and server \"-\", and only such a one";
        return std::nullopt;
    }
    if (!noPop) {
        p.server = fields[1];
        const std::string& port = fields[2];
        // At most five digits keeps stoi from overflowing; "99999" still fails the range check
        // below, and "0995" is read as 995.
        p.port = !port.empty() && port.size() <= 5 &&
                         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })
                     ? std::stoi(port)
                     : 0;
        if (p.server.empty() || p.port < 1 || p.port > 65535) {
            why = "its server or port is missing or wrong";
            return std::nullopt;
        }
    }
    p.note = fields[5];
    return p;
}

} // namespace

Status ProviderTable::parse(std::string_view text, ProviderTable& table) {
    // Lines are parsed into a local table so a failure never replaces the caller's table halfway.
    ProviderTable parsed;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The count includes blank and comment lines, so the number in an error matches the line
        // in the file.
        ++number;
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        std::string why;
        std::optional<ProviderSettings> provider = parseLine(content, why);
        if (!provider)
            return Status::failure("Line " + std::to_string(number) + " of the provider table is wrong: " + why);
        parsed.providers_.push_back(std::move(*provider));
    }
    table = std::move(parsed);
    return Status::success();
}

std::optional<ProviderSettings> ProviderTable::find(std::string_view domain) const {
    const std::string wanted = LowerCase(trimmed(domain));
    // The first provider listing the domain wins if several do.
    for (const ProviderSettings& p : providers_)
        if (std::find(p.domains.begin(), p.domains.end(), wanted) != p.domains.end())
            return p;
    return std::nullopt;
}

std::string pop3ServerField(const std::string& host, int port, ConnectionSecurity security) {
    const int own = security == ConnectionSecurity::Tls ? 995 : 110;
    // For example, port 995 with Tls gives the host alone, but 995 with StartTls gives "host:995";
    // None also treats 110 as its own port.
    return port == own ? host : host + ":" + std::to_string(port);
}

std::string addressDomain(std::string_view address) {
    const std::string text = trimmed(address);
    const size_t at = text.rfind('@');
    if (at == std::string::npos || at + 1 >= text.size())
        return {};
    return LowerCase(text.substr(at + 1));
}

} // namespace veltrane
