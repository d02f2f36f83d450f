/*
 * Moves an upright capsule by sweeping it through the physics world instead of applying forces.
 * Move first pushes the capsule out of overlaps, then slides it sideways and after that
 * vertically, and finally writes the position back to the transform and the collider's entry. The
 * two callbacks share one filter for what blocks, and the touched sides gathered on the way decide
 * whether the character is grounded. SimpleMove builds on Move and relies on the grounded state
 * left by the previous call.
 */
#include "platform/physics/character_controller.h"

#include <cmath>

#include "platform/core/mathf.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/physics_world.h"

namespace rs {

using namespace physics_detail;

namespace {

// When the iterations run out, the motion still left is dropped, which bounds the cost in tight
// corners.
constexpr int kSlideIterations = 4;
constexpr int kRecoverIterations = 4;

const ObjectTag* TagOf(const btCollisionObject* o) {
    return o ? static_cast<const ObjectTag*>(o->getUserPointer()) : nullptr;
}

bool Blocks(const btBroadphaseProxy* proxy, const btCollisionObject* self, int mask) {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    // Only the other object's group is tested against the mask. Objects without a tag and triggers
    // never block.
    if (o == self || !(proxy->m_collisionFilterGroup & mask)) return false;
    const ObjectTag* tag = TagOf(o);
    return tag && !tag->trigger;
}

/// The nearest blocking surface along a sweep; surfaces the capsule moves away from do not count.
class SweepCallback : public btCollisionWorld::ClosestConvexResultCallback {
  public:
    // The ends must differ, since the direction is normalized; slide ensures this by stopping at
    // tiny remainders.
    SweepCallback(const btCollisionObject* self, int mask, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), self_(self), mask_(mask), dir_((to - from).normalized()) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return Blocks(proxy, self_, mask_); }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const btVector3 n = normalInWorldSpace
                                ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Returning the current closest fraction leaves the search as it was, so a surface the
        // capsule slides along or leaves cannot hide a real obstacle further on.
        if (n.dot(dir_) >= -1e-4f) return m_closestHitFraction;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }

  private:
    const btCollisionObject* self_;
    int mask_;
    btVector3 dir_;
};

/// The deepest overlap of the capsule with a blocking collider, as the push that ends it.
class OverlapCallback : public btCollisionWorld::ContactResultCallback {
  public:
    OverlapCallback(const btCollisionObject* self, int mask) : self_(self), mask_(mask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return Blocks(proxy, self_, mask_); }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        const float depth = -cp.getDistance();
        if (depth <= deepest) return 0;
        deepest = depth;
        // The normal points from the second object towards the first.
        push = (w0->getCollisionObject() == self_ ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB) * depth;
        return 0;
    }

    float deepest = 0.0f;
    btVector3 push{0, 0, 0};

  private:
    const btCollisionObject* self_;
    int mask_;
};

}  // namespace

void CharacterController::Reflect(TypeBuilder<CharacterController>& t) {
    t.Inherit<Collider>()
        .Field("radius", &CharacterController::radius)
        .Field("height", &CharacterController::height)
        .Field("slopeLimit", &CharacterController::slopeLimit)
        .Field("skinWidth", &CharacterController::skinWidth)
        .Field("minMoveDistance", &CharacterController::minMoveDistance);
}

// The scale is ignored, and Key leaves it out too, so rescaling the object does not change the
// capsule. The default radius 0.5 and height 2 give a cylinder of 1 between the caps.
std::unique_ptr<btCollisionShape> CharacterController::BuildShape(Vector3, std::string& outError) const {
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        outError = "radius must be positive, got " + Describe(radius);
        return nullptr;
    }
    if (!(height >= 0.0f) || !std::isfinite(height)) {
        outError = "height must not be negative, got " + Describe(height);
        return nullptr;
    }
    return std::make_unique<btCapsuleShape>(radius, std::max(0.0f, height - 2.0f * radius));
}

ShapeKey CharacterController::Key(Vector3 lossyScale) const {
    ShapeKey k = Collider::Key(lossyScale);
    k.v[5] = radius;
    k.v[6] = height;
    return k;
}

