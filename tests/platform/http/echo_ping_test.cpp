// Echo pings on loopback: a UDP echo service run by the test, and the ICMP echo socket where it is allowed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/http/echo_ping.h"
#include "testing/udp_echo_responder.h"

namespace rs {
namespace {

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
        testing::UdpEchoResponder::Mode mode;
        bool answered;
    };
    const Case cases[] = {
        {testing::UdpEchoResponder::Mode::Echo, true},
        {testing::UdpEchoResponder::Mode::AlterFirstByte, false},
        {testing::UdpEchoResponder::Mode::Silent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        testing::UdpEchoResponder responder(c.mode);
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
