// The container duel between two engine worlds over the in-process network: each peer spawns and owns its
// own kind of container, only its own helicopter carries it, the owner's pick-ups and drops reach the other
// peer's copy, deliveries score and are replaced, the clock ends the match with opposite results, and
// messages that name the wrong player or container are ignored (logged once per sender).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "modes/missions/container.h"
#include "modes/missions/container_box.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/text.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs {
namespace {

using nlohmann::json;

constexpr float kDt = 1.0f / 60.0f;
const Vector3 kBoxCenter{0.0f, 0.1f, 0.9f};

json Crate(const std::string& name, int carrier) {
    return {{"name", name},
            {"tag", "Container"},
            {"components",
             {{{"type", "Rigidbody"}, {"mass", 0.05}},
              {{"type", "BoxCollider"}, {"size", {0.04, 0.04, 0.04}}},
              {{"type", "GenericNetworkIdentity"}},
              {{"type", "Container"}, {"transportPlayerNetworkID", carrier}}}},
            {"children", {{{"name", "Marker"}, {"components", {{{"type", "Arrow"}, {"arrow", "Arrow"}}}}}}}};
}

/// Two crate kinds, a helicopter stand-in (kinematic box with its container holder 0.06 below, which lets go
/// of what it carries as a helicopter does), and the scene "Duel": the tracking configuration of a
/// multiplayer scene, a session manager with one timed match type whose props hold the floor, the goal box
/// (static identity "Box") and the container parent.
std::shared_ptr<ContentLibrary> DuelContent(float matchSeconds) {
    auto content = std::make_shared<ContentLibrary>();
    content->SetLayerName(8, "Container");
    content->SetLayerName(9, "Player");
    content->AddDocument("project", {{"ignoreLayerCollisions", {{"Container", "Player"}}}});
    content->AddTemplate("Arrow", {{"name", "Arrow"}});
    content->AddTemplate("DuelCrate", Crate("DuelCrate", 0));
    content->AddTemplate("DuelCrateEnemy", Crate("DuelCrateEnemy", 1));
    content->AddTemplate(
        "Heli", {{"name", "Heli"},
                 {"tag", "Player"},
                 {"layer", "Player"},
                 {"components",
                  {{{"type", "Rigidbody"}, {"isKinematic", true}, {"useGravity", false}},
                   {{"type", "BoxCollider"}, {"size", {0.1, 0.04, 0.1}}},
                   {{"type", "GenericNetworkIdentity"}, {"player", true}},
                   {{"type", "Player"}, {"containerHolder", {{"ref", "TweenHelper/ContainerHolder"}}}}}},
                 {"children",
                  {{{"name", "TweenHelper"},
                    {"children", {{{"name", "ContainerHolder"}, {"position", {0, -0.06, 0}}}}}}}}});
    json stage = {{"name", "Stage"},
                  {"active", false},
                  {"children",
                   {{{"name", "Floor"},
                     {"position", {0, -0.05, 0}},
                     {"components", {{{"type", "BoxCollider"}, {"size", {3, 0.1, 3}}}}}},
                    {{"name", "Containers"}},
                    {{"name", "Box"},
                     {"position", {kBoxCenter.x, kBoxCenter.y, kBoxCenter.z}},
                     {"components",
                      {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {0.2, 0.2, 0.2}}},
                       {{"type", "GenericNetworkIdentity"}, {"staticNetworkObject", true}},
                       {{"type", "ContainerBox"},
                        {"playerScoreText", {{"ref", "Canvas/PlayerScore"}}},
                        {"enemyScoreText", {{"ref", "Canvas/EnemyScore"}}},
                        {"containerPrefab", "DuelCrate"},
                        {"enemyContainerPrefab", "DuelCrateEnemy"},
                        {"containerParent", {{"ref", "Stage/Containers"}}}}}}}}}};
    // The stage first, as in the game's scene: it goes first when the scene does.
    json objects = {
        stage,
        {{"name", "Text_Gyroscope"},
         {"components", {{{"type", "CheckGyroscope"}, {"useMultiplayer", true}}}}},
        {{"name", "MatchInfo"},
         {"components",
          {{{"type", "MatchInfo"},
            {"matchData",
             {{{"playerPrefab", "Heli"},
               {"matchObjectHolder", {{"ref", "Stage"}}},
               {"spawnPointsHolder", {{"ref", "Spawns"}}},
               {"matchMaxTime", matchSeconds},
               {"maxNumberOfPlayers", 2}}}}}}}},
        {{"name", "Spawns"},
         {"children",
          {{{"name", "Spawn0"}, {"position", {-0.8, 0.5, 0}}},
           {{"name", "Spawn1"}, {"position", {0.8, 0.5, 0}}}}}},
        {{"name", "NetworkManager"},
         {"components",
          {{{"type", "GenericNetworkManager"},
            {"matchInfo", {{"ref", "MatchInfo"}}},
            {"networkPrefabList", {"DuelCrate", "DuelCrateEnemy"}},
            {"matchEndPanel", {{"ref", "Canvas/EndPanel"}}}}}}},
        {{"name", "Canvas"},
         {"children",
          {{{"name", "PlayerScore"}, {"components", {{{"type", "Text"}}}}},
           {{"name", "EnemyScore"}, {"components", {{{"type", "Text"}}}}},
           {{"name", "EndPanel"},
            {"active", false},
            {"children",
             {{{"name", "Result"}, {"components", {{{"type", "Text"}, {"text", "Match over"}}}}}}}}}}}};
    content->AddScene("Duel", {{"objects", objects}});
    content->SetSceneList({"Duel"});
    return content;
}

