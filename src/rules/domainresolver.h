#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veltrane {

// Why a domain went unchecked when the DNS server gave no answer at all (silence, time-out).
inline constexpr std::string_view NoDnsAnswer = "the DNS server did not answer";

// What a DNS server said about a domain. Only an authoritative "no such name" makes a domain
// unknown: a server that is silent, failing or refusing says nothing about the domain, and a
// network outage must never look like a spammer's invented domain.
struct DomainAnswer {
    enum class Verdict {
        Exists,    // an answer without error code, with or without an MX record
        Missing,   // the answer's code says the name does not exist (NXDOMAIN)
        Undecided, // no usable answer: time-out, server failure, refusal, socket error, malformed answer
    };
    Verdict verdict = Verdict::Undecided;
    std::string why; // for Undecided: NoDnsAnswer or the error
};

// Asks a DNS server about a sender's domain. The rules need only the verdict; how the question
// travels is the resolver's business, so the rules themselves need no network.
class DomainResolver {
public:
    using Done = std::function<void(const DomainAnswer&)>;

    virtual ~DomainResolver() = default;

    // Starts the MX question for the domain exactly as given and returns without waiting; `done`
    // gets the answer exactly once: later, while the event loop runs, or before ask returns when
    // the answer needs no network.
    virtual void ask(const std::string& domain, Done done) = 0;

    // Lets answers come in until `enough` holds or no question is open any more (or the program
    // is quitting). Keeps the windows responsive meanwhile.
    virtual void waitFor(const std::function<bool()>& enough) = 0;
};

} // namespace veltrane
