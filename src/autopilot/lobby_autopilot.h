// Plays a duel scene's Internet lobby without a person (`rotorstage --scene DuelContainers --internet`):
// opens the Internet match screen, fills the lobby's forms with the login name and password of the
// settings (or the ones the lobby remembered), registers first when asked, logs in and presses FIND MATCH,
// searching again whenever no match was found, until the real-time session of a found match starts. The
// duel is then the duel autopilot's (`--autopilot`) or the player's. The password is never logged.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class BackendLobbyManager;
class Button;

class LobbyAutopilot : public Component {
  public:
    static void Reflect(TypeBuilder<LobbyAutopilot>& t);

    /// Real seconds an answer of the backend may take before the run gives up.
    float answerPatience = 90.0f;
    /// Register the account before logging in; a taken user name goes on to the login.
    bool registerFirst = false;

    /// Adds the lobby autopilot to the loaded scene (once).
    static LobbyAutopilot& Attach(World& world, bool registerFirst);

    /// The real-time session of a found match has started, or the run gave up.
    bool IsDone() const { return phase_ == Phase::Done; }

    void Update() override;

  private:
    enum class Phase { OpenScreen, Register, LogIn, FindMatch, Done };

    void Enter(Phase phase);
    void Click(const Button* button);
    /// Logs why the lobby gives up as an error and quits the game.
    void Fail(const std::string& why);
    /// False (after failing the run) when the current answer has taken too long.
    bool Waited(const std::string& forWhat);

    Phase phase_ = Phase::OpenScreen;
    bool pressed_ = false;
    double phaseTime_ = 0.0;
    std::string userName_;
    std::string password_;
};

}  // namespace rs