/// Host and client of a running duel: connected, both helicopters on both peers, countdown over.
struct Duel {
    std::shared_ptr<LoopbackNetwork> network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    std::vector<std::unique_ptr<World>> worlds;

    explicit Duel(float matchSeconds = 30) {
        auto content = DuelContent(matchSeconds);
        for (int i = 0; i < 2; ++i) {
            // Different seeds: the two peers draw their own spots and yaws.
            worlds.push_back(testing::MakeWorld(content, 11 + i));
            EXPECT_TRUE(worlds.back()->LoadSceneNow("Duel"));
            network->Join(*worlds.back(), i);
        }
        Step(1);
        for (int i = 0; i < 2; ++i) {
            Session(i).SetMatchInfo();
            Session(i).playerNetworkId = i;
            Session(i).SpawnPlayerPrefab(0);
            Session(i).SpawnPlayerPrefab(1);
        }
        Session(0).OnPeerConnected(1);
        Session(1).OnPeerConnected(0);
        Step(2);
        for (int i = 0; i < 2; ++i) {
            Session(i).matchStarted = true;
            Box(i).OnMatchStarted();
        }
        Step(2);
    }
    World& W(int i) { return *worlds[static_cast<std::size_t>(i)]; }
    GenericNetworkManager& Session(int i) { return *W(i).Instance<GenericNetworkManager>(); }
    ContainerBox& Box(int i) { return *W(i).Find("Stage/Box")->GetComponent<ContainerBox>(); }
    void Step(int frames) { network->StepAll(frames, kDt); }
    std::vector<Container*> Containers(int i) {
        return W(i).Find("Stage/Containers")->GetComponentsInChildren<Container>(true);
    }
    /// The one container peer `i` owns.
    Container& Own(int i) {
        Container* own = nullptr;
        for (Container* c : W(i).FindObjectsOfType<Container>()) {
            if (c->OwnedHere()) {
                EXPECT_EQ(own, nullptr) << "peer " << i << " owns two containers";
                own = c;
            }
        }
        EXPECT_NE(own, nullptr);
        return *own;
    }
    Container* Named(int i, const std::string& name) {
        for (Container* c : W(i).FindObjectsOfType<Container>())
            if (c->gameObject().name == name) return c;
        return nullptr;
    }
    /// Puts helicopter `player` at `position` on every peer, as its stream would.
    void MoveHeli(const std::string& player, Vector3 position) {
        for (int i = 0; i < 2; ++i)
            W(i).Find(player)->transform().SetPosition(position);
    }
    std::string Label(int i, const std::string& path) { return W(i).Find(path)->GetComponent<Text>()->text; }
    std::string Result(int i) { return Session(i).matchEndPanel->GetComponentInChildren<Text>(true)->text; }
};

bool AtASpawnSpot(const ContainerBox& box, Vector3 local) {
    for (Vector3 spot : box.randPosList)
        if (std::abs(spot.x - local.x) < 1e-4f && std::abs(spot.z - local.z) < 1e-4f) return true;
    return false;
}

