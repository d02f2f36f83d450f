/*
 * Turns a box's size and the object's scale into a Bullet box, or an error text for a degenerate
 * one, and supplies the key that reveals a changed shape.
 */
#include "platform/physics/box_collider.h"

#include <algorithm>

#include "platform/core/type_builder.h"
#include "platform/physics/physics_internal.h"

namespace rs {

using namespace physics_detail;

void BoxCollider::Reflect(TypeBuilder<BoxCollider>& t) {
    t.Inherit<Collider>().Field("size", &BoxCollider::size);
}

std::unique_ptr<btCollisionShape> BoxCollider::BuildShape(Vector3 lossyScale, std::string& outError) const {
    if (!size.IsFinite() || !(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f)) {
        outError = "size must be positive, got " + Describe(size);
        return nullptr;
    }
    // Bullet takes half extents, and Abs lets mirrored scales through: size (1, 2, 1) at scale
    // (-2, 1, 1) gives (1, 1, 0.5).
    const Vector3 half = Abs(Vector3::Scale(size, lossyScale)) * 0.5f;
    const float smallest = std::min({half.x, half.y, half.z});
    if (!half.IsFinite() || !(smallest > 0.0f)) {
        outError = "the object's scale " + Describe(lossyScale) + " makes the box flat";
        return nullptr;
    }
    auto box = std::make_unique<btBoxShape>(ToBt(half));
    box->setMargin(MarginFor(smallest));
    return box;
}

ShapeKey BoxCollider::Key(Vector3 lossyScale) const {
    ShapeKey k = Collider::Key(lossyScale);
    const Vector3 s = Vector3::Scale(size, lossyScale);
    // Slots 0 to 4 belong to Collider::Key.
    k.v[5] = s.x;
    k.v[6] = s.y;
    k.v[7] = s.z;
    return k;
}

RS_COMPONENT(BoxCollider)

}  // namespace rs
