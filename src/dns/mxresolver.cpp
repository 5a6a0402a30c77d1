#include "dns/mxresolver.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <ares.h>
#include <arpa/inet.h>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace veltrane {

namespace {

constexpr int TypeA = 1;
constexpr int TypeMx = 15;
constexpr int ClassIn = 1;
constexpr size_t HeaderSize = 12;

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// "host:port" in the comma-separated form c-ares takes, or an error text.
bool serverForCares(const QString& server, std::string& csv, std::string& error) {
    QString host = server.trimmed();
    QString port = "53";
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0) {
            error = "The DNS server \"" + server.toStdString() + "\" lacks its closing bracket";
            return false;
        }
        if (close + 1 < host.size()) {
            if (host.at(close + 1) != ':') {
                error = "The DNS server \"" + server.toStdString() + "\" is not host:port";
                return false;
            }
            port = host.mid(close + 2);
        }
        host = host.mid(1, close - 1);
    } else if (host.count(':') == 1) {
        port = host.section(':', 1);
        host = host.section(':', 0, 0);
    }
    bool portOk = false;
    const uint portNumber = port.toUInt(&portOk);
    const std::string hostBytes = host.toStdString();
    unsigned char binary[16];
    const bool v4 = inet_pton(AF_INET, hostBytes.c_str(), binary) == 1;
    const bool v6 = !v4 && inet_pton(AF_INET6, hostBytes.c_str(), binary) == 1;
    if (!(v4 || v6) || !portOk || portNumber == 0 || portNumber > 65535) {
        error = "The DNS server \"" + server.toStdString() + "\" is not an IP address with an optional port";
        return false;
    }
    const QString hostText = v6 ? "[" + host + "]" : host;
    csv = (hostText + ":" + QString::number(portNumber)).toStdString();
    return true;
}

using SteadyClock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

MxLookupResult failure(std::string text) {
    MxLookupResult result;
    result.error = std::move(text);
    return result;
}

// A comma-separated list of servers in the form c-ares takes.
bool serversForCares(const QString& servers, std::string& csv, std::string& error) {
    csv.clear();
    for (const QString& server : servers.split(',')) {
        std::string one;
        if (!serverForCares(server, one, error))
            return false;
        csv += (csv.empty() ? "" : ",") + one;
    }
    return true;
}

} // namespace

