// What the stage asks of the scene's mode controllers without depending on them: the mission controller
// (GameplayB) says which mission object and helicopter are current, the hangar (PlayerChange) which
// helicopter template is chosen. Each registers itself under the interface with `world.SetInstance`.
#pragma once

#include "platform/core/scene_object.h"
#include "platform/core/template_ref.h"

namespace rs {

/// The mission scene's controller, as the stage sees it.
class MissionStage {
  public:
    virtual ~MissionStage() = default;
    /// The current mission's object (entry `currMission` of the mission list), or null.
    virtual SceneObject* CurrentMissionObject() const = 0;
    /// The current mission's helicopter, or null.
    virtual SceneObject* CurrentMissionPlayer() const = 0;
};

/// The hangar's choice of helicopter, as the stage sees it (found on "Panel_Top").
class VehicleSelection {
  public:
    virtual ~VehicleSelection() = default;
    /// The template of the chosen helicopter; empty when there is none.
    virtual TemplateRef CurrentVehicle() const = 0;
};

}  // namespace rs
