/*
 * Turns the object with relative tweens issued by a repeating named call. With `flapTime` 0.5 each
 * turn takes 0.25 seconds, and the wait between them starts the second as the first is due to end.
 */
#include "flight/flap_behaviour.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/tween/tween.h"

namespace rs {

void FlapBehaviour::Reflect(TypeBuilder<FlapBehaviour>& t) {
    t.Field("rotationA", &FlapBehaviour::rotationA)
        .Field("rotationB", &FlapBehaviour::rotationB)
        .Field("flapTime", &FlapBehaviour::flapTime)
        .Method("Flap", &FlapBehaviour::Flap);
}
RS_COMPONENT(FlapBehaviour)

void FlapBehaviour::Start() {
    Tween::RotateBy(gameObject(), rotationB, flapTime * 0.5f);
    started_ = true;
    InvokeRepeating("Flap", flapTime, flapTime);
}

void FlapBehaviour::OnEnable() {
    // Before Start has run this does nothing, or the calls would be scheduled twice.
    if (started_) InvokeRepeating("Flap", flapTime, flapTime);
}

void FlapBehaviour::OnDisable() {
    // Repeating calls would go on firing on a disabled or inactive object.
    CancelInvoke("Flap");
}

TimedRoutine FlapBehaviour::Flap() {
    Tween::RotateBy(gameObject(), rotationA, flapTime * 0.5f);
    co_await WaitSeconds{flapTime * 0.5f};
    Tween::RotateBy(gameObject(), rotationB, flapTime * 0.5f);
}

}  // namespace rs
