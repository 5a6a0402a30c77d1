/*
 * Finds the sending host of a message in its Received fields and asks DNS blocklists about it.
 * firstExternalHop reads the fields in order through receivedFields, fromPart, hopAddress and
 * isInternal, and listingName turns the address it returns into one query name per zone.
 * BlocklistCheck shares two containers across messages: answers_ (answers with the time they came)
 * and asking_ (names still in flight). prepare starts lookups through ask without waiting, ready
 * reports whether every answer is in, and check asks, waits through the resolver and reduces the
 * answers with findingOf. remembered reads only what answers_ already holds.
 */
#include "rules/blocklistcheck.h"

#include "base/text.h"
#include "rules/domainresolver.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace veltrane {

namespace {

// A provider writes a handful of Received fields of its own; the search never goes deeper.
constexpr int MostReceivedFields = 20;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The Received fields from the top, each with its folded lines joined.
std::vector<std::string> receivedFields(const HeaderLines& headers) {
    std::vector<std::string> fields;
    bool inReceived = false;
    for (const std::string& line : headers) {
        // A line that starts with a space or tab continues the field above it. It is joined only
        // to a Received field, and a continuation that comes before any field is dropped, so
        // fields.back() is never called on an empty vector.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (inReceived)
                fields.back() += " " + line;
            continue;
        }
        // Every field line resets the flag, so the folded lines of other fields never join a
        // Received field.
        inReceived = StartsWithFolded(line, "received:");
        if (inReceived) {
            // The twenty-first Received field ends the whole scan; it is not just skipped.
            if (static_cast<int>(fields.size()) == MostReceivedFields)
                break;
            // Only the field name is cut off; the value keeps its leading blank, which fromPart
            // skips.
            fields.push_back(line.substr(std::strlen("received:")));
        }
    }
    return fields;
}

// The "from" part of a Received field: from its start up to the "by" that is not inside a
// comment. Empty when the field does not start with "from".
std::string fromPart(const std::string& field) {
    size_t start = 0;
    while (start < field.size() && isBlank(field[start]))
        ++start;
    const std::string rest = field.substr(start);
    // The word must be "from" followed by a blank, so "fromhost" gives nothing; the size test
    // makes rest[4] readable.
    if (!StartsWithFolded(rest, "from") || rest.size() < 5 || !isBlank(rest[4]))
        return {};
    // Parentheses are counted so that a " by " inside a comment does not end the part, and a stray
    // ")" at depth 0 is ignored. For example, "from a.b (x by y) by mx" gives " a.b (x by y)".
    int depth = 0;
    // The bound keeps rest[i + 3] in range, so a "by" at the very end with no blank after it is
    // not taken as the separator.
    for (size_t i = 4; i + 3 < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && isBlank(c) && LowerChar(rest[i + 1]) == 'b' && LowerChar(rest[i + 2]) == 'y' &&
                 isBlank(rest[i + 3]))
            return rest.substr(4, i - 4);
    }
    // With no "by" outside a comment, everything after "from" is the from part.
    return rest.substr(4);
}

struct Address {
    int family = 0; // AF_INET or AF_INET6; 0 when the text is no address
    unsigned char bytes[16] = {};
};

// The text is taken by value so the "ipv6:" prefix can be cut off in place.
Address parseAddress(std::string text) {
    Address address;
    if (StartsWithFolded(text, "ipv6:"))
        text = text.substr(5);
    // inet_pton fills 4 bytes for IPv4 and 16 bytes for IPv6.
    if (inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        // An IPv4 address written in IPv6 form is the IPv4 address.
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(address.bytes, mapped, 12) == 0) {
            // The four address bytes move to the front; for AF_INET only those four are read
            // afterwards.
            std::memmove(address.bytes, address.bytes + 12, 4);
            address.family = AF_INET;
        }
    }
    return address;
}

