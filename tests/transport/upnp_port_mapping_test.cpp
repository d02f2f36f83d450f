// The port components' router steps against miniupnpd in a home network of namespaces: the start routine of
// UseUPnP removes this device's earlier mappings, finds the router and maps the transport's port before the
// host may start; quitting removes the mapping; a router that stops answering ends a step at the time-out;
// without a router the transport refuses to host. MatchmakingManager maps and removes through the same steps.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/config/service_settings.h"
#include "platform/core/world.h"
#include "testing/directory_process.h"
#include "testing/home_network.h"
#include "testing/test_world.h"
#include "testing/virtual_lan.h"
#include "transport/matchmaking_manager.h"
#include "transport/udp_mesh_manager.h"
#include "transport/use_upnp.h"

namespace rs {
namespace {

using DirectConnectionMatchmaking::MatchmakingManager;
using DirectConnectionMatchmaking::UseUPnP;
using testing::HomeNetwork;

constexpr float kFrame = 1.0f / 60.0f;

// Members are destroyed in reverse order of declaration, so the world goes before the scope and
// the scope before the network. TearDown keeps the same order explicitly; a world must not outlive
// the network setting it was made in.
class UpnpPortMappingTest : public ::testing::Test {
  protected:
    // A machine that cannot provide the network gives a non-empty SkipReason. GTEST_SKIP then
    // returns from here, the test body is not run, and TearDown still is; it only resets an empty
    // optional and a null pointer, which does nothing.
    void SetUp() override {
        if (!net.SkipReason().empty()) GTEST_SKIP() << net.SkipReason();
        scope.emplace();
        ASSERT_TRUE(net.Enter(HomeNetwork::Host::Home));
    }
    void TearDown() override {
        world.reset();
        scope.reset();
    }

    // Builds the world with port mapping switched on through service settings. A null clock leaves
    // the choice of clock to the world; a test that passes a ManualMonotonicClock decides itself
    // when the router time-out expires. The returned error text is shown if a setting is refused.
    // It returns void because ASSERT_TRUE needs that.
    void MakeWorld(std::shared_ptr<MonotonicClock> clock = nullptr, const std::string& timeoutMs = "10000") {
        auto services = std::make_shared<ServiceSettings>();
        std::string error;
        // The router's external address in this network lies in a block reserved for benchmarking,
        // hence the setting that accepts reserved addresses. The discovery time of 1000 ms
        // reappears word for word in the messages the test without a router expects, so the two
        // must change together.
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"upnp.enable", "yes"},
                                                              {"upnp.accept-reserved-address", "yes"},
                                                              {"upnp.discover-ms", "1000"},
                                                              {"upnp.timeout-ms", timeoutMs}}) {
            ASSERT_TRUE(services->Set(key, value, error)) << error;
        }
        WorldOptions options;
        options.content = testing::ProjectContent();
        options.logToStderr = false;
        options.seed = 1;
        options.services = services;
        options.monotonicClock = std::move(clock);
        world = std::make_unique<World>(std::move(options));
    }
    /// The LanLink scene with its port component on `port`, run until the router steps are over.
    UseUPnP& HostScene(int port) {
        // EXPECT rather than ASSERT, because a function that returns a reference cannot use the
        // fatal macros.
        EXPECT_TRUE(world->LoadSceneNow("LanLink"));
        UseUPnP& upnp = UseUPnP::Instance(*world);
        // The port is set between loading the scene and the first frame, so that the start routine
        // already works with it.
        upnp.port = port;
        // One frame has to run before the wait. StepUntil tests its condition first, and
        // MappingInProgress could still be false before the start routine has begun, which would
        // end the wait without a single router step.
        world->Step(kFrame);
        EXPECT_TRUE(StepUntil([&] { return !upnp.MappingInProgress(); }));
        return upnp;
    }
    /// Steps frames while a real router works; false when `done` has not come true within 20 s.
    bool StepUntil(const std::function<bool()>& done) {
        // The limit uses the real steady clock, not the world's, so it still ends the wait when a
        // test's manual clock stands still. Twenty seconds leaves room for one second of discovery
        // and the default ten-second time-out. The condition is tested before the first frame: if
        // it already holds, no frame is stepped.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            world->Step(kFrame);
            // The router works in real time, so the pause gives it a chance to answer between
            // frames instead of spinning through them.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool Logged(const std::string& line) const { return world->log().Contains(line); }
    std::string LogText() const {
        std::string text;
        for (const LogEntry& e : world->log().Entries())
            text += e.message + "\n";
        return text;
    }
    /// A mapping of this device left behind by an earlier run that did not quit cleanly.
    void LeaveEarlierMapping(int port) {
        // Uses an UpnpClient directly, without a world, and never asks it to remove anything, so
        // the mapping is still on the router when this returns. Call it after the router has
        // started and before HostScene, whose start routine is what should find the leftover.
        auto completions = std::make_shared<CompletionQueue>();
        UpnpOptions options;
        options.discoverMs = 1000;
        options.acceptReservedAddress = true;
        UpnpClient earlier(options, completions);
        auto step = earlier.AddMapping(port);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!step->Finished() && std::chrono::steady_clock::now() < limit) {
            // There is no world here to step, so the completion queue is run by hand on this
            // thread while the step is pending.
            completions->RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(step->Finished() && step->result().error.empty()) << step->result().error;
    }

    HomeNetwork net;
    std::optional<testing::NetworkScope> scope;
    std::unique_ptr<World> world;
};

