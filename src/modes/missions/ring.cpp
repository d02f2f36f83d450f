/*
 * Advances the ring chain when the player flies through the active ring. The ring raises the count
 * kept by its parent's RingCounter, then activates the next ring in the list or reports
 * completion.
 */
#include "modes/missions/ring.h"

#include "modes/missions/arrow.h"
#include "modes/missions/ring_counter.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"

namespace rs {

void Ring::Reflect(TypeBuilder<Ring>& t) {
    t.Field("activeRing", &Ring::activeRing).Method("ActivateRing", &Ring::ActivateRing);
}
RS_COMPONENT(Ring)

void Ring::Awake() {
    FindArrow();
}

Arrow* Ring::FindArrow() {
    // Looked up lazily because RingCounter may ask before this ring has woken; inactive children
    // are searched too, as a marker may be hidden.
    if (!arrow) arrow = gameObject().GetComponentInChildren<Arrow>(true);
    return arrow.get();
}

void Ring::ActivateRing() {
    activeRing = true;
    if (Arrow* a = FindArrow()) a->ShowArrow();
}

void Ring::OnTriggerEnter(Collider& other) {
    if (!other.gameObject().CompareTag("Player") || !activeRing) return;
    Transform* parent = transform().parent();
    RingCounter* counter = parent ? parent->gameObject().GetComponent<RingCounter>() : nullptr;
    if (counter && counter->currRingCount < counter->targetRingCount) {
        ++counter->currRingCount;
        // The raised count is also the next ring's index. With 3 rings, the first pass makes it 1
        // and activates ringList[1]; the third makes it 3 and completes the mission.
        if (counter->currRingCount < counter->targetRingCount) {
            int index = counter->currRingCount;
            SceneObject* next =
                index < static_cast<int>(counter->ringList.size()) ? counter->ringList[index].get() : nullptr;
            if (Ring* r = next ? next->GetComponent<Ring>() : nullptr) r->ActivateRing();
        } else {
            counter->MissionComplete();
        }
    }
    // activeRing stays set; hiding the object is what takes a passed ring out of play.
    gameObject().SetActive(false);
}

}  // namespace rs
