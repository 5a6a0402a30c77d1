#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace veltrane::test {

// A loopback UDP proxy in front of a server, for a DNS server that seems far away: every datagram
// is held back for a while in each direction, and a share of the client's datagrams is lost on
// the way. The losses come from a seeded generator, so a run can be repeated.
class UdpProxy {
public:
    UdpProxy(int targetPort, std::chrono::milliseconds delay, double lossRate = 0, unsigned seed = 1);
    ~UdpProxy();
    UdpProxy(const UdpProxy&) = delete;
    UdpProxy& operator=(const UdpProxy&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Client datagrams passed on and lost so far.
    size_t passed() const { return passed_; }
    size_t lost() const { return lost_; }

private:
    void run();

    int target_;
    std::chrono::milliseconds delay_;
    double lossRate_;
    unsigned seed_;
    int front_ = -1; // the socket the clients talk to
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> passed_{0};
    std::atomic<size_t> lost_{0};
    std::thread thread_;
};

} // namespace veltrane::test
