// Loss on loopback for end-to-end tests where the kernel has no netem: a UDP relay between one client and a
// host that drops a share of the datagrams in each direction. And a free UDP port of loopback.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <thread>

namespace rs::testing {

/// A UDP port of loopback that is free now (a host takes it a moment later).
int FreeLoopbackPort();

class LossyRelay {
  public:
    /// Relays between the first client that sends to `port()` and the host at loopback:`hostPort`,
    /// dropping `percent` of the datagrams each way.
    LossyRelay(int hostPort, int percent);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    int port() const { return port_; }
    long dropped() const { return dropped_; }

  private:
    void Run();

    int percent_;
    sockaddr_in host_{};
    int front_ = -1, back_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> dropped_{0};
    std::thread worker_;
};

}  // namespace rs::testing
