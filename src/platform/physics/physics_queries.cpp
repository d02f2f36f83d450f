// Raycasts, overlap tests, layer masks and debug lines of the physics world.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace rs {

using namespace physics_detail;

namespace {

// Gives null for no object and for an object without a tag, such as the probe in OverlapSphere.
const ObjectTag* TagOf(const btCollisionObject* o) {
    return o ? static_cast<const ObjectTag*>(o->getUserPointer()) : nullptr;
}

// The group holds the object's layer bit: layer 2 is 4, which DefaultRaycastLayers (~4) masks to
// 0, so the object is refused. An object without a tag is refused as well.
bool PassesFilter(const btBroadphaseProxy* proxy, int layerMask, bool hitTriggers) {
    if (!(proxy->m_collisionFilterGroup & layerMask)) return false;
    const ObjectTag* tag = TagOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return tag && (hitTriggers || !tag->trigger);
}

// Collects the hits of one ray. Bullet asks needsCollision about each broadphase candidate and,
// after the exact test, passes hits to addSingleResult. With all_ set they go unsorted into hits;
// otherwise best keeps the nearest so far. Fractions run from 0 at the origin to 1 at the given
// length.
class RayCallback : public btCollisionWorld::RayResultCallback {
  public:
    RayCallback(const PhysicsWorld::Impl& impl, btVector3 from, btVector3 dir, float length, int layerMask,
                bool hitTriggers, bool all)
        : impl_(impl), from_(from), dir_(dir), mask_(layerMask), triggers_(hitTriggers), all_(all) {
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
        const btVector3 delta = dir * length;
        for (int axis = 0; axis < 3; ++axis) {
            // A zero component gets a huge inverse in place of a division by zero. The sign picks
            // the bound the ray reaches first: 10 units along negative z give an inverse of -0.1
            // and sign 1, so the upper z bound is the near one.
            invDelta_[axis] = delta[axis] == 0.0f ? BT_LARGE_FLOAT : 1.0f / delta[axis];
            signs_[axis] = invDelta_[axis] < 0.0f;
        }
    }

    // The broadphase hands over what its loose tree bounds meet. The object's bounds hold its shape grown by
    // Bullet's contact margin; for a small shape that margin is much of them, and the shape's own bounds
    // spare the exact test of the many that the ray only passes near.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!PassesFilter(proxy, mask_, triggers_)) return false;
        btVector3 bounds[2] = {proxy->m_aabbMin, proxy->m_aabbMax};
        if (!Meets(bounds)) return false;
        const btVector3 extent = bounds[1] - bounds[0];
        // Small is judged by the thinnest side. At Bullet's default threshold of 0.02 the limit is
        // 0.2, so bounds of 5 by 5 by 0.1 also go on to the second, tighter test.
        if (extent[extent.minAxis()] > kSmallShapeMargins * gContactBreakingThreshold) return true;
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        object->getCollisionShape()->getAabb(object->getWorldTransform(), bounds[0], bounds[1]);
        return Meets(bounds);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // For a compound, Bullet puts the child's index in m_triangleIndex, and ColliderOf takes
        // it to tell a body's colliders apart. A hit without shape info passes -1.
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        Collider* c = impl_.ColliderOf(r.m_collisionObject, child);
        // Returning the unchanged fraction ignores this hit and lets Bullet go on as before.
        if (!c) return m_closestHitFraction;
        btVector3 n = normalInWorldSpace
                          ? r.m_hitNormalLocal
                          : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A ray that starts inside a shape meets it from within: not a hit.
        if (n.dot(dir_) >= 0.0f) return m_closestHitFraction;
        Hit h{r.m_hitFraction, n.normalized(), c};
        // m_closestHitFraction stays at 1 in this mode, so a near hit does not make Bullet drop
        // those behind it.
        if (all_) {
            hits.push_back(h);
            return m_closestHitFraction;
        }
        if (r.m_hitFraction < m_closestHitFraction) {
            // Lowering the fraction lets Bullet skip what lies farther along the ray.
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
            best = h;
        }
        return m_closestHitFraction;
    }

    struct Hit {
        float fraction;
        btVector3 normal;
        Collider* collider;
    };
    // A collider still null after the test means that nothing was hit; Raycast checks for that.
    Hit best{1.0f, {}, nullptr};
    std::vector<Hit> hits;

  private:
    /// A shape is small when its bounds are less than this many contact margins across.
    static constexpr float kSmallShapeMargins = 10.0f;

    // Tests the full ray, fractions 0 to 1, whatever has been hit so far. The entry fraction is an
    // output btRayAabb2 requires and is not used.
    bool Meets(const btVector3 (&bounds)[2]) const {
        btScalar enter = 0.0f;
        return btRayAabb2(from_, invDelta_, signs_, bounds, enter, 0.0f, 1.0f);
    }

