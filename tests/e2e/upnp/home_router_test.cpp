// A rotorstage host at home behind a UPnP router (a home network of namespaces with Debian's miniupnpd doing
// NAT) maps its port with mapping on, a peer outside joins it through the router's outside address, and the
// mapping is gone once the host quits, so the port is closed again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/game_process.h"
#include "testing/home_network.h"

namespace rs {
namespace {

using testing::GameProcess;
using testing::HomeNetwork;

TEST(HomeRouter, APeerOutsideJoinsAHostBehindTheRouterThroughItsMappedPort) {
    HomeNetwork net;
    if (!net.SkipReason().empty()) GTEST_SKIP() << net.SkipReason();
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    GameProcess host;
    host.Start(net.Exec(HomeNetwork::Host::Home),
               {"--scene", "LanLink", "--host", "--lan-port", "7000", "--upnp-enable", "yes",
                "--upnp-accept-reserved-address", "yes", "--upnp-discover-ms", "1000"});
    ASSERT_TRUE(host.WaitForLog("UPnP mapping active: UDP port 7000 of 198.18.0.1 reaches 198.19.0.2:7000."))
        << host.Log() << host.Output();
    EXPECT_NE(net.Forwards().find("198.19.0.2:7000"), std::string::npos) << net.Forwards();
    ASSERT_TRUE(host.WaitForLog("[SERVER] Server hosted on : 198.19.0.2")) << host.Log();

    GameProcess joiner;
    joiner.Start(net.Exec(HomeNetwork::Host::Outside),
                 {"--scene", "LanLink", "--frames", "180", "--join", "198.18.0.1:7000"});
    EXPECT_EQ(joiner.Wait(), 0) << joiner.Output();
    EXPECT_NE(joiner.Log().find("[CLIENT] We connected to 198.18.0.1:7000"), std::string::npos)
        << joiner.Log();
    EXPECT_NE(joiner.Log().find("player network spawn : "), std::string::npos) << joiner.Log();
    EXPECT_NE(host.Log().find("[SERVER] We have new peer 198.18.0.2:"), std::string::npos) << host.Log();

    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    EXPECT_NE(host.Log().find("UPnP: removed the mapping of UDP port 7000."), std::string::npos)
        << host.Log();
    EXPECT_EQ(net.Forwards().find("dnat"), std::string::npos) << net.Forwards();
    const int home = net.UdpSocket(HomeNetwork::Host::Home, 7000);
    ASSERT_GE(home, 0);
    EXPECT_FALSE(net.DatagramReachesHome(home, 7000)) << "the port is closed once the mapping is gone";
    close(home);
}

}  // namespace
}  // namespace rs
