// The duel robot: the roller's own motion, the spider's animation-driven motion, the animation each operation
// fades to, and across two peers joined in one process the confirmed hits, the shared damage, the end of the
// match, the health carried into a rematch and the arguments it refuses.
#include "flight/movement_transformer.h"

#include <gtest/gtest.h>

#include "arstage/check_gyroscope.h"
#include "economy/settings_keys.h"
#include "flight/panel_controls_transformer.h"
#include "modes/towerdefence/health_bar.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "platform/anim/animator.h"
#include "platform/core/mathf.h"
#include "platform/core/stored_settings.h"
#include "platform/core/type_builder.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

// Tests the duel robot first alone in one world and then as copies in two worlds joined by a
// loopback network. The tests set speeds, call operations and remote procedures directly, step the
// worlds and compare state. A hit travels from OnCollisionEnter on one peer to the other peer's
// copy, which confirms it, and comes back as one damage for both. What a procedure does locally
// shows at once, while its effect on the other peer needs StepAll. The peers' ids are set after
// their first frame and before their robots are added.
constexpr float kFrame = 1.0f / 60.0f;

/// Stands in for the duel outcome on the session's callback object: records whose defeat was announced.
class EndMatchProbe : public Component {
  public:
    // Registers the procedure under the name by which it is called remotely. Without this entry
    // the announcement could not find the method.
    static void Reflect(TypeBuilder<EndMatchProbe>& t) {
        t.Remote("RPC_EndMatch_B", &EndMatchProbe::RPC_EndMatch_B);
    }
    // A call without arguments is recorded as an empty name, so it still shows in the list and
    // does not read a missing element.
    void RPC_EndMatch_B(const StringArray& args) { defeated.push_back(args.empty() ? "" : args[0]); }
    // Holds one entry per call in order of arrival, so a repeated announcement shows as a repeated
    // name.
    std::vector<std::string> defeated;
};
RS_COMPONENT(EndMatchProbe)

/// A robot with a body, the robot animator and a health bar beside it, named `name`.
Movement_Transformer& AddRobot(World& world, const std::string& name, bool spider, bool networked) {
    SceneObject& robot = world.CreateObject(name);
    robot.SetTag("Player");
    // Robots that are tested alone get no identity. For a duel it is in place before the movement
    // component is added.
    if (networked) robot.AddComponent<GenericNetworkIdentity>().player = true;
    Rigidbody& body = robot.AddComponent<Rigidbody>();
    body.useGravity = false;
    // A kinematic body without gravity is not moved by physics, so a change of position comes from
    // the robot's own motion or its animation, and no floor is needed.
    body.isKinematic = true;
    Animator& animator = robot.AddComponent<Animator>();
    EXPECT_TRUE(animator.LoadController("Robot"));
    // The spider's walk depends on this, because its movement comes out of the animation clips.
    // The roller moves by its speeds instead.
    animator.applyRootMotion = true;
    auto& health = robot.AddComponent<HealthBar>();
    health.maxHealth = 100.0f;
    auto& mover = robot.AddComponent<Movement_Transformer>();
    mover.spiderOn = spider;
    mover.shoot = false;
    // The robot is its own health bar holder, since the HealthBar component was added to the same
    // object.
    mover.s_hb = &robot;
    mover.moveSpeed = 2.0f;
    // Degrees per second, to go with 2 units per second of movement. The turn button test expects
    // this very value, with a minus sign for left.
    mover.rotSpeed = 90.0f;
    return mover;
}

std::string StateOf(const Movement_Transformer& robot) {
    const Animator* animator = robot.anim.get();
    // An operation starts a fade, and until that ends the current state is still the old one. The
    // next state is therefore the one that was asked for, which lets tests check right after the
    // call.
    if (animator->IsInTransition(0)) return std::string(animator->GetNextAnimatorStateInfo(0).name);
    return std::string(animator->GetCurrentAnimatorStateInfo(0).name);
}

