// Inside the physics module: the records the physics world keeps per collider and per body, the Bullet
// world, and conversions between engine and Bullet values. Not for use outside src/platform/physics.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/quaternion.h"
#include "platform/core/transform.h"
#include "platform/core/vector3.h"
#include "platform/physics/collider.h"
#include "platform/physics/layered_broadphase.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace rs {

class CharacterController;
class PhysicsWorld;
class Rigidbody;
class World;

namespace physics_detail {

inline btVector3 ToBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
inline Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quaternion FromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

/// "(x, y, z)" for log lines.
std::string Describe(Vector3 v);
std::string Describe(float f);
/// Collision margin for a convex shape whose smallest half extent is `halfExtent`.
inline float MarginFor(float halfExtent) {
    return halfExtent * 0.1f < 0.04f ? halfExtent * 0.1f : 0.04f;
}
inline Vector3 Abs(Vector3 v) {
    return {v.x < 0 ? -v.x : v.x, v.y < 0 ? -v.y : v.y, v.z < 0 ? -v.z : v.z};
}

struct BodyEntry;
struct ColliderEntry;

/// What a Bullet collision object stands for (its user pointer).
struct ObjectTag {
    BodyEntry* body = nullptr;          // the object is this body's
    ColliderEntry* collider = nullptr;  // the object is exactly this collider (else: a compound child)
    bool dynamic = false;               // moved by the simulation
    bool moves = false;                 // dynamic, kinematic, a controller, or a trigger riding on a body
    bool trigger = false;
    const void* owner = nullptr;  // same for every object of one body; pairs within one body are skipped
};

// What every step reads of each collider comes first, in the record's first two cache lines.
struct ColliderEntry {
    Collider* collider = nullptr;
    Transform* transform = nullptr;             // the collider's, kept to spare a call per step
    BodyEntry* body = nullptr;                  // the body it moves with
    std::unique_ptr<btCollisionObject> object;  // own object (static, trigger or controller)
    std::uint64_t stamp = ~0ull;  // HierarchyStamp when last synced; ~0: look for its body again
    CharacterController* controller = nullptr;
    int childIndex = -1;  // in the body's compound
    int layer = -1;
    bool part = false;  // a shape of the body's compound (else it has an object of its own)
    bool trigger = false;
    bool keyValid = false;
    bool queued = false;  // in the world's list of moved colliders
    ShapeKey key;
    Vector3 scale{1, 1, 1};
    std::uint32_t id = 0;
    std::unique_ptr<btCollisionShape> shape;
    ObjectTag tag;
    std::uint64_t lineage = 0;  // LineageStamp when its body was last looked for
    btTransform localToBody = btTransform::getIdentity();
    std::string refused;  // the last refusal logged, so it is logged once
};

// What every step reads and writes of each body comes first, in the record's first two cache lines.
struct BodyEntry {
    Rigidbody* rb = nullptr;
    Transform* transform = nullptr;
    std::unique_ptr<btRigidBody> body;
    std::uint64_t stamp = ~0ull;
    float mass = 1.0f;           // the accepted mass
    float requestedMass = 1.0f;  // the field's value when last applied
    int constraints = 0;
    int ccd = -1;
    int layer = -1;
    bool dirty = true;  // parts changed: rebuild the shape
    bool kinematic = false;
    bool wasActive = true;
    bool skipStep = false;
    bool moved = false;  // placed by MovePosition/MoveRotation this step
    bool nanLogged = false;
    bool queued = false;  // in the world's list of moved bodies
    Vector3 writtenVelocity, writtenAngularVelocity;
    Vector3 stepVelocity;  // entering the last step, for relative velocities of new contacts
    std::vector<ColliderEntry*> parts;
    std::vector<ColliderEntry*> riders;  // triggers moving with the body
    std::uint32_t id = 0;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btCollisionShape> empty;
    ObjectTag tag;
    std::string refused;
    btTransform savedTransform;
    btVector3 savedVelocity, savedAngularVelocity;
};

/// A pair of touching colliders found after a step.
struct TouchingPair {
    std::uint64_t key;
    const btPersistentManifold* manifold;
    bool operator<(const TouchingPair& o) const { return key < o.key; }
};

class OverlapFilter : public btOverlapFilterCallback {
  public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

}  // namespace physics_detail

struct PhysicsWorld::Impl final {
    Impl(PhysicsWorld& o, World& w);
    ~Impl();

