// Rigid bodies against the analytic curves, forces in world and own axes with the four modes, constraints,
// kinematic bodies, Transform moves, scene-file fields and refused input.
#include <cmath>

#include "platform/core/scene_loader.h"
#include "platform/physics/physics_fixture.h"

namespace rs::testing {
namespace {

TEST_F(PhysicsTest, FreeFallFollowsTheAnalyticCurve) {
    SceneObject& ball = Ball("Ball", {0, 100, 0});
    Rigidbody& rb = Body(ball);
    // Semi-implicit Euler falls ahead of 1/2 g t^2 by 1/2 g t dt.
    int done = 0;
    // Counts are totals since the start, so each round runs the difference: 10, 15, 25, then 50
    // steps.
    for (int steps : {10, 25, 50, 100}) {
        Steps(steps - done);
        done = steps;
        const float t = steps * kStep;
        const float analytic = 100.0f - 0.5f * 9.81f * t * t;
        // After n steps the summed fall is g dt^2 n(n+1)/2, which exceeds the curve by exactly the
        // first tolerance term. At t = 2 the curve gives 80.38 and the steps about 80.18, a gap of
        // 0.196. The 1e-3 covers rounding.
        EXPECT_NEAR(ball.transform().position().y, analytic, 0.5f * 9.81f * t * kStep + 1e-3f) << "t=" << t;
        // Speed grows by the same amount in each step, so unlike the position it has no
        // integration error to allow for.
        EXPECT_NEAR(rb.velocity.y, -9.81f * t, 1e-3f) << "t=" << t;
        EXPECT_NEAR(ball.transform().position().x, 0.0f, 1e-6f);
    }
}

// With drag k the speed is v0 e^(-kt) and the distance v0/k (1 - e^(-kt)), which can never pass 10
// / 0.5 = 20. At t = 3 that gives about 2.23 and 15.54. The tolerances are relative, so they
// tighten as the speed falls.
TEST_F(PhysicsTest, DragCoastingFollowsTheExponentialDecay) {
    SceneObject& ball = Ball("Ball", {0, 0, 0});
    Rigidbody& rb = Body(ball, 1.0f, false);
    rb.drag = 0.5f;
    rb.velocity = {10, 0, 0};
    int done = 0;
    for (int steps : {25, 50, 100, 150}) {
        Steps(steps - done);
        done = steps;
        const float t = steps * kStep;
        const float v = 10.0f * std::exp(-0.5f * t);
        const float x = 10.0f / 0.5f * (1.0f - std::exp(-0.5f * t));
        EXPECT_NEAR(rb.velocity.x, v, 0.01f * v) << "t=" << t;
        EXPECT_NEAR(ball.transform().position().x, x, 0.01f * x) << "t=" << t;
    }
}

TEST_F(PhysicsTest, AngularDragAndMaximumAngularVelocity) {
    SceneObject& ball = Ball("Ball", {0, 0, 0});
    Rigidbody& rb = Body(ball, 1.0f, false);
    rb.maxAngularVelocity = 10.0f;
    rb.angularVelocity = {0, 50, 0};
    // Body set angularDrag to zero, so the drop from 50 to 10 in this step comes from the maximum
    // alone. It also sets the starting speed for the drag check.
    Steps(1);
    EXPECT_NEAR(rb.angularVelocity.magnitude(), 10.0f, 1e-3f);
    rb.angularDrag = 1.0f;
    Steps(50);
    // Fifty steps are one second, so a drag of 1 leaves 10 / e, about 3.68.
    EXPECT_NEAR(rb.angularVelocity.y, 10.0f * std::exp(-1.0f), 0.05f);
}

struct ModeCase {
    ForceMode mode;
    float expectedSpeed;  // a force of 4 on a 2 kg body for one 0.02 s step
};

// Force and Acceleration act over the 0.02 s step, Impulse and VelocityChange at once; Force and
// Impulse are divided by the mass. A push of 4 on 2 kg thus gives 0.04, 0.08, 2 and 4.
TEST_F(PhysicsTest, RelativeForceFollowsTheTurnedAxisAndScalesWithTheMode) {
    const ModeCase cases[] = {
        {ForceMode::Force, 4.0f / 2.0f * 0.02f},
        {ForceMode::Acceleration, 4.0f * 0.02f},
        {ForceMode::Impulse, 4.0f / 2.0f},
        {ForceMode::VelocityChange, 4.0f},
    };
    for (const ModeCase& c : cases) {
        SceneObject& box = Box("Heli", {0, 0, 0});
        box.transform().SetRotation(Quaternion::Euler(0, 90, 0));  // own forward is world +x
        Rigidbody& rb = Body(box, 2.0f, false);
        rb.AddRelativeForce({0, 0, 4}, c.mode);
        Steps(1);
        // The tolerance grows with the speed, from about 1e-4 for 0.04 to 5e-4 for 4, because
        // rounding errors do too.
        ExpectNear(rb.velocity, {c.expectedSpeed, 0, 0}, 1e-4f * (1.0f + c.expectedSpeed));
        rb.AddForce({0, 0, 4}, c.mode);  // world axes: along z whatever the turn
        Steps(1);
        // The x speed must be unchanged after the second step. If the first push had been kept
        // beyond its own step, x would have grown again.
        ExpectNear(rb.velocity, {c.expectedSpeed, 0, c.expectedSpeed}, 1e-4f * (1.0f + c.expectedSpeed));
        // The next round puts its box at the same origin. The old one has to be gone by then, or
        // the two would overlap and push each other.
        world->Destroy(&box);
        Steps(1);
    }
}

TEST_F(PhysicsTest, TorqueTurnsAboutTheOwnAxisClockwiseSeenFromAbove) {
    SceneObject& ball = Ball("Ball", {0, 0, 0}, 0.5f);
    ball.transform().SetRotation(Quaternion::Euler(0, 0, 90));  // own up is world -x
    Rigidbody& rb = Body(ball, 1.0f, false);
    rb.AddRelativeTorque({0, 2, 0}, ForceMode::VelocityChange);
    Steps(1);
    // Turning about its own up axis leaves that axis where it is, so the rotation read after the
    // step still maps it to world -x. The next check repeats this with plain numbers, in case the
    // rotation itself is wrong.
    ExpectNear(rb.angularVelocity, ball.transform().rotation() * Vector3{0, 2, 0}, 1e-3f);
    ExpectNear(rb.angularVelocity, {-2, 0, 0}, 1e-3f);

    // A torque in newton metres goes through the inertia: 2/5 m r^2 = 0.1 for this ball.
    SceneObject& other = Ball("Spinner", {5, 0, 0}, 0.5f);
    Rigidbody& spinner = Body(other, 1.0f, false);
    spinner.AddTorque({0, 1, 0});
    Steps(1);
    // One newton metre over an inertia of 0.1 for 0.02 s gives 0.2 rad/s.
    EXPECT_NEAR(spinner.angularVelocity.y, 1.0f / 0.1f * kStep, 1e-3f);
    Steps(10);
    // At 0.2 rad/s the eleven steps turn the ball by about 0.04 rad, so the sign of x is clear but
    // its size is small.
    EXPECT_GT(other.transform().forward().x, 0.0f);  // forward turned towards +x: clockwise from above
}

TEST_F(PhysicsTest, ConstraintsFreezeAxes) {
    SceneObject& box = Box("Box", {0, 10, 0});
    Rigidbody& rb = Body(box);
    // The flags combine by bitwise or. Gravity is on and a torque is added below, so both frozen
    // parts have something to resist, while x stays free.
    rb.constraints = RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation;
    rb.velocity = {1, 0, 0};
    rb.AddTorque({0, 5, 0}, ForceMode::VelocityChange);
    Steps(25);
    EXPECT_NEAR(box.transform().position().y, 10.0f, 1e-5f);
    // Half a second at speed 1 moves the box 0.5, which shows that freezing y and the rotation
    // leaves the other axes alone.
    EXPECT_NEAR(box.transform().position().x, 0.5f, 1e-3f);
    EXPECT_LT(Quaternion::Angle(box.transform().rotation(), Quaternion::identity()), 1e-3f);
}

TEST_F(PhysicsTest, KinematicBodyIsNotPushed) {
    SceneObject& wall = Box("Wall", {0, 0, 0}, {1, 2, 2});
    // Gravity stays on for this body, so the exact position check after 100 steps also shows that
    // a kinematic body does not fall.
    Rigidbody& kin = Body(wall);
    kin.isKinematic = true;
    SceneObject& ball = Ball("Ball", {-3, 0, 0}, 0.25f);
    Rigidbody& rb = Body(ball, 5.0f, false);
    // The ball has 2.25 to go before it touches the face at x = -0.5. In two seconds it could
    // cover 12, so without a contact it would end far beyond the wall.
    rb.velocity = {6, 0, 0};
    Steps(100);
    EXPECT_EQ(wall.transform().position(), Vector3(0, 0, 0));
    EXPECT_EQ(wall.transform().rotation(), Quaternion::identity());
    EXPECT_LT(ball.transform().position().x, -0.5f);  // stopped at or bounced off the face

    // It pushes dynamic bodies when it is moved, and gravity does not move it.
    SceneObject& crate = Box("Crate", {2, 0, 0}, {0.5f, 0.5f, 0.5f});
    Body(crate, 1.0f, false);
    for (int i = 1; i <= 50; ++i) {
        // Each call gives an absolute target 0.04 further on, which makes the wall travel at 2
        // units per second. A single jump to x = 2 would not show a steady push.
        kin.MovePosition({i * 0.04f, 0, 0});
        Steps(1);
    }
    EXPECT_NEAR(wall.transform().position().x, 2.0f, 1e-4f);
    // The wall's front face ends at 2.5 and the crate's half width is 0.25, so a pushed crate is
    // centred at 2.75 or beyond. The limit leaves 0.05 for contact overlap.
    EXPECT_GT(crate.transform().position().x, 2.7f);
}

TEST_F(PhysicsTest, BodyFollowsItsTransformWhenCodeMovesIt) {
    SceneObject& box = Box("Heli", {0, 0, 0});
    Rigidbody& rb = Body(box, 1.0f, false);
    rb.velocity = {0, 0, 1};
    Steps(5);
    // Overwrites the 0.1 the body has coasted along z. The next step has to start from this
    // position and not from the one the body held before.
    box.transform().SetPosition({10, 5, 0});
    Steps(1);
    // Placed where the code put it, keeping its velocity.
    ExpectNear(box.transform().position(), {10, 5, kStep}, 1e-4f);
    ExpectNear(rb.velocity, {0, 0, 1}, 1e-5f);

    // A body under a moving parent is carried along.
    SceneObject& stage = world->CreateObject("ARPlane");
    box.transform().SetParent(&stage.transform());
    // With no velocity left, movement in the next steps can come from the parent alone.
    rb.velocity = {};
    Steps(1);
    stage.transform().SetPosition({0, 0, 20});
    Steps(1);
    // The box had reached z = kStep before it was parented to a stage at the origin, and it keeps
    // that local offset when the stage moves to 20.
    EXPECT_NEAR(box.transform().position().z, 20.0f + kStep, 1e-3f);
}

// A collider re-parented (itself or a parent) in or out of a body's tree joins or leaves that body's shape.
TEST_F(PhysicsTest, ReparentedColliderJoinsAndLeavesTheBody) {
    // The top of the floor is at y = 0, and the floor reaches from -10 to 10 in x and z.
    Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& crate = world->CreateObject("Crate");
    crate.transform().SetPosition({0, 3, 0});
    Body(crate, 1.0f, true);
    SceneObject& bracket = world->CreateObject("Bracket");
    SceneObject& plank = Box("Plank", {0, 3, 0}, {2, 1, 2});
    // Bracket stands at the origin and the plank keeps its world pose, so the plank stays level
    // with the crate at y = 3.
    plank.transform().SetParent(&bracket.transform());
    Steps(1);  // the body has no shape yet and the plank stands on its own
    bracket.transform().SetParent(&crate.transform());  // the plank's parent, not the plank, moves over
    Steps(100);
    // The plank is centred on the body and half of its height is 0.5, so the body comes to rest at
    // 0.5 above the floor.
    EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.05f) << "the plank carries the body onto the floor";