// The lookups of one resolver on one c-ares channel. c-ares sends and matches the queries and
// reads the answers; the tries, their waits, the time limit and the bound on lookups in flight
// are kept here, so that one lost datagram costs a few round trips rather than seconds.
class MxResolver::Engine {
public:
    Engine(QString server, Millis limit) : server_(std::move(server)), limit_(limit) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (ares_channel channel : channels_)
                ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            pump();
        });
    }

    ~Engine() {
        destroying_ = true;
        destroyChannels(); // calls back every query still out, which is ignored now
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void setLimit(Millis limit) { limit_ = limit; }
    int queriesSent() const { return queriesSent_; }

    void submit(const std::string& domain, std::function<void(const MxLookupResult&)> done, int type = TypeMx) {
        Job job;
        job.id = nextId_++;
        job.domain = domain;
        job.type = type;
        job.done = std::move(done);
        // The system's resolver configuration may change in a long run (another network): a
        // channel that has been idle for a while is set up afresh.
        const auto now = SteadyClock::now();
        if (!channels_.empty() && server_.isEmpty() && live_.empty() && queued_.empty() && triesOut_ == 0 &&
            now - lastUse_ > IdleRefresh)
            destroyChannels();
        lastUse_ = now;
        if (domain.find('\0') != std::string::npos)
            finishAtOnce(std::move(job), failure("The domain name holds a zero byte"));
        else if (!setUp())
            finishAtOnce(std::move(job), failure(setupError_));
        else
            queued_.push_back(std::move(job));
        pump();
    }

    void waitFor(const std::function<bool()>& enough) {
        while (!destroying_ && !enough()) {
            if (live_.empty() && queued_.empty() && finished_.empty())
                return; // nothing that could change the answer is on its way
            QEventLoop loop;
            Waiter waiter{&loop};
            waiters_.push_back(&waiter);
            loop.exec(QEventLoop::AllEvents);
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
            // A loop that ends without news was ended by the program quitting.
            if (!waiter.woken)
                return;
        }
    }

private:
    struct Job {
        uint64_t id = 0;
        std::string domain;
        int type = TypeMx;
        std::function<void(const MxLookupResult&)> done;
        SteadyClock::time_point deadline;
        SteadyClock::time_point lastTry;
        int tries = 0;
        bool finished = false;
        MxLookupResult result;
    };
    // One query as c-ares carries it; c-ares calls back exactly once for each.
    struct Try {
        Engine* engine;
        uint64_t job;
        SteadyClock::time_point sent;
    };
    struct Waiter {
        QEventLoop* loop;
        bool woken = false;
    };
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    void destroyChannels() {
        std::vector<ares_channel> channels = std::move(channels_);
        channels_.clear();
        for (ares_channel channel : channels)
            ares_destroy(channel);
    }

    // One channel for each server, each asking its own server first and the others after it when
    // a socket fails: the first try of a lookup goes to the first server, a try sent again to the
    // next one, so a server that has stopped answering costs a lost try, not the lookup.
    bool setUp() {
        if (!channels_.empty())
            return true;
        if (!setupError_.empty())
            return false;
        initLibrary();
        ares_options options{};
        options.flags = ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
        // The tries are ours: c-ares sends each query once and would give up only long after the
        // lookup's own limit has ended it.
        options.timeout = CaresTimeoutMs;
        options.tries = 1;
        options.sock_state_cb = &Engine::socketState;
        options.sock_state_cb_data = this;
        const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB;
        ares_channel first = nullptr;
        int status = ares_init_options(&first, &options, mask);
        if (status != ARES_SUCCESS) {
            setupError_ = std::string("The resolver could not be set up: ") + ares_strerror(status);
            return false;
        }
        channels_.push_back(first);
        if (!server_.isEmpty()) {
            std::string csv;
            if (serversForCares(server_, csv, setupError_))
                if (status = ares_set_servers_ports_csv(first, csv.c_str()); status != ARES_SUCCESS)
                    setupError_ =
                        "The DNS server \"" + server_.toStdString() + "\" cannot be used: " + ares_strerror(status);
            if (!setupError_.empty()) {
                destroyChannels();
                return false;
            }
        }
        ares_addr_port_node* servers = nullptr;
        if (ares_get_servers_ports(first, &servers) != ARES_SUCCESS)
            return true;
        std::vector<ares_addr_port_node> list;
        for (ares_addr_port_node* node = servers; node; node = node->next)
            list.push_back(*node);
        ares_free_data(servers);
        for (size_t start = 1; start < list.size(); ++start) {
            // The same servers, starting at this one.
            std::vector<ares_addr_port_node> order;
            for (size_t i = 0; i < list.size(); ++i)
                order.push_back(list[(start + i) % list.size()]);
            for (size_t i = 0; i < order.size(); ++i)
                order[i].next = i + 1 < order.size() ? &order[i + 1] : nullptr;
            ares_channel next = nullptr;
            if (ares_init_options(&next, &options, mask) != ARES_SUCCESS)
                break;
            if (ares_set_servers_ports(next, order.data()) != ARES_SUCCESS) {
                ares_destroy(next);
                break;
            }
            channels_.push_back(next);
        }
        return true;
    }

    // How long a lookup waits after its latest try before it asks again: a few round trips once
    // answers have shown how long one takes (much as TCP reckons its retransmission time), about
    // a second before that, and twice as long for every try already sent.
    Millis retryWait(int tries) const {
        Millis wait = MxResolver::FirstRetry;
        if (rttKnown_) {
            // Never less than two round trips: a steady server leaves hardly any variation, and a
            // wait of one round trip would send every question twice.
            const double estimate = std::max(2 * smoothedRtt_, smoothedRtt_ + 4 * rttVariation_);
            wait = std::clamp(Millis(std::llround(estimate)), MxResolver::ShortestRetry, MxResolver::FirstRetry);
        }
        for (int i = 1; i < tries && wait < limit_; ++i)
            wait *= 2;
        return wait;
    }

    void sampleRoundTrip(SteadyClock::duration taken) {
        const double sample = std::chrono::duration<double, std::milli>(taken).count();
        if (!rttKnown_) {
            smoothedRtt_ = sample;
            rttVariation_ = sample / 2;
            rttKnown_ = true;
            return;
        }
        rttVariation_ = 0.75 * rttVariation_ + 0.25 * std::abs(smoothedRtt_ - sample);
        smoothedRtt_ = 0.875 * smoothedRtt_ + 0.125 * sample;
    }

    void sendTry(Job& job) {
        const auto now = SteadyClock::now();
        if (job.tries == 0)
            job.deadline = now + limit_;
        ++job.tries;
        job.lastTry = now;
        ++queriesSent_;
        ++triesOut_;
        // c-ares gives every query a random identifier of its own and sets recursion desired.
        // It may call back before it returns (a name it cannot encode, a socket it cannot open).
        ares_channel channel = channels_[static_cast<size_t>(job.tries - 1) % channels_.size()];
        ares_query(channel, job.domain.c_str(), ClassIn, job.type, &Engine::answered, new Try{this, job.id, now});
    }

    static void answered(void* data, int status, int /*timeouts*/, unsigned char* answer, int length) {
        std::unique_ptr<Try> attempt(static_cast<Try*>(data));
        attempt->engine->answer(*attempt, status, answer, length);
    }

    void answer(const Try& attempt, int status, const unsigned char* answer, int length) {
        --triesOut_;
        if (destroying_ || status == ARES_ECANCELLED || status == ARES_EDESTRUCTION)
            return;
        const auto found = live_.find(attempt.job);
        if (found == live_.end() || found->second.finished)
            return; // an earlier try has been answered, or the lookup has run out of time
        Job& job = found->second;
        // c-ares judges the answer's code itself (no MX record, for one, is an error to it); only
        // the answer's own header counts here.
        if (!answer || length < static_cast<int>(HeaderSize)) {
            if (status == ARES_EBADNAME)
                return finish(job,
                              failure(std::string("The domain name cannot be asked for: ") + ares_strerror(status)));
            if (status == ARES_ETIMEOUT)
                return; // the lookup's own limit decides
            if (status == ARES_SUCCESS)
                return finish(job, failure("The answer is too short"));
            return finish(job, failure(ares_strerror(status)));
        }
        sampleRoundTrip(SteadyClock::now() - attempt.sent);
        if ((answer[2] & 0x80) == 0)
            return finish(job, failure("This is not a response"));
        const int code = answer[3] & 0x0f;
        if (code != 0) {
            MxLookupResult result = failure(dnsErrorText(code));
            result.code = code;
            return finish(job, std::move(result));
        }
        MxLookupResult result;
        result.ok = true;
        result.code = 0;
        if (job.type == TypeA) {
            ares_addrttl records[32];
            int count = 32;
            if (ares_parse_a_reply(answer, length, nullptr, records, &count) == ARES_SUCCESS) {
                for (int i = 0; i < count; ++i) {
                    char text[INET_ADDRSTRLEN] = {};
                    if (inet_ntop(AF_INET, &records[i].ipaddr, text, sizeof text))
                        result.addresses.emplace_back(text);
                }
            }
            return finish(job, std::move(result));
        }
        ares_mx_reply* records = nullptr;
        if (ares_parse_mx_reply(answer, length, &records) == ARES_SUCCESS) {
            for (ares_mx_reply* r = records; r; r = r->next)
                result.exchanges.emplace_back(r->host);
            ares_free_data(records);
        }
        finish(job, std::move(result));
    }

    void finish(Job& job, MxLookupResult result) {
        job.result = std::move(result);
        job.finished = true;
    }

    void finishAtOnce(Job job, MxLookupResult result) {
        finish(job, std::move(result));
        finished_.push_back(std::move(job));
    }

    // Everything that follows from the clock and the answers: lookups out of time end, lookups
    // whose wait is over are asked again, waiting ones take the places that came free, and the
    // finished ones are handed back. Runs outside c-ares' callbacks only.
    void pump() {
        if (pumping_) {
            pumpAgain_ = true;
            return;
        }
        pumping_ = true;
        do {
            pumpAgain_ = false;
            const auto now = SteadyClock::now();
            for (auto& [id, job] : live_) {
                if (job.finished)
                    continue;
                if (now >= job.deadline) {
                    MxLookupResult result = failure("No answer within " + std::to_string(limit_.count()) + " ms");
                    result.timedOut = true;
                    finish(job, std::move(result));
                } else if (now >= job.lastTry + retryWait(job.tries)) {
                    sendTry(job);
                }
            }
            sweep();
            while (live_.size() < static_cast<size_t>(MxResolver::MaxInFlight) && !queued_.empty()) {
                Job job = std::move(queued_.front());
                queued_.pop_front();
                const uint64_t id = job.id;
                sendTry(live_.emplace(id, std::move(job)).first->second);
            }
            // A try that failed before it went out frees its place at once.
            if (sweep() && !queued_.empty())
                pumpAgain_ = true;
            // Tries of finished lookups may still be out; with nothing left to ask they are dropped.
            if (live_.empty() && queued_.empty() && triesOut_ > 0)
                for (ares_channel channel : channels_)
                    ares_cancel(channel);
            std::vector<Job> done = std::move(finished_);
            finished_.clear();
            for (Job& job : done)
                if (!destroying_)
                    job.done(job.result);
            if (!done.empty())
                for (Waiter* waiter : waiters_) {
                    waiter->woken = true;
                    waiter->loop->quit();
                }
        } while (pumpAgain_ && !destroying_);
        pumping_ = false;
        schedule();
    }

    // Moves the finished lookups out of the ones in flight; true when there were any.
    bool sweep() {
        bool any = false;
        for (auto it = live_.begin(); it != live_.end();) {
            if (it->second.finished) {
                finished_.push_back(std::move(it->second));
                it = live_.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    }

    // The timer wakes the engine for the next try, time limit or c-ares time-out, whichever
    // comes first.
    void schedule() {
        if (destroying_ || live_.empty()) {
            timer_.stop();
            return;
        }
        auto next = SteadyClock::time_point::max();
        for (const auto& [id, job] : live_)
            next = std::min({next, job.deadline, job.lastTry + retryWait(job.tries)});
        for (ares_channel channel : channels_) {
            timeval wait{};
            if (ares_timeout(channel, nullptr, &wait))
                next = std::min(next, SteadyClock::now() + std::chrono::seconds(wait.tv_sec) +
                                          std::chrono::microseconds(wait.tv_usec));
        }
        const auto remaining = std::chrono::ceil<Millis>(next - SteadyClock::now());
        timer_.start(static_cast<int>(std::max<long long>(0, remaining.count())));
    }

    // The socket belongs to one of the channels; the others pass over a socket not theirs.
    void process(ares_socket_t readable, ares_socket_t writable) {
        for (ares_channel channel : channels_)
            ares_process_fd(channel, readable, writable);
        pump();
    }

    static void socketState(void* data, ares_socket_t socket, int readable, int writable) {
        static_cast<Engine*>(data)->watch(socket, readable != 0, writable != 0);
    }

    void watch(ares_socket_t socket, bool readable, bool writable) {
        Watch& watch = watches_[socket];
        auto update = [this, socket](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type,
                                     bool wanted) {
            if (wanted && !notifier) {
                notifier = std::make_unique<QSocketNotifier>(socket, type);
                QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, socket, type] {
                    if (type == QSocketNotifier::Read)
                        process(socket, ARES_SOCKET_BAD);
                    else
                        process(ARES_SOCKET_BAD, socket);
                });
            } else if (!wanted && notifier) {
                // The notifier may be the one whose signal is running: it goes when control
                // returns to the event loop.
                notifier->setEnabled(false);
                notifier.release()->deleteLater();
            }
        };
        update(watch.read, QSocketNotifier::Read, readable);
        update(watch.write, QSocketNotifier::Write, writable);
        if (!watch.read && !watch.write)
            watches_.erase(socket);
    }

    static constexpr int CaresTimeoutMs = 24 * 3600 * 1000;
    static constexpr std::chrono::seconds IdleRefresh{30};

    QString server_;
    Millis limit_;
    std::vector<ares_channel> channels_; // one per server, the first server's first
    std::string setupError_;
    std::map<uint64_t, Job> live_; // on the wire, in the order asked
    std::deque<Job> queued_;       // waiting for a place
    std::vector<Job> finished_;    // to be handed back
    uint64_t nextId_ = 1;
    int triesOut_ = 0;
    SteadyClock::time_point lastUse_;
    int queriesSent_ = 0;
    bool rttKnown_ = false;
    double smoothedRtt_ = 0;
    double rttVariation_ = 0;
    bool pumping_ = false;
    bool pumpAgain_ = false;
    bool destroying_ = false;
    QTimer timer_;
    std::map<ares_socket_t, Watch> watches_;
    std::vector<Waiter*> waiters_;
};

