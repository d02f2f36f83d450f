// The helicopter a single-player scene spawns when it has no hangar: it sits on "Panel_Top" in place of the
// hangar's PlayerChange and offers the stage one designer-chosen helicopter template.
#pragma once

#include "arstage/stage_seams.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class DefaultVehicle : public Component, public VehicleSelection {
  public:
    static void Reflect(TypeBuilder<DefaultVehicle>& t);

    /// The helicopter template the spawn button places on the stage.
    TemplateRef vehicle;

    TemplateRef CurrentVehicle() const override { return vehicle; }
};

}  // namespace rs
