/*
 * Prepares the ring chain and resumes it at the first ring not yet passed. PrepareRings sets up
 * the markers, after which each Ring advances currRingCount itself and calls MissionComplete at
 * the end.
 */
#include "modes/missions/ring_counter.h"

#include "modes/missions/arrow.h"
#include "modes/missions/gameplay_b.h"
#include "modes/missions/ring.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"

namespace rs {

void RingCounter::Reflect(TypeBuilder<RingCounter>& t) {
    t.Field("ringList", &RingCounter::ringList)
        .Field("targetRingCount", &RingCounter::targetRingCount)
        .Field("currRingCount", &RingCounter::currRingCount)
        .Field("missionText", &RingCounter::missionText)
        .Method("PrepareRings", &RingCounter::PrepareRings)
        .Method("MissionComplete", &RingCounter::MissionComplete);
}
RS_COMPONENT(RingCounter)

void RingCounter::Awake() {
    PrepareRings();
}

void RingCounter::OnEnable() {
    // Run again on each enabling, so a chain that was switched off shows its next ring again.
    PrepareRings();
}

void RingCounter::PrepareRings() {
    // Overwrites any target set in the scene; the list alone decides the length.
    targetRingCount = static_cast<int>(ringList.size());
    for (const Ref<SceneObject>& ring : ringList) {
        Ring* r = ring ? ring->GetComponent<Ring>() : nullptr;
        Arrow* a = r ? r->FindArrow() : nullptr;
        if (!a) continue;
        a->CreateMarker();
        a->HideArrow();
    }
    // Comes after the loop, which would otherwise hide the marker just shown. With 2 of 5 rings
    // passed, ringList[2] is activated; with all passed, none is.
    if (currRingCount >= 0 && currRingCount < targetRingCount && ringList[currRingCount]) {
        if (Ring* next = ringList[currRingCount]->GetComponent<Ring>()) next->ActivateRing();
    }
}

void RingCounter::MissionComplete() {
    GameplayB::CompleteMission(world(), missionText.get());
}

}  // namespace rs