TEST(ContainerDuel, EachPeerStartsWithOneContainerOfItsOwnKindAtASpawnSpot) {
    Duel d;
    ASSERT_EQ(d.Box(0).randPosList.size(), 8u);
    EXPECT_EQ(d.Box(0).randPosList[0], Vector3(-0.5f, 0.1f, 0.5f));
    EXPECT_EQ(d.Box(0).randPosList[7], Vector3(0.5f, 0.1f, -0.5f));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        ASSERT_EQ(d.Containers(i).size(), 2u);
        Container& own = d.Own(i);
        EXPECT_EQ(own.transportPlayerNetworkID, i);
        EXPECT_EQ(own.gameObject().name.rfind(i == 0 ? "DuelCrate_" : "DuelCrateEnemy_", 0), 0u);
        EXPECT_TRUE(AtASpawnSpot(d.Box(i), own.transform().localPosition()));
        EXPECT_EQ(own.containerParent.get(), &d.W(i).Find("Stage/Containers")->transform());
        // The other peer's copy: same name, same pose under its own container parent, held still.
        Container* copy = d.Named(1 - i, own.gameObject().name);
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->OwnedHere());
        EXPECT_TRUE(copy->rBody->isKinematic);
        EXPECT_EQ(copy->transform().parent(), &d.W(1 - i).Find("Stage/Containers")->transform());
        const Vector3 here = own.transform().localPosition(), there = copy->transform().localPosition();
        EXPECT_NEAR(here.x, there.x, 1e-4f);
        EXPECT_NEAR(here.z, there.z, 1e-4f);
        EXPECT_NEAR(own.transform().localEulerAngles().y, copy->transform().localEulerAngles().y, 1e-2f);
    }
    // Each peer drew its own yaw.
    EXPECT_NE(d.Own(0).transform().localEulerAngles().y, d.Own(1).transform().localEulerAngles().y);
}

TEST(ContainerDuel, OnlyTheHelicopterOfTheContainersPlayerPicksItUpAndTheCopyFollows) {
    Duel d;
    d.Step(100);  // the containers have landed and re-armed
    Container& hostCrate = d.Own(0);
    const std::string name = hostCrate.gameObject().name;
    const Vector3 at = hostCrate.transform().position();
    ASSERT_NEAR(at.y, 0.02f, 0.005f);
    // Helicopter "1" over player 0's container: nothing, on either peer.
    d.MoveHeli("1", at + Vector3(0, 0.055f, 0));
    d.Step(3);
    EXPECT_FALSE(hostCrate.IsCarried());
    EXPECT_EQ(hostCrate.transform().parent(), hostCrate.containerParent.get());
    EXPECT_EQ(d.Named(1, name)->transform().parent(), d.Named(1, name)->containerParent.get());
    // Helicopter "0" picks it up; the copy on the other peer hangs under the copy of "0".
    d.MoveHeli("1", {0.8f, 0.5f, 0});
    d.MoveHeli("0", at + Vector3(0, 0.055f, 0));
    d.Step(3);
    EXPECT_TRUE(hostCrate.IsCarried());
    Container& copy = *d.Named(1, name);
    EXPECT_TRUE(copy.IsCarried());
    EXPECT_EQ(copy.transform().parent(), &d.W(1).Find("0/TweenHelper/ContainerHolder")->transform());
    // Dropped by its owner: back under the container parent on both peers.
    d.MoveHeli("0", {0, 0.4f, 0});
    d.Step(1);
    hostCrate.DetachFromHelicopter();
    d.Step(2);
    EXPECT_FALSE(copy.IsCarried());
    EXPECT_EQ(copy.transform().parent(), copy.containerParent.get());
    EXPECT_TRUE(copy.rBody->isKinematic);
    EXPECT_FALSE(hostCrate.rBody->isKinematic);
}

/// Player `player` carries its own container into the box and drops it there.
void Deliver(Duel& d, int player) {
    Ref<Container> crate(&d.Own(player));
    const std::string heli = std::to_string(player);
    d.MoveHeli(heli, crate->transform().position() + Vector3(0, 0.055f, 0));
    d.Step(3);
    ASSERT_TRUE(crate->IsCarried());
    // Lowered into the box, it counts as it enters (carried or let go).
    d.MoveHeli(heli, kBoxCenter + Vector3(0, 0.06f, 0));
    d.Step(2);
    if (crate) crate->DetachFromHelicopter();
    d.Step(10);
    d.MoveHeli(heli, {player == 0 ? -0.8f : 0.8f, 0.5f, 0});
    d.Step(100);  // the replacement lands and re-arms
}

