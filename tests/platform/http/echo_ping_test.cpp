// Echo pings on loopback: a UDP echo service run by the test, and the ICMP echo socket where it is allowed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/http/echo_ping.h"

namespace rs {
namespace {

/// A UDP service on loopback that sends every datagram back, altered as asked.
class UdpResponder {
  public:
    enum class Mode { Echo, AlterFirstByte, Silent };
    explicit UdpResponder(Mode mode) : mode_(mode) {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t length = sizeof at;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~UdpResponder() {
        stop_ = true;
        thread_.join();
        close(socket_);
    }
    std::uint16_t port() const { return port_; }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{socket_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            unsigned char data[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(socket_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0 || mode_ == Mode::Silent) continue;
            if (mode_ == Mode::AlterFirstByte) data[0] ^= 0xFF;
            sendto(socket_, data, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
    Mode mode_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void AwaitDone(EchoPinger& pinger, const std::shared_ptr<EchoPing>& ping) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ping->done() && std::chrono::steady_clock::now() < giveUp) {
        pinger.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ping->done());
}

TEST(EchoPing, UdpEchoMeasuresOnlyTrueAnswers) {
    struct Case {
        UdpResponder::Mode mode;
        bool answered;
    };
    const Case cases[] = {
        {UdpResponder::Mode::Echo, true},
        {UdpResponder::Mode::AlterFirstByte, false},
        {UdpResponder::Mode::Silent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        UdpResponder responder(c.mode);
        EchoPingOptions options;
        options.forceUdp = true;
        options.udpEchoPort = responder.port();
        options.timeoutMs = 200;
        EchoPinger pinger(options);
        EXPECT_EQ(pinger.method(), EchoMethod::Udp);
        auto ping = pinger.Start("127.0.0.1");
        EXPECT_FALSE(ping->done());
        AwaitDone(pinger, ping);
        EXPECT_TRUE(ping->error().empty()) << ping->error();
        if (c.answered) {
            EXPECT_TRUE(std::isfinite(ping->roundTripMs()));
            EXPECT_GE(ping->roundTripMs(), 0.0f);
        } else {
            EXPECT_TRUE(std::isinf(ping->roundTripMs()));
        }
    }
}

TEST(EchoPing, AnAddressThatIsNotNumericIPv4FailsAtOnce) {
    EchoPinger pinger;
    for (const char* address : {"", "localhost", "::1", "1.2.3", "256.1.1.1"}) {
        SCOPED_TRACE(address);
        auto ping = pinger.Start(address);
        EXPECT_TRUE(ping->done());
        EXPECT_TRUE(std::isinf(ping->roundTripMs()));
        EXPECT_EQ(ping->error(), std::string("not a numeric IPv4 address: ") + address);
    }
}

TEST(EchoPing, IcmpEchoAnswersFromLoopback) {
    EchoPinger pinger;
    if (pinger.method() != EchoMethod::Icmp)
        GTEST_SKIP() << "ICMP echo sockets are not allowed for this group (net.ipv4.ping_group_range)";
    auto ping = pinger.Start("127.0.0.1");
    AwaitDone(pinger, ping);
    EXPECT_TRUE(std::isfinite(ping->roundTripMs()));
}

}  // namespace
}  // namespace rs
