#include "platform/physics/static_set_broadphase.h"

#include <btBulletCollisionCommon.h>

namespace rs::physics_detail {

namespace {

// The proxy lists of btDbvtBroadphase's stages: links[0] is the previous proxy, links[1] the next.
void ListAppend(btDbvtProxy* item, btDbvtProxy*& list) {
    item->links[0] = nullptr;
    item->links[1] = list;
    if (list) list->links[0] = item;
    list = item;
}

void ListRemove(btDbvtProxy* item, btDbvtProxy*& list) {
    if (item->links[0])
        item->links[0]->links[1] = item->links[1];
    else
        list = item->links[1];
    if (item->links[1]) item->links[1]->links[0] = item->links[0];
}

}  // namespace

StaticSetBroadphase::StaticSetBroadphase(btOverlappingPairCache* pairs) : btDbvtBroadphase(pairs) {
    // Pairs are found once per step, not on each move of an object (queries do not need them).
    m_deferedcollide = true;
}

bool StaticSetBroadphase::IsStatic(const btBroadphaseProxy& proxy) {
    // Bullet marks kinematic bodies static too (they have no mass); they are moving objects here.
    const auto* object = static_cast<const btCollisionObject*>(proxy.m_clientObject);
    return object && object->isStaticObject() && !object->isKinematicObject();
}

btBroadphaseProxy* StaticSetBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                                    int shapeType, void* userPtr, int collisionFilterGroup,
                                                    int collisionFilterMask, btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(btDbvtBroadphase::createProxy(
        aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup, collisionFilterMask, dispatcher));
    if (!IsStatic(*proxy)) return proxy;
    // Straight into the resting tree, where the next step pairs it with the moving tree.
    ListRemove(proxy, m_stageRoots[proxy->stage]);
    m_sets[DYNAMIC_SET].remove(proxy->leaf);
    proxy->leaf = m_sets[FIXED_SET].insert(btDbvtVolume::FromMM(aabbMin, aabbMax), proxy);
    proxy->stage = STAGECOUNT;
    ListAppend(proxy, m_stageRoots[STAGECOUNT]);
    m_fixedleft = m_sets[FIXED_SET].m_leaves;
    m_needcleanup = true;
    return proxy;
}

void StaticSetBroadphase::setAabb(btBroadphaseProxy* absProxy, const btVector3& aabbMin,
                                  const btVector3& aabbMax, btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absProxy);
    if (proxy->stage != STAGECOUNT || !IsStatic(*proxy)) {
        btDbvtBroadphase::setAabb(absProxy, aabbMin, aabbMax, dispatcher);
        return;
    }
    // Moved within the resting tree; pairs it left are dropped by the step's clean-up, as for any move.
    btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
    m_sets[FIXED_SET].update(proxy->leaf, volume);
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
    m_fixedleft = m_sets[FIXED_SET].m_leaves;
    m_needcleanup = true;
}

// As btDbvtBroadphase::collide does before it looks for pairs.
void StaticSetBroadphase::AdvanceStages() {
    m_sets[DYNAMIC_SET].optimizeIncremental(1 + (m_sets[DYNAMIC_SET].m_leaves * m_dupdates) / 100);
    if (m_fixedleft) {
        const int count = 1 + (m_sets[FIXED_SET].m_leaves * m_fupdates) / 100;
        m_sets[FIXED_SET].optimizeIncremental(count);
        m_fixedleft = m_fixedleft > count ? m_fixedleft - count : 0;
    }
    m_stageCurrent = (m_stageCurrent + 1) % STAGECOUNT;
    btDbvtProxy* current = m_stageRoots[m_stageCurrent];
    if (!current) return;
    do {
        btDbvtProxy* next = current->links[1];
        ListRemove(current, m_stageRoots[current->stage]);
        ListAppend(current, m_stageRoots[STAGECOUNT]);
        m_sets[DYNAMIC_SET].remove(current->leaf);
        current->leaf =
            m_sets[FIXED_SET].insert(btDbvtVolume::FromMM(current->m_aabbMin, current->m_aabbMax), current);
        current->stage = STAGECOUNT;
        current = next;
    } while (current);
    m_fixedleft = m_sets[FIXED_SET].m_leaves;
    m_needcleanup = true;
}

}  // namespace rs::physics_detail
