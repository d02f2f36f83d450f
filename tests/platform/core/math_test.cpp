// The engine's math conventions: left-handed, y up, z forward, Euler degrees applied z, x, y.
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "platform/core/mathf.h"
#include "platform/core/quaternion.h"
#include "platform/core/transform.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Pins down rotation, scalar and transform behaviour by comparing results with hand-worked vectors
// and numbers. ExpectNear compares two vectors axis by axis, by default to 1e-4, and a miss on one
// axis does not hide the others. The first tests call Quaternion, Mathf and Vector3 directly. The
// later ones each build a fresh world, pose SceneObjects through their Transforms, and read the
// result back in world and local space. Within such a test the steps build on one another, so
// inserting or reordering a call changes the numbers expected further down.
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
    // The last two rows fix the order of the axes. With {90, 90, 0}, pitching first sends forward
    // to down and the yaw then leaves it there; yawing first would give right instead.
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
    // Negative inputs have to come back wrapped, so a yaw of -45 reads as 315. The pitch of 80
    // stays short of 90, where yaw and roll turn about the same line and can no longer be told
    // apart.
    const Vector3 angles[] = {{10, 20, 30}, {-10, 200, 5}, {80, 359, 1}, {0, 0, 0}, {30, -45, -60}};
    for (Vector3 a : angles) {
        Vector3 e = Quaternion::Euler(a).eulerAngles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(e[i], 0.0f);
            EXPECT_LT(e[i], 360.0f);
        }
        // Compares the rotations and not the angle triples, because different triples can describe
        // the same rotation.
        EXPECT_LT(Quaternion::Angle(Quaternion::Euler(e), Quaternion::Euler(a)), 0.01f);
    }
}

TEST(Math, QuaternionHelpers) {
    ExpectNear(Quaternion::LookRotation(Vector3::right()) * Vector3::forward(), Vector3::right());
    // Turning to face back must be a half turn about y. A half turn about x would also face back
    // but would leave up pointing down.
    ExpectNear(Quaternion::LookRotation({0, 0, -1}) * Vector3::up(), Vector3::up());
    ExpectNear(Quaternion::FromToRotation(Vector3::up(), Vector3::forward()) * Vector3::up(),
               Vector3::forward());
    // Opposite vectors have a zero cross product, so it gives no axis to turn about; a
    // perpendicular axis has to be picked for this case.
    ExpectNear(Quaternion::FromToRotation(Vector3::up(), Vector3::down()) * Vector3::up(), Vector3::down());
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3f);
    Quaternion half = Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f);
    EXPECT_NEAR(half.eulerAngles().y, 45.0f, 1e-3f);
    // The last argument is the largest step in degrees: 30 of the 90 are covered, and the target
    // is not reached.
    Quaternion step = Quaternion::RotateTowards(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 30.0f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), step), 30.0f, 1e-3f);
    ExpectNear(Quaternion::AngleAxis(90, Vector3::up()) * Vector3::forward(), Vector3::right());
}

TEST(Math, ScalarHelpers) {
    // The difference takes the short way round through 0: from 350 to 10 is +20, not -340.
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350, 10), 20);
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(10, 350), -20);
    // Repeat wraps negative input upwards, where a plain fmod would return -1.
    EXPECT_FLOAT_EQ(Mathf::Repeat(-1, 360), 359);
    // The value climbs to 2 and then comes back, so 3 lands on 1.
    EXPECT_FLOAT_EQ(Mathf::PingPong(3, 2), 1);
    EXPECT_FLOAT_EQ(Mathf::Clamp01(1.5f), 1);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(2, 4, 3), 0.5f);
    EXPECT_FLOAT_EQ(Vector3::Angle(Vector3::up(), Vector3::right()), 90);

    struct ToInt {
        float v;
        int round, floor, ceil;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Casting a float that is out of int range, or NaN, is undefined in C++, so these helpers must
    // saturate and map NaN to 0. The -1.5 row separates the three: rounding to even and floor both
    // give -2, while ceil gives -1.
    const ToInt cases[] = {
        {2.5f, 2, 2, 3},  // halves round to even
        {-1.5f, -2, -2, -1},
        {3e9f, INT_MAX, INT_MAX, INT_MAX},
        {-3e9f, INT_MIN, INT_MIN, INT_MIN},
        {inf, INT_MAX, INT_MAX, INT_MAX},
        {nan, 0, 0, 0},
    };
    for (const ToInt& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Mathf::RoundToInt(c.v), c.round);
        EXPECT_EQ(Mathf::FloorToInt(c.v), c.floor);
        EXPECT_EQ(Mathf::CeilToInt(c.v), c.ceil);
    }
}

