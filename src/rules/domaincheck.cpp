/*
 * Decides whether a message's sender domain (Reply-to's, else From's) exists, keeping each verdict
 * under the lower-case domain. prepare starts a lookup and records it in asking_, the resolver's
 * callback moves the answer into answers_, and judge turns that answer into a kept verdict in ok_,
 * bad_ or undecided_ only when the classification asks. ready tells whether CheckDomain would
 * return without waiting. The alive_ flag, cleared in the destructor, makes late callbacks do
 * nothing.
 */
#include "rules/domaincheck.h"

#include "base/text.h"
#include "message/headers.h"

namespace veltrane {

namespace {} // namespace

// Only the first at sign splits, so "a@b@c" gives "b@c", and "nobody" comes back unchanged.
std::string domainOfAddress(const std::string& address) {
    const size_t at = address.find('@');
    return at == std::string::npos ? address : address.substr(at + 1);
}

std::string testedDomain(const HeaderLines& headers) {
    // A Reply-to address ending in its at sign gives an empty domain here and so falls back to
    // From.
    std::string replyTo = domainOfAddress(SplitAddress(GetHeader(headers, "Reply-to:")).address);
    if (!replyTo.empty())
        return replyTo; // the same domain in both, or a Reply-to that overrides From
    return domainOfAddress(SplitAddress(GetHeader(headers, "From:")).address);
}

DomainCheck::DomainCheck(DomainResolver& resolver, RuleOptions& options) : resolver_(resolver), options_(options) {}

// A callback the resolver still holds then finds either a false flag or an expired pointer, and
// touches no member.
DomainCheck::~DomainCheck() {
    *alive_ = false;
}

bool DomainCheck::judged(const std::string& lower) const {
    return ok_.count(lower) || bad_.count(lower) || undecided_.count(lower);
}

void DomainCheck::ask(const std::string& domain, const std::string& lower) {
    // Marked before the call because the resolver may answer before ask returns; the callback's
    // erase then removes the mark at once.
    asking_.insert(lower);
    // The callback keeps the lower-case key, so the answer is stored where judge looks, while the
    // question carries the domain as written.
    resolver_.ask(domain, [this, alive = std::weak_ptr<bool>(alive_), lower](const DomainAnswer& answer) {
        const auto living = alive.lock();
        if (!living || !*living)
            return;
        asking_.erase(lower);
        answers_.emplace(lower, answer);
    });
}

void DomainCheck::prepare(const HeaderLines& headers) {
    const std::string domain = testedDomain(headers);
    if (domain.empty())
        return;
    const std::string lower = LowerCase(domain);
    // Judged, in flight, or answered but unjudged all mean no second question is needed.
    if (judged(lower) || asking_.count(lower) || answers_.count(lower))
        return;
    ask(domain, lower);
}

bool DomainCheck::ready(const HeaderLines& headers) const {
    const std::string domain = testedDomain(headers);
    if (domain.empty())
        return true;
    const std::string lower = LowerCase(domain);
    return judged(lower) || answers_.count(lower);
}

std::optional<DomainFinding> DomainCheck::CheckDomain(const HeaderLines& headers) {
    const std::string tested = testedDomain(headers);
    if (tested.empty())
        return std::nullopt;
    std::string why;
    switch (judge(tested, &why)) {
    case DomainAnswer::Verdict::Exists:
        return std::nullopt;
    case DomainAnswer::Verdict::Missing:
        return DomainFinding{tested, true, {}};
    case DomainAnswer::Verdict::Undecided:
        break;
    }
    return DomainFinding{tested, false, why};
}

DomainAnswer::Verdict DomainCheck::judge(const std::string& domain, std::string* why) {
    const std::string lower = LowerCase(domain);
    if (ok_.count(lower))
        return DomainAnswer::Verdict::Exists;
    if (bad_.count(lower))
        return DomainAnswer::Verdict::Missing;
    if (const auto undecided = undecided_.find(lower); undecided != undecided_.end()) {
        if (why)
            *why = undecided->second;
        return DomainAnswer::Verdict::Undecided;
    }
    // No stored answer: start a lookup unless one is open, then wait until it arrives or another
    // path has judged the domain.
    if (!answers_.count(lower)) {
        if (!asking_.count(lower))
            ask(domain, lower);
        // The wait lets other work run, which may judge this very domain first.
        resolver_.waitFor([this, &lower] { return answers_.count(lower) || judged(lower); });
        // Recursing takes the verdict from the caches, which also fills why.
        if (judged(lower))
            return judge(domain, why);
    }
    const auto answer = answers_.find(lower);
    if (answer == answers_.end()) {
        // The wait was given up (the program is quitting): no verdict, and nothing kept.
        if (why)
            *why = std::string(NoDnsAnswer);
        return DomainAnswer::Verdict::Undecided;
    }
    // Copied before erasing; from here on the domain is judged and answers_ no longer holds it.
    const DomainAnswer taken = answer->second;
    answers_.erase(answer);
    switch (taken.verdict) {
    case DomainAnswer::Verdict::Exists:
        ok_.insert(lower);
        break;
    case DomainAnswer::Verdict::Missing:
        // Counted only here, when the answer first becomes a verdict; later calls hit bad_ and do
        // not count again.
        bumpUnknown(options_);
        bad_.insert(lower);
        break;
    case DomainAnswer::Verdict::Undecided:
        // An empty reason becomes NoDnsAnswer, so each kept undecided entry has a reason.
        undecided_.emplace(lower, taken.why.empty() ? std::string(NoDnsAnswer) : taken.why);
        if (why)
            *why = undecided_[lower];
        break;
    }
    return taken.verdict;
}

} // namespace veltrane