TEST(ContainerDuel, ADeliveryScoresOnBothPeersAndIsReplacedByOneOfTheSameKind) {
    Duel d;
    d.Step(100);
    const std::string first = d.Own(1).gameObject().name;
    Deliver(d, 1);
    EXPECT_EQ(d.Box(1).currContainerCount, 1);
    EXPECT_EQ(d.Label(1, "Canvas/PlayerScore"), "YOU               : 1");
    EXPECT_EQ(d.Box(0).enemyContainerCount, 1);
    EXPECT_EQ(d.Label(0, "Canvas/EnemyScore"), "OPPONENT : 1");
    // The copy that entered the host's box counted nothing there.
    EXPECT_EQ(d.Box(0).currContainerCount, 0);
    EXPECT_EQ(d.Box(1).enemyContainerCount, 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        EXPECT_EQ(d.Named(i, first), nullptr);
        ASSERT_EQ(d.Containers(i).size(), 2u);
    }
    Container& replacement = d.Own(1);
    EXPECT_NE(replacement.gameObject().name, first);
    EXPECT_EQ(replacement.transportPlayerNetworkID, 1);
    EXPECT_NE(d.Named(0, replacement.gameObject().name), nullptr);
    EXPECT_FALSE(d.W(0).log().Contains(LogLevel::Error, "Ignored"));
}

TEST(ContainerDuel, TheClockEndsTheMatchWithOppositeResultsOrADraw) {
    {
        Duel d;
        for (int i = 0; i < 2; ++i)
            d.Session(i).matchCurrTimeLeft = 0;
        d.Step(1);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(d.Session(i).matchEnded);
            EXPECT_EQ(d.Result(i), "Match Draw!");
        }
    }
    {
        Duel d;
        d.Step(100);
        Deliver(d, 0);
        for (int i = 0; i < 2; ++i)
            d.Session(i).matchCurrTimeLeft = 0;
        d.Step(1);
        EXPECT_EQ(d.Result(0), "You've WON!");
        EXPECT_EQ(d.Result(1), "You've LOST!");
    }
    {
        // The client's clock runs out first. The host's delivery before its own end still counts there and
        // the client's result follows the scores; the client's own delivery after its end counts nowhere.
        Duel d;
        d.Step(100);
        d.Session(1).matchCurrTimeLeft = 0;
        d.Step(1);
        EXPECT_EQ(d.Result(1), "Match Draw!");
        Deliver(d, 0);
        EXPECT_EQ(d.Box(1).enemyContainerCount, 1);
        EXPECT_EQ(d.Label(1, "Canvas/EnemyScore"), "OPPONENT : 1");
        EXPECT_EQ(d.Result(1), "You've LOST!");
        Deliver(d, 1);
        EXPECT_EQ(d.Box(1).currContainerCount, 0);
        EXPECT_EQ(d.Box(0).enemyContainerCount, 0);
        d.Session(0).matchCurrTimeLeft = 0;
        d.Step(1);
        EXPECT_EQ(d.Result(0), "You've WON!");
    }
    {
        // An untimed match never ends by the clock.
        Duel d(0);
        d.Step(5);
        EXPECT_FALSE(d.Session(0).matchEnded);
        EXPECT_EQ(d.Result(0), "Match over");
    }
}

