// Matchmaking through the relay service of rotorstage-directory on loopback: a host that cannot list itself
// creates a relay match, a third player finds the directory empty and falls back to it, and the relayed
// connection carries each player's authority; relay pages above the target ping lead on to the next page
// and the lowest ping is joined; cancelled or refused creations leave no host.
#include "platform/enginenet/engine_network_identity.h"
#include "testing/directory_process.h"
#include "testing/udp_echo_responder.h"
#include "transport/matchmaking_fixture.h"

#include <nlohmann/json.hpp>

#include "platform/core/content_library.h"

namespace rs::testing {
namespace {

using DirectConnectionMatchmaking::MatchmakingManager;

// Plays hosts and joiners against a directory process and its relay on loopback. Peer() builds a
// player whose pings go to the local echo responder; the tests then create or join matches through
// its manager and step the worlds until both ends agree. Worlds advance only while they are
// stepped, whereas the directory runs on its own, so a check that involves several players must
// step all of them. What the relay itself saw is read from the directory's log.
class MatchmakingRelayTest : public ::testing::Test {
  protected:
    std::unique_ptr<MatchmakingPeer> Peer(std::uint64_t seed) {
        auto peer =
            std::make_unique<MatchmakingPeer>(directory.DirectoryUrl(), DirectoryProcess::kSecret, seed);
        // Pings go to the responder's port, whatever address a match carries, so tests can tell
        // hosts apart by loopback address alone.
        peer->manager->echoPort = echo.port();
        peer->manager->targetPingTime = 100;
        peer->manager->pingTimeout = 30;  // game time runs ahead of real time here
        return peer;
    }
    // Steps the worlds in turn until the condition holds. The condition is tested before each
    // round and once more for the return value, so it must give the same answer when asked again.
    // The default of 3000 frames is 50 seconds of game time but at least 3 real seconds, because
    // each round sleeps 1 ms to let the directory and sockets work.
    static bool StepAll(std::vector<MatchmakingPeer*> peers, const std::function<bool()>& condition,
                        int frames = 3000) {
        for (int i = 0; i < frames && !condition(); ++i) {
            for (MatchmakingPeer* p : peers)
                p->world->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // Counts occurrences, not lines, in a copy of the log. The search resumes one character after
    // each hit, so overlapping hits count too: "aa" occurs twice in "aaa".
    std::size_t ServerLogged(const std::string& text) const {
        const std::string log = directory.Log();
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    DirectoryProcess directory;
    UdpEchoResponder echo{UdpEchoResponder::Mode::Echo};
};

TEST_F(MatchmakingRelayTest, AThirdPlayerFindsTheDirectoryEmptyAndJoinsTheRelayMatch) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    auto host = Peer(1);
    int created = 0;
    // The fourth argument allows the fallback to the relay, which this host takes because it
    // cannot list itself.
    host->manager->CreateMatch("TestMatch", 4, "", true, [&] { ++created; });
    // Connection id 0 marks the host of a match, so this waits until hosting has really begun.
    ASSERT_TRUE(host->StepUntil([&] { return host->network->localConnectionId() == 0; }));
    EXPECT_TRUE(host->network->UsingRelay());
    EXPECT_TRUE(host->manager->UsingRelayServer());
    // The match exists on the relay and not in the directory, which is what forces the joiner
    // below through its fallback.
    EXPECT_FALSE(host->manager->MatchCurrentlyListed());
    EXPECT_EQ(created, 1);
    EXPECT_EQ(host->network->matchName, "TestMatch");

    auto browser = Peer(2);
    std::vector<std::string> seen;
    browser->manager->RequestListedMatches([&] {
        const auto& relay = browser->manager->LatestRelayMatchInfo();
        // The callback can run without a relay match to show, so those calls are passed over.
        if (relay)
            seen.push_back(relay->name + " " + std::to_string(relay->currentSize) + "/" +
                           std::to_string(relay->maxSize) + " at " +
                           relay->directConnectInfos.at(0).publicAddress);
    });
    ASSERT_TRUE(
        browser->StepUntil([&] { return !seen.empty() && browser->manager->RequestsInFlight() == 0; }));
    // The host counts as a player: a fresh match for four is 1/4.
    EXPECT_EQ(seen, std::vector<std::string>{"TestMatch 1/4 at 127.0.0.1"})
        << "the relay match carries the address the directory reported to its host";

    auto joiner = Peer(3);
    joiner->manager->AutoJoinMatch();
    // Both worlds must run, since the host has to take part in the joiner's connection. The
    // condition looks at both ends, because one can be ready frames before the other.
    ASSERT_TRUE(StepAll({host.get(), joiner.get()}, [&] {
        return joiner->network->IsClientConnected() && host->network->ConnectionCount() == 1;
    }));
    EXPECT_EQ(joiner->Logged("No direct connection match results."), 1u);
    EXPECT_EQ(joiner->Logged("Joining relay server match."), 1u);
    EXPECT_EQ(joiner->network->localConnectionId(), 1);
    EXPECT_TRUE(joiner->network->UsingRelay());
    EXPECT_GE(echo.received(), 1) << "the relay match was pinged at its host's public address";
    EXPECT_EQ(ServerLogged("relay: 127.0.0.1:"), 2u) << directory.Log();  // the host and its client arrived

    // The client leaves first and the host sees it go before it stops, so the relay closes the
    // match for its host's departure and not with a client still inside.
    joiner->network->StopClient();
    ASSERT_TRUE(host->StepUntil([&] { return host->network->ConnectionCount() == 0; }));
    host->network->StopHost();
    EXPECT_TRUE(
        StepAll({host.get()}, [&] { return ServerLogged("(\"TestMatch\") closed: its host left") == 1; }));
}

TEST_F(MatchmakingRelayTest, RelayedPlayersEachHaveAuthorityOverTheirOwnObject) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    // A template with nothing but an identity is enough to spawn a player object and to test
    // ownership and pose.
    auto content = std::make_shared<ContentLibrary>();
    content->AddTemplate("Rotor", nlohmann::json::parse(R"({"name": "Rotor",
        "components": [{"type": "EngineNetworkIdentity"}]})"));
    auto host = Peer(1);
    auto joiner = Peer(2);
    for (MatchmakingPeer* p : {host.get(), joiner.get()}) {
        // Peer() built a world without this content, so it is replaced, and network and manager
        // must be pointed at the new world's components before further use. Settings made by
        // Peer() do not carry over: the addresses, secret and echo port are set again here, the
        // ping limits are not.
        p->world = MakeWorld(content, 7);
        SceneObject& object = p->world->CreateObject("MatchmakingManager");
        p->network = &object.AddComponent<EngineNetworkManager>();
        p->network->playerPrefab.name = "Rotor";
        p->network->relayUrl = directory.BaseUrl() + "relay?";
        p->manager = &object.AddComponent<MatchmakingManager>();
        p->manager->networkManager = &object;
        p->manager->sqlDatabaseUrl = directory.DirectoryUrl();
        p->manager->secretKey = DirectoryProcess::kSecret;
        p->manager->echoPort = echo.port();
    }
    host->manager->CreateMatch("Rotors", 2);
    ASSERT_TRUE(host->StepUntil([&] { return host->network->localConnectionId() == 0; }));
    joiner->manager->AutoJoinRelayServerMatch();
    // Looks the objects up afresh on each call, because spawns arrive while the worlds are being
    // stepped.
    auto players = [](MatchmakingPeer& p) { return p.world->FindObjectsOfType<EngineNetworkIdentity>(); };
    // Each world must hold two objects, its own player and the copy of the other.
    ASSERT_TRUE(StepAll({host.get(), joiner.get()},
                        [&] { return players(*host).size() == 2 && players(*joiner).size() == 2; }));
    for (MatchmakingPeer* p : {host.get(), joiner.get()}) {
        for (EngineNetworkIdentity* identity : players(*p)) {
            // Authority must match ownership both ways: held over the peer's own object and absent
            // on the copy of the other.
            EXPECT_EQ(identity->HasAuthority(),
                      identity->ownerConnection() == p->network->localConnectionId());
            // Each peer moves its own object alone, to x = 5 + connection id: 5 for the host and 6
            // for the joiner. The copies can reach these values only through the network.
            if (identity->HasAuthority())
                identity->transform().SetPosition(
                    {5.0f + static_cast<float>(identity->ownerConnection()), 0.0f, 0.0f});
        }
    }
    ASSERT_TRUE(StepAll({host.get(), joiner.get()}, [&] {
        // All four objects are checked, two in each world, so a pose that travels in just one
        // direction is not enough.
        for (MatchmakingPeer* p : {host.get(), joiner.get()})
            for (EngineNetworkIdentity* identity : players(*p))
                if (identity->transform().position().x !=
                    5.0f + static_cast<float>(identity->ownerConnection()))
                    return false;
        return true;
    })) << "each player's pose goes through the relay to the other peer";
}

TEST_F(MatchmakingRelayTest, AboveTheTargetTheSearchGoesOnToTheNextPageAndJoinsTheLowestPing) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    // Seven relay matches: six on the first page ping 150 ms (at 127.0.0.2), the one on the second 60 ms (at
    // 127.0.0.3); with the target at 30 ms none qualifies at once.
    UdpEchoResponder slow(UdpEchoResponder::Mode::Echo, "127.0.0.2", echo.port(), 150);
    // Shares the port with the other responders, because the joiner pings one port everywhere; the
    // separate loopback address is what gives this host its own delay.
    UdpEchoResponder lessSlow(UdpEchoResponder::Mode::Echo, "127.0.0.3", echo.port(), 60);
    auto hosts = Peer(1);
    std::vector<EngineNetworkManager*> networks;
    std::vector<std::uint64_t> ids;
    // Each host is up before the next match is created, so ids follows the order of creation and
    // its last entry is the 60 ms match.
    for (int i = 0; i < 7; ++i) {
        auto* network =
            &hosts->world->CreateObject("Host" + std::to_string(i)).AddComponent<EngineNetworkManager>();
        network->relayUrl = directory.BaseUrl() + "relay?";
        network->StartMatchMaker();
        network->matchMaker()->CreateMatch(
            "m" + std::to_string(i), 2, true, "", i < 6 ? "127.0.0.2" : "127.0.0.3", "", 0, 0,
            [network, &ids](bool ok, const std::string&, const RelayMatchInfo& m) {
                // Inside a callback a failed assertion leaves just the lambda; the test itself
                // then fails at the wait for the host's connection.
                ASSERT_TRUE(ok);
                ids.push_back(m.networkId);
                network->StartHost(m);
            });
        ASSERT_TRUE(hosts->StepUntil([&] { return network->localConnectionId() == 0; }));
        networks.push_back(network);
    }
    auto joiner = Peer(2);
    // Below both 60 and 150 ms, so no match is taken early and both pages must be measured before
    // the lowest is chosen.
    joiner->manager->targetPingTime = 30;
    std::vector<std::uint64_t> joined;
    int noResult = 0;
    joiner->manager->AutoJoinMatch(
        {}, [&](std::uint64_t id) { joined.push_back(id); }, [&] { ++noResult; });
    // Either outcome ends the wait, so a search that wrongly finds nothing fails at the checks
    // below instead of using up the frames.
    ASSERT_TRUE(StepAll(
        {hosts.get(), joiner.get()}, [&] { return !joined.empty() || noResult > 0; }, 6000));
    // The condition is never true: this simply steps 30 more frames, in which a second join or a
    // late "no result" would show.
    joiner->StepUntil([] { return false; }, 30);
    EXPECT_EQ(joined, std::vector<std::uint64_t>{ids.back()});
    EXPECT_EQ(noResult, 0);
    // Six pings at one address and one at the other: each match was pinged once, including the one
    // on the second page.
    EXPECT_EQ(slow.received(), 6);
    EXPECT_EQ(lessSlow.received(), 1);
}

TEST_F(MatchmakingRelayTest, CancelledRepeatedAndRefusedCreationsLeaveNoHost) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    auto host = Peer(1);
    int created = 0;
    host->manager->CreateMatch("First", 4, "", true, [&] { ++created; });
    // Follows without a step in between, so the first creation is replaced before its request
    // leaves: the relay's log has no "First", and the shared counter reaches just 1.
    host->manager->CreateMatch("Second", 4, "", true, [&] { ++created; });
    ASSERT_TRUE(host->StepUntil([&] { return host->network->localConnectionId() == 0; }));
    host->Settle();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ServerLogged("relay creatematch \"First\""), 0u);
    EXPECT_EQ(ServerLogged("relay creatematch \"Second\": 200 Success"), 1u);
    host->network->StopHost();

