// Flies the current mission of the mission scene without a person, for scripted runs
// (`rotorstage --headless --scene Missions --mission N --autopilot`): it presses "SPAWN PLAYER" and then
// presses and releases the same on-screen flight buttons a player uses, through the interface's widget
// injection, until the mission is complete. Once the menu scene has been loaded it quits the game.
#pragma once

#include <string>

#include "autopilot/autopilot.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Container;
class Player;
class Rigidbody;

class MissionAutopilot : public Autopilot {
  public:
    static void Reflect(TypeBuilder<MissionAutopilot>& t);

    /// Real seconds after which an unfinished run gives up (logged as an error) and quits.
    float timeLimit = 600.0f;
    /// Height above the stage root at which the helicopter travels between targets.
    float cruiseHeight = 0.3f;

    /// Adds an autopilot that survives scene loads to the world (once).
    static MissionAutopilot& Attach(World& world);

    void Start() override;
    void Update() override;

  private:
    enum class Phase { FindControls, AwaitReticle, Spawn, Fly, Finish };
    enum class CargoStep { Approach, Descend, Carry, Lower, Release };

    /// Where to fly this frame.
    struct Goal {
        Vector3 point;
        /// Closer than this (horizontally) the helicopter stops turning towards the point.
        float arriveRadius = 0.02f;
        float maxSpeed = 0.3f;
        float maxClimb = 0.25f;
        bool fire = false;
    };

    void Steer(const Goal& goal);
    bool PlanRings(SceneObject& mission, Goal& out);
    bool PlanContainers(SceneObject& mission, Goal& out);
    bool PlanFires(SceneObject& mission, Goal& out);
    Goal Travel(Vector3 target, float arriveRadius) const;

    Phase phase_ = Phase::FindControls;
    std::string spawnPath_;
    std::string menuScene_;
    std::string missionScene_;
    int mission_ = -1;
    double startTime_ = 0.0;
    double phaseTime_ = 0.0;
    Ref<SceneObject> heli_;
    Ref<Rigidbody> body_;
    Ref<Player> player_;
    Vector3 stageOrigin_;
    CargoStep cargo_ = CargoStep::Approach;
    Ref<Container> cargoTarget_;
};

}  // namespace rs