TEST(Math, TransformHierarchy) {
    auto world = testing::MakeWorld();
    SceneObject& parent = world->CreateObject("Parent");
    SceneObject& child = world->CreateObject("Child", &parent.transform());
    parent.transform().SetPosition({1, 0, 0});
    parent.transform().SetEulerAngles({0, 90, 0});
    parent.transform().SetLocalScale({2, 2, 2});
    child.transform().SetLocalPosition({0, 0, 1});
    // Scale applies first, then rotation, then translation: (0, 0, 1) doubles to (0, 0, 2), yaws
    // to (2, 0, 0), and moves by the parent's position to (3, 0, 0).
    ExpectNear(child.transform().position(), {3, 0, 0});
    ExpectNear(child.transform().forward(), Vector3::right());
    // The inverse undoes those steps backwards: minus (1, 0, 0) is (2, 0, 0), turned back is (0,
    // 0, 2), halved is (0, 0, 1).
    ExpectNear(parent.transform().InverseTransformPoint({3, 0, 0}), {0, 0, 1});
    // Directions take the rotation but not the scale; with the parent's scale of 2 the length
    // would otherwise be 2.
    ExpectNear(parent.transform().TransformDirection(Vector3::forward()), Vector3::right());

    // Re-parenting keeps the world pose unless asked not to.
    child.transform().SetParent(nullptr, true);
    ExpectNear(child.transform().position(), {3, 0, 0});
    child.transform().SetParent(&parent.transform(), false);
    // While unparented, the local position equalled the world position (3, 0, 0). Keeping those
    // local numbers under the parent means that the object moves in the world.
    ExpectNear(child.transform().localPosition(), {3, 0, 0});

    SceneObject& other = world->CreateObject("Other");
    other.transform().LookAt({0, 0, -5});
    ExpectNear(other.transform().forward(), Vector3::back());
    // The object is level, so its own up is the world's up and the yaw gives the same result in
    // either space.
    other.transform().Rotate({0, 90, 0});
    ExpectNear(other.transform().forward(), Vector3::left());
}

TEST(Math, TransformSpacesAndTurns) {
    auto world = testing::MakeWorld();
    SceneObject& parent = world->CreateObject("Parent");
    SceneObject& child = world->CreateObject("Child", &parent.transform());
    Transform& p = parent.transform();
    Transform& c = child.transform();
    p.SetPosition({0, 1, 0});
    p.SetEulerAngles({0, 90, 0});  // parent forward is world right
    c.SetLocalPosition({0, 0, 2});
    c.SetLocalEulerAngles({0, 90, 0});  // child forward is world back

    ExpectNear(c.position(), {2, 1, 0});
    // The two yaws of 90 add up to a half turn.
    ExpectNear(c.forward(), Vector3::back());
    ExpectNear(c.TransformDirection(Vector3::forward()), Vector3::back());
    ExpectNear(c.InverseTransformDirection(Vector3::back()), Vector3::forward());
    // Relative to the child the point is (0, 0, -1), and undoing the half turn makes it (0, 0, 1).
    ExpectNear(c.InverseTransformPoint({2, 1, -1}), {0, 0, 1});
    ExpectNear(c.TransformPoint({0, 0, 1}), {2, 1, -1});

    // Rotate about the object's own axes or the world's: a pitched object yawed in each space.
    SceneObject& o = world->CreateObject("O");
    struct Case {
        Space space;
        Vector3 forward, up;
    };
    const Case cases[] = {
        // About its own (tilted) up: the nose swings right and comes level.
        {Space::Self, {1, 0, 0}, {0, 0.7071068f, 0.7071068f}},
        // About the world's up: the nose swings right and stays 45 degrees down.
        {Space::World, {0.7071068f, -0.7071068f, 0}, {0.7071068f, 0.7071068f, 0}},
    };
    for (const Case& k : cases) {
        // Rotate adds to the current rotation, so each case has to start again from the same
        // pitch.
        o.transform().SetEulerAngles({45, 0, 0});  // nose 45 degrees down
        o.transform().Rotate({0, 90, 0}, k.space);
        ExpectNear(o.transform().forward(), k.forward);
        ExpectNear(o.transform().up(), k.up);
    }
    o.transform().SetRotation(Quaternion::identity());
    o.transform().Rotate({0, 0, 1}, 90, Space::World);  // roll left about world forward
    ExpectNear(o.transform().right(), Vector3::up());

    // LookAt with another up: a camera looking down keeps its top towards +z.
    o.transform().SetPosition({0, 5, 0});
    // The view direction is straight down, parallel to the y axis, so y could not settle the roll;
    // another up is needed here.
    o.transform().LookAt({0, 0, 0}, Vector3::forward());
    ExpectNear(o.transform().forward(), Vector3::down());
    ExpectNear(o.transform().up(), Vector3::forward());

    o.transform().SetPosition({1, 0, 0});
    o.transform().SetRotation(Quaternion::identity());
    // Both position and facing turn about the pivot: (1, 0, 0) swings to (0, 0, -1), and forward
    // becomes right.
    o.transform().RotateAround(Vector3::zero(), Vector3::up(), 90);
    ExpectNear(o.transform().position(), {0, 0, -1});
    ExpectNear(o.transform().forward(), Vector3::right());
    o.transform().Translate({0, 0, 1});  // along its own forward
    ExpectNear(o.transform().position(), {1, 0, -1});
    o.transform().Translate({0, 0, 1}, Space::World);
    ExpectNear(o.transform().position(), {1, 0, 0});
}

