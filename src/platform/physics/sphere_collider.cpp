/*
 * Turns a radius and the object's scale into a Bullet sphere and into a shape key. Both compute
 * the same scaled radius, so a change to that formula belongs in both.
 */
#include "platform/physics/sphere_collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/type_builder.h"
#include "platform/physics/physics_internal.h"

namespace rs {

using namespace physics_detail;

void SphereCollider::Reflect(TypeBuilder<SphereCollider>& t) {
    t.Inherit<Collider>().Field("radius", &SphereCollider::radius);
}

std::unique_ptr<btCollisionShape> SphereCollider::BuildShape(Vector3 lossyScale,
                                                             std::string& outError) const {
    // Written as a negated comparison so that NaN is refused too.
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        outError = "radius must be positive, got " + Describe(radius);
        return nullptr;
    }
    const Vector3 s = Abs(lossyScale);
    // A sphere cannot stretch per axis, so the largest one counts: radius 0.5 at scale (1, -3, 2)
    // gives 1.5.
    const float r = radius * std::max({s.x, s.y, s.z});
    if (!(r > 0.0f) || !std::isfinite(r)) {
        outError = "the object's scale " + Describe(lossyScale) + " makes the sphere vanish";
        return nullptr;
    }
    return std::make_unique<btSphereShape>(r);
}

ShapeKey SphereCollider::Key(Vector3 lossyScale) const {
    ShapeKey k = Collider::Key(lossyScale);
    const Vector3 s = Abs(lossyScale);
    k.v[5] = radius * std::max({s.x, s.y, s.z});
    return k;
}

RS_COMPONENT(SphereCollider)

}  // namespace rs