    PhysicsWorld& owner;
    World& world;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    std::array<std::uint32_t, 32> collidesWith{};  // by layer: the layers it collides with
    physics_detail::LayeredBroadphase broadphase{collidesWith};
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
    physics_detail::OverlapFilter filter;

    std::vector<std::unique_ptr<physics_detail::ColliderEntry>> colliders;
    std::vector<std::unique_ptr<physics_detail::BodyEntry>> bodies;
    std::unordered_map<std::uint32_t, physics_detail::ColliderEntry*> byId;
    std::uint32_t nextId = 1;
    std::vector<physics_detail::TouchingPair> touching;  // sorted by key

    /// The colliders and the body on one watched transform, and its watcher: a move reaches them without a
    /// lookup.
    struct Watched final : TransformWatcher {
        explicit Watched(Impl& impl) : impl(impl) {}
        void TransformMoved(Transform& t) override;
        Impl& impl;
        std::vector<physics_detail::ColliderEntry*> colliders;
        physics_detail::BodyEntry* body = nullptr;
    };
    // Nodes keep their place, so each transform can point at its record.
    std::unordered_map<const Transform*, Watched> watched;
    // Moved or added since the last sync, or (bodies) with parts to rebuild: what a query brings up to date.
    std::vector<physics_detail::ColliderEntry*> movedColliders;
    std::vector<physics_detail::BodyEntry*> movedBodies;
    // While a body's pose is written to its Transform after a step: its own moves are no news.
    const physics_detail::BodyEntry* writingBack = nullptr;

    int GroupOf(int layer) const { return layer >= 0 && layer < 32 ? int(1u << layer) : 1; }
    int MaskOf(int layer) const { return layer >= 0 && layer < 32 ? int(collidesWith[size_t(layer)]) : -1; }

    /// Brings Bullet up to date with the scene; with `stepping` also applies the step's forces and drag.
    void Sync(bool stepping, float dt);
    /// Sync for a query: only what moved, came or lost its body since the last sync.
    void SyncIfNeeded() {
        if (!movedColliders.empty() || !movedBodies.empty()) SyncMoved();
    }
    void SyncMoved();
    void Step(float dt);

    Watched& WatchedFor(Transform& t);
    void Watch(physics_detail::ColliderEntry& e);
    void Watch(physics_detail::BodyEntry& b);
    void Unwatch(physics_detail::ColliderEntry& e);
    void Unwatch(physics_detail::BodyEntry& b);
    void Queue(physics_detail::BodyEntry& b);
    void QueueMoved(physics_detail::ColliderEntry& e);

    physics_detail::BodyEntry* FindBody(const Collider& c) const;
    void Resolve(physics_detail::ColliderEntry& e);
    void SyncCollider(physics_detail::ColliderEntry& e);
    void BuildOwnObject(physics_detail::ColliderEntry& e);
    void RemoveOwnObject(physics_detail::ColliderEntry& e);
    void PlaceOwnObject(physics_detail::ColliderEntry& e);
    bool BuildShape(physics_detail::ColliderEntry& e);
    void Detach(physics_detail::ColliderEntry& e);
    void Attach(physics_detail::ColliderEntry& e, physics_detail::BodyEntry* b);
    void RebuildBody(physics_detail::BodyEntry& b);
    void ApplyBodySettings(physics_detail::BodyEntry& b);
    void SyncBody(physics_detail::BodyEntry& b, bool stepping, float dt);
    void WriteBack();
    void CollectAndDispatch();
    void Readd(btCollisionObject& o, int layer);
    void RemoveFromWorld(btCollisionObject& o);
    btTransform ColliderWorld(const physics_detail::ColliderEntry& e) const;
    Collider* ColliderOf(const btCollisionObject* o, int childIndex) const;

    bool QueryTriggers(QueryTriggerInteraction q) const;
    /// Shortens an infinite or long ray to the part that can meet anything; false when it meets nothing.
    bool ClipRay(const btVector3& from, const btVector3& dir, float& ioDistance);
};

}  // namespace rs
