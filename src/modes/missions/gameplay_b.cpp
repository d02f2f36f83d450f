/*
 * Selects the stored mission when the scene starts and brings the player back to the menu after it
 * is won. Awake settles currMission, on which the label and both lookup methods depend. Objectives
 * call the static CompleteMission, which turns their text into a banner, finds the controller
 * through the world and starts its delayed return. The lookups are served through the MissionStage
 * interface.
 */
#include "modes/missions/gameplay_b.h"
#include "economy/settings_keys.h"

#include "arstage/spawn_script.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"

namespace rs {

void GameplayB::Reflect(TypeBuilder<GameplayB>& t) {
    t.Field("missions", &GameplayB::missions)
        .Field("missionPlayer", &GameplayB::missionPlayer)
        .Field("missionTexts", &GameplayB::missionTexts)
        .Field("currMission", &GameplayB::currMission)
        .Field("ss", &GameplayB::ss)
        .Field("mainMenuSceneName", &GameplayB::mainMenuSceneName)
        .Method("GoToMissionsPanel", &GameplayB::GoToMissionsPanel)
        .Method("GoToMissionPanelWrapper", &GameplayB::GoToMissionPanelWrapper);
}
RS_COMPONENT(GameplayB)

void GameplayB::Awake() {
    world().SetInstance(this);
    // Registered a second time under the interface, so the stage can find it without knowing
    // GameplayB. OnDestroy has to clear both entries.
    world().SetInstance<MissionStage>(this);
    // A mismatch is only logged; play goes on because each list is checked against its own length
    // before it is indexed.
    if (missionPlayer.size() != missions.size() || missionTexts.size() != missions.size()) {
        LogError("GameplayB: the lists missions (" + std::to_string(missions.size()) + "), missionPlayer (" +
                 std::to_string(missionPlayer.size()) + ") and missionTexts (" +
                 std::to_string(missionTexts.size()) + ") must have the same length");
    }
    currMission = world().settings().Get(keys::CurrMission);
    // The setting may come from a menu with more missions: a stored 5 with 4 missions falls back
    // to 0. With no missions at all the index is also 0, and the lookups return null.
    if (currMission < 0 || currMission >= static_cast<int>(missions.size())) {
        LogError("GameplayB: stored mission " + std::to_string(currMission) + " is not one of the " +
                 std::to_string(missions.size()) + " missions; playing mission 0");
        currMission = 0;
    }
    if (currMission < static_cast<int>(missionTexts.size()) && missionTexts[currMission])
        missionTexts[currMission]->gameObject().SetActive(true);
}

void GameplayB::OnDestroy() {
    world().ClearInstance(this);
    world().ClearInstance<MissionStage>(this);
}

SceneObject* GameplayB::CurrentMissionObject() const {
    return currMission >= 0 && currMission < static_cast<int>(missions.size()) ? missions[currMission].get()
                                                                               : nullptr;
}

SceneObject* GameplayB::CurrentMissionPlayer() const {
    return currMission >= 0 && currMission < static_cast<int>(missionPlayer.size())
               ? missionPlayer[currMission].get()
               : nullptr;
}

TimedRoutine GameplayB::GoToMissionsPanel() {
    // Stored before the wait, so the menu finds the flag even if the scene is left during the
    // delay.
    world().settings().Set(keys::OpenMissions, 1);
    // The 3 in this text is typed out and has to follow kReturnDelay by hand.
    LogInfo("Mission Complete: mission " + std::to_string(currMission) + ", back to '" + mainMenuSceneName +
            "' in 3 s");
    co_await WaitSeconds{kReturnDelay};
    world().LoadScene(mainMenuSceneName);
}

void GameplayB::GoToMissionPanelWrapper() {
    // The routine runs on this controller, not on the objective that reported completion, and the
    // caller does not wait for it.
    StartRoutine(GoToMissionsPanel());
}

void GameplayB::CompleteMission(World& world, Text* missionText) {
    // The label is optional; without one the mission still ends.
    if (missionText) {
        missionText->text = "Mission Complete";
        // The end of a mission is a large banner in the middle of the screen, not the line of the task.
        missionText->fontSize = kBannerFontSize;
        missionText->alignment = TextAnchor::MiddleCenter;
        if (RectTransform* rect = missionText->GetComponent<RectTransform>()) {
            // With anchors and pivot all at the centre, a zero anchoredPosition puts the middle of
            // the label in the middle of its parent, and sizeDelta is its plain size, 1600 by 240.
            rect->anchorMin = rect->anchorMax = rect->pivot = {0.5f, 0.5f};
            rect->anchoredPosition = {0.0f, 0.0f};
            rect->sizeDelta = {1600.0f, 240.0f};
        }
    }
    GameplayB* controller = world.Instance<GameplayB>();
    if (!controller) {
        world.log().Error("a mission objective was met, but the scene has no GameplayB to end it");
        return;
    }
    controller->GoToMissionPanelWrapper();
}

}  // namespace rs
