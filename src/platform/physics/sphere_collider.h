// A sphere collider of `radius` around `center`; the largest axis of the object's scale scales the radius.
#pragma once

#include "platform/physics/collider.h"

namespace rs {

class SphereCollider : public Collider {
  public:
    /// Must be positive.
    float radius = 0.5f;

    static void Reflect(TypeBuilder<SphereCollider>& t);

    std::unique_ptr<btCollisionShape> BuildShape(Vector3 lossyScale, std::string& outError) const override;
    ShapeKey Key(Vector3 lossyScale) const override;
};

}  // namespace rs
