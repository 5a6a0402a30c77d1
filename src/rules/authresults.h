#pragma once

#include "message/messageentry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// One "method=result" of an Authentication-Results header, both in lower case.
struct AuthVerdict {
    std::string method; // "spf", "dkim", "dmarc", ...
    std::string result; // "pass", "fail", "softfail", "none", ...

    bool operator==(const AuthVerdict&) const = default;
};

// An Authentication-Results header as a receiving server wrote it.
struct AuthResults {
    std::string authservId; // as written; compare without regard to case
    std::vector<AuthVerdict> verdicts;
    std::string text; // the whole header, folded lines joined, for the reasons
};

// Reads one header's value (after "Authentication-Results:"). Comments are dropped; nothing when
// the value names no authserv-id.
std::optional<AuthResults> parseAuthResults(std::string_view value);

// Every Authentication-Results header of a message, topmost first.
std::vector<AuthResults> authResultsHeaders(const HeaderLines& lines);

// The header the user's provider added: the topmost one carrying its authserv-id. Anyone can
// write such a header into a message before sending it, but only below the provider's own, so a
// header further down is never read. Nothing without a provider or such a header.
std::optional<AuthResults> trustedAuthResults(const HeaderLines& lines, std::string_view providerId);

// The verdict of one method in the provider's header: the first result for it, except that a
// "pass" anywhere counts (a message may carry several DKIM signatures, one of them broken by a
// mailing list on the way). Empty when the header does not name the method.
std::string methodResult(const AuthResults& header, std::string_view method);

// A condition on the provider's verdicts as stored in a header rule: "dmarc=fail".
struct AuthCondition {
    std::string method;
    std::string result;
};
std::optional<AuthCondition> parseAuthCondition(std::string_view text);

// The methods and results the rule dialog offers.
const std::vector<std::string_view>& authMethods();
const std::vector<std::string_view>& authResultNames();

} // namespace veltrane
