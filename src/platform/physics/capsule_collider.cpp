/*
 * Builds a Bullet capsule along one of three local axes from a radius, a full height and the
 * object's scale. Bad settings and a vanishing scale give null and an error text, and the key
 * holds the inputs that determine the shape.
 */
#include "platform/physics/capsule_collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/type_builder.h"
#include "platform/physics/physics_internal.h"

namespace rs {

using namespace physics_detail;

void CapsuleCollider::Reflect(TypeBuilder<CapsuleCollider>& t) {
    t.Inherit<Collider>()
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Field("direction", &CapsuleCollider::direction);
}

std::unique_ptr<btCollisionShape> CapsuleCollider::BuildShape(Vector3 lossyScale,
                                                              std::string& outError) const {
    // The negated comparison also rejects NaN, which fails every ordering test.
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        outError = "radius must be positive, got " + Describe(radius);
        return nullptr;
    }
    if (!(height >= 0.0f) || !std::isfinite(height)) {
        outError = "height must not be negative, got " + Describe(height);
        return nullptr;
    }
    if (direction < 0 || direction > 2) {
        outError = "direction must be 0 (x), 1 (y) or 2 (z), got " + std::to_string(direction);
        return nullptr;
    }
    const Vector3 s = Abs(lossyScale);
    const float along = s[direction];
    // Caps must stay round, so the larger of the two cross scales wins. For direction 1 and scale
    // (1, 3, 2), along is 3 and across is 2.
    const float across = std::max(s[(direction + 1) % 3], s[(direction + 2) % 3]);
    const float r = radius * across;
    const float h = height * along;
    if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(h)) {
        outError = "the object's scale " + Describe(lossyScale) + " makes the capsule vanish";
        return nullptr;
    }
    // Bullet's height leaves out the caps: r 1 and h 6 give a cylinder of 4. Zero leaves a sphere.
    const float cylinder = std::max(0.0f, h - 2.0f * r);
    switch (direction) {
        case 0:
            return std::make_unique<btCapsuleShapeX>(r, cylinder);
        case 2:
            return std::make_unique<btCapsuleShapeZ>(r, cylinder);
        default:
            return std::make_unique<btCapsuleShape>(r, cylinder);
    }
}

ShapeKey CapsuleCollider::Key(Vector3 lossyScale) const {
    ShapeKey k = Collider::Key(lossyScale);
    k.v[5] = radius;
    k.v[6] = height;
    k.v[7] = static_cast<float>(direction);
    // The scale is stored beside the unscaled radius and height, so any change of scale alters the
    // key.
    k.v[8] = lossyScale.x;
    k.v[9] = lossyScale.y;
    k.v[10] = lossyScale.z;
    return k;
}

RS_COMPONENT(CapsuleCollider)

}  // namespace rs
