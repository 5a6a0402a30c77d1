/*
 * Forwards each question of the classification's sender checks to objects it holds by reference:
 * the domain lookups to a DomainCheck, the known-spammer test to the blacklist, and the DNS
 * blocklist lookups to an optional BlocklistCheck. Nothing is owned or copied, so those objects
 * must outlive this one.
 */
#pragma once

#include "rules/blacklist.h"
#include "rules/blocklistcheck.h"
#include "rules/domaincheck.h"
#include "rules/senderchecks.h"

namespace veltrane {

// The sender checks the classification asks: the domain check and the known-spammer blacklist,
// both owned elsewhere (by the main window) and only consulted here.
class SpamSenderChecks final : public SenderChecks {
public:
    SpamSenderChecks(const lbKnown& blacklist, DomainCheck& domains, BlocklistCheck* blocklists = nullptr)
        : blacklist_(blacklist), domains_(domains), blocklists_(blocklists) {}

    void prepareSenderDomain(const HeaderLines& headers) override { domains_.prepare(headers); }
    bool senderDomainReady(const HeaderLines& headers) override { return domains_.ready(headers); }
    std::optional<DomainFinding> checkSenderDomain(const HeaderLines& headers) override {
        return domains_.CheckDomain(headers);
    }
    void prepareBlocklists(const HeaderLines& headers) override {
        if (blocklists_)
            blocklists_->prepare(headers);
    }
    // Without a blocklist checker the answer is always ready and checkBlocklists finds nothing, so
    // the classification never waits on it.
    bool blocklistsReady(const HeaderLines& headers) override { return !blocklists_ || blocklists_->ready(headers); }
    std::optional<BlocklistFinding> checkBlocklists(const HeaderLines& headers) override {
        return blocklists_ ? blocklists_->check(headers) : std::nullopt;
    }
    std::optional<KnownSpammer> knownSpammer(const std::string& senderAddress) override {
        return isInKnownList(blacklist_, senderAddress);
    }

private:
    const lbKnown& blacklist_;
    DomainCheck& domains_;
    BlocklistCheck* blocklists_;
};

} // namespace veltrane
