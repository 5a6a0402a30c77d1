/*
 * A single thread relays each accepted loopback connection to the target port. For every
 * connection it keeps a pair of directions, each with a queue of chunks that carry the time they
 * become due. Each round polls until the earliest chunk is due or at most 50 ms, reads whatever
 * each side has ready, records what the client sent under the mutex, and sends every chunk that is
 * due. A pair is closed as soon as either direction is finished.
 */
#include "servers/pop3/tcpproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane::test {

namespace {

// TCP_NODELAY keeps short protocol lines from being held back by Nagle's algorithm, so the only
// delay a peer sees is the one set for the proxy.
void nonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// The connect is blocking; the caller makes the socket non-blocking only afterwards.
int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

} // namespace

// The listener is bound to port 0, so the kernel picks the port; if any step fails, port_ stays 0
// and no thread is started.
TcpProxy::TcpProxy(int targetPort, std::chrono::milliseconds delay) : target_(targetPort), delay_(delay) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set, because run() reads both.
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    // run() checks stop_ at least every 50 ms, so the join returns soon after; the listener is
    // closed only after the join, since the thread still polls it until then.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

std::string TcpProxy::clientBytes(size_t connection) const {
    std::lock_guard lock(mutex_);
    return connection < clientBytes_.size() ? clientBytes_[connection] : std::string();
}

size_t TcpProxy::connections() const {
    std::lock_guard lock(mutex_);
    return clientBytes_.size();
}

// Moves what is due from one side to the other; false when the pair is finished with.
bool TcpProxy::pump(Direction& direction) {
    // One clock reading for the whole call: a chunk that falls due during the call waits for the
    // next round.
    const auto now = std::chrono::steady_clock::now();
    while (!direction.queue.empty() && direction.queue.front().due <= now) {
        Chunk& chunk = direction.queue.front();
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(direction.to, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL);
        // A full socket buffer is not an end: the chunk stays and is retried next round. Any other
        // error finishes the pair.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        // After a partial send the rest stays at the front, so order is kept: of 100 bytes with 60
        // sent, 40 remain and nothing behind them goes first.
        chunk.bytes.erase(0, static_cast<size_t>(n));
        if (!chunk.bytes.empty())
            return true;
        direction.queue.erase(direction.queue.begin());
    }
    // The sender's close is passed on by finishing the pair only after every queued chunk has been
    // sent.
    if (direction.ended && direction.queue.empty())
        return false;
    return true;
}

void TcpProxy::run() {
    std::list<Link> links;
    while (!stop_) {
        std::vector<pollfd> watched{{listener_, POLLIN, 0}};
        // Polls for at most 50 ms, so stop_ and newly due chunks are both noticed in time.
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        for (Link& link : links) {
            for (Direction* d : {&link.up, &link.down}) {
                short events = d->ended ? 0 : POLLIN;
                if (!d->queue.empty()) {
                    next = std::min(next, d->queue.front().due);
                    // Writability is asked for only once a chunk is due; otherwise poll would wake
                    // at once whenever the socket is writable.
                    if (d->queue.front().due <= std::chrono::steady_clock::now())
                        events = static_cast<short>(events | POLLOUT);
                }
                // The receiving side of this direction is watched for writing, the sending side for reading.
                watched.push_back({d->from, static_cast<short>(events & POLLIN), 0});
                if (events & POLLOUT)
                    watched.push_back({d->to, POLLOUT, 0});
                continue;
            }
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        // The timeout runs to the earliest due chunk: with a 200 ms delay and a chunk queued 150
        // ms ago, poll waits 50 ms at most.
        poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(0, wait.count())));

        if (watched[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connectTo(target_);
                // If the target refuses, the client is dropped and no index is used, so
                // connections() counts only connections that were passed on.
                if (server < 0) {
                    close(client);
                } else {
                    nonBlocking(client);
                    nonBlocking(server);
                    Link link;
                    {
                        // The index is taken under the lock so that clientBytes(i) names the i-th
                        // connection passed on, while tests read the vector from their own thread.
                        std::lock_guard lock(mutex_);
                        link.index = clientBytes_.size();
                        clientBytes_.emplace_back();
                    }
                    link.up.from = client;
                    link.up.to = server;
                    link.down.from = server;
                    link.down.to = client;
                    links.push_back(std::move(link));
                }
            }
        }
        for (auto it = links.begin(); it != links.end();) {
            bool alive = true;
            for (Direction* d : {&it->up, &it->down}) {
                if (d->ended)
                    continue;
                char chunk[65536];
                // Every open direction is tried each round whatever poll reported; with nothing to
                // read, recv fails with EAGAIN and nothing changes. At most 64 KiB move per
                // direction per round.
                const ssize_t n = recv(d->from, chunk, sizeof(chunk), MSG_DONTWAIT);
                if (n > 0) {
                    if (d == &it->up) {
                        // Recorded as received, before any delay: a test sees the client's bytes
                        // even while they are still held back.
                        std::lock_guard lock(mutex_);
                        clientBytes_[it->index].append(chunk, static_cast<size_t>(n));
                    }
                    std::string bytes(chunk, static_cast<size_t>(n));
                    // Only the server's bytes are rewritten, one received piece at a time, so a
                    // pattern split across two reads is seen in two parts.
                    if (d == &it->down && rewrite_)
                        bytes = rewrite_(std::move(bytes));
                    d->queue.push_back({std::chrono::steady_clock::now() + delay_, std::move(bytes)});
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    // Zero bytes means an orderly close; any other error ends the direction too.
                    // It is not read again, but its queue is still drained by pump.
                    d->ended = true;
                }
            }
            // The && skips pumping the down direction once up is finished; the pair is closed as
            // soon as either side returns false.
            alive = pump(it->up) && pump(it->down);
            if (!alive) {
                // Each socket is the from end of exactly one direction, so closing both from ends
                // closes every socket of the pair once.
                close(it->up.from);
                close(it->down.from);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Pairs still open when the proxy stops are closed without sending what is queued.
    for (Link& link : links) {
        close(link.up.from);
        close(link.down.from);
    }
}

} // namespace veltrane::test
