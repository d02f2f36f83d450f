// The character controller stands on floors, slides along walls and reports what it touched.
#include "platform/physics/physics_fixture.h"

namespace rs::testing {
namespace {

class ControllerTest : public PhysicsTest {
  protected:
    void SetUp() override {
        Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
        Box("Wall", {2, 2, 0}, {1, 4, 20});  // its face towards the origin is at x = 1.5
        rig_ = &world->CreateObject("Controller");
        rig_->transform().SetPosition({0, 3, 0});
        cc_ = &rig_->AddComponent<CharacterController>();
        cc_->radius = 0.5f;
        cc_->height = 2.0f;
    }
    /// Walks at `speed` for `frames` frames of 1/60 s, as a frame update would.
    void Walk(Vector3 speed, int frames) {
        for (int i = 0; i < frames; ++i) {
            world->Step(1.0f / 60.0f);
            cc_->SimpleMove(speed);
        }
    }
    SceneObject* rig_ = nullptr;
    CharacterController* cc_ = nullptr;
};

TEST_F(ControllerTest, FallsAndStopsOnTheFloor) {
    EXPECT_FALSE(cc_->IsGrounded());
    Walk({}, 90);
    EXPECT_TRUE(cc_->IsGrounded());
    EXPECT_NEAR(rig_->transform().position().y, 1.0f + cc_->skinWidth, 0.005f);
    EXPECT_EQ(cc_->collisionFlags() & CollisionBelow, CollisionBelow);
    Walk({}, 30);
    EXPECT_NEAR(rig_->transform().position().y, 1.0f + cc_->skinWidth, 0.005f);
    EXPECT_TRUE(cc_->IsGrounded());
}

TEST_F(ControllerTest, SlidesAlongAWall) {
    Walk({}, 90);
    Walk({2, 0, 2}, 120);  // two seconds towards the wall at 45 degrees
    const Vector3 p = rig_->transform().position();
    EXPECT_NEAR(p.x, 1.5f - 0.5f - cc_->skinWidth, 0.01f);  // against the wall, not in it
    EXPECT_NEAR(p.z, 4.0f, 0.1f);                           // the along-wall part of the walk kept going
    EXPECT_NEAR(p.y, 1.0f + cc_->skinWidth, 0.005f);
    EXPECT_TRUE(cc_->IsGrounded());
    EXPECT_NE(cc_->collisionFlags() & CollisionSides, 0);
    EXPECT_NEAR(cc_->velocity().z, 2.0f, 0.05f);
    EXPECT_NEAR(cc_->velocity().x, 0.0f, 0.05f);
}

TEST_F(ControllerTest, MoveWithoutGravityStopsAtTheCeilingAndIgnoresTriggers) {
    SceneObject& zone = Box("Zone", {0, 5, 0}, {4, 1, 4});
    zone.GetComponent<BoxCollider>()->isTrigger = true;
    auto& log = zone.AddComponent<ContactRecorder>();
    Box("Ceiling", {0, 8.5f, 0}, {20, 1, 20});
    for (int i = 0; i < 60; ++i) {
        cc_->Move({0, 0.2f, 0});
        Steps(1);
    }
    EXPECT_NEAR(rig_->transform().position().y, 8.0f - 1.0f - cc_->skinWidth, 0.005f);
    EXPECT_EQ(cc_->collisionFlags(), CollisionAbove);
    EXPECT_EQ(log.events, (std::vector<std::string>{"TriggerEnter Controller", "TriggerExit Controller"}));
    // Raycasts see the controller's capsule.
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(*world, {0, 0.5f, 0}, Vector3::up(), hit, 20.0f, LayerMask::Everything,
                                 QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider.get(), cc_);
}

TEST_F(ControllerTest, StartingInsideAColliderItIsPushedOut) {
    rig_->transform().SetPosition({0, 0.5f, 0});  // half sunk into the floor
    cc_->Move({0.1f, 0, 0});
    EXPECT_GT(rig_->transform().position().y, 0.99f);
    EXPECT_NEAR(rig_->transform().position().x, 0.1f, 0.01f);
}

TEST_F(ControllerTest, NanMotionIsRefused) {
    const Vector3 before = rig_->transform().position();
    cc_->Move({std::nanf(""), 0, 0});
    EXPECT_EQ(rig_->transform().position(), before);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error,
                                      "CharacterController.Move on 'Controller': motion is not a number"));
}

}  // namespace
}  // namespace rs::testing
