#include "mail/servermemory.h"

#include "base/atomicfile.h"
#include "base/number.h"
#include "base/text.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace veltrane {

namespace {

// A file larger than this was not written by us; it is ignored (and replaced at the next save).
constexpr size_t FileLimit = 256 * 1024;

// One line per server: "<key> <order of change> [STLS] [PIPELINING] [UIDL] [LOGIN-DELAY=n[/USER]]
// [LOGIN=<seconds since 1970>/<delay>/<user, percent-encoded>]...". The key tells the connection
// separately from the server, since a TLS session may offer other things. Words we do not know
// are passed over, in both directions: an older version wrote GREETING-FIRST and the message
// counts of past listings (LISTED=), which nothing acts on any more; an older version reads this
// file and ignores the login delay.
std::string keyOf(const ServerAddress& address) {
    const std::string host = LowerCase(address.host);
    const char* scheme = address.tls == TlsMode::Immediate ? "pop3s://"
                         : address.tls == TlsMode::Never   ? "pop3://"
                                                           : "";
    return scheme + host + ":" + std::to_string(address.port);
}

bool plainWord(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) { return c > ' ' && c < 127; });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            return parts;
        at = end + 1;
    }
}

bool readDelay(std::string_view text, Capabilities& offered) {
    const std::vector<std::string_view> parts = split(text, '/');
    const std::optional<int> seconds = parseDigits<int>(parts[0]);
    if (!seconds || *seconds > LongestLoginDelay || parts.size() > 2 || (parts.size() == 2 && parts[1] != "USER"))
        return false;
    offered.loginDelay = *seconds;
    offered.loginDelayPerUser = parts.size() == 2;
    return true;
}

} // namespace

ServerMemory::ServerMemory(QString file, const Clock* clock) : file_(std::move(file)), clock_(clock) {}

static bool sameServer(const KnownServer& a, const KnownServer& b) {
    return a.offered.stls == b.offered.stls && a.offered.pipelining == b.offered.pipelining &&
           a.offered.uidl == b.offered.uidl && a.offered.loginDelay == b.offered.loginDelay &&
           a.offered.loginDelayPerUser == b.offered.loginDelayPerUser && a.offered.sasl == b.offered.sasl;
}

std::optional<KnownServer> ServerMemory::recall(const ServerAddress& address) const {
    load();
    const auto found = known_.find(keyOf(address));
    if (found == known_.end())
        return std::nullopt;
    return found->second.server;
}

void ServerMemory::remember(const ServerAddress& address, const KnownServer& server) {
    load();
    const std::string key = keyOf(address);
    if (!plainWord(key))
        return;
    Entry& entry = known_[key];
    const bool changed = entry.used == 0 || !sameServer(entry.server, server);
    entry.server = server;
    // The order of use only matters once the memory is full; otherwise an unchanged server
    // costs no write.
    if (!changed && known_.size() < Capacity)
        return;
    touch(entry);
}