DomainAnswer domainAnswerOf(const MxLookupResult& result) {
    if (result.ok)
        return {DomainAnswer::Verdict::Exists, {}};
    if (result.code == 3)
        return {DomainAnswer::Verdict::Missing, {}};
    return {DomainAnswer::Verdict::Undecided, result.timedOut ? std::string(NoDnsAnswer) : result.error};
}

MxResolver::MxResolver(QString server, std::chrono::milliseconds limit) : server_(std::move(server)), limit_(limit) {
    if (server_.isEmpty())
        server_ = qEnvironmentVariable("VELTRANE_DNS_SERVER").trimmed();
    engine_ = std::make_unique<Engine>(server_, limit_);
}

MxResolver::~MxResolver() = default;

void MxResolver::setTimeLimit(std::chrono::milliseconds limit) {
    limit_ = limit;
    engine_->setLimit(limit);
}

int MxResolver::queriesSent() const {
    return engine_->queriesSent();
}

void MxResolver::lookUpLater(const std::string& domain, std::function<void(const MxLookupResult&)> done) {
    engine_->submit(domain, std::move(done));
}

MxLookupResult MxResolver::lookUp(const std::string& domain) {
    // Shared with the lookup: a wait given up when the program quits leaves it to answer into this.
    auto result = std::make_shared<std::optional<MxLookupResult>>();
    engine_->submit(domain, [result](const MxLookupResult& answer) { *result = answer; });
    engine_->waitFor([&result] { return result->has_value(); });
    return result->has_value() ? **result : failure("The lookup was stopped");
}

