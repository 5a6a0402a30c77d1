#pragma once

#include "message/messageentry.h"
#include "rules/domainresolver.h"
#include "rules/ruleoptions.h"
#include "rules/senderchecks.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace veltrane {

// The sender-domain check: whether the domain of a message's Reply-to or From address exists.
// Each domain costs at most one lookup per run: the verdicts are kept, in lower case, for as long
// as the object lives, and each unknown domain is counted once, when the classification first
// meets it. Lookups may be started ahead (prepare) and run side by side; their answers wait
// unjudged until the classification asks, so what is counted and marked does not depend on the
// order in which the answers come in.
class DomainCheck {
public:
    DomainCheck(DomainResolver& resolver, RuleOptions& options);
    ~DomainCheck();
    DomainCheck(const DomainCheck&) = delete;
    DomainCheck& operator=(const DomainCheck&) = delete;

    // Starts the lookup of the domain CheckDomain will test for these headers, without waiting.
    void prepare(const HeaderLines& headers);
    // Whether CheckDomain would answer at once for these headers.
    bool ready(const HeaderLines& headers) const;

    // Nothing when the tested domain exists or there is none; otherwise whether it is unknown or
    // went unchecked. The Reply-to domain is tested when there is one, else the From domain.
    std::optional<DomainFinding> CheckDomain(const HeaderLines& headers);

    // One domain's verdict, from the caches or from a lookup (waiting for it). `why` gets the
    // reason of an undecided verdict.
    DomainAnswer::Verdict judge(const std::string& domain, std::string* why = nullptr);
    // True only when the DNS server said the domain does not exist.
    bool qUnknownDomain(const std::string& domain) { return judge(domain) == DomainAnswer::Verdict::Missing; }

    const std::unordered_set<std::string>& lbOkDomains() const { return ok_; }
    const std::unordered_set<std::string>& lbBadDomains() const { return bad_; }
    // The domains no lookup could decide, with the reason, kept for the run like the others.
    const std::unordered_map<std::string, std::string>& undecidedDomains() const { return undecided_; }

private:
    bool judged(const std::string& lower) const;
    void ask(const std::string& domain, const std::string& lower);

    DomainResolver& resolver_;
    RuleOptions& options_;
    std::unordered_set<std::string> ok_;
    std::unordered_set<std::string> bad_;
    std::unordered_map<std::string, std::string> undecided_;
    std::unordered_set<std::string> asking_;                     // asked, not answered yet
    std::unordered_map<std::string, DomainAnswer> answers_;      // answered, not judged yet
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // answers after the end are dropped
};

// The part of an address after its first at sign, or the whole address when it has none.
std::string domainOfAddress(const std::string& address);

// The domain the check tests for these headers: Reply-to's when there is one, else From's; empty
// when neither has an address.
std::string testedDomain(const HeaderLines& headers);

} // namespace veltrane
