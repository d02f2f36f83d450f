// The tower-defence game played end to end by the autopilot in a headless game process: the spawn button,
// the on-screen controls, the levels, the end of the game and the return to the menu.
#include <gtest/gtest.h>

#include <string>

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

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(TowerDefenceEndToEnd, TheAutopilotFightsThroughLevelsUntilTheGameEnds) {
    testing::TempDir profile;
    // At most 20 minutes of game time; the run ends by itself once the menu is back.
    const GameRun r = RunGame("--scene TowerDefence --autopilot --seed 3 --frames 72000", profile.path());
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Count(r.log, "Autopilot: hunting enemies in 'TowerDefence'"), 1);
    EXPECT_GE(Count(r.log, "[INFO] Tower defence: LEVEL "), 3);
    for (int level = 1; level <= 3; ++level)
        EXPECT_EQ(Count(r.log, "Tower defence: LEVEL " + std::to_string(level) + " ("), 1) << level;
    // The game ends with the fallen tower or every level cleared, exactly once, and the menu follows.
    EXPECT_EQ(Count(r.log, "the tower has fallen, game over") + Count(r.log, "levels cleared, back to"), 1);
    EXPECT_EQ(Count(r.log, "[INFO] loaded scene Menu"), 1);
    EXPECT_EQ(Count(r.log, "Autopilot: the tower-defence game ended at level "), 1);
    EXPECT_EQ(Count(r.log, "[ERROR]"), 0);
}

}  // namespace
}  // namespace rs
