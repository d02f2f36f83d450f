#include "testing/duel_outcome.h"

#include <gtest/gtest.h>

#include <regex>

namespace rs::testing {

DuelOutcome ReadDuelOutcome(const std::string& log) {
    static const std::regex line(
        R"re(Autopilot: the duel is over: "([^"]*)" \(YOU (\d+), OPPONENT (\d+)\))re");
    std::smatch m;
    if (!std::regex_search(log, m, line)) return {};
    return {true, m[1], std::stoi(m[2]), std::stoi(m[3])};
}

void ExpectAgreedOutcomes(const DuelOutcome& a, const DuelOutcome& b, int lateDeliveries) {
    EXPECT_TRUE(a.found && b.found);
    // What a peer saw of the other's score never exceeds that score, and trails it only by late deliveries.
    EXPECT_LE(b.opponent, a.own);
    EXPECT_LE(a.own, b.opponent + lateDeliveries) << "a's score as a counted it and as b saw it";
    EXPECT_LE(a.opponent, b.own);
    EXPECT_LE(b.own, a.opponent + lateDeliveries) << "b's score as b counted it and as a saw it";
    for (const DuelOutcome* o : {&a, &b}) {
        EXPECT_EQ(o->result, o->own > o->opponent   ? "You've WON!"
                             : o->own < o->opponent ? "You've LOST!"
                                                    : "Match Draw!")
            << "YOU " << o->own << ", OPPONENT " << o->opponent;
    }
}

}  // namespace rs::testing
