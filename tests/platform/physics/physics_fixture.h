// A world with a few helpers to place colliders and bodies, and a component that records contact callbacks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "testing/test_world.h"

namespace rs::testing {

/// Notes every contact callback it receives, with the other object's name.
class ContactRecorder : public Component {
  public:
    std::vector<std::string> events;
    // Filled by OnCollisionEnter alone: exits and trigger callbacks add to events but not here, so
    // an index into one list does not fit the other. Nothing clears either list, so a test that
    // looks at several phases has to do that itself.
    std::vector<Collision> collisions;
    void OnTriggerEnter(Collider& other) override {
        events.push_back("TriggerEnter " + other.gameObject().name);
    }
    void OnTriggerExit(Collider& other) override {
        events.push_back("TriggerExit " + other.gameObject().name);
    }
    void OnCollisionEnter(const Collision& c) override {
        events.push_back("CollisionEnter " + c.gameObject->name);
        collisions.push_back(c);
    }
    void OnCollisionExit(const Collision& c) override {
        events.push_back("CollisionExit " + c.gameObject->name);
    }
};

// GoogleTest builds a new fixture object for each test, so the constructor gives each one its own
// world and nothing carries over between tests.
class PhysicsTest : public ::testing::Test {
  protected:
    // Seconds per frame handed to StepFrames, so Steps(50) is one simulated second. Expected
    // positions and speeds in the tests are worked out from it.
    static constexpr float kStep = 0.02f;

    PhysicsTest() { ResetWorld(); }

    /// A new empty world with the layers "Container" (8) and "Player" (9).
    void ResetWorld() {
        auto content = std::make_shared<ContentLibrary>();
        content->SetLayerName(8, "Container");
        content->SetLayerName(9, "Player");
        // The assignment destroys the previous world, so references taken from it before a reset
        // must not be used afterwards.
        world = MakeWorld(content);
    }

    // The size is the full edge length: a box at z = 5 with size 1 has its near face at 4.5.
    SceneObject& Box(const std::string& name, Vector3 position, Vector3 size = {1, 1, 1}) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<BoxCollider>().size = size;
        return o;
    }
    SceneObject& Ball(const std::string& name, Vector3 position, float radius = 0.5f) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<SphereCollider>().radius = radius;
        return o;
    }
    Rigidbody& Body(SceneObject& o, float mass = 1.0f, bool gravity = true) {
        Rigidbody& rb = o.AddComponent<Rigidbody>();
        rb.mass = mass;
        rb.useGravity = gravity;
        // Spin must not fade by itself; a test that wants damping sets angularDrag after this
        // call.
        rb.angularDrag = 0.0f;
        return rb;
    }
    /// Runs whole physics steps (one frame each).
    void Steps(int n) { world->StepFrames(n, kStep); }
    PhysicsWorld& physics() { return world->System<PhysicsWorld>(); }

    std::unique_ptr<World> world;
};

// Compares axis by axis with non-fatal checks, so one call can report up to three failures and the
// calling test goes on.
inline void ExpectNear(Vector3 actual, Vector3 expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace rs::testing