    // Started again, or cancelled, once the relay request is on its way: its answer is ignored.
    host->manager->CreateMatch("Third", 4, "", true, [&] { ++created; });
    // The network's match name changes when the relay request is made, which lets the test
    // interrupt it in flight.
    ASSERT_TRUE(host->StepUntil([&] { return host->network->matchName == "Third"; }));
    host->manager->CreateMatch("Fourth", 4, "", true, [&] { ++created; });
    ASSERT_TRUE(host->StepUntil([&] { return host->network->localConnectionId() == 0; }));
    ASSERT_TRUE(host->Settle());
    host->StepUntil([] { return false; }, 30);
    // Two in total, for "Second" and "Fourth"; the late answer for "Third" ran no callback.
    EXPECT_EQ(created, 2);
    // The arrival is logged by the other process, so it is waited for rather than read at once.
    EXPECT_TRUE(StepAll({host.get()}, [&] { return ServerLogged("(\"Fourth\") as its host") == 1; }));
    EXPECT_EQ(ServerLogged("(\"Third\") as its host"), 0u);
    host->network->StopHost();
    host->manager->CreateMatch("Fifth", 4, "", true, [&] { ++created; });
    ASSERT_TRUE(host->StepUntil([&] { return host->network->matchName == "Fifth"; }));
    // The request is already out and its answer still comes; the extra frames below show that this
    // answer starts no host.
    host->manager->CancelCreateMatch();
    ASSERT_TRUE(host->Settle());
    host->StepUntil([] { return false; }, 30);
    EXPECT_FALSE(host->network->IsNetworkActive());
    EXPECT_EQ(created, 2);