    plank.transform().SetParent(nullptr);
    // At x = 5 the crate is still above the floor, so its fall to below -1 is due to the missing
    // shape and not to a missing floor.
    crate.transform().SetPosition({5, 3, 0});
    Steps(100);
    EXPECT_LT(crate.transform().position().y, -1.0f) << "without the plank the body falls through the floor";
    // The plank kept its resting place when it left the parent. Having no body any more, it must
    // not follow the crate or fall.
    EXPECT_NEAR(plank.transform().position().y, 0.5f, 1e-4f) << "the plank stays where it was left";
}

TEST_F(PhysicsTest, SceneFilesSetBodyAndColliderFields) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddScene("Hangar", nlohmann::json::parse(R"({"objects": [
        {"name": "Heli", "position": [0, 5, 0], "components": [
          {"type": "Rigidbody", "mass": 3, "drag": 0.25, "useGravity": false,
           "constraints": ["FreezeRotationX", "FreezeRotationZ"], "velocity": [1, 0, 0],
           "collisionDetectionMode": "Continuous"},
          {"type": "CapsuleCollider", "radius": 0.2, "height": 1, "direction": 2, "center": [0, 0.1, 0]}]},
        {"name": "Ring", "components": [{"type": "SphereCollider", "radius": 2, "isTrigger": true}]}]})"));
    // The scene has to be in the content of the world that loads it, so this test steps its own
    // world and leaves the fixture's alone.
    auto w = MakeWorld(content);
    ASSERT_TRUE(w->LoadSceneNow("Hangar"));
    SceneObject* heli = w->Find("Heli");
    ASSERT_NE(heli, nullptr);
    auto* rb = heli->GetComponent<Rigidbody>();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->mass, 3.0f);
    EXPECT_EQ(rb->constraints, RigidbodyConstraints::FreezeRotationX | RigidbodyConstraints::FreezeRotationZ);
    EXPECT_EQ(rb->collisionDetectionMode, CollisionDetectionMode::Continuous);
    auto* capsule = heli->GetComponent<CapsuleCollider>();
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->direction, 2);
    EXPECT_EQ(capsule->center, Vector3(0, 0.1f, 0));
    // A lookup by the name of the base type has to find the capsule as well.
    EXPECT_NE(heli->GetComponent("Collider"), nullptr);
    EXPECT_TRUE(w->Find("Ring")->GetComponent<SphereCollider>()->isTrigger);
    w->StepFrames(1, kStep);
    // One step at speed 1 is enough to show that the velocity from the scene file reached the
    // simulated body.
    EXPECT_GT(heli->transform().position().x, 0.0f);
    EXPECT_EQ(capsule->attachedRigidbody(), rb);

    content->AddScene("Bad", nlohmann::json::parse(
                                 R"({"objects": [{"name": "A", "components": [
                                     {"type": "Rigidbody", "constraints": ["FreezeSideways"]}]}]})"));
    // One unknown constraint name makes the whole load fail, and the log has to quote the name so
    // that the scene's author can find it.
    EXPECT_FALSE(w->LoadSceneNow("Bad"));
    EXPECT_TRUE(w->log().Contains(LogLevel::Error, "unknown constraint \"FreezeSideways\""));
}