// Addresses that never come from the Internet: the provider's own machines talk over these.
bool isInternal(const Address& a) {
    const unsigned char* b = a.bytes;
    // IPv4 ranges: 10/8, 127/8, 0/8, 172.16/12 (second byte 16 to 31), 192.168/16, 169.254/16 and
    // 100.64/10 (second byte 64 to 127).
    if (a.family == AF_INET)
        return b[0] == 10 || b[0] == 127 || b[0] == 0 || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
               (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254) || (b[0] == 100 && (b[1] & 0xc0) == 64);
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // IPv6 ranges: ::1, fc00::/7 and fe80::/10.
    return std::memcmp(b, loopback, 16) == 0 || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

std::string addressText(const Address& a) {
    // The buffer starts zeroed, so the result is empty if inet_ntop writes nothing.
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(a.family, a.bytes, text, sizeof text);
    return text;
}

// The address a "from" part names: the first one in square brackets, else the first word that
// is an address (some servers write it in parentheses without brackets).
Address hopAddress(const std::string& from) {
    // Each bracketed text is tried in turn, so an unreadable "[unknown]" passes the search on to
    // the next "[". A "[" with no "]" after it ends the bracket search and falls through to the
    // word scan.
    for (size_t open = from.find('['); open != std::string::npos; open = from.find('[', open + 1)) {
        const size_t close = from.find(']', open);
        if (close == std::string::npos)
            break;
        if (const Address a = parseAddress(from.substr(open + 1, close - open - 1)); a.family)
            return a;
    }
    std::string word;
    for (size_t i = 0; i <= from.size(); ++i) {
        // The position one past the end is read as a blank, so the last word is also tried.
        const char c = i < from.size() ? from[i] : ' ';
        if (isBlank(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == ';') {
            if (const Address a = parseAddress(word); a.family)
                return a;
            word.clear();
        } else {
            word += c;
        }
    }
    return {};
}

} // namespace

std::string firstExternalHop(const HeaderLines& headers) {
    for (const std::string& field : receivedFields(headers)) {
        const std::string from = fromPart(field);
        if (from.empty())
            continue; // a hop inside the provider that names no sending host
        const Address address = hopAddress(from);
        // The first field that has a from part but no readable address ends the search with
        // nothing.
        if (!address.family)
            return {}; // the provider's hop, unreadable: what lies below cannot be trusted
        // A private or local address is the provider's own hop, so the loop goes on to the next,
        // older field.
        if (!isInternal(address))
            return addressText(address);
    }
    return {};
}

std::string listingName(const std::string& address, const std::string& zone) {
    const Address a = parseAddress(address);
    std::string name;
    if (a.family == AF_INET) {
        for (int i = 3; i >= 0; --i)
            name += std::to_string(a.bytes[i]) + ".";
    } else if (a.family == AF_INET6) {
        static const char digits[] = "0123456789abcdef";
        for (int i = 15; i >= 0; --i) {
            name += digits[a.bytes[i] & 0x0f];
            name += '.';
            name += digits[a.bytes[i] >> 4];
            name += '.';
        }
    } else {
        return {};
    }
    return name + zone;
}

BlocklistCheck::BlocklistCheck(ListingResolver& resolver, const RuleOptions& options)
    : resolver_(resolver), options_(options) {}

// Callbacks hold only a weak pointer to the flag, so an answer that arrives after destruction is
// dropped.
BlocklistCheck::~BlocklistCheck() {
    *alive_ = false;
}

// Only the asked name is aged; stale answers for other names stay until those names are asked
// again.
void BlocklistCheck::expire(const std::string& name) {
    const auto kept = answers_.find(name);
    if (kept != answers_.end() && std::chrono::steady_clock::now() - kept->second.when > AnswersKept)
        answers_.erase(kept);
}

void BlocklistCheck::ask(const std::string& name) {
    expire(name);
    // A name that is already answered or already in flight costs no second lookup.
    if (answers_.count(name) || asking_.count(name))
        return;
    // The name is marked before asking because the callback may run before askListing returns; it
    // must find the name there to erase it.
    asking_.insert(name);
    resolver_.askListing(name, [this, alive = std::weak_ptr<bool>(alive_), name](const ListingAnswer& answer) {
        const auto living = alive.lock();
        if (!living || !*living)
            return;
        asking_.erase(name);
        // Each answer replaces any earlier one for the name and restarts its age.
        answers_[name] = Kept{answer, std::chrono::steady_clock::now()};
    });
}

void BlocklistCheck::prepare(const HeaderLines& headers) {
    if (options_.blocklistZones.empty())
        return;
    const std::string address = firstExternalHop(headers);
    if (address.empty())
        return;
    for (const std::string& zone : options_.blocklistZones)
        ask(listingName(address, zone));
}

// ready reads answers_ as it stands, without aging.
bool BlocklistCheck::ready(const HeaderLines& headers) const {
    if (options_.blocklistZones.empty())
        return true;
    const std::string address = firstExternalHop(headers);
    if (address.empty())
        return true;
    for (const std::string& zone : options_.blocklistZones)
        if (!answers_.count(listingName(address, zone)))
            return false;
    return true;
}

// Zones are read in the user's order. The first Listed answer is returned at once, the first
// Undecided answer is kept as a fallback, and NotListed or missing answers are passed over. For
// example, with zone A undecided and zone B listed, the finding is B, listed.
std::optional<BlocklistFinding> BlocklistCheck::findingOf(const std::string& address) const {
    std::optional<BlocklistFinding> unchecked;
    for (const std::string& zone : options_.blocklistZones) {
        const auto answer = answers_.find(listingName(address, zone));
        if (answer == answers_.end())
            continue;
        const ListingAnswer& said = answer->second.answer;
        if (said.verdict == ListingAnswer::Verdict::Listed)
            return BlocklistFinding{address, zone, true, said.detail};
        if (said.verdict == ListingAnswer::Verdict::Undecided && !unchecked)
            unchecked = BlocklistFinding{address, zone, false, said.detail};
    }
    return unchecked;
}

std::optional<BlocklistFinding> BlocklistCheck::check(const HeaderLines& headers) {
    if (options_.blocklistZones.empty())
        return std::nullopt;
    const std::string address = firstExternalHop(headers);
    if (address.empty())
        return std::nullopt;
    std::vector<std::string> names;
    // Names are pushed in zone order, so names[i] belongs to blocklistZones[i] below.
    for (const std::string& zone : options_.blocklistZones) {
        names.push_back(listingName(address, zone));
        ask(names.back());
    }
    // The predicate holds once every name has an answer; the resolver may also return earlier.
    resolver_.waitFor([this, &names] {
        for (const std::string& name : names)
            if (!answers_.count(name))
                return false;
        return true;
    });
    std::optional<BlocklistFinding> finding = findingOf(address);
    if (!finding || !finding->listed) {
        // A wait given up (the program is quitting) leaves the address undecided.
        for (size_t i = 0; i < names.size() && !finding; ++i)
            if (!answers_.count(names[i]))
                finding = BlocklistFinding{address, options_.blocklistZones[i], false, std::string(NoDnsAnswer)};
    }
    return finding;
}

std::optional<BlocklistFinding> BlocklistCheck::remembered(const HeaderLines& headers) const {
    if (options_.blocklistZones.empty())
        return std::nullopt;
    const std::string address = firstExternalHop(headers);
    // Answers not yet in simply count as no finding.
    return address.empty() ? std::nullopt : findingOf(address);
}

} // namespace veltrane
