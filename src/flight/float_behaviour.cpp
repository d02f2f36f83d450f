/*
 * Bobs the object with pairs of height tweens issued by a repeating named call, which Start and
 * later enables schedule and a disable cancels. The targets are measured from the height stored in
 * Start, so the bobs do not drift.
 */
#include "flight/float_behaviour.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/tween/tween.h"

namespace rs {

void FloatBehaviour::Reflect(TypeBuilder<FloatBehaviour>& t) {
    t.Field("floatTime", &FloatBehaviour::floatTime)
        .Field("floatDistance", &FloatBehaviour::floatDistance)
        .Field("randomStart", &FloatBehaviour::randomStart)
        .Field("iniPos", &FloatBehaviour::iniPos)
        .Method("Float", &FloatBehaviour::Float);
}
RS_COMPONENT(FloatBehaviour)

void FloatBehaviour::Schedule() {
    // With `floatTime` 2, a random start puts the first bob between 0 and 2 seconds away; later
    // ones follow 2 seconds apart.
    float first = randomStart ? world().random().Range(0.0f, floatTime) : floatTime;
    InvokeRepeating("Float", first, floatTime);
}

void FloatBehaviour::Start() {
    Schedule();
    iniPos = transform().localPosition();
    started_ = true;
}

void FloatBehaviour::OnEnable() {
    if (started_) Schedule();
}

void FloatBehaviour::OnDisable() {
    // Repeating calls would go on firing on a disabled or inactive object.
    CancelInvoke("Float");
}

void FloatBehaviour::Float() {
    const float half = floatTime * 0.5f;
    Tween::MoveTo(
        gameObject(),
        {{"y", iniPos.y + floatDistance}, {"islocal", true}, {"time", half}, {"easetype", EaseType::Linear}});
    // Issued together with the rise; the delay holds it back until that is due to end.
    Tween::MoveTo(gameObject(), {{"y", iniPos.y},
                                 {"islocal", true},
                                 {"time", half},
                                 {"delay", half},
                                 {"easetype", EaseType::Linear}});
}

}  // namespace rs