TEST_F(PhysicsTest, DegenerateShapesAreRefusedNamingTheObject) {
    struct Case {
        std::string name;
        std::function<void(SceneObject&)> add;
        std::string error;
    };
    const Case cases[] = {
        {"FlatCrate",
         [](SceneObject& o) {
             o.AddComponent<BoxCollider>().size = {0, 1, 1};
         },
         "BoxCollider on 'FlatCrate': size must be positive, got (0, 1, 1)"},
        {"Dot", [](SceneObject& o) { o.AddComponent<SphereCollider>().radius = -1; },
         "SphereCollider on 'Dot': radius must be positive, got -1"},
        {"Pill", [](SceneObject& o) { o.AddComponent<CapsuleCollider>().direction = 3; },
         "CapsuleCollider on 'Pill': direction must be 0 (x), 1 (y) or 2 (z), got 3"},
        {"Squashed",
         [](SceneObject& o) {
             o.transform().SetLocalScale({1, 0, 1});
             o.AddComponent<BoxCollider>();
         },
         "BoxCollider on 'Squashed': the object's scale (1, 0, 1) makes the box flat"},
        {"Shard",
         [](SceneObject& o) {
             o.AddComponent<MeshCollider>().SetMesh({{0, 0, 0}, {1, 0, 0}}, {0, 1, 2});
         },
         "MeshCollider on 'Shard': triangle index 2 is outside the 2 vertices"},
    };
    for (const Case& c : cases) {
        SceneObject& o = world->CreateObject(c.name);
        c.add(o);
        // Several steps run with the bad shape left as it is, yet the count below must be exactly
        // one: the error is not repeated for each frame.
        Steps(3);
        EXPECT_EQ(world->log().Count(LogLevel::Error, c.error), 1u) << c.name;
        EXPECT_FALSE(o.GetComponent<Collider>()->IsSimulated()) << c.name;
    }
    // The refused box is not there for raycasts; fixing the field brings it in.
    SceneObject* crate = world->Find("FlatCrate");
    // The refused objects stand at the origin below this ray, so a miss shows that none of them
    // can be hit.
    EXPECT_FALSE(Physics::Raycast(*world, {0, 5, 0}, Vector3::down()));
    // The size is a plain field and no call announces the change, so the next step has to notice
    // it and try the shape again.
    crate->GetComponent<BoxCollider>()->size = {1, 1, 1};
    Steps(1);
    EXPECT_TRUE(Physics::Raycast(*world, {0, 5, 0}, Vector3::down()));
}

