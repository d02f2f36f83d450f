// The physics of one engine world, on Bullet: reached with `world.System<PhysicsWorld>()`. Each fixed step
// (after the components' FixedUpdate) it takes over moved Transforms and changed fields, steps the
// simulation, writes the bodies back to their Transforms and sends trigger and collision enter/exit to
// every component of both objects. See docs/physics.md.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/vector3.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace rs {

class Collider;
class Rigidbody;

/// A line of the physics debug drawing, in world space.
struct DebugLine {
    Vector3 from, to;
    Color color;
};

class PhysicsWorld : public WorldSystem {
  public:
    explicit PhysicsWorld(World& world);
    ~PhysicsWorld() override;

    /// Acceleration of bodies with useGravity, units per second squared.
    Vector3 gravity{0.0f, -9.81f, 0.0f};
    /// Whether queries report triggers when they ask QueryTriggerInteraction::UseGlobal.
    bool queriesHitTriggers = true;
    /// The renderer draws CollectDebugLines when this is on; off by default.
    bool debugDrawEnabled = false;

    void FixedStep(float dt) override;

    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;

    bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& outHit, float maxDistance, int layerMask,
                 QueryTriggerInteraction triggers);
    std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                       QueryTriggerInteraction triggers);
    std::vector<Collider*> OverlapSphere(Vector3 center, float radius, int layerMask,
                                         QueryTriggerInteraction triggers);

    /// Appends the outlines of every collider (and contact points) to `out`.
    void CollectDebugLines(std::vector<DebugLine>& out);

    /// Takes over moved Transforms and edited collider fields now (queries and the character controller do
    /// this themselves).
    void SyncTransforms();

    /// Numbers for tests and the debug overlay.
    int BodyCount() const;
    int ColliderCount() const;

    // Used by the components.
    void Register(Collider& collider);
    void Unregister(Collider& collider);
    void Register(Rigidbody& body);
    void Unregister(Rigidbody& body);
    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rs
