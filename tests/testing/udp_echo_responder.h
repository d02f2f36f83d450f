// A UDP echo service on a loopback address for ping tests: it sends every datagram back, after a delay,
// altered, or not at all, and counts what it received.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace rs::testing {

class UdpEchoResponder {
  public:
    enum class Mode { Echo, AlterFirstByte, Silent };
    /// Binds `address`:`port` (0 picks a free port).
    explicit UdpEchoResponder(Mode mode, const std::string& address = "127.0.0.1", std::uint16_t port = 0,
                              int delayMs = 0);
    ~UdpEchoResponder();
    UdpEchoResponder(const UdpEchoResponder&) = delete;
    UdpEchoResponder& operator=(const UdpEchoResponder&) = delete;

    std::uint16_t port() const { return port_; }
    int received() const { return received_; }

  private:
    void Serve();
    Mode mode_;
    int delayMs_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> received_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace rs::testing
