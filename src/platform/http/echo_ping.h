// Round-trip pings without privileges: an ICMP echo socket where the system allows one
// (net.ipv4.ping_group_range), otherwise a UDP datagram to an echo service (RFC 862) that sends it back.
// Nothing blocks: `Poll` reads whatever answers have arrived and ends pings that ran out of time.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rs {

/// One ping; the pinger fills it in when the answer arrives or the ping times out.
class EchoPing {
  public:
    bool done() const { return done_; }
    /// The measured round trip in milliseconds; +infinity until (and unless) an answer arrives.
    float roundTripMs() const { return roundTripMs_; }
    /// Why the ping cannot complete (empty while it may).
    const std::string& error() const { return error_; }

  private:
    friend class EchoPinger;
    bool done_ = false;
    float roundTripMs_ = std::numeric_limits<float>::infinity();
    std::string error_;
    std::uint32_t address_ = 0;  // network byte order
    std::uint16_t sequence_ = 0;
    std::chrono::steady_clock::time_point sent_;
};

enum class EchoMethod { Icmp, Udp };

struct EchoPingOptions {
    static constexpr std::uint16_t kUdpEchoPort = 7;
    static constexpr int kDefaultTimeoutMs = 5000;
    /// Use the UDP echo even when ICMP echo sockets are allowed.
    bool forceUdp = false;
    std::uint16_t udpEchoPort = kUdpEchoPort;
    /// A ping without an answer after this long is done, with an infinite round trip.
    int timeoutMs = kDefaultTimeoutMs;
};

class EchoPinger {
  public:
    explicit EchoPinger(EchoPingOptions options = {});
    ~EchoPinger();
    EchoPinger(const EchoPinger&) = delete;
    EchoPinger& operator=(const EchoPinger&) = delete;

    /// Sends one echo to a numeric IPv4 address; a ping that cannot be sent is done at once with an error.
    std::shared_ptr<EchoPing> Start(const std::string& address);
    /// Takes the answers that have arrived and times out the pings that waited too long.
    void Poll();
    EchoMethod method() const { return method_; }

  private:
    void Receive();

    EchoPingOptions options_;
    EchoMethod method_ = EchoMethod::Udp;
    int socket_ = -1;
    std::uint16_t nextSequence_ = 1;
    std::uint32_t token_ = 0;  // tells this pinger's UDP echoes from stray datagrams
    std::vector<std::shared_ptr<EchoPing>> pending_;
};

}  // namespace rs
