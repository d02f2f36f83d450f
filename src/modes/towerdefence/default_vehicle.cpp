/*
 * Exposes the chosen helicopter template as a field; the header's CurrentVehicle hands it out.
 */
#include "modes/towerdefence/default_vehicle.h"
#include "platform/core/type_builder.h"

namespace rs {

void DefaultVehicle::Reflect(TypeBuilder<DefaultVehicle>& t) {
    t.Field("vehicle", &DefaultVehicle::vehicle);
}
RS_COMPONENT(DefaultVehicle)

}  // namespace rs
