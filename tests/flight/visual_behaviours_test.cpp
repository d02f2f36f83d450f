// The vehicles' visual behaviours: the ground shadow, scrolling tracks, the steady spin, the random yaw,
// flapping and floating, and the self-scheduling ones going quiet while disabled.
#include <gtest/gtest.h>

#include <cmath>

#include "flight/flap_behaviour.h"
#include "flight/float_behaviour.h"
#include "flight/roll_tank_tracks.h"
#include "flight/rotate.h"
#include "flight/rotate_behaviour.h"
#include "flight/shadow.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/tween/tween.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// An eighth of a second is exact in binary, so eight frames add up to one second with no rounding
// and a timer's due frame can be counted.
constexpr float kDt = 0.125f;

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance, and a
// failure names the axis.
void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class VisualBehaviours : public ::testing::Test {
  protected:
    VisualBehaviours() : world(testing::MakeWorld()) {}
    // The collider is centred on the object, so its top lies at position.y + size.y / 2. The table
    // at 0.5 with height 1 has its top at 1.
    SceneObject& Box(const std::string& name, Vector3 position, Vector3 size, bool trigger = false) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(position);
        auto& box = o.AddComponent<BoxCollider>();
        box.size = size;
        box.isTrigger = trigger;
        return o;
    }
    std::unique_ptr<World> world;
};

TEST_F(VisualBehaviours, ShadowLiesOnTheGroundUnderItsTargetAlongTheTargetsDown) {
    Box("Table", {0, 0.5f, 0}, {4, 1, 4});
    Box("Step", {1.5f, 1.25f, 0}, {1, 0.5f, 4});
    Box("Ring", {0, 2.5f, 0}, {1, 0.2f, 1}, true);  // a trigger volume is no ground
    SceneObject& heli = world->CreateObject("Heli");
    heli.transform().SetPosition({0, 3, 0});
    // The shadow is a child of the helicopter and is carried along by each move, so the behaviour
    // has to place it again in world space.
    SceneObject& shadowObject = world->CreateObject("Shadow", &heli.transform());
    shadowObject.transform().SetLocalPosition({0, -0.5f, 0});
    auto& shadow = shadowObject.AddComponent<Shadow>();
    shadow.target = &heli.transform();
    world->StepFrames(1, kDt);
    // The table's top at 1 plus a gap of 0.01, which keeps the shadow just off the surface.
    ExpectNear(shadow.transform().position(), {0, 1.01f, 0});

    // Over the step; then tilted 45 degrees about z, so its down points to +x and -y.
    heli.transform().SetPosition({1.5f, 3, 0});
    world->StepFrames(1, kDt);
    // The step's top is 1.25 + 0.25 = 1.5, and the same gap gives 1.51.
    ExpectNear(shadow.transform().position(), {1.5f, 1.51f, 0});
    heli.transform().SetPosition({-1, 3, 0});
    heli.transform().SetEulerAngles({0, 0, 45});
    world->StepFrames(1, kDt);
    // From (-1, 3) the tilted ray falls 2 to the table's top and moves 2 along +x on the way,
    // ending at x = 1. The gap is added straight up: backing off along the ray would shift x as
    // well.
    ExpectNear(shadow.transform().position(), {1, 1.01f, 0});

    // Past the edge of the table: the last ground point is kept.
    heli.transform().SetEulerAngles({0, 0, 0});
    heli.transform().SetPosition({9, 3, 0});
    world->StepFrames(1, kDt);
    // The table ends at x = 2, so nothing lies below x = 9. The helicopter's move would have
    // dragged its child along, so the kept point must be written back even in a frame without a
    // hit.
    ExpectNear(shadow.transform().position(), {1, 1.01f, 0});
    EXPECT_NEAR(shadow.basePos.y, 1.01f, 1e-4f);
}