TEST_F(PhysicsTest, NegativeMassIsRefusedAndThePreviousMassKept) {
    SceneObject& heli = Box("Heli", {0, 0, 0});
    Rigidbody& rb = Body(heli, 2.0f, false);
    // This step lets the body take in the mass of 2, which gives it a valid value to fall back on
    // when the next one is refused.
    Steps(1);
    rb.mass = -1.0f;
    rb.AddForce({4, 0, 0}, ForceMode::Impulse);
    Steps(3);
    EXPECT_EQ(
        world->log().Count(LogLevel::Error, "Rigidbody on 'Heli': mass must be positive, got -1; keeping 2"),
        1u);
    // The impulse of 4 is divided by the kept mass of 2. Using -1 would have given -4.
    EXPECT_NEAR(rb.velocity.x, 2.0f, 1e-5f);
}

TEST_F(PhysicsTest, NanForceSkipsThatBodysStepAndIsLoggedOnce) {
    SceneObject& bad = Box("Broken", {0, 10, 0});
    Rigidbody& badBody = Body(bad);
    SceneObject& good = Box("Fine", {5, 10, 0});
    Rigidbody& goodBody = Body(good);
    Steps(5);
    const Vector3 before = bad.transform().position();
    const Vector3 velocityBefore = badBody.velocity;
    // The whole step is skipped for this body, gravity included, which is why position and
    // velocity must be exactly equal afterwards and not just close.
    badBody.AddForce({std::nanf(""), 0, 0});
    Steps(1);
    EXPECT_EQ(bad.transform().position(), before);
    EXPECT_EQ(badBody.velocity, velocityBefore);
    // An infinite velocity is a second bad input of another kind, but it falls under the same
    // message, which must still have been logged just once.
    badBody.velocity = {0, std::numeric_limits<float>::infinity(), 0};
    Steps(1);
    EXPECT_EQ(bad.transform().position(), before);
    EXPECT_EQ(world->log().Count(LogLevel::Error,
                                 "Rigidbody on 'Broken': a force, torque or velocity is not a number"),
              1u);
    // The body goes on from where it was; nothing else was touched.
    Steps(5);
    EXPECT_TRUE(bad.transform().position().IsFinite());
    EXPECT_LT(bad.transform().position().y, before.y);
    // Fine has run 5 + 1 + 1 + 5 = 12 steps, or 0.24 s, without losing any. The curve gives a fall
    // of 0.283 and the stepping adds about 0.024, which is within the tolerance.
    EXPECT_NEAR(good.transform().position().y, 10.0f - 0.5f * 9.81f * 0.24f * 0.24f, 0.05f);
    EXPECT_TRUE(goodBody.velocity.IsFinite());
}

