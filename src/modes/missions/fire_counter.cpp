/*
 * Lights fires at free spots up to a cap and ends the mission when none burns. Awake lights the
 * first batch and schedules StartFire; FireExtinguished lowers the same currFires that StartFire
 * raises. Update watches that count and hands completion to GameplayB once.
 */
#include "modes/missions/fire_counter.h"

#include "modes/missions/gameplay_b.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"

namespace rs {

void FireCounter::Reflect(TypeBuilder<FireCounter>& t) {
    t.Field("fireList", &FireCounter::fireList)
        .Field("newFireTime", &FireCounter::newFireTime)
        .Field("maxConcurrentFires", &FireCounter::maxConcurrentFires)
        .Field("currFires", &FireCounter::currFires)
        .Field("firePrefab", &FireCounter::firePrefab)
        .Field("missionText", &FireCounter::missionText)
        .Field("missionComplete", &FireCounter::missionComplete)
        .Method("StartFire", &FireCounter::StartFire);
}
RS_COMPONENT(FireCounter)

void FireCounter::Awake() {
    for (int i = 0; i < maxConcurrentFires; ++i)
        StartFire();
    InvokeRepeating("StartFire", newFireTime, newFireTime);
}

void FireCounter::StartFire() {
    // Compared on every call because the repeating timer also fires while the cap is reached.
    if (currFires >= maxConcurrentFires) return;
    std::vector<Transform*> free;
    for (const Ref<Transform>& spot : fireList) {
        if (spot && spot->childCount() == 0) free.push_back(spot.get());
    }
    if (free.empty()) return;
    // The upper bound is exclusive: with 3 free spots the index is 0, 1 or 2.
    Transform* spot =
        free[static_cast<std::size_t>(world().random().Range(0, static_cast<int>(free.size())))];
    // Parenting the fire to its spot is what marks the spot as taken. A failed spawn must not be
    // counted, or currFires could never return to 0.
    if (!world().Instantiate(firePrefab.name, spot->position(), Quaternion::identity(), spot)) return;
    ++currFires;
}

void FireCounter::Update() {
    if (currFires > 0 || missionComplete) return;
    missionComplete = true;
    CancelInvoke("StartFire");
    GameplayB::CompleteMission(world(), missionText.get());
}

}  // namespace rs
