// The spawn button in the duel scene, one engine world per peer over the in-process network: each press
// spawns the own vehicle on every peer under the same name, the session callbacks open and close spawning,
// the players go under the match's props, the room fills and the start panel shows, and a vehicle spawned
// again comes back where it was.
#include <gtest/gtest.h>

#include "arstage/duel_state.h"
#include "arstage/spawn_script.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs {
namespace {

constexpr float kDt = 1.0f / 60.0f;

struct DuelPeers {
    std::shared_ptr<LoopbackNetwork> network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    std::vector<std::unique_ptr<World>> worlds;

    explicit DuelPeers(int count) {
        for (int i = 0; i < count; ++i) {
            worlds.push_back(testing::MakeWorld(testing::ProjectContent()));
            EXPECT_TRUE(worlds.back()->LoadSceneNow("DuelContainers"));
            network->Join(*worlds.back(), i);
        }
        network->StepAll(1, kDt);
        // What the UDP mesh transport does on connecting: the ids, then the connection reports.
        for (int i = 0; i < count; ++i) {
            Manager(i).SetMatchInfo();
            Manager(i).playerNetworkId = i;
        }
        for (int i = 0; i < count; ++i)
            Manager(i).OnPeerConnected(i == 0 ? 1 : 0);
        network->StepAll(2, kDt);
    }
    World& W(int i) { return *worlds[static_cast<std::size_t>(i)]; }
    GenericNetworkManager& Manager(int i) { return *W(i).Instance<GenericNetworkManager>(); }
    SpawnScript& Button(int i) { return *W(i).Find("Canvas/Button_Spawn")->GetComponent<SpawnScript>(); }
    void Step(int frames) { network->StepAll(frames, kDt); }
};

TEST(SpawnScriptDuel, EachPeersSpawnAppearsOnEveryPeerUnderOneName) {
    DuelPeers d(2);
    d.Button(0).ToggleTracking();
    d.Step(3);
    d.Button(1).ToggleTracking();
    d.Step(3);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        World& w = d.W(i);
        const std::vector<SceneObject*> players = w.FindGameObjectsWithTag("Player");
        ASSERT_EQ(players.size(), 2u);
        for (const char* name : {"0", "1"}) {
            SceneObject* vehicle = w.Find("ARPlane/Match_Containers/" + std::string(name));
            ASSERT_NE(vehicle, nullptr) << name;
            EXPECT_NE(d.Manager(i).FindIdentity(name), nullptr);
        }
        EXPECT_EQ(d.Manager(i).GetCurrentPlayerCountInRoom(), 2);
        // The room is full: the start panel shows; spawning is closed again.
        EXPECT_TRUE(d.Manager(i).matchStartPanel->ActiveSelf());
        EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Current Player Count : 2"));
        EXPECT_FALSE(d.Manager(i).allowPlayerSpawning);
        // Each peer's own vehicle is the one named by its id.
        EXPECT_EQ(FindOwnVehicle(w), w.Find("ARPlane/Match_Containers/" + std::to_string(i)));
    }
    EXPECT_TRUE(d.W(0).log().Contains(LogLevel::Info, "Callback Server: AutoSpawnPlayer On"));
    EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Info, "Callback Client: AutoSpawnPlayer Off"));
    EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Info, "Callback Client: Player Parents Set"));
    EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Info, "On Peer connected callback : Client Id : 1"));
    EXPECT_TRUE(d.W(0).log().Contains(
        LogLevel::Info, "On Peer connected callback : Server : Name-Button_Spawn : Type-SpawnScript"));
    // The match's props show only while the stage is tracked.
    EXPECT_TRUE(d.W(0).Find("ARPlane/Match_Containers")->ActiveSelf());
}

TEST(SpawnScriptDuel, ASecondSpawnComesBackWhereTheVehicleWas) {
    DuelPeers d(2);
    d.Button(1).ToggleTracking();
    d.Step(3);
    SceneObject* first = FindOwnVehicle(d.W(1));
    ASSERT_NE(first, nullptr);
    first->transform().SetPosition({0.3f, 0.2f, 0.1f});
    first->transform().SetEulerAngles({0, 45, 0});
    d.Button(1).ToggleTracking();
    d.Step(1);
    EXPECT_EQ(FindOwnVehicle(d.W(1)), nullptr);
    d.Button(1).ToggleTracking();
    d.Step(3);
    SceneObject* again = FindOwnVehicle(d.W(1));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_LT(Vector3::Distance(again->transform().position(), {0.3f, 0.2f, 0.1f}), 1e-4f);
    EXPECT_NEAR(again->transform().eulerAngles().y, 45.0f, 1e-3f);
}

TEST(SpawnScriptDuel, AnOwnPlayerObjectMadeByASpawnMessageIsReplacedNotDoubled) {
    DuelPeers d(2);
    // The backend session's ready spawns player 0 on every device, the host's too, and the players go
    // under the match props, which stay hidden until the stage shows.
    d.Manager(0).allowPlayerSpawning = true;
    ASSERT_TRUE(d.Manager(0).SpawnPlayerPrefab(0));
    d.Manager(0).allowPlayerSpawning = false;
    d.Button(0).Callback_SetPlayerParent();
    d.Step(2);
    d.Button(0).ToggleTracking();
    d.Button(1).ToggleTracking();
    d.Step(3);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        EXPECT_EQ(d.W(i).FindGameObjectsWithTag("Player").size(), 2u);
        EXPECT_EQ(d.Manager(i).GetCurrentPlayerCountInRoom(), 2);
        EXPECT_TRUE(d.Manager(i).matchStartPanel->ActiveSelf()) << "the room is full, not over-full";
    }
}

TEST(SpawnScriptDuel, ANewcomerRestartsTheWaitAndLearnsTheExistingPlayers) {
    DuelPeers d(2);
    d.Button(0).ToggleTracking();
    d.Button(1).ToggleTracking();
    d.Step(3);
    SceneObject& panel = *d.Manager(0).matchStartPanel;
    ASSERT_TRUE(panel.ActiveSelf());
    panel.SetActive(false);
    d.W(1).log().Clear();
    d.Manager(0).OnPeerConnected(1);
    d.Step(2);
    EXPECT_TRUE(panel.ActiveSelf());
    // The host announced player 0 again, between the two callbacks.
    EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Info, "player network spawn : 0|0|0"));
    EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Info, "Callback Client: AutoSpawnPlayer On"));
}

}  // namespace
}  // namespace rs
