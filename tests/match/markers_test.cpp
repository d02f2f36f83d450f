// The players' markers: name tags on the LAN and over the backend, the ground marker under the own vehicle
// only, the debug label, and the test mover of the engine's networking layer.
#include <gtest/gtest.h>

#include "match/player_marker.h"
#include "match/player_move.h"
#include "match_scene.h"
#include "netsync/generic_network_manager.h"
#include "platform/enginenet/engine_network_identity.h"
#include "platform/enginenet/engine_network_manager.h"
#include "platform/physics/collider.h"
#include "platform/ui/key_code.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/text_mesh.h"
#include "platform/ui/ui_system.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs {

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Peers {
    std::shared_ptr<LoopbackNetwork> network;
    std::vector<std::unique_ptr<World>> worlds;

    Peers(LoopbackTopology topology, int count) : network(LoopbackNetwork::Create(topology)) {
        for (int i = 0; i < count; ++i) {
            worlds.push_back(testing::MakeWorld(testing::MatchContent()));
            EXPECT_TRUE(worlds.back()->LoadSceneNow("Duel"));
            network->Join(*worlds.back(), i);
        }
        network->StepAll(1, kDt);
        for (int i = 0; i < count; ++i) {
            Session(i).useLan = topology != LoopbackTopology::Backend;
            Session(i).playerNetworkId = i;
        }
    }
    World& W(int i) { return *worlds[static_cast<std::size_t>(i)]; }
    GenericNetworkManager& Session(int i) { return *W(i).Instance<GenericNetworkManager>(); }
    /// Every peer creates the players, as the spawn messages make them.
    void SpawnPlayers(std::initializer_list<int> ids) {
        for (std::size_t i = 0; i < worlds.size(); ++i)
            for (int id : ids)
                Session(static_cast<int>(i)).SpawnPlayerPrefab(id);
        network->StepAll(1, kDt);
    }
    std::string Tag(int peer, const std::string& player) {
        return W(peer).Find(player + "/Tag")->GetComponent<TextMesh>()->text;
    }
    bool MarkerShown(int peer, const std::string& player) {
        return W(peer).Find(player + "/Marker")->GetComponent<SpriteRenderer>()->Enabled();
    }
};

TEST(PlayerNameMarker, LanTagsReadYouAndPlayerNumbersFromOne) {
    Peers p(LoopbackTopology::ServerClient, 2);
    p.SpawnPlayers({0, 1});
    EXPECT_EQ(p.Tag(0, "0"), "YOU");
    EXPECT_EQ(p.Tag(0, "1"), "PLAYER 2");
    EXPECT_EQ(p.Tag(1, "1"), "YOU");
    EXPECT_EQ(p.Tag(1, "0"), "PLAYER 1");
    // Only the own vehicle carries the ground marker.
    EXPECT_TRUE(p.MarkerShown(0, "0"));
    EXPECT_FALSE(p.MarkerShown(0, "1"));
    EXPECT_TRUE(p.MarkerShown(1, "1"));
    EXPECT_FALSE(p.MarkerShown(1, "0"));
    // Tags are fixed when the player starts; renumbering leaves them as they were.
    p.Session(0).DestroyPlayerObjects("0");
    p.Session(0).UpdatePlayerNamesAndNetworkIds(0);
    p.network->StepAll(1, kDt);
    EXPECT_EQ(p.W(0).Find("0/Tag")->GetComponent<TextMesh>()->text, "PLAYER 2");
}

TEST(PlayerNameMarker, BackendTagsReadTheSessionsDisplayNames) {
    Peers p(LoopbackTopology::Backend, 2);
    p.SpawnPlayers({0, 1});
    EXPECT_EQ(p.Tag(1, "1"), "Pilot1");
    EXPECT_EQ(p.Tag(1, "0"), "Pilot0");
    EXPECT_EQ(p.Tag(0, "0"), "Pilot0");
    // A player the session's list does not hold: reported, and still told apart from the others.
    p.SpawnPlayers({2});
    EXPECT_EQ(p.Tag(1, "2"), "PLAYER 3");
    EXPECT_TRUE(p.W(1).log().Contains(LogLevel::Error,
                                      "Player_Name_Marker: the session's player list has no entry 2"));
}