TEST_F(UpnpPortMappingTest, TheHostStartsOnceItsPortIsMappedAndQuittingRemovesTheMapping) {
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    // Port 7400 differs from the 7000 mapped below, so the router's table can show that the old
    // entry went and the new one came.
    LeaveEarlierMapping(7400);
    MakeWorld();
    UseUPnP& upnp = HostScene(7000);
    EXPECT_TRUE(upnp.enableUpnpMapping) << "the setting turns mapping on over the content's 'off'";
    EXPECT_TRUE(upnp.UpnpDeviceFound());
    ASSERT_TRUE(upnp.UpnpMappingActive()) << LogText();
    // The count of 1 in the second line is the mapping left on port 7400. The last line ties both
    // sides together: port 7000 on the external address leads to port 7000 on the home address.
    for (const char* line :
         {"Deleting UPnP mapping from device.", "UPnP: removed 1 mapping(s) of this device.",
          "UPnP router found; this device is 198.19.0.2 on its home network, its external "
          "address is 198.18.0.1.",
          "Using port: 7000", "UPnP mapping active: UDP port 7000 of 198.18.0.1 reaches 198.19.0.2:7000."}) {
        EXPECT_TRUE(Logged(line)) << line << "\n" << LogText();
    }
    EXPECT_EQ(upnp.UpnpDevicePublicIpAddress(), "198.18.0.1") << "the router's answer is cached";
    // Reads the router's own forwarding rules, so the result does not rest on the component's log
    // alone.
    std::string forwards = net.Forwards();
    EXPECT_NE(forwards.find("198.19.0.2:7000"), std::string::npos) << forwards;
    EXPECT_EQ(forwards.find("198.19.0.2:7400"), std::string::npos) << forwards;

    UdpMeshManager* mesh = world->Instance<UdpMeshManager>();
    ASSERT_NE(mesh, nullptr);
    // Hosting is tried after the mapping is active; the test without a router makes the same call
    // and expects a refusal. The logged host address is the one on the home network, not the
    // external one.
    mesh->StartServer();
    EXPECT_TRUE(Logged("[SERVER] Server hosted on : 198.19.0.2")) << LogText();

    world->Quit();
    EXPECT_TRUE(Logged("UPnP: removed the mapping of UDP port 7000.")) << LogText();
    // Searching for the rule type instead of a port shows that no forward is left at all, whatever
    // its port.
    forwards = net.Forwards();
    EXPECT_EQ(forwards.find("dnat"), std::string::npos) << forwards;
}

TEST_F(UpnpPortMappingTest, ARouterThatStopsAnsweringEndsTheStepAtTheTimeOut) {
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    auto clock = std::make_shared<ManualMonotonicClock>();
    // The 3000 ms given here, the 3.0 seconds advanced below and the number in the expected
    // message belong together.
    MakeWorld(clock, "3000");
    UseUPnP& upnp = HostScene(7000);
    ASSERT_TRUE(upnp.UpnpMappingActive()) << LogText();

    // Paused only after port 7000 was mapped, so the request for 7001 is the one that gets no
    // answer.
    net.PauseRouter();
    upnp.AddUpnpMapping(7001);
    // Thirty frames of 1/60 s make half a second of frame time, yet the step must still be
    // waiting.
    for (int i = 0; i < 30; ++i)
        world->Step(kFrame);
    EXPECT_TRUE(upnp.SettingUpUpnp()) << "the wait runs on the monotonic clock, which has not moved";
    // Moves the clock by exactly the time-out, so the step has to end when the limit is reached,
    // not some time after it. The following frame is what notices it.
    clock->Advance(3.0);
    world->Step(kFrame);
    EXPECT_FALSE(upnp.SettingUpUpnp());
    // Port 7000 was mapped successfully before, but the state now reflects the failed request for
    // 7001.
    EXPECT_FALSE(upnp.UpnpMappingActive());
    EXPECT_TRUE(world->log().Contains(
        "UPnP mapping of UDP port 7001 failed: the router did not answer within 3000 ms"))
        << LogText();

    // Once the router answers again, quitting removes what was mapped, the late mapping included.
    net.ResumeRouter();
    // The router must be answering again before this call, or the removal could not reach it. The
    // request for 7001 may be carried out late, after the time-out was reported, so the check
    // below accepts no forward of either port.
    world->Quit();
    const std::string forwards = net.Forwards();
    EXPECT_EQ(forwards.find("dnat"), std::string::npos) << forwards << LogText() << net.RouterLog();
}

