// Each mission flown end to end by the autopilot in a headless game process: the spawn button, the
// on-screen controls, the objective, "Mission Complete", "OpenMissions" and the return to the menu.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/stored_settings.h"
#include "testing/test_world.h"

namespace rs {
namespace {

struct GameRun {
    int status = -1;
    std::string output;
    std::string log;
};

GameRun RunGame(const std::string& args, const std::string& profile) {
    testing::CommandResult run = testing::RunCommand(
        std::string(RS_BIN_DIR) + "/rotorstage --headless --profile " + profile + " " + args);
    return {run.status, run.output, testing::ReadTextFile(profile + "/rotorstage.log")};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(MissionsEndToEnd, TheAutopilotCompletesEveryMission) {
    for (int mission = 0; mission < 3; ++mission) {
        testing::TempDir profile;
        // 10 minutes of game time at most, with the same chances every run; the run ends by itself when the
        // menu is back.
        GameRun r = RunGame(
            "--scene Missions --mission " + std::to_string(mission) + " --autopilot --seed 0 --frames 36000",
            profile.path());
        SCOPED_TRACE("mission " + std::to_string(mission) + "\n" + r.output);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r.log, "Autopilot: flying mission " + std::to_string(mission)));
        EXPECT_TRUE(Has(r.log, "[INFO] Mission Complete"));
        EXPECT_TRUE(Has(r.log, "[INFO] loaded scene Menu"));
        EXPECT_TRUE(
            Has(r.log, "Autopilot: mission " + std::to_string(mission) + " complete, back in 'Menu'"));
        EXPECT_FALSE(Has(r.log, "[ERROR]"));
        StoredSettings settings(profile.path() + "/settings.sqlite");
        // The completed mission stored 1; the menu that opened after it clears it again.
        EXPECT_EQ(settings.GetInt("OpenMissions", -1), 0);
        EXPECT_EQ(settings.GetString("Difficulty"), "Hard");
        EXPECT_EQ(settings.GetInt("currMission"), mission);
    }
}

TEST(MissionsEndToEnd, TheAutopilotGivesUpOutsideTheMissionScene) {
    testing::TempDir profile;
    GameRun r = RunGame("--scene Menu --autopilot --frames 600", profile.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.log, "[ERROR] Autopilot: scene 'Menu' is not a mission scene")) << r.log;
    EXPECT_FALSE(Has(r.log, "Mission Complete"));
}

}  // namespace
}  // namespace rs