void ServerMemory::touch(Entry& entry) {
    if (order_ == std::numeric_limits<long long>::max()) {
        // The file may carry any count; at the top of the range the order is counted afresh.
        std::vector<Entry*> byUse;
        for (auto& known : known_)
            byUse.push_back(&known.second);
        std::sort(byUse.begin(), byUse.end(), [](const Entry* a, const Entry* b) { return a->used < b->used; });
        order_ = 0;
        for (Entry* e : byUse)
            e->used = ++order_;
    }
    entry.used = ++order_;
    while (known_.size() > Capacity)
        known_.erase(std::min_element(known_.begin(), known_.end(),
                                      [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    save();
}

void ServerMemory::forget(const ServerAddress& address) {
    load();
    if (known_.erase(keyOf(address)) > 0)
        save();
}

long long ServerMemory::nowSeconds() const {
    const QDateTime now = clock_ ? clock_->now() : QDateTime::currentDateTime();
    return now.isValid() ? now.toSecsSinceEpoch() : 0;
}

void ServerMemory::noteLogin(const ServerAddress& address, const std::string& user, int delaySeconds) {
    load();
    const std::string key = keyOf(address);
    const long long now = nowSeconds();
    if (!plainWord(key) || user.empty() || now <= 0)
        return;
    const auto found = known_.find(key);
    if (delaySeconds <= 0) {
        // No delay, nothing to wait for: only a login kept from an earlier delay goes.
        if (found != known_.end() && found->second.logins.erase(user) > 0)
            save();
        return;
    }
    Entry& entry = known_[key];
    entry.logins[user] = {now, std::min(delaySeconds, LongestLoginDelay)};
    while (entry.logins.size() > LoginsPerServer)
        entry.logins.erase(std::min_element(entry.logins.begin(), entry.logins.end(),
                                            [](const auto& a, const auto& b) { return a.second.at < b.second.at; }));
    touch(entry);
}

std::optional<QDateTime> ServerMemory::nextLogin(const ServerAddress& address, const std::string& user) const {
    load();
    const auto found = known_.find(keyOf(address));
    if (found == known_.end())
        return std::nullopt;
    const auto login = found->second.logins.find(user);
    const long long now = nowSeconds();
    if (login == found->second.logins.end() || now <= 0 || login->second.at > now)
        return std::nullopt;
    const long long next = login->second.at + login->second.delay;
    if (next <= now)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(next);
}

void ServerMemory::load() const {
    if (loaded_)
        return;
    loaded_ = true;
    if (file_.isEmpty())
        return;
    const std::optional<std::string> bytes = readWholeFile(file_);
    if (!bytes || bytes->size() > FileLimit)
        return;
    std::istringstream lines(*bytes);
    for (std::string line; std::getline(lines, line) && known_.size() < Capacity;) {
        std::istringstream words(line);
        std::string key;
        long long used = 0;
        if (!(words >> key >> used) || !plainWord(key) || used <= 0)
            continue; // not one of ours: dropped at the next save
        Entry entry;
        entry.used = used;
        for (std::string word; words >> word;) {
            entry.server.offered.stls |= word == "STLS";
            entry.server.offered.pipelining |= word == "PIPELINING";
            entry.server.offered.uidl |= word == "UIDL";
            // A word of ours that does not read is passed over like one we do not know.
            if (word.starts_with("LOGIN-DELAY="))
                (void)readDelay(std::string_view(word).substr(12), entry.server.offered);
            if (word.starts_with("SASL="))
                for (std::string_view name : split(std::string_view(word).substr(5), ','))
                    if (IsSaslName(name) && entry.server.offered.sasl.size() < MostSaslMechanisms)
                        entry.server.offered.sasl.emplace_back(name);
            if (word.starts_with("LOGIN=") && entry.logins.size() < LoginsPerServer) {
                const std::vector<std::string_view> parts = split(std::string_view(word).substr(6), '/');
                const auto at = parts.size() == 3 ? parseDigits<long long>(parts[0]) : std::nullopt;
                const auto delay = parts.size() == 3 ? parseDigits<int>(parts[1]) : std::nullopt;
                const QByteArray user =
                    parts.size() == 3
                        ? QByteArray::fromPercentEncoding(QByteArray::fromStdString(std::string(parts[2])))
                        : QByteArray();
                if (at && delay && *delay > 0 && *delay <= LongestLoginDelay && !user.isEmpty())
                    entry.logins[user.toStdString()] = {*at, *delay};
            }
        }
        order_ = std::max(order_, used);
        known_[key] = entry;
    }
}

void ServerMemory::save() const {
    if (file_.isEmpty())
        return;
    std::string text;
    for (const auto& [key, entry] : known_) {
        const Capabilities& offered = entry.server.offered;
        text += key + " " + std::to_string(entry.used);
        if (offered.stls)
            text += " STLS";
        if (offered.pipelining)
            text += " PIPELINING";
        if (offered.uidl)
            text += " UIDL";
        if (offered.loginDelay > 0)
            text += " LOGIN-DELAY=" + std::to_string(offered.loginDelay) + (offered.loginDelayPerUser ? "/USER" : "");
        for (size_t i = 0; i < offered.sasl.size(); ++i)
            text += (i == 0 ? " SASL=" : ",") + offered.sasl[i];
        for (const auto& [user, login] : entry.logins)
            text += " LOGIN=" + std::to_string(login.at) + "/" + std::to_string(login.delay) + "/" +
                    QByteArray::fromStdString(user).toPercentEncoding().toStdString();
        text += "\n";
    }
    // Only speed and the spacing of unattended logins depend on this file; a failed write leaves
    // the sessions as they would be without it, and the file as it was. The failure is kept for
    // the caller to tell, as the user's other files are.
    const Status written = writeFileAtomically(file_, text);
    saveFailure_ = written.ok() ? std::string() : written.error();
}

ConnectionSecurity SecurityOfStoredMailbox(std::string_view server, int defaultPort, const ServerMemory& memory) {
    const ServerAddress address = ParseServer(server, defaultPort);
    if (address.tls == TlsMode::Immediate)
        return ConnectionSecurity::Tls;
    // pop3:// asked for a plain session whatever the server offered.
    if (address.tls == TlsMode::UpgradeIfOffered)
        if (const std::optional<KnownServer> known = memory.recall(address); known && known->offered.stls)
            return ConnectionSecurity::StartTls;
    return ConnectionSecurity::None;
}

} // namespace veltrane
