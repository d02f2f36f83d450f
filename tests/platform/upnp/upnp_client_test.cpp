// The UPnP client against miniupnpd in a home network of namespaces: finding the router, mapping a port that
// a datagram from outside then reaches, removing only this device's mappings, and the errors of a missing,
// a reserved-address and a silent router.
#include "platform/upnp/upnp_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "testing/home_network.h"
#include "testing/virtual_lan.h"

namespace rs {
namespace {

using testing::HomeNetwork;

// Each test gets its own network, entered as the home device, and works through operations that
// finish in the background. Clients made in a test share one completion queue, which Wait runs on
// the test's thread.
class UpnpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A machine that cannot set up the network skips the test instead of failing it. TearDown
        // still runs after a skip, and resetting the empty optional does nothing.
        if (!net.SkipReason().empty()) GTEST_SKIP() << net.SkipReason();
        // The scope is opened before entering the home host and closed in TearDown, so it spans
        // the whole test body.
        scope.emplace();
        ASSERT_TRUE(net.Enter(HomeNetwork::Host::Home));
    }
    void TearDown() override { scope.reset(); }

    // The description tells this device's own mappings from those of other programs, so clients
    // with the default text count as the same owner. Reserved addresses are accepted by default
    // because the test router has one outside.
    UpnpOptions Options(bool acceptReserved = true, std::string description = "rotorstage") {
        UpnpOptions o;
        o.discoverMs = 1000;
        o.acceptReservedAddress = acceptReserved;
        o.description = std::move(description);
        return o;
    }
    /// Runs the completions until `operation` has finished (the router answers within seconds).
    UpnpResult Wait(const std::shared_ptr<UpnpOperation>& operation) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Completions run when this loop calls RunPending, so sleeping alone would not be enough.
        // After 20 seconds the check below fails rather than letting the test hang.
        while (!operation->Finished() && std::chrono::steady_clock::now() < limit) {
            completions->RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(operation->Finished());
        return operation->result();
    }

    HomeNetwork net;
    std::optional<testing::NetworkScope> scope;
    std::shared_ptr<CompletionQueue> completions = std::make_shared<CompletionQueue>();
};

TEST_F(UpnpClientTest, MapsAPortThatOutsideTrafficReachesAndRemovesOnlyItsOwnMappings) {
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    UpnpClient client(Options(), completions);
    const UpnpResult found = Wait(client.Probe());
    EXPECT_EQ(found.error, "");
    EXPECT_TRUE(found.routerFound);
    EXPECT_EQ(found.lanAddress, HomeNetwork::kHomeAddress);
    EXPECT_EQ(found.externalAddress, HomeNetwork::kRouterOutsideAddress);

    // The socket stays open through the test, so that a datagram that does not arrive means a
    // missing forward and not a missing listener.
    const int home = net.UdpSocket(HomeNetwork::Host::Home, 7000);
    ASSERT_GE(home, 0);
    EXPECT_FALSE(net.DatagramReachesHome(home, 7000)) << "nothing is forwarded before the mapping";
    const UpnpResult mapped = Wait(client.AddMapping(7000));
    EXPECT_EQ(mapped.error, "");
    EXPECT_EQ(mapped.externalAddress, HomeNetwork::kRouterOutsideAddress);
    EXPECT_EQ(client.MadeMappings(), std::vector<int>{7000});
    EXPECT_NE(net.Forwards().find("dnat ip to 198.19.0.2:7000"), std::string::npos) << net.Forwards();
    EXPECT_TRUE(net.DatagramReachesHome(home, 7000));

    // Another program's mapping of this device, and an earlier run's (a client that went away without
    // removing it): only the second is this device's own.
    UpnpClient other(Options(true, "another program"), completions);
    EXPECT_EQ(Wait(other.AddMapping(7100)).error, "");
    {
        // The block ends the client without removing port 7200, so its mapping stays on the
        // router. The later client does not have it in MadeMappings and can know it by its
        // description alone.
        UpnpClient earlier(Options(), completions);
        EXPECT_EQ(Wait(earlier.AddMapping(7200)).error, "");
    }
    const UpnpResult removed = Wait(client.DeleteMappings());
    EXPECT_EQ(removed.error, "");
    // Ports 7000 and 7200 carry the default description and are removed; 7100 carries another one
    // and must still be forwarded.
    EXPECT_EQ(removed.removedMappings, 2);
    EXPECT_TRUE(client.MadeMappings().empty());
    const std::string forwards = net.Forwards();
    EXPECT_EQ(forwards.find("198.19.0.2:7000"), std::string::npos) << forwards;
    EXPECT_EQ(forwards.find("198.19.0.2:7200"), std::string::npos) << forwards;
    EXPECT_NE(forwards.find("198.19.0.2:7100"), std::string::npos) << forwards;
    EXPECT_FALSE(net.DatagramReachesHome(home, 7000)) << "removing the mapping closes the port";
    close(home);

    EXPECT_EQ(Wait(client.AddMapping(7300)).error, "");
    // This call waits by itself, for up to 5000 ms, and returns the error text directly, so it
    // needs no Wait.
    EXPECT_EQ(client.RemoveMadeMappings(5000), "");
    EXPECT_EQ(net.Forwards().find("198.19.0.2:7300"), std::string::npos) << net.Forwards();
}

TEST_F(UpnpClientTest, ARouterWithAReservedExternalAddressIsUsedOnlyWhenAllowed) {
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    UpnpClient strict(Options(false), completions);
    const UpnpResult refused = Wait(strict.AddMapping(7000));
    // A router refused for its address counts as not found, even though it answered.
    EXPECT_FALSE(refused.routerFound);
    EXPECT_EQ(
        refused.error,
        "the UPnP router reports that it is not connected (its external address 198.18.0.1 is private or "
        "reserved)");
    EXPECT_TRUE(strict.MadeMappings().empty());
    // The refusal has to come before the mapping request: no forwarding rule may be left on the
    // router.
    EXPECT_EQ(net.Forwards().find("dnat"), std::string::npos);
}

TEST_F(UpnpClientTest, ErrorsOfAMissingAndOfASilentRouter) {
    UpnpClient client(Options(), completions);
    const auto started = std::chrono::steady_clock::now();
    const UpnpResult none = Wait(client.Probe());
    EXPECT_FALSE(none.routerFound);
    // The time in the message is discoverMs from Options, so changing it there changes this text.
    EXPECT_EQ(none.error, "no UPnP router answered within 1000 ms");
    // Discovery takes about one second; the wide bound catches a hang without depending on the
    // speed of the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    EXPECT_EQ(Wait(client.AddMapping(7000)).error, "");
    // The mapping exists before the router falls silent, so there is something to remove and no
    // one to confirm it.
    net.PauseRouter();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(client.RemoveMadeMappings(500), "the router did not answer within 500 ms");
    // The caller must get control back soon after its 500 ms, although the removal is still
    // unfinished.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    net.ResumeRouter();
    // The removal goes on once the router answers again.
    const UpnpResult later = Wait(client.DeleteMappings());
    EXPECT_EQ(later.error, "");
    EXPECT_TRUE(client.MadeMappings().empty());
    EXPECT_EQ(net.Forwards().find("dnat"), std::string::npos) << net.Forwards();
}

}  // namespace
}  // namespace rs