TEST(RobotAlone, TheRollerMovesItselfAndReversingTurnsItTheOtherWay) {
    struct Case {
        const char* what;
        float move;
        float turn;
        float expectedHeadingDeg;  // after one second
        float expectedForwardDistance;
    };
    const Case cases[] = {
        {"forward turning right", 2.0f, 90.0f, 90.0f, 2.0f},
        {"backward turning right turns left", -2.0f, 90.0f, -90.0f, -2.0f},
        {"standing turning left", 0.0f, -90.0f, -90.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto world = MakeWorld(ProjectContent());
        Movement_Transformer& robot = AddRobot(*world, "Roller", false, false);
        // Runs the robot's first frame before the speeds are set, so that start-up does not fall
        // into the measured second.
        world->Step(kFrame);
        robot.currMoveSpeed = c.move;
        robot.currRotSpeed = c.turn;
        const Vector3 start = robot.transform().position();
        world->StepFrames(60, kFrame);
        const float heading = robot.transform().eulerAngles().y;
        // DeltaAngle gives the signed turn from zero, so a heading of 270 degrees reads as -90 and
        // can be compared with the table.
        EXPECT_NEAR(Mathf::DeltaAngle(0.0f, heading), c.expectedHeadingDeg, 2.0f);
        // Along a quarter circle the straight-line distance is shorter than the path; its sign tells the way.
        const float travelled = Vector3::Distance(start, robot.transform().position());
        // A path of 2 bent into a quarter circle has a radius of 2 / (pi / 2) = 1.273 and a chord
        // of 1.273 * 1.414 = 1.80, which is 2 * 0.9003. A distance has no sign, so the expected
        // value enters by its size, and the standing case expects 0.
        EXPECT_NEAR(travelled, std::fabs(c.expectedForwardDistance) * 0.9003f, 0.06f);
    }
}

TEST(RobotAlone, TheSpiderWalksByItsAnimationAndEachOperationFadesToItsState) {
    auto world = MakeWorld(ProjectContent());
    Movement_Transformer& spider = AddRobot(*world, "Spider", true, false);
    world->Step(kFrame);
    spider.MoveForward();
    EXPECT_EQ(StateOf(spider), "Walk");
    const Vector3 start = spider.transform().position();
    // Two seconds of frames, so that the walk has time to fade in and cover the distance.
    world->StepFrames(120, kFrame);
    EXPECT_GT(spider.transform().position().z - start.z, 0.5f) << "root motion moves the spider forward";
    EXPECT_TRUE(spider.animTrigger);

    struct Step {
        // A pointer to a member function, so that one loop can call a different operation for each
        // row on the same robot.
        void (Movement_Transformer::*operation)();
        bool spider;
        const char* state;
    };
    const Step steps[] = {
        {&Movement_Transformer::StopForwardBackward, true, "Idle"},
        {&Movement_Transformer::MoveBackward, true, "Walk_Back"},
        {&Movement_Transformer::StrafeLeft, true, "Strafe_L"},
        {&Movement_Transformer::StrafeRight, true, "Strafe_R"},
        {&Movement_Transformer::StopStrafe, true, "Idle"},
        {&Movement_Transformer::TurnRight, true, "Turn_45deg_R"},
        {&Movement_Transformer::TurnLeft, true, "Turn_45deg_L"},
        {&Movement_Transformer::Transform, true, "Transform_to_Roller"},
        {&Movement_Transformer::MoveForward, false, "Roller_Roll"},
        {&Movement_Transformer::MoveBackward, false, "Roller_Roll_Back"},
        {&Movement_Transformer::StopForwardBackward, false, "Roller_Idle"},
        {&Movement_Transformer::Transform, false, "Transform_to_Spider"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.state);
        // The form is set by hand for each row, so a row does not depend on how far an earlier
        // Transform has come. No frame runs inside the loop.
        spider.spiderOn = s.spider;
        // Clears what the previous row left behind. Speeds or a strafe still set could lead the
        // next operation to another state.
        spider.currMoveSpeed = spider.currRotSpeed = 0.0f;
        spider.strafe = false;
        (spider.*s.operation)();
        EXPECT_EQ(StateOf(spider), s.state);
    }
    EXPECT_TRUE(spider.isTransforming);
    // 66 frames are 1.1 seconds, just past the one second that a transformation takes. The last
    // row of the table started it.
    world->StepFrames(66, kFrame);
    EXPECT_FALSE(spider.isTransforming) << "a transformation lasts a second";
}

TEST(RobotAlone, TurningWhileWalkingFadesOnceForTheSpiderAndEveryStepForTheRoller) {
    auto world = MakeWorld(ProjectContent());
    Movement_Transformer& robot = AddRobot(*world, "Robot", true, false);
    world->Step(kFrame);
    robot.currMoveSpeed = -2.0f;
    robot.currRotSpeed = 90.0f;
    // Puts the robot in the condition that MoveForward leaves behind, as if its walking animation
    // had already been started.
    robot.animTrigger = true;
    world->StepFrames(2, kFrame);
    EXPECT_EQ(StateOf(robot), "Walk_Turn_R_Back");
    // The flag marks that the combined walk and turn fade has been started, which keeps the spider
    // from starting it again in each frame. It clears once the turn speed is back to zero.
    EXPECT_TRUE(robot.doubleAnimTrigger);
    robot.currRotSpeed = 0.0f;
    world->StepFrames(2, kFrame);
    EXPECT_FALSE(robot.doubleAnimTrigger);

    robot.spiderOn = false;
    robot.currMoveSpeed = 2.0f;
    robot.currRotSpeed = -90.0f;
    world->StepFrames(2, kFrame);
    EXPECT_EQ(StateOf(robot), "Roller_Roll_Turn_L");
    // The roller does not use the flag: it stays false even while the turning state is playing.
    EXPECT_FALSE(robot.doubleAnimTrigger);
}

/// Two peers of a duel, each with both robots "0" and "1" (the own one is the one named by its id).
struct DuelPeers {
    // In the mesh topology both peers join the same network object, which then steps them
    // together.
    DuelPeers() : network(LoopbackNetwork::Create(LoopbackTopology::Mesh)) {
        for (int id = 0; id < 2; ++id) {
            auto& world = *(worlds[id] = MakeWorld(ProjectContent()));
            world.CreateObject("Config").AddComponent<CheckGyroscope>().useMultiplayer = true;
            SceneObject& callback = world.CreateObject("Multiplayer");
            // The callback object belongs to the scene and not to a player, so it is marked as
            // static. Its probe receives the end of the match on this peer.
            callback.AddComponent<GenericNetworkIdentity>().staticNetworkObject = true;
            outcomes[id] = &callback.AddComponent<EndMatchProbe>();
            managers[id] = &world.CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
            managers[id]->callbackObject = &callback;
            network->Join(world, id);
            // The session starts with the own id unknown; the transport's connection tells it.
            world.Step(kFrame);
            managers[id]->playerNetworkId = id;
            managers[id]->matchStarted = true;
            // The robots come after the id and the match flag, because a robot's start reads the
            // state of the session: one that starts in a running match takes back its stored
            // health.
            for (int robot = 0; robot < 2; ++robot)
                robots[id][robot] = &AddRobot(world, std::to_string(robot), true, true);
        }
        // Gives the robots time to announce themselves across the network. The first duel test
        // checks that all four copies are then marked as spawned.
        network->StepAll(3);
    }
    /// A bullet reaching robot `robot` on peer `peer`, flying along `direction` against the contact normal.
    void Hit(int peer, int robot, Vector3 normal, Vector3 direction) {
        World& world = *worlds[peer];
        SceneObject& bullet = world.CreateObject("Bullet");
        bullet.SetTag("Bullet");
        bullet.transform().SetForward(direction);
        Collision collision;
        collision.gameObject = &bullet;
        // The contact lies at the position of this peer's copy. The other peer compares it with
        // its own copy, so the two have to stand close together for the hit to count.
        collision.contacts.push_back({robots[peer][robot]->transform().position(), normal, 0.0f});
        // Called directly, so the hit does not depend on the physics step and happens once per
        // call.
        robots[peer][robot]->OnCollisionEnter(collision);
        world.Destroy(&bullet);
    }
    // Members are destroyed in reverse order, so being declared first keeps this reference to the
    // network until both worlds are gone.
    std::shared_ptr<LoopbackNetwork> network;
    std::unique_ptr<World> worlds[2];
    GenericNetworkManager* managers[2] = {};
    EndMatchProbe* outcomes[2] = {};
    // Indexed by peer first and robot second, so robots[id][id] is the robot that peer owns. The
    // worlds own the objects, and these pointers must not outlive them.
    Movement_Transformer* robots[2][2] = {};
};

TEST(RobotDuel, OwnersAnnounceTheirRobotsAndAHitIsConfirmedByTheOtherPeerWithOneDamageForAll) {
    DuelPeers duel;
    for (int peer = 0; peer < 2; ++peer) {
        for (int robot = 0; robot < 2; ++robot)
            EXPECT_TRUE(duel.robots[peer][robot]->spawnedOnAllNodes) << peer << "/" << robot;
    }
    // Peer 1's copy of robot 0 is hit; peer 0's copy confirms it and every copy takes the same damage.
    duel.Hit(1, 0, Vector3::forward(), Vector3::forward());
    EXPECT_EQ(duel.robots[1][0]->Health(), 100.0f) << "nothing happens on the hit peer at once";
    duel.network->StepAll(3);
    const float left = duel.robots[0][0]->Health();
    // The damage may be anything from 1 to 4. The exact value is left open here, and the
    // comparison after it shows that both peers applied the same one.
    EXPECT_LE(left, 99.0f);
    EXPECT_GE(left, 96.0f);
    EXPECT_EQ(duel.robots[1][0]->Health(), left);
    EXPECT_EQ(duel.robots[0][1]->Health(), 100.0f);

    // A bullet from behind the surface, and a hit reported 0.1 or more from the confirming copy, do nothing.
    duel.Hit(1, 0, Vector3::forward(), Vector3::back());
    duel.network->StepAll(3);
    EXPECT_EQ(duel.robots[0][0]->Health(), left);
    // Moves just the confirming copy, so the contact reported by peer 1 is 0.1 away from it. The
    // hit has to come before the next StepAll, because robot 0 is peer 0's own and its stream
    // could bring the other copy along.
    duel.robots[0][0]->transform().SetPosition({0.1f, 0, 0});
    duel.Hit(1, 0, Vector3::forward(), Vector3::forward());
    duel.network->StepAll(3);
    EXPECT_EQ(duel.robots[0][0]->Health(), left);
    EXPECT_EQ(duel.robots[1][0]->Health(), left);
}

TEST(RobotDuel, TheLastHealthEndsTheMatchWhileItHasNotEndedAndARematchKeepsTheHealth) {
    DuelPeers duel;
    Movement_Transformer& robot = *duel.robots[0][1];
    // Sets the health directly, so that one damage of 4 takes it from 3 to below zero.
    robot.RPC_ReceivedHealth({"3"});
    EXPECT_EQ(robot.Health(), 3.0f);
    robot.RPC_ApplyDamage({"4"});
    EXPECT_LE(robot.Health(), 0.0f);
    duel.network->StepAll(2);
    using Names = std::vector<std::string>;
    EXPECT_EQ(duel.outcomes[0]->defeated, Names{"1"}) << "the defeated robot announces the end, here too";
    EXPECT_EQ(duel.outcomes[1]->defeated, Names{"1"});
    robot.RPC_ApplyDamage({"1"});
    // No network step lies between the damage and this check, so the announcement reaches the
    // announcing peer's own callback object at once.
    EXPECT_EQ(duel.outcomes[0]->defeated, (Names{"1", "1"})) << "again while the match has not ended";
    duel.managers[0]->matchEnded = true;
    robot.RPC_ApplyDamage({"1"});
    // The health is still used up, but the ended match stops a third announcement and the count
    // stays at 2.
    EXPECT_EQ(duel.outcomes[0]->defeated.size(), 2u);
    // A client's copy that falls leaves the announcement to the host, so every device ends on the same loser.
    duel.robots[1][0]->RPC_ApplyDamage({"200"});
    duel.network->StepAll(2);
    // These steps also bring over the second "1" that peer 0 announced. The name "0" must not
    // appear, although this peer's copy of robot 0 has fallen.
    EXPECT_EQ(duel.outcomes[1]->defeated, (Names{"1", "1"}));

    // Disabling stores the health; a robot that starts in a running match takes it back.
    Movement_Transformer& own = *duel.robots[0][0];
    own.RPC_ReceivedHealth({"42.5"});
    own.gameObject().SetActive(false);
    const std::string key = std::string(keys::MatchBCurrHealthPlayerPrefix.name) + "0";
    // 42.5 has an exact binary form, so the stored value can be compared without a tolerance.
    EXPECT_EQ(duel.worlds[0]->settings().GetFloat(key), 42.5f);
    // A new object with the same name "0" finds the same key, because the key ends in the robot's
    // name. The disabled robot still exists beside it.
    Movement_Transformer& again = AddRobot(*duel.worlds[0], "0", true, true);
    duel.worlds[0]->Step(kFrame);
    EXPECT_EQ(again.Health(), 42.5f);
}

TEST(RobotDuel, ArgumentsThatAreNotUsableNumbersChangeNothingAndAreLoggedOnce) {
    DuelPeers duel;
    Movement_Transformer& robot = *duel.robots[0][1];
    // Covers text, a value that is not a number, a negative number, a missing argument, and 1e40,
    // which is beyond the largest float of about 3.4e38.
    const StringArray bad[] = {{"abc"}, {"NaN"}, {"-1"}, {}, {"1e40"}};
    for (const StringArray& args : bad) {
        robot.RPC_ApplyDamage(args);
        robot.RPC_ReceivedHealth(args);
        robot.RPC_BulletCollided(args);
    }
    EXPECT_EQ(robot.Health(), 100.0f);
    for (const char* procedure : {"RPC_ApplyDamage", "RPC_ReceivedHealth", "RPC_BulletCollided"}) {
        SCOPED_TRACE(procedure);
        // Five bad calls were made to each procedure, yet one warning is expected for each, so
        // repeated bad messages cannot flood the log.
        EXPECT_EQ(
            duel.worlds[0]->log().Count(LogLevel::Warning, std::string(procedure) + " on robot 1: ignored"),
            1u);
    }
}

TEST(RobotDuel, AnotherPlayersRobotFollowsItsStreamInsteadOfMovingItself) {
    DuelPeers duel;
    // Both robots live on peer 0 and get the same speed, so ownership is the one difference
    // between them.
    for (Movement_Transformer* robot : {duel.robots[0][0], duel.robots[0][1]}) {
        robot->spiderOn = false;
        robot->currMoveSpeed = 2.0f;
    }
    duel.network->StepAll(30);
    EXPECT_GT(duel.robots[0][0]->transform().position().z, 0.5f) << "the own robot rolls";
    // Player 1's robot was never given a speed in its own world, so its stream reports a robot at
    // rest. The exact zero shows that the speed set on the copy had no effect at all.
    EXPECT_EQ(duel.robots[0][1]->transform().position().z, 0.0f) << "the copy of player 1's robot stays put";
}

TEST(RobotDuel, TurnButtonsReachTheOwnRobotOnlyOnceTheMatchHasStarted) {
    DuelPeers duel;
    World& world = *duel.worlds[1];
    auto& panel = world.CreateObject("Panel").AddComponent<Panel_Controls_Transformer>();
    duel.managers[1]->matchStarted = false;
    panel.TurnRight();
    // The panel has run no frame yet, so the button call itself looks up the player, and it picks
    // the robot named after this peer's id.
    EXPECT_EQ(panel.player.get(), &duel.robots[1][1]->gameObject());
    EXPECT_EQ(duel.robots[1][1]->currRotSpeed, 0.0f) << "no turning before the start";
    // Set by hand because the refused turn left the speed at zero, and the stop button needs
    // something to reset.
    duel.robots[1][1]->currRotSpeed = 5.0f;
    panel.StopTurn();
    EXPECT_EQ(duel.robots[1][1]->currRotSpeed, 0.0f) << "the stop button still resets the turn";
    duel.managers[1]->matchStarted = true;
    panel.TurnLeft();
    EXPECT_EQ(duel.robots[1][1]->currRotSpeed, -90.0f);
    EXPECT_EQ(duel.robots[1][0]->currRotSpeed, 0.0f);
}

TEST(RobotTemplate, TheScuttlerHasEveryStateItsRobotNamesItsLaunchersAndItsBar) {
    auto world = MakeWorld(ProjectContent());
    world->CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
    SceneObject* robot = world->Instantiate("Scuttler");
    ASSERT_NE(robot, nullptr);
    world->Step(kFrame);
    auto* mover = robot->GetComponent<Movement_Transformer>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->launcherList.size(), 2u);
    EXPECT_EQ(mover->Health(), 100.0f);
    ASSERT_NE(mover->anim.get(), nullptr);
    // A name that is missing from the template's controller fails here by name, including turning
    // states that the tests above do not play.
    for (const char* state : {"Idle",
                              "Walk",
                              "Walk_Back",
                              "Turn_45deg_R",
                              "Turn_45deg_L",
                              "Walk_Turn_R",
                              "Walk_Turn_L",
                              "Walk_Turn_R_Back",
                              "Walk_Turn_L_Back",
                              "Strafe_L",
                              "Strafe_R",
                              "Transform_to_Roller",
                              "Transform_to_Spider",
                              "Roller_Idle",
                              "Roller_Roll",
                              "Roller_Roll_Back",
                              "Roller_Roll_Turn_R",
                              "Roller_Roll_Turn_L",
                              "Roller_Roll_Turn_R_Back",
                              "Roller_Roll_Turn_L_Back"})
        EXPECT_TRUE(mover->anim->HasState(0, state)) << state;
    // Warnings are accepted here. An error during instantiation or the first frame fails the test
    // and shows its message.
    for (const LogEntry& entry : world->log().Entries())
        EXPECT_NE(entry.level, LogLevel::Error) << entry.message;
}

