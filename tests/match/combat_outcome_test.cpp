// The combat duel's outcome across two peers joined in one process: the defeated robot's announcement
// shows opposite results once, a loser that is not a number changes nothing, and a wall puts a vehicle
// back into the arena with the same pose on the other peer.
#include <gtest/gtest.h>

#include "match/match_win_status.h"
#include "match/tank_match_bounds.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/generic_network_transform.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/text.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Two separate worlds share one network, and the index of each is also its network id. Both build
// the same objects under the same names, because an announcement finds its receiver by name.
struct CombatPeers {
    CombatPeers() {
        for (int id = 0; id < 2; ++id) {
            World& world = *(worlds[id] = MakeWorld(std::make_shared<ContentLibrary>()));
            SceneObject& outcome = world.CreateObject("Multiplayer");
            outcome.AddComponent<GenericNetworkIdentity>().staticNetworkObject = true;
            outcome.AddComponent<Match_WinStatus>();
            SceneObject& panel = world.CreateObject("EndPanel");
            world.CreateObject("Result", &panel.transform()).AddComponent<Text>();
            panel.SetActive(false);
            managers[id] = &world.CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
            managers[id]->callbackObject = &outcome;
            managers[id]->matchEndPanel = &panel;
            network->Join(world, id);
            world.Step(kFrame);
            // The id is what a peer compares with the announced loser, so each world needs its own
            // before anything is announced.
            managers[id]->playerNetworkId = id;
            managers[id]->matchStarted = true;
        }
        network->StepAll(2);
    }
    void Announce(int from, const std::string& loser) {
        // The announcement has to run on the sender too, since the loser's own panel is expected
        // to change along with the other one.
        managers[from]->SendRPCArgsSimple("Multiplayer", "Movement_Transformer", "RPC_EndMatch_B", {loser},
                                          true);
        // The message needs steps to arrive, so results are read only after both worlds have moved
        // on.
        network->StepAll(2);
    }
    std::string Result(int peer) const {
        SceneObject* panel = managers[peer]->matchEndPanel.get();
        // A hidden panel is reported as such, whatever its text holds, which separates "no result
        // yet" from a wrong one.
        if (!panel->ActiveSelf()) return "(hidden)";
        return panel->GetComponentInChildren<Text>(true)->text;
    }

    // Declared before the worlds, so it is destroyed after them and outlives every world that
    // joined it. The manager pointers are borrowed from the worlds.
    std::shared_ptr<LoopbackNetwork> network = LoopbackNetwork::Create(LoopbackTopology::Mesh);
    std::unique_ptr<World> worlds[2];
    GenericNetworkManager* managers[2] = {};
};

TEST(CombatOutcome, BothPeersShowOppositeResultsOnceAndALaterAnnouncementChangesNothing) {
    CombatPeers duel;
    duel.Announce(1, "1");
    EXPECT_EQ(duel.Result(1), "You've LOST!");
    EXPECT_EQ(duel.Result(0), "You've WON!");
    EXPECT_TRUE(duel.managers[0]->matchEnded);
    EXPECT_TRUE(duel.managers[1]->matchEnded);
    EXPECT_TRUE(duel.worlds[0]->log().Contains(LogLevel::Info, "LoserID : 1 PlayernetworkID : 0"));

    // Both robots fell in the same exchange: the second announcement leaves the first result.
    duel.Announce(0, "0");
    // Had the second announcement been applied, loser 0 would have swapped the two texts.
    EXPECT_EQ(duel.Result(1), "You've LOST!");
    EXPECT_EQ(duel.Result(0), "You've WON!");
}

TEST(CombatOutcome, ALoserThatIsNotAPlayerIdChangesNothingAndIsLoggedOnce) {
    CombatPeers duel;
    // "x" comes twice to show that the repeat is not logged again. "1.5" would pass as player 1 if
    // only its leading digits were read.
    for (const char* bad : {"x", "x", "1.5", ""})
        duel.Announce(1, bad);
    for (int peer = 0; peer < 2; ++peer) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(duel.Result(peer), "(hidden)");
        EXPECT_FALSE(duel.managers[peer]->matchEnded);
        EXPECT_EQ(duel.worlds[peer]->log().Count(LogLevel::Warning, "RPC_EndMatch_B: ignored, the loser 'x'"),
                  1u);
    }
    // A valid id still ends the match, so the rejected ones left no trace in the state.
    duel.Announce(1, "0");
    EXPECT_EQ(duel.Result(0), "You've LOST!");
}

TEST(CombatOutcome, AWallPutsTheVehicleBackInwardAndTheOtherPeerShowsTheSamePose) {
    CombatPeers duel;
    Transform* robots[2] = {};
    for (int id = 0; id < 2; ++id) {
        World& world = *duel.worlds[id];
        // A wall across the x axis at x = 1, its right axis turned to point back into the arena (-x).
        SceneObject& wall = world.CreateObject("Wall");
        wall.AddComponent<BoxCollider>().size = {0.2f, 1, 4};
        wall.transform().SetPositionAndRotation({1, 0.5f, 0}, Quaternion::Euler(0, 180, 0));
        wall.AddComponent<TankMatch_Bounds>();
        // Both copies share the name "0", which pairs them across the network. The one in world 0
        // belongs to the owner and leads; the other follows.
        SceneObject& robot = world.CreateObject("0");
        robot.SetTag("Player");
        robot.AddComponent<GenericNetworkIdentity>().player = true;
        robot.AddComponent<BoxCollider>().size = {0.3f, 0.3f, 0.3f};
        auto& body = robot.AddComponent<Rigidbody>();
        // There is no floor, so gravity would pull the robot down past the wall.
        body.useGravity = false;
        robot.AddComponent<GenericNetworkTransform>().localTransform = true;
        robot.transform().SetPosition({0, 0.5f, 0});
        robots[id] = &robot.transform();
    }
    duel.network->StepAll(2);
    // The owner's robot drives into the wall.
    robots[0]->gameObject().GetComponent<Rigidbody>()->velocity = {2, 0, 0};
    float pushedAt = 0;
    // The robot touches at x = 1 - 0.1 - 0.15 = 0.75, well under a second away at speed 2. A
    // pushedAt of 0 means no push yet.
    for (int frame = 0; frame < 60 && pushedAt == 0; ++frame) {
        const float before = robots[0]->position().x;
        duel.network->StepAll();
        // Driving only moves the robot towards +x, so a drop of more than 1 within one step can
        // only be the push. The position before it is kept as the point of contact.
        if (robots[0]->position().x < before - 1.0f) pushedAt = before;
    }
    ASSERT_GT(pushedAt, 0.5f) << "the robot reached the wall and was pushed back";
    // The 0.3 of slack covers the drive after the push.
    EXPECT_LT(robots[0]->position().x, pushedAt - 1.2f) << "1.5 inward, less what it drove on since";
    duel.network->StepAll(1);
    // The follower may trail by a little movement, but missing the push would leave it about 1.5
    // away.
    EXPECT_NEAR(robots[1]->localPosition().x, robots[0]->localPosition().x, 0.1f);
}

}  // namespace
}  // namespace rs::testing