TEST_F(UpnpPortMappingTest, WithoutARouterTheSequenceEndsAndTheHostRefusesToStart) {
    // No router is started. HostScene must still return with the sequence over, and the two log
    // lines below show that a failed discovery does not stop the later mapping step from reporting
    // its own failure.
    MakeWorld();
    UseUPnP& upnp = HostScene(7000);
    EXPECT_FALSE(upnp.UpnpDeviceFound());
    EXPECT_FALSE(upnp.UpnpMappingActive());
    EXPECT_TRUE(Logged("UPnP: no router to map a port on: no UPnP router answered within 1000 ms"))
        << LogText();
    EXPECT_TRUE(Logged("UPnP mapping of UDP port 7000 failed: no UPnP router answered within 1000 ms"))
        << LogText();
    world->Instance<UdpMeshManager>()->StartServer();
    EXPECT_TRUE(Logged("The port mapping of port 7000 is not active; not starting")) << LogText();
}

TEST_F(UpnpPortMappingTest, TheMatchmakingManagerMapsAndRemovesThroughTheSameSteps) {
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    MakeWorld();
    auto& manager = world->CreateObject("MatchmakingManager").AddComponent<MatchmakingManager>();
    world->Step(kFrame);
    manager.AddUpnpMapping(7000);
    // Checked before any frame runs: the flag is set by the call itself, so the wait that follows
    // cannot end too early.
    EXPECT_TRUE(manager.SettingUpUpnp());
    ASSERT_TRUE(StepUntil([&] { return !manager.SettingUpUpnp(); }));
    EXPECT_TRUE(manager.UpnpDeviceFound());
    EXPECT_TRUE(manager.UpnpMappingActive()) << LogText();
    EXPECT_EQ(manager.UpnpDevicePublicIpAddress(), "198.18.0.1");
    EXPECT_EQ(manager.RequestsInFlight(), 0u) << "the router's address needs no directory request";
    EXPECT_NE(net.Forwards().find("198.19.0.2:7000"), std::string::npos);

    manager.DeleteMappings();
    // The active state is dropped as soon as removal is requested, while the router's confirmation
    // arrives some frames later. That is why the log line is waited for before the forwards are
    // read.
    EXPECT_FALSE(manager.UpnpMappingActive());
    EXPECT_TRUE(Logged("Deleting UPnP mapping from device."));
    EXPECT_TRUE(StepUntil([&] { return Logged("UPnP: removed 1 mapping(s) of this device."); })) << LogText();
    EXPECT_EQ(net.Forwards().find("dnat"), std::string::npos) << net.Forwards();
}

// The public address without a router mapping comes from the match directory, once; no namespace needed.
TEST(UseUPnPPublicAddress, IsReadFromTheDirectoryOnceAndAnUnreachableDirectoryIsLogged) {
    testing::DirectoryProcess directory;
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    // The order matters: the first pass needs the running directory and stops it at its end, and
    // the second uses a loopback port where normally nothing listens.
    for (const bool reachable : {true, false}) {
        auto world = testing::MakeWorld();
        auto& upnp = world->CreateObject("UPnP").AddComponent<UseUPnP>();
        upnp.enableUpnpMapping = false;
        upnp.sqlDatabaseUrl = reachable ? directory.DirectoryUrl() : "http://127.0.0.1:1/matchdatabase.php?";
        EXPECT_EQ(upnp.UpnpDevicePublicIpAddress(), "") << "the first read sends the request";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends on whichever comes first: the logged failure, a non-empty address or the time
        // limit. The getter is called again on each round, so repeated reads while the request is
        // pending are exercised too.
        while (!world->log().Contains("public address") && upnp.UpnpDevicePublicIpAddress().empty() &&
               std::chrono::steady_clock::now() < limit) {
            world->Step(kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (reachable) {
            EXPECT_EQ(upnp.UpnpDevicePublicIpAddress(), "127.0.0.1");
            // With the server stopped, the next read can give the address only from memory.
            directory.Stop();
            EXPECT_EQ(upnp.UpnpDevicePublicIpAddress(), "127.0.0.1") << "cached";
        } else {
            EXPECT_EQ(upnp.UpnpDevicePublicIpAddress(), "");
            EXPECT_TRUE(world->log().Contains(LogLevel::Error,
                                              "The public address could not be read from the directory: "));
        }
    }
}

}  // namespace
}  // namespace rs
