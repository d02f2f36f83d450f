/*
 * Start seeds the angles, and Update advances the yaw and writes all three back, overriding other
 * turns of the object.
 */
#include "flight/rotate.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Rotate::Reflect(TypeBuilder<Rotate>& t) {
    t.Field("angle", &Rotate::angle);
}
RS_COMPONENT(Rotate)

void Rotate::Start() {
    angle = transform().eulerAngles();
}

void Rotate::Update() {
    angle.y += world().time().deltaTime() * kDegreesPerSecond;
    transform().SetEulerAngles(angle);
}

}  // namespace rs