TEST(Math, ReparentingKeepsOrDropsTheWorldPose) {
    auto world = testing::MakeWorld();
    SceneObject& a = world->CreateObject("A");
    a.transform().SetPosition({4, 0, 0});
    a.transform().SetEulerAngles({0, 180, 0});
    a.transform().SetLocalScale({2, 2, 2});
    SceneObject& o = world->CreateObject("O");
    o.transform().SetPosition({0, 0, 2});
    o.transform().SetEulerAngles({0, 90, 0});

    o.transform().SetParent(&a.transform(), true);
    ExpectNear(o.transform().position(), {0, 0, 2});
    ExpectNear(o.transform().forward(), Vector3::right());
    ExpectNear(o.transform().lossyScale(), {1, 1, 1});
    // The offset from A is (-4, 0, 2). Undoing A's half turn gives (4, 0, -2), and dividing by its
    // scale of 2 gives (2, 0, -1). The local scale is halved for the same reason, so that the
    // world scale stays 1.
    ExpectNear(o.transform().localPosition(), {2, 0, -1});
    ExpectNear(o.transform().localScale(), {0.5f, 0.5f, 0.5f});

    o.transform().SetParent(nullptr, false);  // the local pose becomes the world pose
    ExpectNear(o.transform().position(), {2, 0, -1});
    ExpectNear(o.transform().localScale(), {0.5f, 0.5f, 0.5f});

    // A parent cannot become a child of its own descendant.
    SceneObject& b = world->CreateObject("B", &a.transform());
    // Accepting this would close a loop between A and B, and a walk up the parents would never
    // end. The call leaves both links as they were.
    a.transform().SetParent(&b.transform());
    EXPECT_EQ(a.transform().parent(), nullptr);
    EXPECT_EQ(b.transform().parent(), &a.transform());
}

TEST(Math, ChildrenAndRootsKeepTheirOrder) {
    auto world = testing::MakeWorld();
    SceneObject& p = world->CreateObject("P");
    SceneObject& x = world->CreateObject("X", &p.transform());
    SceneObject& y = world->CreateObject("Y", &p.transform());
    SceneObject& z = world->CreateObject("Z", &p.transform());
    // Joins the children's names in sibling order, so one string comparison checks the whole
    // order.
    auto names = [&] {
        std::string out;
        for (Transform* t : p.transform().children())
            out += t->gameObject().name;
        return out;
    };
    EXPECT_EQ(names(), "XYZ");
    z.transform().SetAsFirstSibling();
    EXPECT_EQ(names(), "ZXY");
    // An index past the end is clamped to the last place; with three children, 5 means 2.
    x.transform().SetSiblingIndex(5);
    EXPECT_EQ(names(), "ZYX");
    EXPECT_EQ(y.transform().GetSiblingIndex(), 1);
    EXPECT_EQ(p.transform().GetChild(2), &x.transform());
    EXPECT_EQ(p.transform().GetChild(3), nullptr);

    // Root order is scene order: finding by name follows it.
    x.name = y.name = "Same";
    // Both X and Y now match, and Y wins because it stands before X among the children of P.
    EXPECT_EQ(world->Find("Same"), &y);
    SceneObject& later = world->CreateObject("Same");
    // A new root starts behind P, so it has to move to the front before the search meets it ahead
    // of Y.
    later.transform().SetAsFirstSibling();
    EXPECT_EQ(world->Find("Same"), &later);
    y.transform().SetParent(nullptr);  // a new root goes last
    EXPECT_EQ(world->Roots().back(), &y.transform());
}

}  // namespace
}  // namespace rs
