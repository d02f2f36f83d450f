// The tower-defence game played end to end by the autopilot in a headless game process: the spawn button,
// the on-screen controls, the levels, the end of the game and the return to the menu.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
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
    const std::string cmd =
        std::string(RS_BIN_DIR) + "/rotorstage --headless --profile " + profile + " " + args + " 2>&1";
    GameRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.output.append(buf.data(), n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream log(profile + "/rotorstage.log");
    std::stringstream text;
    text << log.rdbuf();
    r.log = text.str();
    return r;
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
