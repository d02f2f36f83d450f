// Flies the current mission of the mission scene without a person, for scripted runs
// (`rotorstage --headless --scene Missions --mission N --autopilot`): it presses "SPAWN PLAYER" and then
// presses and releases the same on-screen flight buttons a player uses, through the interface's widget
// injection, until the mission is complete. Once the menu scene has been loaded it quits the game.
#pragma once

#include <string>

#include "autopilot/helicopter_autopilot.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Player;

class MissionAutopilot : public HelicopterAutopilot {
  public:
    static void Reflect(TypeBuilder<MissionAutopilot>& t);

    /// Real seconds after which an unfinished run gives up (logged as an error) and quits.
    float timeLimit = 600.0f;

    /// Adds an autopilot that survives scene loads to the world (once).
    static MissionAutopilot& Attach(World& world);

    void Start() override;
    void Update() override;

  private:
    enum class Phase { FindControls, AwaitReticle, Spawn, Fly, Finish };

    bool PlanRings(SceneObject& mission, Goal& out);
    bool PlanContainers(SceneObject& mission, Goal& out);
    bool PlanFires(SceneObject& mission, Goal& out);

    Phase phase_ = Phase::FindControls;
    std::string spawnPath_;
    std::string menuScene_;
    std::string missionScene_;
    int mission_ = -1;
    double startTime_ = 0.0;
    double phaseTime_ = 0.0;
    Ref<Player> player_;
};

}  // namespace rs