void MxResolver::ask(const std::string& domain, Done done) {
    engine_->submit(domain, [done = std::move(done)](const MxLookupResult& result) { done(domainAnswerOf(result)); });
}

void MxResolver::lookUpAddressesLater(const std::string& name, std::function<void(const MxLookupResult&)> done) {
    engine_->submit(name, std::move(done), TypeA);
}

void MxResolver::askListing(const std::string& name, ListingDone done) {
    lookUpAddressesLater(name,
                         [done = std::move(done)](const MxLookupResult& result) { done(listingAnswerOf(result)); });
}

ListingAnswer listingAnswerOf(const MxLookupResult& result) {
    if (result.code == 3)
        return {ListingAnswer::Verdict::NotListed, {}};
    if (!result.ok)
        return {ListingAnswer::Verdict::Undecided, result.timedOut ? std::string(NoDnsAnswer) : result.error};
    if (result.addresses.empty())
        return {ListingAnswer::Verdict::NotListed, {}}; // the name is there, without an address
    // A listing is an address in 127.0.0.0/8. Lists answer 127.255.255.x when they refuse the
    // question (too many queries, a public resolver), and a resolver that fills in every missing
    // name with an address of its own answers outside 127/8: neither says the sender is listed.
    for (const std::string& address : result.addresses) {
        if (address.rfind("127.", 0) != 0)
            return {ListingAnswer::Verdict::Undecided, "the DNS server answered " + address + ", which is no listing"};
        if (address.rfind("127.255.255.", 0) == 0)
            return {ListingAnswer::Verdict::Undecided, "the blocklist refused the question (" + address + ")"};
    }
    return {ListingAnswer::Verdict::Listed, result.addresses.front()};
}

void MxResolver::waitFor(const std::function<bool()>& enough) {
    engine_->waitFor(enough);
}

std::string dnsErrorText(int code) {
    switch (code) {
    case 1:
        return "Domain server was unable to interpret a query";
    case 2:
        return "Domain server failure";
    case 3:
        return "Domain name does not exist";
    case 4:
        return "Not implemented";
    case 5:
        return "Domain server refused to return the information";
    default:
        return "Domain server Error #" + std::to_string(code);
    }
}

} // namespace veltrane