TEST_F(PhysicsTest, TransformSetToNanLeavesTheBodyWhereItWas) {
    SceneObject& bad = Box("Broken", {0, 10, 0});
    Body(bad, 1.0f, false);
    SceneObject& wall = Box("Wall", {3, 0, 0});
    SceneObject& ball = Ball("Ball", {0, 0, 0}, 0.25f);
    Body(ball, 1.0f, false).velocity = {5, 0, 0};
    // Gives the body and the wall a valid pose in the simulation, the one they must keep when
    // their Transforms turn bad.
    Steps(1);
    bad.transform().SetPosition({std::nanf(""), 0, 0});
    // The wall has no body, so this covers a lone collider as well. The log check below concerns
    // the body's message alone.
    wall.transform().SetPosition({0, std::nanf(""), 0});
    Steps(50);
    EXPECT_EQ(world->log().Count(LogLevel::Error, "Rigidbody on 'Broken': its Transform is not a number"),
              1u);
    // Unhindered, the ball would have covered about 5 units in these 51 steps. The wall's near
    // face is at 2.5.
    EXPECT_LT(ball.transform().position().x, 3.0f);  // the wall stayed where it was and stopped it
    EXPECT_TRUE(ball.transform().position().IsFinite());
    RaycastHit hit;
    EXPECT_TRUE(Physics::Raycast(*world, {0, 20, 0}, Vector3::down(), hit));
    // Broken has no gravity and was last valid at y = 10, above the ball's path at y = 0, so a ray
    // from above meets it first if its old pose is still in use.
    EXPECT_EQ(hit.gameObject(), &bad);
}

TEST_F(PhysicsTest, TwoWorldsAreIndependent) {
    auto other = MakeWorld();
    SceneObject& a = Ball("Ball", {0, 10, 0});
    Body(a);
    SceneObject& b = other->CreateObject("Ball");
    b.AddComponent<SphereCollider>();
    b.AddComponent<Rigidbody>().useGravity = false;
    Steps(10);
    // Both worlds run the same ten steps. Gravity is on for one ball and off for the other, so the
    // resting ball would show any influence from the first world.
    other->StepFrames(10, kStep);
    EXPECT_LT(a.transform().position().y, 10.0f);
    EXPECT_EQ(b.transform().position(), Vector3(0, 0, 0));
    EXPECT_EQ(other->System<PhysicsWorld>().BodyCount(), 1);
    // A body list shared between the worlds would report two here.
    EXPECT_EQ(physics().BodyCount(), 1);
}

}  // namespace
}  // namespace rs::testing