// A round flying under the helicopter is no ground for a shadow that leaves the rounds' layer out.
TEST_F(VisualBehaviours, ShadowFallsOnlyOnItsGroundLayers) {
    constexpr int kRoundLayer = 12;
    Box("Table", {0, 0.5f, 0}, {4, 1, 4});
    Box("Round", {0, 2, 0}, {0.1f, 0.1f, 0.1f}).layer = kRoundLayer;
    SceneObject& heli = world->CreateObject("Heli");
    heli.transform().SetPosition({0, 3, 0});
    auto addShadow = [&](const char* name, int layers) -> Shadow& {
        auto& shadow = world->CreateObject(name, &heli.transform()).AddComponent<Shadow>();
        shadow.target = &heli.transform();
        shadow.groundLayers = layers;
        return shadow;
    };
    // Clears only the round's bit from the default mask, so the ray passes through the round and
    // goes on to the table. The second shadow keeps the full mask and shows that the round really
    // is in the way.
    Shadow& grounded = addShadow("Shadow", LayerMask::DefaultRaycastLayers & ~(1 << kRoundLayer));
    Shadow& everywhere = addShadow("Everywhere", LayerMask::DefaultRaycastLayers);
    world->StepFrames(1, kDt);
    ExpectNear(grounded.transform().position(), {0, 1.01f, 0});
    EXPECT_EQ(grounded.hit.gameObject()->name, "Table");
    EXPECT_EQ(everywhere.hit.gameObject()->name, "Round");
    // The round is 0.1 high and centred at 2, so its top is at 2.05 and the gap makes it 2.06.
    ExpectNear(everywhere.transform().position(), {0, 2.06f, 0}, 0.01f);
}

TEST_F(VisualBehaviours, ShadowWithNoGroundYetStaysWhereItWasPut) {
    SceneObject& heli = world->CreateObject("Heli");
    heli.transform().SetPosition({0, 3, 0});
    // The shadow sits on the helicopter itself and the world has no collider. Writing a ground
    // point that was never found would therefore move the helicopter.
    auto& shadow = heli.AddComponent<Shadow>();
    shadow.target = &heli.transform();
    world->StepFrames(2, kDt);
    ExpectNear(heli.transform().position(), {0, 3, 0});
}

TEST_F(VisualBehaviours, TrackTextureScrollsAgainstTheDirectionOfTravel) {
    struct Case {
        Vector3 move;
        float yaw, scaleZ, startOffset, dt, expected;
    };
    // The offset changes by -18 * distance * dt / scale z: one unit in 0.02 s gives -0.36, and a
    // scale of 2 halves it. In the wrapping rows 9.9 + 0.2 = 10.1 becomes 0.1, and the negative
    // side mirrors it and keeps its sign.
    for (Case c : {Case{{0, 0, 1}, 0, 1, 0, 0.02f, -0.36f},        // forwards
                   Case{{0, 0, -1}, 0, 1, 0, 0.02f, 0.36f},        // backwards
                   Case{{1, 0, 0}, 90, 1, 0, 0.02f, -0.36f},       // forwards along its own axis
                   Case{{0, 0, 1}, 0, 2, 0, 0.02f, -0.18f},        // a longer track turns slower
                   Case{{0, 0, -1}, 0, 1, 9.9f, 0.2f / 18, 0.1f},  // wraps at 10
                   Case{{0, 0, 1}, 0, 1, -9.9f, 0.2f / 18, -0.1f}}) {
        // Each case gets a fresh world, because the tracks remember the previous position and
        // would otherwise measure from the last case.
        auto w = testing::MakeWorld();
        SceneObject& tank = w->CreateObject("Tank");
        tank.transform().SetPosition({3, 0, 3});
        tank.transform().SetEulerAngles({0, c.yaw, 0});
        tank.transform().SetLocalScale({1, 1, c.scaleZ});
        auto& renderer = tank.AddComponent<MeshRenderer>();
        auto& tracks = tank.AddComponent<Roll_Tank_Tracks>();
        tracks.rend = &renderer;
        w->Step(c.dt);  // the first frame measures from the origin
        // Set only after the first frame, whose jump from the origin to (3, 0, 3) has already
        // scrolled the texture. Setting it earlier would mix that scroll into the expected value.
        tracks.offset = c.startOffset;
        tank.transform().SetPosition(tank.transform().position() + c.move);
        w->Step(c.dt);
        EXPECT_NEAR(tracks.offset, c.expected, 1e-5f) << c.move.x << ", " << c.move.z << " yaw " << c.yaw;
        // Colour and bump maps must scroll by the same amount, or the relief would slide across
        // the picture.
        EXPECT_NEAR(renderer.material.GetTextureOffset("_MainTex").y, c.expected, 1e-5f);
        EXPECT_NEAR(renderer.material.GetTextureOffset("_BumpMap").y, c.expected, 1e-5f);
        EXPECT_EQ(renderer.material.GetTextureOffset("_MainTex").x, 0.0f);
    }
}