TEST(ContainerDuel, CarriedContainersGoQuietlyWithTheMatchAndTheApp) {
    enum class End { RematchAfterTheClock, Leave, Quit };
    for (End end : {End::RematchAfterTheClock, End::Leave, End::Quit}) {
        SCOPED_TRACE(end == End::RematchAfterTheClock ? "rematch" : end == End::Leave ? "leave" : "quit");
        testing::TempDir dir;
        Duel d;
        d.Step(100);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(d.W(i).log().OpenFile(dir.path() + "/peer" + std::to_string(i) + ".log"));
            // As in the game, the helicopters fly under the match's props, which go with the scene.
            for (const char* heli : {"0", "1"})
                d.W(i).Find(heli)->transform().SetParent(&d.W(i).Find("Stage")->transform(), true);
        }
        // One after the other: the two containers may stand on one spot.
        for (int i = 0; i < 2; ++i) {
            d.MoveHeli(std::to_string(i), d.Own(i).transform().position() + Vector3(0, 0.055f, 0));
            d.Step(3);
            d.MoveHeli(std::to_string(i), {i == 0 ? -0.8f : 0.8f, 0.5f, 0});
            d.Step(1);
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(d.Own(i).IsCarried()) << i;
            ASSERT_TRUE(d.Named(1 - i, d.Own(i).gameObject().name)->IsCarried()) << i;
        }
        if (end == End::RematchAfterTheClock) {
            for (int i = 0; i < 2; ++i)
                d.Session(i).matchCurrTimeLeft = 0;
            d.Step(70);
            ASSERT_TRUE(d.Session(0).matchEndPanel->ActiveSelf());
        }
        for (int i = 0; i < 2; ++i) {
            if (end == End::Quit) {
                d.W(i).Quit();
            } else if (end == End::Leave) {
                d.Session(i).ForceDisconnectMatch();
            } else {
                d.Session(i).SetRematch();
            }
        }
        if (end != End::Quit) {
            // The new scene starts without the old containers.
            d.Step(2);
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(d.W(i).FindObjectsOfType<Container>().empty());
        }
        d.worlds.clear();
        for (int i = 0; i < 2; ++i) {
            std::ifstream file(dir.path() + "/peer" + std::to_string(i) + ".log");
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << "peer " << i << ":\n" << text;
        }
    }
}

TEST(ContainerDuel, MessagesNamingTheWrongPlayerOrContainerAreIgnoredAndLoggedOncePerSender) {
    Duel d;
    d.Step(100);
    const std::string hostCrate = d.Own(0).gameObject().name;
    const std::string clientCrate = d.Own(1).gameObject().name;
    auto rpc = [](const std::string& target, const char* type, const char* method, const std::string& args) {
        return "11|" + target + "|" + type + "|" + method + "|" + args;
    };
    const std::vector<std::pair<std::string, std::string>> bad = {
        {rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", "two^" + clientCrate),
         "the player 'two' is not a number"},
        {rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", ""), "the player '' is not a number"},
        {rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", "7^" + clientCrate),
         "there is no player 7 in the session"},
        {rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", "0^" + hostCrate), "player 0 is this device"},
        {rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", "1^" + hostCrate),
         "container '" + hostCrate + "' is not player 1's"},
        {rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", "1^Nothing_1"), ""},
        {rpc(hostCrate, "Container", "RPC_PickUp", "1"), ""},
        {rpc(hostCrate, "Container", "RPC_Drop", "1"), ""},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [message, why] : bad)
            d.Session(0).HandleIncomingMessageHelper(message);
    }
    const Log& log = d.W(0).log();
    EXPECT_TRUE(
        log.Contains(LogLevel::Error,
                     "Ignored RPC_UpdateOpponentScore from player 'two': the player 'two' is not a number"));
    for (const auto& [message, why] : bad) {
        if (!why.empty()) {
            EXPECT_TRUE(log.Contains(LogLevel::Error, why)) << why;
        }
    }
    // Senders 'two', '', '7', '0' and '1': one line each, however often and whatever they sent.
    EXPECT_EQ(log.Count(LogLevel::Error, "Ignored "), 5u);
    EXPECT_EQ(log.Count(LogLevel::Error, "from player '1'"), 1u);
    EXPECT_EQ(d.Box(0).enemyContainerCount, 0);
    EXPECT_FALSE(d.Own(0).IsCarried());
    // The match goes on: a real delivery counts once on both peers; a report of it again names a container
    // that is gone.
    Deliver(d, 1);
    EXPECT_EQ(d.Box(0).enemyContainerCount, 1);
    EXPECT_EQ(d.Box(1).currContainerCount, 1);
    d.Session(0).HandleIncomingMessageHelper(
        rpc("Box", "ContainerBox", "RPC_UpdateOpponentScore", "1^" + clientCrate));
    EXPECT_EQ(d.Box(0).enemyContainerCount, 1);
}

}  // namespace
}  // namespace rs
