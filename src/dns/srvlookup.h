#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct SrvRecord {
    int priority = 0;
    int weight = 0;
    int port = 0;
    std::string target; // empty: the domain says it offers no such service

    bool operator==(const SrvRecord&) const = default;
};

struct SrvLookupResult {
    bool ok = false;   // an answer came: records, none, or "no such name"
    std::string error; // why no answer came; empty when one did
    std::vector<SrvRecord> records;
};

// One SRV query (class IN) for `name`, waited for in a local event loop so the windows keep drawing.
// server: "host:port" of the DNS server; when empty, VELTRANE_DNS_SERVER, and when that is empty
// too, the system's resolver configuration. A name that does not exist, or has no SRV record,
// is an answer without records.
SrvLookupResult lookUpSrv(const std::string& name, QString server = {},
                          std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Where a domain's own DNS says its POP3 service is (RFC 6186).
struct Pop3Service {
    std::string host;
    int port = 0;
    bool tls = false; // TLS from the first byte (_pop3s); else the plain port, to be upgraded by STARTTLS

    bool operator==(const Pop3Service&) const = default;
};

struct Pop3ServiceResult {
    std::optional<Pop3Service> service; // none: the domain names no POP3 service
    std::string error;                  // a lookup that got no answer; empty otherwise
};

// Looks up _pop3s._tcp and then _pop3._tcp of the domain. TLS from the first byte is preferred
// (RFC 8314) whatever the priorities across the two names say; within one name the record of the
// lowest priority, then the highest weight, is taken. A record whose target is "." says the
// service is not offered. A lookup that gets no answer ends the search with its error.
Pop3ServiceResult findPop3Service(const std::string& domain, const QString& server = {},
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace veltrane
