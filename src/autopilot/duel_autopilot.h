// Plays the container duel without a person (`rotorstage --scene DuelContainers --host --autopilot`, or
// `--join ADDR`): once the session knows this device's player id it presses "SPAWN PLAYER", waits for the
// countdown and then carries its own containers into the shared goal box with the on-screen flight buttons
// until the match has ended. A few seconds after the end panel shows (the other peer has reached its own
// end and its last reports have come in) it logs the result with both scores and quits the game.
#pragma once

#include <string>

#include "autopilot/helicopter_autopilot.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class DuelAutopilot : public HelicopterAutopilot {
  public:
    static void Reflect(TypeBuilder<DuelAutopilot>& t);

    /// Real seconds after the start before the spawn button is pressed.
    static constexpr double kFirstPressAfter = 1.0;

    /// Real seconds after which an unfinished run gives up (logged as an error) and quits.
    float timeLimit = 900.0f;
    /// Real seconds the run stays in the session once the end panel shows.
    float lingerAfterEnd = 3.0f;

    /// Adds an autopilot that survives scene loads to the world (once).
    static DuelAutopilot& Attach(World& world);

    void Start() override;
    void Update() override;

  private:
    enum class Phase { FindControls, AwaitSession, AwaitReticle, Spawn, AwaitMatch, Fly, Linger };

    void Enter(Phase phase);

    Phase phase_ = Phase::FindControls;
    std::string spawnPath_;
    double startTime_ = 0.0;
    double phaseTime_ = 0.0;
};

}  // namespace rs
