// The combat duel between two real rotorstage processes on loopback: one hosts, the other joins by typed
// address, both play with the autopilot until one robot is defeated, and each ends by itself with opposite
// results.
#include <gtest/gtest.h>

#include <string>

#include "testing/game_process.h"
#include "testing/lossy_relay.h"

namespace rs::testing {
namespace {

TEST(CombatDuel, AHostAndAJoinerOnLoopbackFightToOppositeResults) {
    const std::string port = std::to_string(FreeLoopbackPort());
    const std::vector<std::string> common = {"--scene", "DuelCombat", "--autopilot", "--lan-port", port};
    GameProcess host, joiner;
    std::vector<std::string> hostArgs = common, joinArgs = common;
    hostArgs.push_back("--host");
    joinArgs.insert(joinArgs.end(), {"--join", "127.0.0.1:" + port});
    host.Start({}, hostArgs);
    ASSERT_TRUE(host.WaitForLog("Autopilot: in the combat duel as player 0")) << host.Log();
    joiner.Start({}, joinArgs);
    ASSERT_TRUE(joiner.WaitForLog("Autopilot: in the combat duel as player 1")) << joiner.Log();
    ASSERT_TRUE(host.WaitForLog("Autopilot: the duel has started")) << host.Log();
    ASSERT_TRUE(joiner.WaitForLog("Autopilot: the duel has started")) << joiner.Log();
    ASSERT_TRUE(host.WaitForLog("Autopilot: the duel is over: ")) << host.Log();
    ASSERT_TRUE(joiner.WaitForLog("Autopilot: the duel is over: ")) << joiner.Log();
    EXPECT_EQ(joiner.Wait(), 0) << joiner.Output();
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    const std::string h = host.Log(), j = joiner.Log();
    const bool hostWon = !LinesWith(h, "the duel is over: \"You've WON!\"").empty();
    EXPECT_EQ(
        LinesWith(h, hostWon ? "the duel is over: \"You've WON!\"" : "the duel is over: \"You've LOST!\"")
            .size(),
        1u)
        << h;
    EXPECT_EQ(
        LinesWith(j, hostWon ? "the duel is over: \"You've LOST!\"" : "the duel is over: \"You've WON!\"")
            .size(),
        1u)
        << j;
    for (const std::string& log : {h, j})
        EXPECT_TRUE(LinesWith(log, "[ERROR]").empty()) << log;
}

}  // namespace
}  // namespace rs::testing
