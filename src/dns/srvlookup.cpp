/*
 * Looks up DNS SRV records through c-ares on a channel made for each call, and picks the POP3
 * service a domain announces. The query's callback fills a Pending on lookUpSrv's stack, and its
 * done flag ends a local Qt event loop that polls c-ares' sockets every 10 ms. A timer set to the
 * limit cancels the query, and the cancel reports the lookup as timed out. findPop3Service asks
 * for the TLS name first, then the plain one, and keeps the first usable record by priority and
 * weight.
 */
#include "dns/srvlookup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ares.h>
#include <mutex>
#include <sys/select.h>

namespace veltrane {

namespace {

constexpr int ClassIn = 1;
constexpr int TypeSrv = 33;

// The callback writes into this while the channel lives; the channel is destroyed before the
// Pending goes out of scope.
struct Pending {
    bool done = false;
    SrvLookupResult result;
};

void answered(void* data, int status, int, unsigned char* answer, int length) {
    auto* pending = static_cast<Pending*>(data);
    pending->done = true;
    // A missing name or a name without SRV records counts as success with no records, so
    // findPop3Service goes on to its next name.
    if (status == ARES_ENOTFOUND || status == ARES_ENODATA) {
        pending->result.ok = true;
        return;
    }
    if (status != ARES_SUCCESS) {
        // ARES_ECANCELLED only arrives here through the limit timer's ares_cancel.
        pending->result.error = status == ARES_ECANCELLED ? "no answer came in time" : ares_strerror(status);
        return;
    }
    ares_srv_reply* records = nullptr;
    if (int parsed = ares_parse_srv_reply(answer, length, &records); parsed != ARES_SUCCESS) {
        // An answer without SRV records (a CNAME only, say) reads as none.
        pending->result.ok = parsed == ARES_ENODATA;
        if (!pending->result.ok)
            pending->result.error = ares_strerror(parsed);
        return;
    }
    pending->result.ok = true;
    for (ares_srv_reply* r = records; r; r = r->next) {
        std::string target = r->host ? r->host : "";
        // A target of "." means the service is not offered; clearing it makes firstChoice reject
        // the record.
        if (target == ".")
            target.clear();
        pending->result.records.push_back({r->priority, r->weight, r->port, target});
    }
    ares_free_data(records);
}

// The record a client should use first, without the random pick among equal weights: the same
// answer always fills the same fields.
std::optional<SrvRecord> firstChoice(const std::vector<SrvRecord>& records) {
    const auto best = std::min_element(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
        // A lower priority wins, and among equal priorities a higher weight wins: (10,5) beats
        // (10,1) and (20,100).
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    // No records, a cleared target or port 0 give no choice.
    if (best == records.end() || best->target.empty() || best->port <= 0)
        return std::nullopt;
    return *best;
}

} // namespace

SrvLookupResult lookUpSrv(const std::string& name, QString server, std::chrono::milliseconds limit) {
    static std::once_flag once;
    // The library is set up once per process, however many lookups run.
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    if (server.isEmpty())
        server = qEnvironmentVariable("VELTRANE_DNS_SERVER").trimmed();

    SrvLookupResult failed;
    ares_channel channel = nullptr;
    ares_options options{};
    // c-ares' own tries: 3 of 1000 ms each, with the limit timer cutting the whole wait short.
    options.timeout = 1000;
    options.tries = 3;
    if (int status = ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
        status != ARES_SUCCESS) {
        failed.error = std::string("the resolver could not be set up: ") + ares_strerror(status);
        return failed;
    }
    if (!server.isEmpty())
        if (int status = ares_set_servers_ports_csv(channel, server.toStdString().c_str()); status != ARES_SUCCESS) {
            ares_destroy(channel);
            failed.error = "the DNS server \"" + server.toStdString() + "\" cannot be used: " + ares_strerror(status);
            return failed;
        }

    Pending pending;
    // The callback can run before ares_query returns, so done is checked before any loop starts.
    ares_query(channel, name.c_str(), ClassIn, TypeSrv, &answered, &pending);
    if (!pending.done) {
        // One query for a button press: a short poll of c-ares' few sockets is all it needs.
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            fd_set readable, writable;
            FD_ZERO(&readable);
            FD_ZERO(&writable);
            const int count = ares_fds(channel, &readable, &writable);
            // A zero timeout makes select only report sockets that are ready, so a tick never
            // blocks the thread.
            timeval now{0, 0};
            if (count > 0)
                select(count, &readable, &writable, nullptr, &now);
            ares_process(channel, &readable, &writable);
            if (pending.done)
                loop.quit();
        });
        // The cancel calls answered with ARES_ECANCELLED, which sets done, so the next tick quits
        // the loop.
        QTimer::singleShot(limit, &loop, [&] { ares_cancel(channel); });
        tick.start();
        if (!pending.done)
            loop.exec();
    }
    ares_destroy(channel);
    return pending.result;
}

Pop3ServiceResult findPop3Service(const std::string& domain, const QString& server, std::chrono::milliseconds limit) {
    Pop3ServiceResult found;
    // A domain that offers both names gets the TLS service.
    for (const bool tls : {true, false}) {
        const SrvLookupResult answer = lookUpSrv((tls ? "_pop3s._tcp." : "_pop3._tcp.") + domain, server, limit);
        if (!answer.ok) {
            // A server that did not answer the first name will not answer the second: the user is
            // told now rather than after a second wait.
            found.error = answer.error;
            return found;
        }
        if (const std::optional<SrvRecord> record = firstChoice(answer.records)) {
            found.service = Pop3Service{record->target, record->port, tls};
            return found;
        }
    }
    // Neither name gave a usable record: the result holds neither a service nor an error.
    return found;
}

} // namespace veltrane