TEST(PlayerMarker, LiesFlatOnTheSurfaceBelowItsPlayerThroughOtherVehicles) {
    Peers p(LoopbackTopology::ServerClient, 1);
    p.SpawnPlayers({0, 1});
    World& w = p.W(0);
    Transform& own = w.Find("0")->transform();
    Transform& marker = w.Find("0/Marker")->transform();
    // Right above the other vehicle: the ray passes through it to the floor (top at y = 0).
    own.SetPosition({0.3f, 0.8f, 0.0f});
    w.Step(kDt);
    EXPECT_LT(Vector3::Distance(marker.position(), {0.3f, 0.01f, 0.0f}), 1e-4f);
    EXPECT_GT(Vector3::Dot(marker.forward(), Vector3::up()), 0.9999f);
    const PlayerMarker& component = *marker.gameObject().GetComponent<PlayerMarker>();
    EXPECT_EQ(component.hit.collider->gameObject().name, "Floor");
    // Off the floor nothing is hit: the marker is not placed again and keeps its pose on its player.
    const Vector3 local = marker.localPosition();
    own.SetPosition({9.0f, 0.8f, 0.0f});
    w.Step(kDt);
    EXPECT_LT(Vector3::Distance(marker.localPosition(), local), 1e-4f);
    EXPECT_GT(Vector3::Dot(marker.forward(), Vector3::up()), 0.9999f);
}

TEST(TextName, ShowsItsPlayersNameEveryFrame) {
    Peers p(LoopbackTopology::ServerClient, 1);
    p.SpawnPlayers({1});
    World& w = p.W(0);
    EXPECT_EQ(w.Find("1/Label")->GetComponent<TextMesh>()->text, "1");
    w.Find("1")->name = "0";
    w.Step(kDt);
    EXPECT_EQ(w.Find("0/Label")->GetComponent<TextMesh>()->text, "0");
}

TEST(PlayerMove, MovesAlongItsOwnAxesOnlyWhereTheEngineNetworkGivesAuthority) {
    auto w = testing::MakeWorld();
    auto& network = w->CreateObject("NetworkManager").AddComponent<EngineNetworkManager>();
    network.networkPort = 0;
    SceneObject& object = w->CreateObject("Mover");
    object.transform().SetEulerAngles({0, 90, 0});
    object.AddComponent<EngineNetworkIdentity>();
    auto& mover = object.AddComponent<PlayerMove>();
    mover.moveSpeed = 2.0f;
    w->System<UiSystem>().KeyDown(KeyCode::RightArrow);
    w->System<UiSystem>().KeyDown(KeyCode::W);
    // No session yet: nobody has authority.
    for (int i = 0; i < 30; ++i)
        w->Step(kDt);
    EXPECT_LT(Vector3::Distance(object.transform().position(), Vector3::zero()), 1e-6f);
    // Hosting: an object placed in the scene is the host's.
    ASSERT_TRUE(network.StartHost());
    for (int i = 0; i < 30; ++i)
        w->Step(kDt);
    // Own x is world -z after a quarter turn; own y is up. Half a second at 2 units per second.
    EXPECT_LT(Vector3::Distance(object.transform().position(), {0.0f, 1.0f, -1.0f}), 1e-3f);
    network.StopHost();
    // Without an identity of that layer it says so once and stays.
    SceneObject& bare = w->CreateObject("Bare");
    bare.AddComponent<PlayerMove>();
    for (int i = 0; i < 5; ++i)
        w->Step(kDt);
    EXPECT_EQ(bare.transform().position(), Vector3::zero());
    EXPECT_EQ(w->log().Count(LogLevel::Error,
                             "PlayerMove: 'Bare' has no identity of the engine's networking layer"),
              1u);
}

}  // namespace
}  // namespace rs
