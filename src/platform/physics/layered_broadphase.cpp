/*
 * Sends each object to a tree broadphase chosen by its collision group and gathers overlapping
 * pairs from those trees in one shared cache. Creating, moving and destroying a proxy all derive
 * the layer from the group, so they agree on where it lives. A step first advances the layers,
 * then searches the tree pairs the matrix allows, then checks a share of the cached pairs and
 * drops the stale ones. The search counts its finds in newPairs_, which sets how many the cleanup
 * checks.
 */
#include "platform/physics/layered_broadphase.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <bit>

namespace rs::physics_detail {

namespace {

/// Adds the pairs of leaves whose bounds meet to the pair cache (which asks the overlap filter first).
struct PairFinder : btDbvt::ICollide {
    btOverlappingPairCache& pairs;
    int& found;
    PairFinder(btOverlappingPairCache& p, int& f) : pairs(p), found(f) {}
    // Ordering the two by address gives a pair the same order whichever tree each leaf came from.
    // The count also includes pairs the filter refuses or the cache already holds, so it is an
    // upper bound on new pairs.
    void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        auto* pa = static_cast<btDbvtProxy*>(a->data);
        auto* pb = static_cast<btDbvtProxy*>(b->data);
        if (pa == pb) return;
        if (pa > pb) std::swap(pa, pb);
        pairs.addOverlappingPair(pa, pb);
        ++found;
    }
};

bool Empty(const StaticSetBroadphase& b) {
    return !b.m_sets[StaticSetBroadphase::DYNAMIC_SET].m_root &&
           !b.m_sets[StaticSetBroadphase::FIXED_SET].m_root;
}

}  // namespace

LayeredBroadphase::LayeredBroadphase(const std::array<std::uint32_t, 32>& collidesWith)
    : collidesWith_(collidesWith) {}

// Members are destroyed in reverse order, so the layers go before pairs_, whose address they were
// given.
LayeredBroadphase::~LayeredBroadphase() = default;

// The lowest set bit is the layer: group 8 gives 3. Group 0 has no set bit and countr_zero would
// return 32, one past the last slot, so it maps to layer 0. The group must not change while the
// proxy exists, or later calls look in another layer's trees.
int LayeredBroadphase::LayerOf(const btBroadphaseProxy& proxy) {
    const auto group = static_cast<std::uint32_t>(proxy.m_collisionFilterGroup);
    return group ? std::countr_zero(group) : 0;
}

StaticSetBroadphase& LayeredBroadphase::Layer(int layer) {
    auto& slot = layers_[static_cast<size_t>(layer)];
    if (!slot) {
        slot = std::make_unique<StaticSetBroadphase>(&pairs_);
        // Keeps used_ ascending, and free of duplicates because this runs only when the slot was
        // empty. The pair search needs both.
        used_.insert(std::upper_bound(used_.begin(), used_.end(), layer), layer);
    }
    return *slot;
}

btBroadphaseProxy* LayeredBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                                  int shapeType, void* userPtr, int collisionFilterGroup,
                                                  int collisionFilterMask, btDispatcher* dispatcher) {
    const auto group = static_cast<std::uint32_t>(collisionFilterGroup);
    btBroadphaseProxy* proxy = Layer(group ? std::countr_zero(group) : 0)
                                   .createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                                collisionFilterMask, dispatcher);
    // The pair cache tells proxies apart by this id; each layer would count from 1 on its own.
    proxy->m_uniqueId = ++nextId_;
    return proxy;
}

void LayeredBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    Layer(LayerOf(*proxy)).destroyProxy(proxy, dispatcher);
}

void LayeredBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                                btDispatcher* dispatcher) {
    Layer(LayerOf(*proxy)).setAabb(proxy, aabbMin, aabbMax, dispatcher);
}

void LayeredBroadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const {
    aabbMin = proxy->m_aabbMin;
    aabbMax = proxy->m_aabbMax;
}

void LayeredBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                                const btVector3& aabbMax) {
    // The layers share one callback, so candidates arrive layer by layer, not nearest first.
    for (int l : used_) {
        StaticSetBroadphase& layer = *layers_[static_cast<size_t>(l)];
        if (!Empty(layer)) layer.rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
    }
}

void LayeredBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                                 btBroadphaseAabbCallback& callback) {
    for (int l : used_) {
        StaticSetBroadphase& layer = *layers_[static_cast<size_t>(l)];
        if (!Empty(layer)) layer.aabbTest(aabbMin, aabbMax, callback);
    }
}

void LayeredBroadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
    bool any = false;
    for (int l : used_) {
        const StaticSetBroadphase& layer = *layers_[static_cast<size_t>(l)];
        if (Empty(layer)) continue;
        btVector3 mn, mx;
        layer.getBroadphaseAabb(mn, mx);
        // The first box is copied, not merged. On one axis, boxes 10..12 and 20..25 give 10..25;
        // merging into a zero box would give 0..25.
        if (!any) {
            aabbMin = mn;
            aabbMax = mx;
            any = true;
        } else {
            aabbMin.setMin(mn);
            aabbMax.setMax(mx);
        }
    }
    if (!any) aabbMin = aabbMax = btVector3(0, 0, 0);
}

void LayeredBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    constexpr int kMoving = StaticSetBroadphase::DYNAMIC_SET, kResting = StaticSetBroadphase::FIXED_SET;
    for (int l : used_)
        layers_[static_cast<size_t>(l)]->AdvanceStages();
    PairFinder finder(pairs_, newPairs_);
    for (size_t i = 0; i < used_.size(); ++i) {
        const int a = used_[i];
        StaticSetBroadphase* la = layers_[static_cast<size_t>(a)].get();
        if (Empty(*la)) continue;
        const std::uint32_t partners = collidesWith_[static_cast<size_t>(a)];
        btDbvt& tree = la->m_sets[kMoving];  // any tree's traversal stack will do
        if (partners & (1u << a)) {
            tree.collideTTpersistentStack(la->m_sets[kMoving].m_root, la->m_sets[kResting].m_root, finder);
            tree.collideTTpersistentStack(la->m_sets[kMoving].m_root, la->m_sets[kMoving].m_root, finder);
        }
        // Starting at i + 1 visits each two layers once: layers 0, 3 and 8 give 0-3, 0-8 and 3-8.
        // Only the lower layer's row is read, so the matrix must be symmetric. Resting against
        // resting is not searched.
        for (size_t j = i + 1; j < used_.size(); ++j) {
            const int b = used_[j];
            StaticSetBroadphase* lb = layers_[static_cast<size_t>(b)].get();
            if (Empty(*lb) || !(partners & (1u << b))) continue;
            tree.collideTTpersistentStack(la->m_sets[kMoving].m_root, lb->m_sets[kMoving].m_root, finder);
            tree.collideTTpersistentStack(la->m_sets[kMoving].m_root, lb->m_sets[kResting].m_root, finder);
            tree.collideTTpersistentStack(la->m_sets[kResting].m_root, lb->m_sets[kMoving].m_root, finder);
        }
    }
    CleanUp(dispatcher);
    newPairs_ = 1;
}

void LayeredBroadphase::CleanUp(btDispatcher* dispatcher) {
    bool needed = false;
    for (int l : used_) {
        StaticSetBroadphase& layer = *layers_[static_cast<size_t>(l)];
        needed = needed || layer.m_needcleanup;
        layer.m_needcleanup = false;
    }
    btBroadphasePairArray& pairs = pairs_.getOverlappingPairArray();
    if (!needed || pairs.size() == 0) return;
    // A share of the pairs each step (at least as many as were found), as btDbvtBroadphase does.
    constexpr int kPercentPerStep = 10;
    // With 250 pairs and newPairs_ at 40, the share is 25, so 40 are checked. With 5 pairs the
    // share rounds down to 0, and newPairs_, at least 1, still gets one checked.
    int count = std::min(pairs.size(), std::max(newPairs_, pairs.size() * kPercentPerStep / 100));
    for (int i = 0; i < count; ++i) {
        btBroadphasePair& p = pairs[(cleanupIndex_ + i) % pairs.size()];
        auto* pa = static_cast<btDbvtProxy*>(p.m_pProxy0);
        auto* pb = static_cast<btDbvtProxy*>(p.m_pProxy1);
        if (!Intersect(pa->leaf->volume, pb->leaf->volume)) {
            pairs_.removeOverlappingPair(pa, pb, dispatcher);
            // Removal moves the last pair into the freed slot, so the same index is looked at
            // again. Lowering count as well keeps the total number of checks fixed.
            --count;
            --i;
        }
    }
    cleanupIndex_ = pairs.size() > 0 ? (cleanupIndex_ + count) % pairs.size() : 0;
}

}  // namespace rs::physics_detail
