// The main menu controller's reward part: a rewarded video (or a completed survey) unlocks the timed game
// mode for 15 minutes of wall-clock time. Reached with `world.Instance<MenuButtons>()`.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Button;
class TimeCounter;

class MenuButtons : public Component {
  public:
    static void Reflect(TypeBuilder<MenuButtons>& t);

    /// The scene's TimeCounter (the scene's instance when not set).
    Ref<TimeCounter> tc;
    /// The button that opens the timed game mode.
    Ref<Button> gameModeButton;

    /// Bound to the unlock control: asks for a rewarded video while the mode is locked.
    void UnlockGameMode();
    void ShowRewardedAd();
    /// The rewarded-video handler: the opened event grants the reward.
    void HandleRewardedAdResult(const std::string& eventName, const std::string& msg);
    /// Restarts the game-mode timer (the mode is unlocked) and saves.
    void GiveReward();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    TimeCounter* Counter() const;
    int handlerId_ = 0;
};

}  // namespace rs