    // The relay refuses a match for one player: logged, no host.
    host->manager->CreateMatch("Solo", 1, "", true, [&] { ++created; });
    // The fixed text is followed by the relay's own answer, so this also shows that the reason for
    // a refusal reaches the player's log.
    const std::string refused = "An error occurred while creating match. Bad request: size is out of range";
    ASSERT_TRUE(host->StepUntil([&] { return host->world->log().Count(LogLevel::Error, refused) == 1; }));
    EXPECT_FALSE(host->network->IsNetworkActive());

    // Without the fallback a host that does not know its public address creates nothing.
    host->manager->CreateMatch("Nowhere", 4, "", false, [&] { ++created; });
    // A count of exactly 1 also shows that the earlier creations, which allowed the fallback, did
    // not log this line.
    ASSERT_TRUE(host->StepUntil([&] {
        return host->Logged("No UPnP device found and the fallback to the relay server is disabled.") == 1;
    }));
    EXPECT_EQ(created, 2);
    EXPECT_EQ(ServerLogged("relay creatematch \"Nowhere\""), 0u);
}

TEST_F(MatchmakingRelayTest, AnUnreachableRelayServiceIsLogged) {
    auto joiner = Peer(1);
    // Just the relay address is changed; the search below starts at the relay.
    joiner->network->relayUrl = "http://127.0.0.1:" + std::to_string(FreeUdpPort()) + "/relay?";
    int noResult = 0;
    joiner->manager->AutoJoinRelayServerMatch({}, [&] { ++noResult; });
    ASSERT_TRUE(joiner->StepUntil([&] { return joiner->world->log().Count(LogLevel::Error) > 0; }));
    const auto entries = joiner->world->log().Entries();
    bool found = false;
    // Compares the beginning alone, because the rest of the line describes the connection failure
    // and can differ between systems.
    for (const auto& e : entries)
        found = found || e.message.starts_with("Error recieving match list: ");
    EXPECT_TRUE(found);
    EXPECT_EQ(noResult, 0) << "a failed list ends the search without a callback";
}

}  // namespace
}  // namespace rs::testing
