// The main menu controller: it loads the game's scenes, holds the missions panel in which a mission is
// chosen (stored under "currMission"), keeps the timed game mode open, and resets the difficulty ("Hard")
// and "OpenMissions" when the menu starts. Its reward part: a rewarded video (or a completed survey)
// unlocks the timed game mode for 15 minutes of wall-clock time. Reached with
// `world.Instance<MenuButtons>()`.
#pragma once

#include <string>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Button;
class TimeCounter;

class MenuButtons : public Component {
  public:
    static void Reflect(TypeBuilder<MenuButtons>& t);

    Ref<SceneObject> missionPanel;
    /// The mission entries, in mission order; each has an image.
    Ref<Transform> panelMissionListGrid;
    Color colorUnselected{1.0f, 1.0f, 1.0f, 1.0f};
    Color colorSelected{1.0f, 0.8f, 0.2f, 1.0f};
    /// The scene's TimeCounter (the scene's instance when not set).
    Ref<TimeCounter> tc;
    /// The button that opens the timed game mode.
    Ref<Button> gameModeButton;
    /// The button that asks for the reward; kept hidden, since the mode is always open from the menu.
    Ref<SceneObject> unlockGameModeButton;

    /// Bound to buttons: loads the scene of that name.
    void LoadScene(std::string sceneName);
    /// Shows the missions panel with the stored mission highlighted.
    void ShowMissionsPanel();
    void HideMissionsPanel();
    /// Highlights entry `n` and stores it under "currMission".
    void SelectMission(int n);

    /// Bound to the unlock control: asks for a rewarded video while the mode is locked.
    void UnlockGameMode();
    void ShowRewardedAd();
    /// The rewarded-video handler: the opened event grants the reward.
    void HandleRewardedAdResult(const std::string& eventName, const std::string& msg);
    /// Restarts the game-mode timer (the mode is unlocked) and saves.
    void GiveReward();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    TimeCounter* Counter() const;
    int handlerId_ = 0;
};

}  // namespace rs
