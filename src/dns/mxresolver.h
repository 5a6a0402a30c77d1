#pragma once

#include "rules/blocklistcheck.h"
#include "rules/domainresolver.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrane {

struct MxLookupResult {
    bool ok = false;                    // an answer without error code arrived
    int code = -1;                      // the answer's error code; -1 when no answer arrived
    bool timedOut = false;              // no answer came within the time limit
    std::string error;                  // why the lookup failed; empty when it did not
    std::vector<std::string> exchanges; // the MX hosts the answer names, possibly none
    std::vector<std::string> addresses; // for an address lookup: the IPv4 addresses, dotted
};

// What a lookup's result says about the domain: only the code "name does not exist" makes it
// missing; every other failure leaves it undecided.
DomainAnswer domainAnswerOf(const MxLookupResult& result);
// What an address lookup of a blocklist name says about the address: "no such name" is not
// listed, an answer in 127.0.0.0/8 is listed (its address the detail), everything else undecided.
ListingAnswer listingAnswerOf(const MxLookupResult& result);

// MX lookups, and address lookups for blocklists, on c-ares. Each lookup sends a query (class IN,
// recursion desired, a fresh random identifier for every try). Lookups run side by side, at most
// MaxInFlight at once, the rest waiting their turn in the order they were asked. A try that gets
// no answer is sent again, to the next server when there are several, after a wait that starts at
// about a second, shrinks to a few round trips once the server's round trip is known, and doubles
// with every further try; an earlier try still counts if its answer comes first. The time limit
// ends the lookup in any case. Waiting runs a local event loop, so the windows stay responsive and
// other work of the thread goes on meanwhile; waits may nest. Needs the application object (the
// event loop) of the thread it runs on.
class MxResolver final : public DomainResolver, public ListingResolver {
public:
    static constexpr std::chrono::milliseconds DefaultLimit{60000};
    // A whole mailbox's new domains usually fit at once: each place held back costs a round trip
    // at the end of the listing. The bound stays below what a home router's forwarder takes at
    // once (150 queries by default in dnsmasq).
    static constexpr int MaxInFlight = 128;
    // The wait before a try is sent again while the server's round trip is unknown, and the
    // bounds of that wait once it is known (the shortest only keeps a server on the same host
    // from being asked again within the timer's own jitter).
    static constexpr std::chrono::milliseconds FirstRetry{1000};
    static constexpr std::chrono::milliseconds ShortestRetry{5};

    // server: "host:port" (port 53 when left out, IPv6 hosts in brackets), or several separated
    // by commas, the first asked first. When empty, the environment variable VELTRANE_DNS_SERVER
    // is used, and when that is empty too, the system's resolver configuration.
    explicit MxResolver(QString server = {}, std::chrono::milliseconds limit = DefaultLimit);
    ~MxResolver() override;
    MxResolver(const MxResolver&) = delete;
    MxResolver& operator=(const MxResolver&) = delete;

    // The longest a lookup waits for its answer, tries included, counted from its first try.
    void setTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds timeLimit() const { return limit_; }
    // The server override in effect, empty for the system's configuration.
    const QString& server() const { return server_; }

    // One lookup, waited for.
    MxLookupResult lookUp(const std::string& domain);
    // One lookup, started now; `done` gets its result exactly once, later, while the event loop
    // runs (or before this returns when the lookup fails without touching the network).
    void lookUpLater(const std::string& domain, std::function<void(const MxLookupResult&)> done);

    // An address (type A) lookup on the same channel, with the same tries and limit.
    void lookUpAddressesLater(const std::string& name, std::function<void(const MxLookupResult&)> done);

    void ask(const std::string& domain, Done done) override;
    void askListing(const std::string& name, ListingDone done) override;
    void waitFor(const std::function<bool()>& enough) override;

    // How many queries have been sent, tries included.
    int queriesSent() const;

private:
    class Engine;

    QString server_;
    std::chrono::milliseconds limit_;
    std::unique_ptr<Engine> engine_;
};

// The text for a DNS error code of an answer.
std::string dnsErrorText(int code);

} // namespace veltrane