    const PhysicsWorld::Impl& impl_;
    btVector3 from_;
    btVector3 dir_;
    btVector3 invDelta_;
    unsigned int signs_[3];
    int mask_;
    bool triggers_;
    bool all_;
};

class DebugDrawer : public btIDebugDraw {
  public:
    explicit DebugDrawer(std::vector<DebugLine>& out) : out_(out) {}
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        out_.push_back({FromBt(from), FromBt(to), Color(color.x(), color.y(), color.z())});
    }
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar, int,
                          const btVector3& color) override {
        drawLine(point, point + normal * 0.1f, color);
    }
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

  private:
    // The caller's vector; lines are appended and earlier ones kept.
    std::vector<DebugLine>& out_;
    int mode_ = DBG_DrawWireframe | DBG_DrawContactPoints;
};

}  // namespace

// Ignore matches neither case, so it gives false whatever the world's setting is.
bool PhysicsWorld::Impl::QueryTriggers(QueryTriggerInteraction q) const {
    return q == QueryTriggerInteraction::Collide ||
           (q == QueryTriggerInteraction::UseGlobal && owner.queriesHitTriggers);
}

// Cuts the ray against the box around all objects, one axis at a time. From x = -5 along +x with
// bounds 0..10, padded to -1..11, the ray is inside between 4 and 16, so an infinite length
// becomes 16. Only the far end is shortened: the start stays at the origin, so distances still
// count from there. The length must be finite before callers multiply it by the direction, as
// infinity times a zero component is NaN.
bool PhysicsWorld::Impl::ClipRay(const btVector3& from, const btVector3& dir, float& ioDistance) {
    if (dynamics.getNumCollisionObjects() == 0) return false;
    btVector3 mn, mx;
    broadphase.getBroadphaseAabb(mn, mx);
    mn -= btVector3(1, 1, 1);
    mx += btVector3(1, 1, 1);
    float near = 0.0f, far = ioDistance;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = from[axis], d = dir[axis];
        // A ray nearly parallel to these two planes cannot be divided by d. It either stays
        // between them for its whole length or misses the box.
        if (std::abs(d) < 1e-12f) {
            if (o < mn[axis] || o > mx[axis]) return false;
            continue;
        }
        float t0 = (mn[axis] - o) / d, t1 = (mx[axis] - o) / d;
        // A negative direction meets the upper plane first: from 20 along -1 with bounds -1..11,
        // t0 is 21 and t1 is 9.
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        // This also catches a box wholly behind the origin, as near starts at 0 and far would be
        // negative.
        if (near > far) return false;
    }
    ioDistance = far;
    return true;
}

namespace {

bool PrepareRay(Vector3 origin, Vector3 direction, float maxDistance, btVector3& outDir) {
    // The negated comparison refuses a NaN distance along with zero and negative ones; infinity
    // passes and is cut later by ClipRay.
    if (!origin.IsFinite() || !direction.IsFinite() || !(maxDistance > 0.0f)) return false;
    const Vector3 d = direction.normalized();
    if (d.sqrMagnitude() == 0.0f) return false;
    outDir = ToBt(d);
    return true;
}

// The length must be the clipped one the callback was built with, since the fraction is a share of
// it: 0.25 of 16 is a distance of 4.
RaycastHit MakeHit(Vector3 origin, const btVector3& dir, float length, float fraction,
                   const btVector3& normal, Collider* c) {
    RaycastHit h;
    h.distance = fraction * length;
    h.point = origin + FromBt(dir) * h.distance;
    h.normal = FromBt(normal);
    h.collider = c;
    return h;
}

}  // namespace

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, RaycastHit& outHit, float maxDistance,
                           int layerMask, QueryTriggerInteraction triggers) {
    Impl& m = *impl_;
    // Comes before ClipRay, which reads the broadphase bounds that pending moves may change.
    m.SyncIfNeeded();
    btVector3 dir;
    if (!PrepareRay(origin, direction, maxDistance, dir)) return false;
    const btVector3 from = ToBt(origin);
    float length = maxDistance;
    if (!m.ClipRay(from, dir, length)) return false;
    RayCallback cb(m, from, dir, length, layerMask, m.QueryTriggers(triggers), false);
    m.dynamics.rayTest(from, from + dir * length, cb);
    if (!cb.best.collider) return false;
    // The only write to outHit, after all the early returns, so a miss leaves the caller's value
    // alone.
    outHit = MakeHit(origin, dir, length, cb.best.fraction, cb.best.normal, cb.best.collider);
    return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance,
                                                 int layerMask, QueryTriggerInteraction triggers) {
    Impl& m = *impl_;
    m.SyncIfNeeded();
    std::vector<RaycastHit> out;
    btVector3 dir;
    if (!PrepareRay(origin, direction, maxDistance, dir)) return out;
    const btVector3 from = ToBt(origin);
    float length = maxDistance;
    if (!m.ClipRay(from, dir, length)) return out;
    RayCallback cb(m, from, dir, length, layerMask, m.QueryTriggers(triggers), true);
    m.dynamics.rayTest(from, from + dir * length, cb);
    // The fractions share one length, so this order is also the order by distance. Equal fractions
    // may come out in either order.
    std::sort(cb.hits.begin(), cb.hits.end(),
              [](const auto& a, const auto& b) { return a.fraction < b.fraction; });
    for (const auto& h : cb.hits)
        out.push_back(MakeHit(origin, dir, length, h.fraction, h.normal, h.collider));
    return out;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vector3 center, float radius, int layerMask,
                                                   QueryTriggerInteraction triggers) {
    Impl& m = *impl_;
    m.SyncIfNeeded();
    std::vector<Collider*> out;
    if (!center.IsFinite() || !(radius > 0.0f) || !std::isfinite(radius)) return out;
    btSphereShape sphere(radius);
    // The probe is a local object that is not added to the world, so other queries do not meet it.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));

    struct Callback : btCollisionWorld::ContactResultCallback {
        const PhysicsWorld::Impl* impl;
        const btCollisionObject* probe;
        int mask;
        bool hitTriggers;
        std::vector<Collider*>* out;
        // Replaces Bullet's own group and mask test, so the probe needs no filter values.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return PassesFilter(proxy, mask, hitTriggers);
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            // A positive distance is a gap: the shapes are near each other but do not overlap.
            if (cp.getDistance() > 0.0f) return 0;
            // Bullet may pass the probe as either object, so the other one and its child index are
            // chosen together.
            const bool probeFirst = w0->getCollisionObject() == probe;
            Collider* c = impl->ColliderOf(probeFirst ? w1->getCollisionObject() : w0->getCollisionObject(),
                                           probeFirst ? index1 : index0);
            // One collider can report several contact points, but it is listed once.
            if (c && std::find(out->begin(), out->end(), c) == out->end()) out->push_back(c);
            return 0;
        }
    } cb;
    cb.impl = &m;
    cb.probe = &probe;
    cb.mask = layerMask;
    cb.hitTriggers = m.QueryTriggers(triggers);
    cb.out = &out;
    m.dynamics.contactTest(&probe, cb);
    return out;
}

