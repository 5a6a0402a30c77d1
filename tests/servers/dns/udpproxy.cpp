/*
 * Runs a delaying, lossy UDP relay on a background thread. The constructor binds the front socket
 * on a free loopback port and starts run(). The destructor sets stop_, which run() checks at least
 * every 50 ms, then joins the thread and closes the front socket. run() gives each client address
 * its own connected socket towards the target, so the server's answers can be routed back. It
 * queues every datagram with a due time and sends it once that time has come. Loss applies only to
 * client datagrams; answers are delayed but never dropped.
 */
#include "servers/dns/udpproxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace veltrane::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

UdpProxy::UdpProxy(int targetPort, std::chrono::milliseconds delay, double lossRate, unsigned seed)
    : target_(targetPort), delay_(delay), lossRate_(lossRate), seed_(seed) {
    // Non-blocking, so run() can drain each socket until recvfrom fails.
    front_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    // On any failure no thread is started and port_ stays 0, which callers see through port().
    if (front_ < 0 || bind(front_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(front_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

UdpProxy::~UdpProxy() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (front_ >= 0)
        close(front_);
}

void UdpProxy::run() {
    using Clock = std::chrono::steady_clock;
    struct Datagram {
        Clock::time_point due;
        int socket;     // the socket it leaves by
        sockaddr_in to; // for the front socket: the client; unused for a connected upstream socket
        std::string bytes;
    };
    struct ClientKey {
        uint32_t host;
        uint16_t port;
        // Orders clients by address, then port, so they can key the map of upstream sockets.
        bool operator<(const ClientKey& o) const { return host != o.host ? host < o.host : port < o.port; }
    };
    std::mt19937 random(seed_);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::map<ClientKey, int> upstream;   // one socket towards the server per client
    std::map<int, sockaddr_in> clientOf; // and the client it answers to
    std::vector<Datagram> held;
    char buffer[65536];

    while (!stop_) {
        auto now = Clock::now();
        // Send what is due, oldest first.
        std::stable_sort(held.begin(), held.end(), [](const Datagram& a, const Datagram& b) { return a.due < b.due; });
        size_t sent = 0;
        for (; sent < held.size() && held[sent].due <= now; ++sent) {
            const Datagram& d = held[sent];
            if (d.socket == front_)
                sendto(front_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to),
                       sizeof(d.to));
            else
                send(d.socket, d.bytes.data(), d.bytes.size(), 0);
        }
        // Sent datagrams form the front of the sorted vector, so one erase removes them.
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(sent));

        std::vector<pollfd> fds{{front_, POLLIN, 0}};
        for (const auto& [client, fd] : upstream)
            fds.push_back({fd, POLLIN, 0});
        int timeout = 50; // and look at stop_ again
        // Wakes in time for the next due datagram: one due in 12.3 ms gives a ceiling of 13, one
        // already overdue gives 0, and the cap of 50 keeps stop_ checked.
        if (!held.empty())
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(held.front().due - now).count(), 0, 50));
        // Timeouts and errors just go round again, which also sends whatever has fallen due.
        if (poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        now = Clock::now();
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            // Drains the socket until recvfrom fails, which on these non-blocking sockets happens
            // once nothing is waiting.
            for (;;) {
                sockaddr_in from{};
                socklen_t length = sizeof(from);
                const ssize_t n =
                    recvfrom(p.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0)
                    break;
                if (p.fd == front_) {
                    // The draw lies in [0, 1), so lossRate 0 loses nothing and lossRate 1 loses
                    // every client datagram.
                    if (chance(random) < lossRate_) {
                        ++lost_;
                        continue;
                    }
                    ++passed_;
                    // Address and port stay in network byte order; they only need to tell clients
                    // apart.
                    const ClientKey key{from.sin_addr.s_addr, from.sin_port};
                    auto found = upstream.find(key);
                    if (found == upstream.end()) {
                        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                        const sockaddr_in server = loopback(target_);
                        // Without an upstream socket this datagram is dropped; the client's next
                        // datagram tries again.
                        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) {
                            if (fd >= 0)
                                close(fd);
                            continue;
                        }
                        found = upstream.emplace(key, fd).first;
                        clientOf[fd] = from;
                    }
                    // Leaves by the client's upstream socket, which is connected to the target, so
                    // it needs no address.
                    held.push_back({now + delay_, found->second, {}, std::string(buffer, static_cast<size_t>(n))});
                } else {
                    // An answer goes out of the front socket to the client that owns this upstream
                    // socket.
                    held.push_back({now + delay_, front_, clientOf[p.fd], std::string(buffer, static_cast<size_t>(n))});
                }
            }
        }
    }
    // Upstream sockets belong to this thread and are closed here; the front socket is closed by
    // the destructor.
    for (const auto& [client, fd] : upstream)
        close(fd);
}

} // namespace veltrane::test