TEST_F(VisualBehaviours, RotateSpinsAHundredDegreesASecondAboutTheWorldVertical) {
    SceneObject& parent = world->CreateObject("Tilted");
    parent.transform().SetEulerAngles({0, 0, 30});
    SceneObject& pickup = world->CreateObject("Pickup", &parent.transform());
    // These are world angles, so the parent's tilt is already cancelled out. A turn about the
    // world vertical adds to yaw alone, 20 + 100 = 120 after one second, while a turn about the
    // object's own or its parent's axis would disturb x and z too.
    pickup.transform().SetEulerAngles({10, 20, 0});
    pickup.AddComponent<Rotate>();
    world->StepFrames(8, kDt);  // the first update is in the first frame
    Vector3 e = pickup.transform().eulerAngles();
    EXPECT_NEAR(e.x, 10, 1e-3f);
    EXPECT_NEAR(e.y, 120, 1e-3f);
    EXPECT_NEAR(e.z, 0, 1e-3f);
}

TEST_F(VisualBehaviours, RandomYawJumpsWithinTheRangeAtRandomIntervals) {
    SceneObject& turret = world->CreateObject("Turret");
    turret.transform().SetLocalEulerAngles({5, 40, 0});
    auto& yaw = turret.AddComponent<RotateBehaviour>();
    yaw.minRotateTime = 0.25f;
    yaw.maxRotateTime = 0.5f;
    yaw.rotAmount = 15;
    world->StepFrames(4, kDt);  // 0.5 s: the first jump is due at the end of that time, not before
    EXPECT_NEAR(turret.transform().localEulerAngles().y, 40, 1e-3f);
    int changes = 0;
    float last = 40;
    for (int frame = 0; frame < 80; ++frame) {  // 10 s: 20 to 40 jumps
        world->Step(kDt);
        Vector3 e = turret.transform().localEulerAngles();
        EXPECT_NEAR(e.x, 5, 1e-3f);
        // The range is 40 - 15 to 40 + 15, measured from the starting yaw. Jumps that added to the
        // previous yaw would wander out of it within the 80 frames.
        EXPECT_GE(e.y, 25 - 1e-3f);
        EXPECT_LE(e.y, 55 + 1e-3f);
        if (std::fabs(e.y - last) > 1e-4f) ++changes;
        last = e.y;
    }
    // Ten seconds hold 20 jumps at the longest interval and 40 at the shortest. The bounds are
    // looser because a jump that lands almost on the old yaw is not counted.
    EXPECT_GE(changes, 18);
    EXPECT_LE(changes, 41);
}

TEST_F(VisualBehaviours, FlapTurnsByBThenAAndBEveryFlap) {
    SceneObject& blade = world->CreateObject("Blade");
    auto& flap = blade.AddComponent<FlapBehaviour>();
    flap.rotationA = {0, 0, -10};
    flap.rotationB = {0, 0, 6};
    flap.flapTime = 1.0f;
    // Euler angles are read back as 0 to 360, so a roll of -4 arrives as 356 and is brought back
    // to a signed value.
    auto roll = [&] {
        float z = blade.transform().localEulerAngles().z;
        return z > 180 ? z - 360 : z;
    };
    world->StepFrames(1, kDt);
    world->StepFrames(4, kDt);  // half a flap after start: turned by B
    EXPECT_NEAR(roll(), 6, 1e-3f);
    world->StepFrames(4, kDt);  // the first flap is called at 1 s
    world->StepFrames(4, kDt);  // half a flap later: turned by A
    // The turns add up instead of returning to a rest pose: 6 - 10 = -4, then -4 + 6 = 2.
    EXPECT_NEAR(roll(), -4, 1e-3f);
    world->StepFrames(4, kDt);  // and by B again
    EXPECT_NEAR(roll(), 2, 1e-3f);
    // Eight frames are one whole flap, A and then B: 2 - 10 + 6 = -2.
    world->StepFrames(8, kDt);
    EXPECT_NEAR(roll(), -2, 1e-3f);
}

