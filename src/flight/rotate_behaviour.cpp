/*
 * Keeps a self-renewing chain of timed calls: Start or OnEnable schedules the first, RandomRotate
 * jumps and schedules the next, and OnDisable cancels the pending one.
 */
#include "flight/rotate_behaviour.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void RotateBehaviour::Reflect(TypeBuilder<RotateBehaviour>& t) {
    t.Field("minRotateTime", &RotateBehaviour::minRotateTime)
        .Field("maxRotateTime", &RotateBehaviour::maxRotateTime)
        .Field("rotAmount", &RotateBehaviour::rotAmount)
        .Field("iniRot", &RotateBehaviour::iniRot)
        .Method("RandomRotate", &RotateBehaviour::RandomRotate);
}
RS_COMPONENT(RotateBehaviour)

void RotateBehaviour::Start() {
    iniRot = transform().localEulerAngles();
    started_ = true;
    Invoke("RandomRotate", kFirstDelay);
}

void RotateBehaviour::OnEnable() {
    // The first OnEnable comes before Start; without this test both would schedule a call and two
    // chains would run.
    if (started_) Invoke("RandomRotate", kFirstDelay);
}

void RotateBehaviour::OnDisable() {
    // Scheduled calls would go on firing on a disabled or inactive object.
    CancelInvoke("RandomRotate");
}

void RotateBehaviour::RandomRotate() {
    // Measured from iniRot, not the current yaw, so jumps do not add up: a start of 90 with
    // rotAmount 10 stays within 80 to 100.
    transform().SetLocalEulerAngles(iniRot + Vector3{0, world().random().Range(-rotAmount, rotAmount), 0});
    Invoke("RandomRotate", world().random().Range(minRotateTime, maxRotateTime));
}

}  // namespace rs
