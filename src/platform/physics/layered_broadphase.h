// The physics world's broadphase: one tree set per layer, so that layers which pass through each other (the
// enemies' rounds through the enemies and through each other) are never searched against each other.
#pragma once

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/static_set_broadphase.h"

namespace rs::physics_detail {

/// A broadphase that keeps each layer's objects (the layer is the single bit of an object's collision group)
/// in a StaticSetBroadphase of its own, all sharing one pair cache. Each step pairs a layer's trees with
/// themselves and with another layer's only where the layer collision matrix lets the two layers collide,
/// and only where at least one side may move. Queries search every layer's trees.
class LayeredBroadphase final : public btBroadphaseInterface {
  public:
    /// `collidesWith[a]` has bit b set when layers a and b collide; read at every step.
    explicit LayeredBroadphase(const std::array<std::uint32_t, 32>& collidesWith);
    ~LayeredBroadphase() override;

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                   void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0),
                 const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                  btBroadphaseAabbCallback& callback) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    btOverlappingPairCache* getOverlappingPairCache() override { return &pairs_; }
    const btOverlappingPairCache* getOverlappingPairCache() const override { return &pairs_; }
    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
    void resetPool(btDispatcher*) override {}
    void printStats() override {}

  private:
    static constexpr int kLayers = 32;
    static int LayerOf(const btBroadphaseProxy& proxy);
    StaticSetBroadphase& Layer(int layer);
    /// Drops a share of the pairs whose trees' bounds no longer meet, as Bullet's own broadphase does.
    void CleanUp(btDispatcher* dispatcher);

    const std::array<std::uint32_t, 32>& collidesWith_;
    btHashedOverlappingPairCache pairs_;
    std::array<std::unique_ptr<StaticSetBroadphase>, kLayers> layers_;
    std::vector<int> used_;  // the layers that have trees, in order
    int nextId_ = 0;
    int newPairs_ = 1;
    int cleanupIndex_ = 0;
};

}  // namespace rs::physics_detail