int CharacterController::Move(Vector3 motion) {
    flags_ = CollisionNone;
    if (!motion.IsFinite()) {
        LogError("CharacterController.Move on '" + gameObject().Path() + "': motion is not a number");
        return flags_;
    }
    auto* e = static_cast<ColliderEntry*>(entry_);
    if (!e) return flags_;
    PhysicsWorld::Impl& impl = world().System<PhysicsWorld>().impl();
    impl.SyncIfNeeded();
    // Object and shape are read only after the sync, and without an object there is nothing to
    // move.
    btCollisionObject* self = e->object.get();
    if (!self) return flags_;
    // The cast relies on BuildShape making a capsule, which is convex as the sweep requires.
    const auto* shape = static_cast<const btConvexShape*>(e->shape.get());
    const int mask = impl.MaskOf(e->layer);
    const float skin = std::max(0.0f, skinWidth);
    // Compared with the upward part of a surface normal: at a limit of 45 degrees it is about
    // 0.71, so a 30 degree slope (0.87) is a floor and a 60 degree one (0.5) a wall.
    const float cosSlope = std::cos(slopeLimit * Mathf::Deg2Rad);
    const Vector3 start = transform().position();
    btVector3 c = ToBt(start + center);

    // Out of anything the capsule was left overlapping (moved by code, or something moved into it).
    for (int i = 0; i < kRecoverIterations; ++i) {
        // contactTest reads the object's own transform, so each round must place the object at the
        // corrected centre first. Each round resolves the deepest overlap only, as one push can
        // uncover or cause another.
        self->setWorldTransform(btTransform(btQuaternion::getIdentity(), c));
        OverlapCallback overlap(self, mask);
        impl.dynamics.contactTest(self, overlap);
        if (overlap.deepest <= 1e-4f) break;
        c += overlap.push;
    }

    // Sideways first, then up or down, so that floors and walls each keep the skin between them and the
    // capsule.
    auto slide = [&](btVector3 remaining, bool vertical) {
        for (int i = 0; i < kSlideIterations && remaining.length2() > 1e-12f; ++i) {
            const float len = remaining.length();
            const btVector3 dir = remaining / len;
            // Sweep a skin further, so that a surface within the skin counts as touched.
            const btVector3 to = c + dir * (len + skin);
            SweepCallback sweep(self, mask, c, to);
            impl.dynamics.convexSweepTest(shape, btTransform(btQuaternion::getIdentity(), c),
                                          btTransform(btQuaternion::getIdentity(), to), sweep, 0.0f);
            if (!sweep.hasHit()) {
                c += remaining;
                return;
            }
            const btVector3 n = sweep.m_hitNormalWorld.normalized();
            // Backing off along the path by skin / approach leaves a gap of skin measured along
            // the normal: head on that is one skin, at 60 degrees from the normal two. The floor
            // of 0.1 limits it to ten skins on grazing hits.
            const float approach = std::max(-dir.dot(n), 0.1f);
            const float hitDistance = sweep.m_closestHitFraction * (len + skin);
            // With len 1, skin 0.01 and a head-on hit at fraction 0.5, the hit lies at 0.505 and
            // the capsule travels 0.495. The clamp at zero keeps a capsule already inside the skin
            // from being moved backwards.
            const float travel = std::clamp(hitDistance - skin / approach, 0.0f, len);
            c += dir * travel;
            btVector3 rest = remaining - dir * travel;
            if (n.y() >= cosSlope) {
                flags_ |= CollisionBelow;
                if (vertical) return;  // standing: a floor stops the fall without sliding down it
                // Removing the part that points into the floor turns the sideways motion along the
                // slope, which is how the capsule climbs a ramp.
                rest -= n * rest.dot(n);
            } else if (n.y() <= -cosSlope) {
                flags_ |= CollisionAbove;
                rest -= n * rest.dot(n);
            } else {
                // A wall: slide along it horizontally, never up it.
                flags_ |= CollisionSides;
                btVector3 h(n.x(), 0.0f, n.z());
                h = h.length2() > 1e-12f ? h.normalized() : n;
                rest -= h * rest.dot(h);
                if (rest.y() > 0.0f) rest.setY(0.0f);
            }
            remaining = rest;
        }
    };
    if (motion.magnitude() >= minMoveDistance) {
        slide(btVector3(motion.x, 0.0f, motion.z), false);
        slide(btVector3(0.0f, motion.y, 0.0f), true);
    }
    const Vector3 end = FromBt(c) - center;
    transform().SetPosition(end);
    impl.PlaceOwnObject(*e);
    // Read after SetPosition, so that the entry's stamp already covers this move.
    e->stamp = transform().HierarchyStamp();
    const float dt = world().time().deltaTime();
    // Measured from the starting position, so it includes any push out of an overlap as well as
    // the slide.
    velocity_ = dt > 0.0f ? (end - start) / dt : Vector3::zero();
    grounded_ = (flags_ & CollisionBelow) != 0;
    return flags_;
}

bool CharacterController::SimpleMove(Vector3 speed) {
    const float dt = world().time().deltaTime();
    // Landing resets the fall, but gravity is added again at once, so a standing character still
    // moves down a little. With gravity -9.81 and dt 0.02 that is about 0.004, enough for the
    // sweep to find the floor and keep it grounded. The y part of speed is ignored.
    if (grounded_) fallSpeed_ = 0.0f;
    fallSpeed_ += world().System<PhysicsWorld>().gravity.y * dt;
    Move(Vector3{speed.x * dt, fallSpeed_ * dt, speed.z * dt});
    return grounded_;
}

RS_COMPONENT(CharacterController)

}  // namespace rs
