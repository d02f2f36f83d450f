// What the autopilots that fly a helicopter share: steering towards a goal point by holding the flight
// buttons, travelling at a cruise height above the stage, and carrying containers one after another into a
// goal box (the cargo missions and the container duel).
#pragma once

#include <vector>

#include "autopilot/autopilot.h"
#include "platform/core/vector3.h"

namespace rs {

class Container;
class ContainerBox;
class Rigidbody;

class HelicopterAutopilot : public Autopilot {
  public:
    /// Height above the stage root at which the helicopter travels between targets.
    float cruiseHeight = 0.3f;

  protected:
    /// Where to fly this frame.
    struct Goal {
        Vector3 point;
        /// Closer than this (horizontally) the helicopter stops turning towards the point.
        float arriveRadius = 0.02f;
        float maxSpeed = 0.3f;
        float maxClimb = 0.25f;
        bool fire = false;
    };

    /// Flies `heli` (with its body) from now on; `stageOrigin` is the stage root's position.
    void TakeControls(SceneObject& heli, Vector3 stageOrigin);
    /// Holds the buttons that bring the helicopter towards the goal.
    void Steer(const Goal& goal);
    /// Climbs to the cruise height, travels there and comes down on `target`.
    Goal Travel(Vector3 target, float arriveRadius) const;
    /// The next step of carrying one of `candidates` into `box`: pick the nearest one outside the box, come
    /// down on it, carry it above the box, lower it and let go. A container with something on it (another
    /// container, another helicopter) or a descent that stops short is left for a few seconds from beside,
    /// so that two helicopters over one spot never wait for each other. False (the run has failed) when the
    /// box has no box volume.
    bool PlanCargo(const ContainerBox& box, const std::vector<Container*>& candidates, Goal& out);

    Ref<SceneObject> heli_;
    Ref<Rigidbody> body_;
    Vector3 stageOrigin_;

  private:
    enum class CargoStep { Approach, Descend, Carry, Lower, Release, GiveWay };
    /// Something other than this helicopter stands or hovers just above `c`.
    bool Covered(const Container& c) const;
    /// Leaves `c` alone for a few seconds, waiting beside it at the cruise height.
    void GiveWay(const Container& c);

    CargoStep cargo_ = CargoStep::Approach;
    Ref<Container> cargoTarget_;
    double stepTime_ = 0.0;
    /// The lowest height reached in this descent, and when.
    float descentLow_ = 0.0f;
    double descentLowTime_ = 0.0;
    Vector3 waitPoint_;
    double waitUntil_ = 0.0;
};

}  // namespace rs
