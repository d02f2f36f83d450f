// What the helicopter and its settings panel ask of the modes and the hangar without depending on them:
// a carried container lets go, a fire watch counts a fire put out, the hangar locks its item and shows
// the selected helicopter's model, a health bar keeps a robot's health. The missions implement the first two
// on their components (found on the object the helicopter touches); the hangar registers itself with
// `world.SetInstance<HangarLock>` and `world.SetInstance<HangarModel>`; the tower-defence health bar
// implements the last (found on the object the robot's `s_hb` names).
#pragma once

namespace rs {
class SceneObject;
}

namespace rs {

/// A container a helicopter can carry, as the helicopter sees it.
class CarriedCargo {
  public:
    virtual ~CarriedCargo() = default;
    /// Lets go of the helicopter: the container falls and can be picked up again later.
    virtual void DetachFromHelicopter() = 0;
};

/// The counter of a mission's burning fires (on the parent of the fire spots), as the water hose sees it.
class FireWatch {
  public:
    virtual ~FireWatch() = default;
    /// Counts one fire as put out; the hose then removes the fire itself.
    virtual void FireExtinguished() = 0;
};

/// The hangar's item lock, as the settings panel sees it: the lock is shown again when the panel closes.
class HangarLock {
  public:
    virtual ~HangarLock() = default;
    virtual void LockItem() = 0;
};

/// A vehicle's health as its bar keeps it, as the duel robot sees it.
class VehicleHealth {
  public:
    virtual ~VehicleHealth() = default;
    virtual float CurrentHealth() const = 0;
    virtual void SetCurrentHealth(float health) = 0;
};

/// The hangar's stats screen, as the turn pad sees it.
class HangarModel {
  public:
    virtual ~HangarModel() = default;
    /// The model shown for the selected helicopter; null when there is none of that name.
    virtual SceneObject* SelectedModel() const = 0;
};

}  // namespace rs
