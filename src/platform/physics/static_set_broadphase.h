// One layer's trees of the physics broadphase: Bullet's two-tree broadphase, with static colliders kept in
// the resting tree even while code moves them, so that a crowd of code-moved colliders is only ever paired
// with what moves, never searched against itself.
#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

namespace rs::physics_detail {

/// Bullet's broadphase keeps moving objects in one tree and resting ones in another, and pairs the moving
/// tree with itself and with the resting tree. An object whose bounds change goes to the moving tree, so
/// static colliders moved by code each frame (a crowd of enemies) would be paired with each other every step
/// and refused one pair at a time, at a cost that grows with the square of the crowd. Static objects
/// (CF_STATIC_OBJECT and not kinematic) stay in the resting tree here: the pairs they can take part in (with
/// bodies, kinematic objects and controllers) are still found, two static ones are never paired, and queries
/// search both trees as before. Pairs are found by LayeredBroadphase, which owns the shared pair cache.
class StaticSetBroadphase final : public btDbvtBroadphase {
  public:
    explicit StaticSetBroadphase(btOverlappingPairCache* pairs);

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                   void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;

    /// The first part of a step, before pairs are found: the trees are tidied a little and objects that
    /// have not moved for two steps go to the resting tree.
    void AdvanceStages();

  private:
    static bool IsStatic(const btBroadphaseProxy& proxy);
};

}  // namespace rs::physics_detail
