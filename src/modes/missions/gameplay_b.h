// The mission controller of the mission scene: picks the mission stored under "currMission", shows its
// instruction label and, when an objective reports completion, stores "OpenMissions" and returns to the
// menu 3 seconds later. Reached with `world.Instance<GameplayB>()`.
#pragma once

#include <string>
#include <vector>

#include "arstage/stage_seams.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class SpawnScript;
class Text;

class GameplayB : public Component, public MissionStage {
  public:
    static void Reflect(TypeBuilder<GameplayB>& t);

    /// Seconds between completion and the menu load.
    static constexpr float kReturnDelay = 3.0f;
    /// "Mission Complete" is shown this large, centred.
    static constexpr int kBannerFontSize = 120;

    /// One mission object per mission index.
    std::vector<Ref<SceneObject>> missions;
    /// The helicopter of each mission, same index.
    std::vector<Ref<SceneObject>> missionPlayer;
    /// The instruction label of each mission, same index.
    std::vector<Ref<Text>> missionTexts;
    /// The current mission index, read from "currMission".
    int currMission = 0;
    /// The scene's spawn button; the mission logic does not read it.
    Ref<SpawnScript> ss;
    /// The scene loaded after a completed mission.
    std::string mainMenuSceneName = "Menu";

    /// The ending routine: stores "OpenMissions" = 1, waits 3 seconds and loads `mainMenuSceneName`.
    TimedRoutine GoToMissionsPanel();
    /// Starts the ending routine on this controller.
    void GoToMissionPanelWrapper();

    /// What an objective does when it is met: writes "Mission Complete" into `missionText` and starts the
    /// ending routine on the scene's controller (logged as an error when the scene has none).
    static void CompleteMission(World& world, Text* missionText);

    SceneObject* CurrentMissionObject() const override;
    SceneObject* CurrentMissionPlayer() const override;

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace rs