// Two Scuttlers face each other on the floor of both peers and fire while the match runs: every round that
// lands is confirmed by the other peer, so both peers see the same health on both robots.
TEST(RobotDuel, FiringScuttlersDamageEachOtherAlikeOnBothPeers) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::Mesh);
    std::unique_ptr<World> worlds[2];
    Movement_Transformer* robots[2][2] = {};
    for (int id = 0; id < 2; ++id) {
        auto& world = *(worlds[id] = MakeWorld(ProjectContent()));
        world.CreateObject("Config").AddComponent<CheckGyroscope>().useMultiplayer = true;
        SceneObject& callback = world.CreateObject("Multiplayer");
        callback.AddComponent<GenericNetworkIdentity>().staticNetworkObject = true;
        callback.AddComponent<EndMatchProbe>();
        auto& manager = world.CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
        manager.callbackObject = &callback;
        SceneObject& floor = world.CreateObject("Floor");
        // The box is 0.1 thick and centred at -0.05, so its top lies at height 0, where the robots
        // are placed.
        floor.AddComponent<BoxCollider>().size = {10, 0.1f, 10};
        floor.transform().SetPosition({0, -0.05f, 0});
        network->Join(world, id);
        world.Step(kFrame);
        manager.playerNetworkId = id;
        manager.matchStarted = true;
        for (int robot = 0; robot < 2; ++robot) {
            // Robot 0 stands at the origin facing along z. Robot 1 stands one unit ahead of it,
            // turned by 180 degrees, so the two face each other.
            SceneObject* o = world.Instantiate("Scuttler", {0, 0, robot * 1.0f},
                                               Quaternion::Euler(0, robot == 0 ? 0.0f : 180.0f, 0));
            // Renamed before the robot's first frame, because the name is the player's id and
            // decides which peer owns the robot.
            o->name = std::to_string(robot);
            robots[id][robot] = o->GetComponent<Movement_Transformer>();
        }
    }
    network->StepAll(180);
    for (int robot = 0; robot < 2; ++robot) {
        SCOPED_TRACE(robot);
        EXPECT_LT(robots[0][robot]->Health(), 100.0f) << "rounds landed";
        // The same damages, though not always in the same order on both peers.
        EXPECT_NEAR(robots[0][robot]->Health(), robots[1][robot]->Health(), 1e-3f);
    }
}

}  // namespace
}  // namespace rs::testing
