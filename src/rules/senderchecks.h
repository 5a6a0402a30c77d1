#pragma once

#include "message/messageentry.h"
#include "rules/blocklistcheck.h"

#include <optional>
#include <string>

namespace veltrane {

// What the sender-domain check found out about a message, when it is not simply "known".
struct DomainFinding {
    std::string domain;     // the domain tested (Reply-to or From), as the header has it
    bool unknown = false;   // the DNS server says it does not exist
    std::string notChecked; // otherwise: why it could not be checked

    bool operator==(const DomainFinding&) const = default;
};

// The two tests of the classification that do not come from the rule lists: the sender-domain
// check and the known-spammer blacklist. The classification asks them only when their option is
// on, and writes their reason lines itself.
class SenderChecks {
public:
    virtual ~SenderChecks() = default;

    // Starts, without waiting, whatever checkSenderDomain will need for these headers (the DNS
    // lookup), so that many lookups can be on their way at once.
    virtual void prepareSenderDomain(const HeaderLines& /*headers*/) {}
    // Whether checkSenderDomain would answer for these headers without waiting.
    virtual bool senderDomainReady(const HeaderLines& /*headers*/) { return true; }

    // Nothing when the tested domain exists or there was none to test; otherwise whether it is
    // unknown or could not be checked. May wait for a DNS answer.
    virtual std::optional<DomainFinding> checkSenderDomain(const HeaderLines& headers) = 0;

    // The DNS blocklists: started ahead like the domain lookup, then read in message order.
    // Nothing to say unless a checker of them is given.
    virtual void prepareBlocklists(const HeaderLines& /*headers*/) {}
    virtual bool blocklistsReady(const HeaderLines& /*headers*/) { return true; }
    virtual std::optional<BlocklistFinding> checkBlocklists(const HeaderLines& /*headers*/) { return std::nullopt; }

    struct KnownSpammer {
        std::string kind;    // "E-mail" or "Domain"
        std::string matched; // the address or the domain found on the blacklist
    };
    virtual std::optional<KnownSpammer> knownSpammer(const std::string& senderAddress) = 0;
};

} // namespace veltrane
