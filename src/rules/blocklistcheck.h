#pragma once

#include "message/messageentry.h"
#include "rules/ruleoptions.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

// What a DNS blocklist said about one address. As with the domain check, only a real answer is a
// verdict: silence, a failing server or an answer that is no listing leave the address undecided.
struct ListingAnswer {
    enum class Verdict {
        Listed,    // the list answered an address in 127.0.0.0/8
        NotListed, // the list says there is no such name
        Undecided, // anything else
    };
    Verdict verdict = Verdict::Undecided;
    std::string detail; // Listed: the address the list answered; Undecided: why
};

// Asks a DNS server for the address record of a blocklist name ("4.3.2.1.zone").
class ListingResolver {
public:
    using ListingDone = std::function<void(const ListingAnswer&)>;

    virtual ~ListingResolver() = default;
    // Starts the question without waiting; `done` gets the answer exactly once, later, or before
    // askListing returns when no network is needed.
    virtual void askListing(const std::string& name, ListingDone done) = 0;
    // As DomainResolver::waitFor.
    virtual void waitFor(const std::function<bool()>& enough) = 0;
};

// The address of the first external hop: the sending host as the user's provider recorded it.
// Received fields are read from the top, the newest first, and the first whose "from" part names
// a public address gives it; hops inside the provider (no from part, a private, loopback or
// link-local address) are passed over. Fields below that one were written by the sender's side
// and are never read, and a field the provider wrote whose address cannot be read ends the search
// with nothing. Empty when there is none.
std::string firstExternalHop(const HeaderLines& headers);

// The name that asks a blocklist zone about an address: the octets of an IPv4 address or the
// nibbles of an IPv6 address in reverse order, then the zone. Empty for text that is no address.
std::string listingName(const std::string& address, const std::string& zone);

// What the blocklists said about a message's first external hop, when it is not simply "listed
// nowhere".
struct BlocklistFinding {
    std::string address; // the hop's address
    std::string zone;    // the zone that lists it; for an unchecked address, the zone that failed
    bool listed = false; // a zone lists the address
    std::string detail;  // listed: the zone's answer; otherwise why it could not be checked
};

// The blocklist check of one run. Each address and zone costs at most one lookup in a run: the
// answers are kept for the length of a long check (lists change; a window left open for a day
// must not go on using the morning's answers). Lookups are started ahead (prepare) for every zone at
// once, and their answers are read when the classification asks, in message order.
class BlocklistCheck {
public:
    static constexpr std::chrono::minutes AnswersKept{15};

    BlocklistCheck(ListingResolver& resolver, const RuleOptions& options);
    ~BlocklistCheck();
    BlocklistCheck(const BlocklistCheck&) = delete;
    BlocklistCheck& operator=(const BlocklistCheck&) = delete;

    // Starts the lookups check will need for these headers, without waiting.
    void prepare(const HeaderLines& headers);
    // Whether check would answer at once.
    bool ready(const HeaderLines& headers) const;
    // Nothing when no zone is set, the message has no external hop, or no zone lists it;
    // otherwise the first zone (in the user's order) that lists it, or, when none does, the first
    // that could not be asked. May wait for answers.
    std::optional<BlocklistFinding> check(const HeaderLines& headers);
    // The same from the answers that are in, without asking or waiting.
    std::optional<BlocklistFinding> remembered(const HeaderLines& headers) const;

private:
    void ask(const std::string& name);
    std::optional<BlocklistFinding> findingOf(const std::string& address) const;

    ListingResolver& resolver_;
    const RuleOptions& options_;
    struct Kept {
        ListingAnswer answer;
        std::chrono::steady_clock::time_point when;
    };
    // Drops the answer for the name when it is older than a run.
    void expire(const std::string& name);

    std::map<std::string, Kept> answers_; // by the name asked
    std::set<std::string> asking_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
