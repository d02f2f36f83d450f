// Each mission flown end to end by the autopilot in a headless game process: the spawn button, the
// on-screen controls, the objective, "Mission Complete", "OpenMissions" and the return to the menu.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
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
    std::string cmd =
        std::string(RS_BIN_DIR) + "/rotorstage --headless --profile " + profile + " " + args + " 2>&1";
    GameRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.output.append(buf.data(), n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream log(profile + "/rotorstage.log");
    std::stringstream text;
    text << log.rdbuf();
    r.log = text.str();
    return r;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(MissionsEndToEnd, TheAutopilotCompletesEveryMission) {
    for (int mission = 0; mission < 3; ++mission) {
        testing::TempDir profile;
        // 10 minutes of game time at most; the run ends by itself when the menu is back.
        GameRun r =
            RunGame("--scene Missions --mission " + std::to_string(mission) + " --autopilot --frames 36000",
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
        EXPECT_EQ(settings.GetInt("OpenMissions"), 1);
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
