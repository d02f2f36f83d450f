// The project's own mission content: the menu's missions panel picks the mission, its other items open the
// modes, and the fire mission's helicopter
// puts fires out with its water hose at the rate the difficulty sets.
#include <gtest/gtest.h>

#include "arstage/spawn_script.h"
#include "flight/player.h"
#include "modes/missions/fire_counter.h"
#include "modes/missions/gameplay_b.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Builds a new world from the project content for each case, drives it with menu clicks or stored
// settings in steps of 1/60 s, and reads the outcome from the active scene, the settings and the
// mission objects. The menu tests follow a click into the scene it loads. FramesToPutOutAFire
// bypasses the menu by storing the mission itself, and returns a frame count that the last test
// compares between two difficulties.
constexpr float kDt = 1.0f / 60.0f;

TEST(MissionContent, TheMenuButtonsStoreTheMissionAndLoadTheMissionScene) {
    const char* buttons[] = {"Canvas/Panel_Missions/Grid/Button_RingRun",
                             "Canvas/Panel_Missions/Grid/Button_CargoDrop",
                             "Canvas/Panel_Missions/Grid/Button_FireWatch"};
    for (int mission = 0; mission < 3; ++mission) {
        auto world = testing::MakeWorld(testing::ProjectContent());
        ASSERT_TRUE(world->LoadSceneNow("Menu"));
        world->StepFrames(1, kDt);
        world->System<UiSystem>().ClickWidget("Canvas/Button_Missions");
        world->StepFrames(2, kDt);
        world->System<UiSystem>().ClickWidget(buttons[mission]);
        world->StepFrames(2, kDt);
        EXPECT_EQ(world->settings().GetInt("currMission"), mission);
        ASSERT_EQ(world->activeSceneName(), "Missions");
        auto* game = world->Instance<GameplayB>();
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->currMission, mission);
        // Exactly one mission text may be active, so a text left on from another mission fails
        // here too.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(game->missionTexts[i]->gameObject().ActiveSelf(), i == mission);
        EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    }
}

TEST(MissionContent, TheMenuOpensEveryMode) {
    const std::pair<const char*, const char*> buttons[] = {
        {"Canvas/Button_TowerDefence", "TowerDefence"},
        {"Canvas/Button_FreeFlight", "FlightTest"},
        {"Canvas/Button_Duel", "DuelContainers"},
        {"Canvas/Button_RobotDuel", "DuelCombat"},
        {"Canvas/Button_SensorCamera", "Menu_ARCameraACCELEROMETER"},
        {"Canvas/Button_LanText", "LanText"}};
    for (const auto& [button, scene] : buttons) {
        auto world = testing::MakeWorld(testing::ProjectContent());
        ASSERT_TRUE(world->LoadSceneNow("Menu"));
        world->StepFrames(1, kDt);
        world->System<UiSystem>().ClickWidget(button);
        world->StepFrames(2, kDt);
        EXPECT_EQ(world->activeSceneName(), scene);
        EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    }
}

/// Frames of hose contact the fire mission's helicopter needs to put out one fire at this difficulty.
int FramesToPutOutAFire(const std::string& difficulty) {
    auto world = testing::MakeWorld(testing::ProjectContent());
    // Both settings go in before the load, because the controller already has its mission when the
    // scene load returns. Index 2 is the third menu button, Button_FireWatch.
    world->settings().SetString("Difficulty", difficulty);
    world->settings().SetInt("currMission", 2);
    EXPECT_TRUE(world->LoadSceneNow("Missions"));
    world->StepFrames(2, kDt);
    world->FindObjectOfType<SpawnScript>()->ToggleTracking();
    world->StepFrames(1, kDt);
    auto* game = world->Instance<GameplayB>();
    auto* fires = game->CurrentMissionObject()->GetComponentInChildren<FireCounter>();
    EXPECT_EQ(fires->currFires, 3);
    SceneObject* heli = game->CurrentMissionPlayer();
    Player* player = heli->GetComponent<Player>();

    Transform* spot = nullptr;
    for (const Ref<Transform>& s : fires->fireList)
        if (!spot && s->childCount() > 0) spot = s.get();
    // Hover where the hose ray meets the middle of the spot.
    Vector3 hose = (player->waterHoseTarget->position() - heli->transform().position()).normalized();
    Vector3 target = spot->position() + Vector3(0, 0.01f, 0);
    // The hose direction is a unit vector pointing down, so 0.2 / -hose.y is the length along it
    // that drops 0.2. With a direction of (0.6, -0.8, 0) the length is 0.25, and the helicopter
    // hovers 0.15 to the side and 0.2 above the target.
    heli->transform().SetPosition(target - hose * (0.2f / -hose.y));
    heli->GetComponent<Rigidbody>()->velocity = Vector3::zero();
    Ref<SceneObject> fire = &spot->GetChild(0)->gameObject();
    int frames = 0;
    // The limit ends the loop when the hose misses; the fire reference then still holds and the
    // check below reports the difficulty.
    while (fire && frames < 400) {
        world->StepFrames(1, kDt);
        ++frames;
    }
    EXPECT_FALSE(fire) << difficulty;
    EXPECT_EQ(fires->currFires, 2);
    EXPECT_FALSE(fires->missionComplete);
    return frames;
}

TEST(MissionContent, TheHoseOnHardTakesFourTimesAsLongAsOnEasy) {
    int easy = FramesToPutOutAFire("Easy");
    int hard = FramesToPutOutAFire("Hard");
    // The ratio shows once one frame is taken off each count: 25 against 100 is the factor of
    // four, while 26 against 101 is slightly less.
    EXPECT_NEAR(easy, 26, 2);
    EXPECT_NEAR(hard, 101, 2);
}

}  // namespace
}  // namespace rs