void PhysicsWorld::CollectDebugLines(std::vector<DebugLine>& out) {
    impl_->SyncIfNeeded();
    DebugDrawer drawer(out);
    impl_->dynamics.setDebugDrawer(&drawer);
    impl_->dynamics.debugDrawWorld();
    // The drawer is local to this call, so the world must not keep a pointer to it.
    impl_->dynamics.setDebugDrawer(nullptr);
}

// ---------------------------------------------------------------- the Physics facade

SceneObject* RaycastHit::gameObject() const {
    // The reference is null for an empty hit and once the collider is destroyed, so the three
    // accessors test it first.
    Collider* c = collider.get();
    return c ? &c->gameObject() : nullptr;
}

Transform* RaycastHit::transform() const {
    Collider* c = collider.get();
    return c ? &c->transform() : nullptr;
}

Rigidbody* RaycastHit::rigidbody() const {
    Collider* c = collider.get();
    return c ? c->attachedRigidbody() : nullptr;
}

// Layers 0 and 3 give 1 | 8 = 9. An empty list, or one of unknown names only, gives 0, which
// matches no layer.
int LayerMask::GetMask(World& world, std::initializer_list<std::string_view> layerNames) {
    int mask = 0;
    for (std::string_view name : layerNames) {
        int layer = world.NameToLayer(name);
        if (layer < 0) {
            world.log().Error("LayerMask: no layer named '" + std::string(name) + "'");
            continue;
        }
        mask |= 1 << layer;
    }
    return mask;
}

bool Physics::Raycast(World& world, Vector3 origin, Vector3 direction, RaycastHit& outHit, float maxDistance,
                      int layerMask, QueryTriggerInteraction triggers) {
    return world.System<PhysicsWorld>().Raycast(origin, direction, outHit, maxDistance, layerMask, triggers);
}

bool Physics::Raycast(World& world, Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    RaycastHit ignored;
    return world.System<PhysicsWorld>().Raycast(origin, direction, ignored, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(World& world, Vector3 origin, Vector3 direction,
                                            float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
    return world.System<PhysicsWorld>().RaycastAll(origin, direction, maxDistance, layerMask, triggers);
}

std::vector<Collider*> Physics::OverlapSphere(World& world, Vector3 center, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
    return world.System<PhysicsWorld>().OverlapSphere(center, radius, layerMask, triggers);
}

// The queries above filter by their own layerMask and do not read this matrix.
void Physics::IgnoreLayerCollision(World& world, int layerA, int layerB, bool ignore) {
    world.System<PhysicsWorld>().IgnoreLayerCollision(layerA, layerB, ignore);
}

bool Physics::GetIgnoreLayerCollision(World& world, int layerA, int layerB) {
    return world.System<PhysicsWorld>().GetIgnoreLayerCollision(layerA, layerB);
}

}  // namespace rs
