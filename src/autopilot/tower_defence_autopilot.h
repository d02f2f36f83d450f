// Plays the tower-defence scene without a person, for scripted runs
// (`rotorstage --headless --scene TowerDefence --autopilot`): it presses "SPAWN PLAYER", then hunts the
// enemies with the same on-screen buttons a player uses (through the interface's widget injection): it
// flies to a firing spot beside the nearest enemy, turns to face it and holds fire while the guns' line of
// fire meets an enemy. When the game has ended and another scene is loaded it quits the game.
#pragma once

#include <string>

#include "autopilot/autopilot.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Player;
class Rigidbody;

class TowerDefenceAutopilot : public Autopilot {
  public:
    static void Reflect(TypeBuilder<TowerDefenceAutopilot>& t);

    /// Seconds of game time after which an unfinished game gives up (logged as an error) and quits.
    float timeLimit = 1800.0f;
    /// Height above the stage root for travelling, clear of the tower.
    float cruiseHeight = 0.4f;
    /// Horizontal distance kept from the enemy being fired at.
    float standoff = 0.35f;
    /// Height above an enemy's feet that the guns aim at.
    float aimHeight = 0.03f;
    /// How far the guns' line of fire is checked for an enemy.
    float fireRange = 2.5f;

    /// Seconds after the scene starts before the spawn button is pressed.
    static constexpr double kSettleTime = 1.0;

    /// Adds an autopilot that survives scene loads to the world (once).
    static TowerDefenceAutopilot& Attach(World& world);

    void Start() override;
    void Update() override;

  private:
    enum class Phase { FindControls, AwaitReticle, Spawn, Hunt, Finish };

    void Hunt();
    SceneObject* PickTarget(Vector3 from);
    /// Holds the buttons that move the helicopter towards `goal` while its nose turns towards `face`.
    void Steer(Vector3 goal, Vector3 face, float maxSpeed);
    /// True when the guns' line of fire meets a living enemy first.
    bool EnemyInLineOfFire() const;
    Transform* Muzzle() const;

    Phase phase_ = Phase::FindControls;
    std::string spawnPath_;
    std::string gameScene_;
    double startTime_ = 0.0;
    double phaseTime_ = 0.0;
    Ref<SceneObject> heli_;
    Ref<Rigidbody> body_;
    Ref<Player> player_;
    Ref<SceneObject> target_;
    Vector3 stageOrigin_;
    int lastLevel_ = 0;
    bool towerFell_ = false;
    bool cleared_ = false;
};

}  // namespace rs
