// The whole game as a player meets it, through the real rotorstage process: the splash leads to the menu,
// the code console grants coins, tower defence opens with its hangar, a stat is upgraded, a helicopter is
// bought and flown, the settings panel goes back to the menu; the choices survive a restart. Then the
// window under Xvfb shows the splash, the menu's items in place and the hangar as it was left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "economy/settings_keys.h"
#include "platform/core/stored_settings.h"
#include "platform/device/image.h"
#include "screenshot_support.h"
#include "testing/test_world.h"

namespace rs {
namespace {

struct Rgb {
    float r, g, b;
};

Rgb Sample(const Image& img, int cx, int cy) {
    Rgb sum{0, 0, 0};
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
            const std::uint8_t* p =
                img.Pixel(std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
            sum.r += p[0];
            sum.g += p[1];
            sum.b += p[2];
        }
    return {sum.r / 25, sum.g / 25, sum.b / 25};
}

class GameFlow : public ::testing::Test {
  protected:
    /// Runs the game on the shared profile; `args` pick the scene, frames, input and screenshot.
    testing::CommandResult Run(const std::string& args, bool window = false) {
        std::string env = "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ";
        if (window) env += "DISPLAY=:" + std::to_string(SharedXvfb().display()) + " ";
        return testing::RunCommand(env + RS_ROTORSTAGE + (window ? "" : " --headless") + " --profile " +
                                   profile.path() + "/profile " + args + " 2>&1");
    }
    std::string Log() { return testing::ReadTextFile(profile.path() + "/profile/rotorstage.log"); }
    Image Shot(const std::string& args) {
        const std::string shot = profile.path() + "/shot.png";
        std::remove(shot.c_str());
        testing::CommandResult r = Run(args + " --width 1280 --height 720 --screenshot " + shot, true);
        EXPECT_EQ(r.status, 0) << r.output;
        Image img;
        std::string error;
        EXPECT_TRUE(LoadImageFile(shot, img, error)) << error << "\n" << r.output;
        return img;
    }

    testing::TempDir profile;
};

TEST_F(GameFlow, SplashMenuHangarAndBackAndTheChoicesSurviveARestart) {
    const std::string script = profile.path() + "/session.txt";
    std::ofstream(script) << R"(# the splash ends by itself after 3 s: the menu
4    click Canvas/Title
4.3  type Canvas/Console/Input vorte
4.4  key Return
4.8  click Canvas/Button_Gift
5.2  click Canvas/Button_TowerDefence
6.5  click Canvas/Panel_Stats/Side/Button_Upgrade1
7    click Canvas/Panel_Stats/Side/Button_Play
7.5  click Canvas/Hangar/Button_Next
8    click Canvas/Panel_ItemLock/Plate/Button_Unlock
8.5  click Canvas/Button_Spawn
9    press Canvas/Panel_Controls/Button_Up
10   release Canvas/Panel_Controls/Button_Up
10.5 key Escape
11   click Canvas/Panel_Settings/Button_Quit
12.5 quit
)";
    testing::CommandResult r = Run("--frames 1200 --input " + script);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string log = Log();
    for (const char* line : {"loaded scene Splash", "loaded scene Menu", "loaded scene TowerDefence",
                             "[INFO] locked", "[INFO] unlocked", "application quit"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[WARNING] UI:"), std::string::npos) << "every scripted control was there\n" << log;
    EXPECT_LT(log.find("loaded scene TowerDefence"), log.rfind("loaded scene Menu")) << "back in the menu";
    {
        StoredSettings settings(profile.path() + "/profile/settings.sqlite");
        EXPECT_EQ(settings.Get(keys::CurrPlayer), 1) << "Dovetwin";
        const int coins = settings.Get(keys::CurrentCoins);
        EXPECT_GE(coins, 10000 + 300 - 1500) << "the code's coins and a gift, less Dovetwin's price";
        EXPECT_LE(coins, 10000 + 600 - 1500);
        EXPECT_EQ(settings.Get(keys::Difficulty), "Hard");
    }
    const std::string saves = testing::ReadTextFile(profile.path() + "/profile/saves/autosave.json");
    EXPECT_NE(saves.find("Dovetwin"), std::string::npos) << saves;
    const std::string legacy = testing::ReadTextFile(profile.path() + "/profile/saves/legacy_autosave.json");
    EXPECT_NE(legacy.find(R"([["String","Wrenlet"],["Int32",1],["Int32",0]])"), std::string::npos) << legacy;
    EXPECT_NE(legacy.find(R"(["Int32",5000])"), std::string::npos) << "6000 upgrade coins less 1000\n"
                                                                   << legacy;

    // Started again: the bought helicopter is chosen and unlocked, nothing is locked.
    std::remove((profile.path() + "/profile/rotorstage.log").c_str());
    r = Run("--scene TowerDefence --frames 30");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(Log().find("[INFO] unlocked"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("[INFO] locked"), std::string::npos) << Log();
}

TEST_F(GameFlow, TheWindowShowsTheSplashTheMenuAndTheHangar) {
    if (!SharedXvfb().installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(SharedXvfb().IsRunning()) << "Xvfb did not start";
    // The splash's rotor hub (orange) in the middle, 40 % down.
    Image splash = Shot("--frames 20");
    ASSERT_EQ(splash.width, 1280);
    const Rgb hub = Sample(splash, 640, 288);
    EXPECT_GT(hub.r, 200);
    EXPECT_GT(hub.r, hub.b + 100);

    // The menu after its items have slid in: TOWER DEFENCE (green) at its place, 130 canvas units above
    // the middle (1280 x 720 shows the 1920 x 1080 canvas at 2/3).
    Image menu = Shot("--scene Menu --frames 90");
    const Rgb item = Sample(menu, 640 + 200, 360 - 87);
    EXPECT_GT(item.g, item.r + 40);
    EXPECT_GT(item.g, item.b + 40);
    const Rgb left = Sample(menu, 100, 360 - 87);
    EXPECT_LT(left.g, 60) << "nothing is left on the way in";

    // Tower defence opens on the stats screen: its dark side panel on the right.
    Image hangar = Shot("--scene TowerDefence --frames 30");
    const Rgb side = Sample(hangar, 1280 - 220, 470);
    EXPECT_LT(side.r + side.g + side.b, 240) << "the room behind is far brighter";
}

}  // namespace
}  // namespace rs
