// A capsule collider: a cylinder with two half-sphere caps, `height` end to end along the local axis
// `direction` (0 x, 1 y, 2 z). A height below twice the radius makes a sphere.
#pragma once

#include "platform/physics/collider.h"

namespace rs {

class CapsuleCollider : public Collider {
  public:
    /// Must be positive.
    float radius = 0.5f;
    /// End to end, caps included; must not be negative.
    float height = 2.0f;
    /// Local axis of the capsule: 0 x, 1 y, 2 z.
    int direction = 1;

    static void Reflect(TypeBuilder<CapsuleCollider>& t);

    std::unique_ptr<btCollisionShape> BuildShape(Vector3 lossyScale, std::string& outError) const override;
    ShapeKey Key(Vector3 lossyScale) const override;
};

}  // namespace rs
