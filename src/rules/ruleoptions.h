#pragma once

#include "base/status.h"

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace veltrane {

// The options beside the four rule lists, kept in veltrane.ini.
struct RuleOptions {
    bool smallerOn = false;
    long long smallerLimit = 100; // bytes, 0 to 100000
    bool smallerDeletes = true;   // true: check mark (delete); false: question
    bool largerOn = false;
    long long largerLimit = 20000; // bytes, 0 to 99999999
    bool largerDeletes = true;
    bool blacklistOn = true;
    bool domainCheckOn = true;
    bool domainCheckDeletes = false;         // true: an unknown domain is marked for deletion
    std::string unknownDomains = "0";        // how many unknown domains were found, decimal text
    std::vector<std::string> blocklistZones; // DNS blocklist zones asked about the sending host
    bool blocklistDeletes = false;           // true: a listed sender is marked for deletion
    // The starter rule on the provider's verdicts: a DMARC failure gets a question mark.
    bool dmarcFailOn = false;
    // The authserv-id each mailbox's provider writes in its Authentication-Results headers, by
    // mailbox number (1 to 12): typed by the user or learned at a check. Absent: not known yet.
    std::map<int, std::string> providerIds;

    bool operator==(const RuleOptions&) const = default;
};

// Reads the options from the ini file in their fixed order; absent keys keep their defaults.
RuleOptions readRuleOptions(const QString& iniPath);
// Writes every option; other sections and keys of the file are kept.
Status writeRuleOptions(const QString& iniPath, const RuleOptions& options);

// A blocklist zone as it is kept: lower case, without surrounding spaces and dots; empty when the
// text cannot be a DNS name.
std::string blocklistZone(const std::string& text);

// Adds one to the unknown-domain counter (a text that is no number counts as 0).
void bumpUnknown(RuleOptions& options);

} // namespace veltrane
