// Plays the combat duel without a person (`rotorstage --scene DuelCombat --host --autopilot`, or `--join
// ADDR`): once the session knows this device's player id it presses the spawn button, waits for the
// countdown, then turns its robot towards the opponent and closes in with the on-screen buttons while the
// launchers fire, until the match has ended. It logs the result and quits a few seconds after the end panel
// shows, so that the other peer reaches its own end first.
#pragma once

#include <array>
#include <string>

#include "autopilot/autopilot.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Movement_Transformer;

class CombatAutopilot : public Autopilot {
  public:
    static void Reflect(TypeBuilder<CombatAutopilot>& t);

    /// Real seconds after the start before the spawn button is pressed.
    static constexpr double kFirstPressAfter = 1.0;
    /// Heading error, in degrees, within which the robot counts as facing the opponent.
    static constexpr float kAimTolerance = 8.0f;

    /// Real seconds after which an unfinished run gives up (logged as an error) and quits.
    float timeLimit = 600.0f;
    /// Real seconds the run stays in the session once the end panel shows.
    float lingerAfterEnd = 3.0f;
    /// The robot closes in until it is this near the opponent (stage units).
    float keepDistance = 0.35f;

    /// Adds an autopilot that survives scene loads to the world (once).
    static CombatAutopilot& Attach(World& world);

    void Start() override;
    void Update() override;

  private:
    enum class Phase { FindControls, AwaitSession, Spawn, AwaitMatch, Fight, Linger };
    enum Button { kTurnLeft, kTurnRight, kForward, kButtonCount };

    void Enter(Phase phase);
    /// The robot's buttons, found by the robot operation their press calls; false (the run fails) if one is
    /// missing.
    bool FindButtons();
    void Hold(Button button, bool down);
    void LetGo();
    /// Holds the buttons that turn `own` towards `opponent` and bring it near.
    void Steer(const Movement_Transformer& own, const Movement_Transformer& opponent);

    Phase phase_ = Phase::FindControls;
    std::string spawnPath_;
    std::array<std::string, kButtonCount> buttonPaths_{};
    std::array<bool, kButtonCount> held_{};
    double startTime_ = 0.0;
    double phaseTime_ = 0.0;
};

}  // namespace rs
