// The game as a real process: coins from a gift survive a restart, and the gift is not ready again.
#include <gtest/gtest.h>

#include <fstream>

#include "economy/settings_keys.h"
#include "platform/core/stored_settings.h"
#include "testing/test_world.h"

namespace rs {
namespace {

testing::CommandResult RunMenu(const std::string& profile, const std::string& script) {
    const std::string input = profile + "/input.txt";
    std::ofstream(input) << script;
    return testing::RunCommand(std::string(RS_BIN_DIR) +
                               "/rotorstage --headless --scene Menu --frames 600 --profile " + profile +
                               " --input " + input);
}

int StoredCoins(const std::string& profile) {
    StoredSettings settings(profile + "/settings.sqlite");
    return settings.Get(keys::CurrentCoins);
}

TEST(GiftRestart, CoinsFromAGiftSurviveARestartOfTheProcess) {
    testing::TempDir profile;
    testing::CommandResult first = RunMenu(profile.path(), "0.5 click Canvas/Button_Gift\n1 quit\n");
    ASSERT_EQ(first.status, 0) << first.output;
    const int coins = StoredCoins(profile.path());
    EXPECT_GE(coins, 300) << first.output;
    EXPECT_LE(coins, 600);
    // The second run finds the coins and a gift that is not ready yet: another click pays nothing.
    testing::CommandResult second = RunMenu(profile.path(), "0.5 click Canvas/Button_Gift\n1 quit\n");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(StoredCoins(profile.path()), coins);
    EXPECT_EQ(second.output.find("[ERROR]"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("[INFO] App Close Time : "), std::string::npos) << second.output;
}

}  // namespace
}  // namespace rs
