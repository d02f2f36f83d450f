// The engine's math conventions: left-handed, y up, z forward, Euler degrees applied z, x, y.
#include <gtest/gtest.h>

#include "platform/core/mathf.h"
#include "platform/core/quaternion.h"
#include "platform/core/transform.h"
#include "testing/test_world.h"

namespace rs {
namespace {

void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Math, EulerTurnsAxesTheEngineWay) {
    struct Case {
        Vector3 euler;
        Vector3 in;
        Vector3 out;
    };
    const Case cases[] = {
        {{0, 90, 0}, Vector3::forward(), Vector3::right()},  // yaw right: forward becomes right
        {{0, -90, 0}, Vector3::forward(), Vector3::left()},
        {{0, 180, 0}, Vector3::forward(), Vector3::back()},
        {{90, 0, 0}, Vector3::forward(), Vector3::down()},  // pitch down: nose points down
        {{0, 0, 90}, Vector3::right(), Vector3::up()},      // roll: right wing up
        {{0, 0, 90}, Vector3::up(), Vector3::left()},
        // z first, then x, then y: roll the up axis to the left, then yaw it to face forward.
        {{0, 90, 90}, Vector3::up(), Vector3::forward()},
        {{90, 90, 0}, Vector3::forward(), Vector3::down()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.euler.x << "," << c.euler.y << "," << c.euler.z);
        ExpectNear(Quaternion::Euler(c.euler) * c.in, c.out);
    }
}

TEST(Math, EulerAnglesRoundTripIntoZeroTo360) {
    const Vector3 angles[] = {{10, 20, 30}, {-10, 200, 5}, {80, 359, 1}, {0, 0, 0}, {30, -45, -60}};
    for (Vector3 a : angles) {
        Vector3 e = Quaternion::Euler(a).eulerAngles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(e[i], 0.0f);
            EXPECT_LT(e[i], 360.0f);
        }
        EXPECT_LT(Quaternion::Angle(Quaternion::Euler(e), Quaternion::Euler(a)), 0.01f);
    }
}

TEST(Math, QuaternionHelpers) {
    ExpectNear(Quaternion::LookRotation(Vector3::right()) * Vector3::forward(), Vector3::right());
    ExpectNear(Quaternion::LookRotation({0, 0, -1}) * Vector3::up(), Vector3::up());
    ExpectNear(Quaternion::FromToRotation(Vector3::up(), Vector3::forward()) * Vector3::up(),
               Vector3::forward());
    ExpectNear(Quaternion::FromToRotation(Vector3::up(), Vector3::down()) * Vector3::up(), Vector3::down());
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3f);
    Quaternion half = Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f);
    EXPECT_NEAR(half.eulerAngles().y, 45.0f, 1e-3f);
    Quaternion step = Quaternion::RotateTowards(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 30.0f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), step), 30.0f, 1e-3f);
    ExpectNear(Quaternion::AngleAxis(90, Vector3::up()) * Vector3::forward(), Vector3::right());
}

TEST(Math, ScalarHelpers) {
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350, 10), 20);
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(10, 350), -20);
    EXPECT_FLOAT_EQ(Mathf::Repeat(-1, 360), 359);
    EXPECT_FLOAT_EQ(Mathf::PingPong(3, 2), 1);
    EXPECT_FLOAT_EQ(Mathf::Clamp01(1.5f), 1);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(2, 4, 3), 0.5f);
    EXPECT_FLOAT_EQ(Vector3::Angle(Vector3::up(), Vector3::right()), 90);
}

TEST(Math, TransformHierarchy) {
    auto world = testing::MakeWorld();
    SceneObject& parent = world->CreateObject("Parent");
    SceneObject& child = world->CreateObject("Child", &parent.transform());
    parent.transform().SetPosition({1, 0, 0});
    parent.transform().SetEulerAngles({0, 90, 0});
    parent.transform().SetLocalScale({2, 2, 2});
    child.transform().SetLocalPosition({0, 0, 1});
    ExpectNear(child.transform().position(), {3, 0, 0});
    ExpectNear(child.transform().forward(), Vector3::right());
    ExpectNear(parent.transform().InverseTransformPoint({3, 0, 0}), {0, 0, 1});
    ExpectNear(parent.transform().TransformDirection(Vector3::forward()), Vector3::right());

    // Re-parenting keeps the world pose unless asked not to.
    child.transform().SetParent(nullptr, true);
    ExpectNear(child.transform().position(), {3, 0, 0});
    child.transform().SetParent(&parent.transform(), false);
    ExpectNear(child.transform().localPosition(), {3, 0, 0});

    SceneObject& other = world->CreateObject("Other");
    other.transform().LookAt({0, 0, -5});
    ExpectNear(other.transform().forward(), Vector3::back());
    other.transform().Rotate({0, 90, 0});
    ExpectNear(other.transform().forward(), Vector3::left());
}

}  // namespace
}  // namespace rs
