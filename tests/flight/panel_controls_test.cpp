// The flight controller: forces and torque in the body's own axes scaled by mass, the tilt tweens,
// finding the helicopter again after a respawn, the reset pose and the markerless-tracking toggle.
#include <gtest/gtest.h>

#include "arstage/check_gyroscope.h"
#include "flight_fixture.h"
#include "netsync/generic_network_manager.h"
#include "platform/device/markerless_tracking.h"
#include "platform/ui/text.h"

namespace rs::testing {
namespace {

// Presses and releases the flight panel's buttons and reads the result from the helicopter's rigid
// body, its tilt pivot and the panel's own fields. A press is only recorded and the push comes
// with the physics step, so the tests step the world before they read a velocity. The first test
// builds one world per mass; the others share the fixture's world, panel and helicopter and change
// that scene for their own case. Much of the file is about what a held button does while the
// helicopter is missing, replaced or not yet allowed to fly.
constexpr float kMoveForce = 3.0f;

TEST(PanelControlsPhysics, ForcesAndTorqueActInTheBodysAxesAsAccelerationsWhateverTheMass) {
    // Holds the spin measured at mass 0.5, which must stay first in the list because the heavier
    // bodies are compared with it.
    Vector3 angularAtFirstMass;
    for (float mass : {0.5f, 2.0f, 8.0f}) {
        SCOPED_TRACE("mass " + std::to_string(mass));
        auto world = MakeWorld(FlightTestContent(mass));
        ASSERT_TRUE(world->LoadSceneNow("Flight"));
        SceneObject* heli = world->Find("Heli");
        // The pose is turned about all three axes, so a force applied along the world axes would
        // miss the expected velocity.
        const Quaternion pose = Quaternion::Euler(10, 90, 20);
        heli->transform().SetRotation(pose);
        auto* panel = world->Find("Canvas/Panel_Controls")->GetComponent<Panel_Controls>();
        panel->MoveForwardBackward(1);
        panel->MoveUpDown(1);
        panel->TurnLeftRight(1);
        world->Step(0.02f);

        auto* body = heli->GetComponent<Rigidbody>();
        // One step of 0.02 s at 3 units of acceleration gives 0.06 along the body's up axis and
        // 0.06 along its forward axis, then turned into world space by the pose. Mass has no place
        // in the formula.
        const Vector3 expected = pose * Vector3(0, kMoveForce, kMoveForce) * 0.02f;
        EXPECT_NEAR((body->velocity - expected).magnitude(), 0.0f, 1e-4f)
            << body->velocity.x << " " << body->velocity.y << " " << body->velocity.z;
        // Turning left is a negative turn about the body's own up axis.
        const Vector3 axis = pose * Vector3::up();
        EXPECT_LT(Vector3::Dot(body->angularVelocity, axis), -1e-3f);
        // A cross product near zero means the spin has no part off the body's up axis. Together
        // with the negative dot product above it fixes the direction of the spin but leaves its
        // size open.
        EXPECT_NEAR(Vector3::Cross(body->angularVelocity, axis).magnitude(), 0.0f, 1e-4f);
        if (mass == 0.5f) {
            angularAtFirstMass = body->angularVelocity;
        } else {
            // The tolerance is a thousandth of the first spin because the test knows no absolute
            // turn rate, only that it must not change with mass.
            EXPECT_NEAR((body->angularVelocity - angularAtFirstMass).magnitude(), 0.0f,
                        1e-3f * angularAtFirstMass.magnitude());
        }
    }
}

class PanelControlsTest : public FlightTest {};

TEST_F(PanelControlsTest, DirectionsFollowTheButtonsAndReleasedButtonsStopPushing) {
    struct Case {
        const char* what;
        bool vertical;
        int dir;
        Vector3 acceleration;
    };
    const Case cases[] = {
        {"forward", false, 1, {0, 0, kMoveForce}},
        {"back", false, -1, {0, 0, -kMoveForce}},
        {"up", true, 1, {0, kMoveForce, 0}},
        {"down", true, -1, {0, -kMoveForce, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing slows the body down, so the speed left by the previous case would otherwise be
        // added to this one.
        body->velocity = {};
        if (c.vertical) {
            panel->MoveUpDown(c.dir);
        } else {
            panel->MoveForwardBackward(c.dir);
        }
        PhysicsStep();
        PhysicsStep();
        // The button is held over two steps, 0.04 s together, so the speed should reach 3 × 0.04 =
        // 0.12 along the pressed direction.
        EXPECT_NEAR((body->velocity - c.acceleration * 0.04f).magnitude(), 0.0f, 1e-4f);
        // Both releases run in each case, so this also covers releasing a direction that was not
        // pressed.
        panel->StopForwardBackward();
        panel->StopUpDown();
        const Vector3 coasting = body->velocity;
        PhysicsStep();
        EXPECT_NEAR((body->velocity - coasting).magnitude(), 0.0f, 1e-5f) << "no drag: it coasts";
    }
    panel->TurnLeftRight(-1);
    PhysicsStep();
    EXPECT_GT(body->angularVelocity.y, 0.0f) << "turning right is clockwise seen from above";
    panel->StopLeftRight();
    // Releasing the turn button ends the torque but does not brake: the spin reached so far has to
    // survive the next step unchanged.
    const Vector3 spinning = body->angularVelocity;
    PhysicsStep();
    EXPECT_NEAR((body->angularVelocity - spinning).magnitude(), 0.0f, 1e-5f);
}

TEST_F(PanelControlsTest, TheModelTiltsWhileFlyingAndDirectionZeroTiltsBackWithoutForce) {
    Transform* helper = heli->transform().Find("TweenHelper");
    panel->MoveForwardBackward(1);
    // 0.6 s is enough for the tilt tween to reach its end, so the checks below compare with the
    // final angle and not with one on the way.
    world->StepSeconds(0.6f);
    EXPECT_LT(Quaternion::Angle(helper->localRotation(), Quaternion::Euler(8, 0, 0)), 0.01f);
    EXPECT_GT(heli->transform().TransformDirection(Vector3::forward()).z, 0.99f) << "only the pivot tilts";

    panel->StopForwardBackward();
    // The speed from the forward flight is cleared so that anything measured after the next press
    // could only come from direction 0.
    body->velocity = {};
    panel->MoveForwardBackward(0);
    EXPECT_EQ(panel->dirForward, 0);
    // Direction 0 still counts as a press: the flag is set and the model tilts to -8 degrees, but
    // the direction multiplies the push to nothing.
    EXPECT_TRUE(panel->moveForwardBackward);
    world->StepSeconds(0.6f);
    EXPECT_LT(Quaternion::Angle(helper->localRotation(), Quaternion::Euler(-8, 0, 0)), 0.01f);
    EXPECT_NEAR(body->velocity.magnitude(), 0.0f, 1e-6f);

    panel->StopForwardBackward();
    world->StepSeconds(0.6f);
    // Releasing the button brings the pivot back to level from the backward tilt as well.
    EXPECT_LT(Quaternion::Angle(helper->localRotation(), Quaternion::identity()), 0.01f);
}

TEST_F(PanelControlsTest, HeldButtonsKeepPushingTheHelicopterThatReplacesADestroyedOne) {
    struct Case {
        const char* what;
        void (*press)(Panel_Controls&);
        Vector3 expected;  // velocity after one physics step
        bool spins;
    };
    const Case cases[] = {
        {"forward", [](Panel_Controls& p) { p.MoveForwardBackward(1); }, {0, 0, kMoveForce * kStep}, false},
        {"up", [](Panel_Controls& p) { p.MoveUpDown(1); }, {0, kMoveForce * kStep, 0}, false},
        {"turn", [](Panel_Controls& p) { p.TurnLeftRight(1); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looked up again in each round, because from the second case on the tagged helicopter is
        // the replacement made by the round before.
        SceneObject* old = world->FindWithTag("Player");
        c.press(*panel);
        world->Destroy(old);
        // The destroyed helicopter is gone after this step, and the panel's reference to its body
        // must then read as empty instead of dangling.
        world->Step(0.01f);
        EXPECT_FALSE(panel->rBody);
        // The replacement comes while the button is still held; nothing but the physics step looks for it.
        SceneObject* fresh = world->Instantiate("TestHeli", {5, 1, 0}, Quaternion::identity());
        ASSERT_NE(fresh, nullptr);
        // This single step has to find the new helicopter and push it too: the expected velocity
        // is that of one full step, so a search that cost a step would fail.
        PhysicsStep();
        auto* freshBody = fresh->GetComponent<Rigidbody>();
        EXPECT_EQ(panel->player.get(), &fresh->transform());
        EXPECT_EQ(panel->playerScript.get(), fresh->GetComponent<Player>());
        EXPECT_EQ(panel->tweenHelper.get(), fresh->transform().Find("TweenHelper"));
        EXPECT_NEAR((freshBody->velocity - c.expected).magnitude(), 0.0f, 1e-5f);
        // Comparing two booleans checks both sides at once: the turn case must spin the body to
        // the left, and the other cases must not.
        EXPECT_EQ(freshBody->angularVelocity.y < -1e-4f, c.spins);
        // All three buttons are released, as one left held would also push the helicopter of the
        // next case.
        panel->StopForwardBackward();
        panel->StopUpDown();
        panel->StopLeftRight();
    }
}

TEST_F(PanelControlsTest, WithoutAHelicopterTheOperationsDoNothing) {
    world->Destroy(heli);
    world->Step(0.01f);
    panel->MoveForwardBackward(1);
    panel->MoveUpDown(-1);
    panel->TurnLeftRight(1);
    panel->ShootStart();
    panel->ResetPlayerPos();
    world->StepFrames(5, kStep);
    EXPECT_FALSE(panel->player);
    // The press is remembered without a helicopter, which is what lets a later one be pushed by a
    // button that is already held.
    EXPECT_TRUE(panel->moveUpDown);
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

TEST_F(PanelControlsTest, ResetPutsTheHelicopterAtTheSpawnPoseAndKeepsItsVelocity) {
    for (bool parented : {false, true}) {
        SCOPED_TRACE(parented ? "both below moved and turned parents" : "both at the top");
        if (parented) {
            // Both rounds expect the same world pose, so a reset that copied local position or
            // rotation would pass at the top and fail below the parents.
            UnderTurnedParent(*heli);
            UnderTurnedParent(panel->spawnPoint->gameObject(), {-4, 1, 5}, {0, -60, 20});
        }
        heli->transform().SetPositionAndRotation({-3, 0, 0}, Quaternion::Euler(0, -30, 5));
        body->velocity = {0.5f, 0, 0};
        panel->ResetPlayerPos();
        EXPECT_NEAR((heli->transform().position() - Vector3(1, 2, 3)).magnitude(), 0.0f, 1e-4f);
        EXPECT_LT(Quaternion::Angle(heli->transform().rotation(), Quaternion::Euler(0, 45, 0)), 0.01f);
        PhysicsStep();
        EXPECT_NEAR(body->velocity.x, 0.5f, 1e-5f);
        // Starting from the spawn point at x = 1, the kept speed of 0.5 carries the helicopter on
        // for one step.
        EXPECT_NEAR(heli->transform().position().x, 1.0f + 0.5f * kStep, 1e-4f);
    }
}

TEST_F(PanelControlsTest, FireButtonSetsAndClearsTheHelicoptersFireInput) {
    panel->ShootStart();
    EXPECT_TRUE(player->shoot);
    panel->ShootStop();
    EXPECT_FALSE(player->shoot);
}

TEST_F(PanelControlsTest, MarkerlessToggleSwitchesTheKitTheLabelAndTheStageRoot) {
    SceneObject& label = world->CreateObject("Label");
    Text& text = label.AddComponent<Text>();
    SceneObject& stage = world->CreateObject("ARPlane");
    stage.SetActive(false);
    SceneObject& camera = world->CreateObject("ARCamera");
    MarkerlessTracking& kit = camera.AddComponent<MarkerlessTracking>();
    panel->spawnButtonText = &text;
    panel->arPlane = &stage;
    // Run by hand once the label and the stage are assigned, as the idle text is expected on the
    // label directly after it.
    panel->Awake();
    EXPECT_EQ(text.text, "SPAWN PLAYER");

    panel->ToggleMarkerlessTracking();
    EXPECT_TRUE(panel->trackingOn);
    EXPECT_TRUE(kit.IsTracking());
    EXPECT_EQ(text.text, "DESPAWN PLAYER");
    EXPECT_TRUE(stage.ActiveSelf());

    panel->ToggleMarkerlessTracking();
    EXPECT_FALSE(panel->trackingOn);
    EXPECT_FALSE(kit.IsTracking());
    EXPECT_EQ(text.text, "SPAWN PLAYER");
    EXPECT_FALSE(stage.ActiveSelf());
}

TEST_F(PanelControlsTest, ADuelSceneFliesOnlyTheOwnHelicopterAndOnlyOnceTheMatchHasStarted) {
    SceneObject& config = world->CreateObject("Text_Gyroscope");
    // With this flag set, the panel no longer takes just any helicopter but looks for the one that
    // belongs to the local player.
    config.AddComponent<CheckGyroscope>().useMultiplayer = true;
    world->Destroy(heli);
    world->Step(0.01f);
    world->Instantiate("TestHeli")->name = "1";
    panel->MoveUpDown(1);
    PhysicsStep();
    // No session: the own id is unknown, so neither helicopter "1" nor any other is the own one.
    EXPECT_FALSE(panel->player);

    SceneObject& session = world->CreateObject("Multiplayer");
    auto& manager = session.AddComponent<GenericNetworkManager>();
    world->Step(0.01f);
    SceneObject* own = world->Instantiate("TestHeli", {0, 3, 0}, Quaternion::identity());
    // A helicopter is matched by its name, which has to be the player's network id written as
    // text: id 0 goes with the name "0".
    own->name = "0";
    manager.playerNetworkId = 0;
    panel->MoveUpDown(1);
    // The press itself finds the helicopter; no step has run since the id was set.
    EXPECT_EQ(panel->player.get(), &own->transform());
    world->StepFrames(5, kStep);
    EXPECT_EQ(own->GetComponent<Rigidbody>()->velocity.y, 0.0f) << "the match has not started";
    EXPECT_TRUE(panel->moveUpDown);

    manager.matchStarted = true;
    PhysicsStep();
    // One step's worth of speed and no more: the steps spent waiting for the start are not made up
    // for.
    EXPECT_NEAR(own->GetComponent<Rigidbody>()->velocity.y, kMoveForce * kStep, 1e-5f)
        << "the held button takes effect at the next physics step";
}

}  // namespace
}  // namespace rs::testing