TEST_F(VisualBehaviours, FloatWaitsAFullPeriodThenBobsUpAndBack) {
    SceneObject& stage = world->CreateObject("Stage");
    stage.transform().SetPosition({0, 5, 0});
    SceneObject& pickup = world->CreateObject("Pickup", &stage.transform());
    pickup.transform().SetLocalPosition({1, 0.5f, 2});
    // The stage stands at height 5 and the heights are read in local space, so the bob must move
    // the pickup relative to its parent.
    auto& bob = pickup.AddComponent<FloatBehaviour>();
    bob.floatTime = 2.0f;
    bob.floatDistance = 0.4f;
    std::vector<float> heights;
    for (int frame = 0; frame < 48; ++frame) {  // 6 s
        world->Step(kDt);
        heights.push_back(pickup.transform().localPosition().y);
        EXPECT_NEAR(pickup.transform().localPosition().x, 1, 1e-5f);
    }
    // Still for the first 2 s, then a linear rise to 0.9 over 1 s and back over the next.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(heights[i], 0.5f, 1e-5f) << "frame " << i;
    // Index 16 is the frame in which the first bob starts, so four frames later it is half a
    // second into the rise: 0.5 + 0.4 / 2 = 0.7.
    EXPECT_NEAR(heights[16 + 4], 0.7f, 1e-4f);
    EXPECT_NEAR(heights[16 + 8], 0.9f, 1e-4f);
    EXPECT_NEAR(heights[16 + 12], 0.7f, 1e-4f);
    EXPECT_NEAR(heights[16 + 16], 0.5f, 1e-4f);
    // A second peak one full period after the first shows that the bob repeats.
    EXPECT_NEAR(heights[16 + 24], 0.9f, 1e-4f);
}

TEST_F(VisualBehaviours, SelfSchedulingBehavioursStopWhileDisabledAndResumeWhenEnabled) {
    SceneObject& pickup = world->CreateObject("Pickup");
    auto& bob = pickup.AddComponent<FloatBehaviour>();
    bob.floatTime = 1.0f;
    bob.floatDistance = 1.0f;
    auto& yaw = pickup.AddComponent<RotateBehaviour>();
    auto& flap = pickup.AddComponent<FlapBehaviour>();
    flap.rotationA = {1, 0, 0};
    world->StepFrames(2, kDt);
    // There are two ways to go quiet, disabling the component or deactivating its object. Both
    // must cancel the pending call, and both must schedule it again on the way back.
    for (bool deactivate : {false, true}) {
        for (Component* c : std::initializer_list<Component*>{&bob, &yaw, &flap}) {
            if (deactivate)
                pickup.SetActive(false);
            else
                c->SetEnabled(false);
            EXPECT_FALSE(c->IsInvoking()) << c->TypeName() << deactivate;
            if (deactivate)
                pickup.SetActive(true);
            else
                c->SetEnabled(true);
            EXPECT_TRUE(c->IsInvoking()) << c->TypeName() << deactivate;
        }
    }
    // Inactive for a while: no bob is started meanwhile.
    Tween::Stop(pickup);
    Vector3 pose = pickup.transform().localEulerAngles();
    pickup.SetActive(false);
    // Forty frames are 5 s, five times the float period, so a call left pending would have come
    // due.
    world->StepFrames(40, kDt);
    EXPECT_EQ(Tween::Count(pickup), 0);
    ExpectNear(pickup.transform().localEulerAngles(), pose);
}

}  // namespace
}  // namespace rs
