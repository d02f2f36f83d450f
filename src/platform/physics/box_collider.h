// An oriented box collider: `size` along the object's local axes, centred at `center`.
#pragma once

#include "platform/physics/collider.h"

namespace rs {

class BoxCollider : public Collider {
  public:
    /// Full edge lengths in local units; every component must be positive.
    Vector3 size{1, 1, 1};

    static void Reflect(TypeBuilder<BoxCollider>& t);

    std::unique_ptr<btCollisionShape> BuildShape(Vector3 lossyScale, std::string& outError) const override;
    ShapeKey Key(Vector3 lossyScale) const override;
};

}  // namespace rs
