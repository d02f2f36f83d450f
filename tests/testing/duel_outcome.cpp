/*
 * Pulls the result text and both scores out of a log with one regular expression and cross-checks
 * the readings of two peers.
 */
#include "testing/duel_outcome.h"

#include <gtest/gtest.h>

#include <regex>

namespace rs::testing {

DuelOutcome ReadDuelOutcome(const std::string& log) {
    static const std::regex line(
        R"re(Autopilot: the duel is over: "([^"]*)" \(YOU (\d+), OPPONENT (\d+)\))re");
    std::smatch m;
    // The first match counts. Without one the defaults are returned, with found false and both
    // scores -1.
    if (!std::regex_search(log, m, line)) return {};
    return {true, m[1], std::stoi(m[2]), std::stoi(m[3])};
}

void ExpectAgreedOutcomes(const DuelOutcome& a, const DuelOutcome& b) {
    EXPECT_TRUE(a.found && b.found);
    EXPECT_EQ(a.own, b.opponent);
    EXPECT_EQ(a.opponent, b.own);
    if (a.own == b.own) {
        EXPECT_EQ(a.result, "Match Draw!");
        EXPECT_EQ(b.result, "Match Draw!");
    } else {
        EXPECT_EQ(a.result, a.own > b.own ? "You've WON!" : "You've LOST!");
        EXPECT_EQ(b.result, b.own > a.own ? "You've WON!" : "You've LOST!");
    }
}

}  // namespace rs::testing
