// What a duel autopilot logs at the end of a duel ("Autopilot: the duel is over: ..."), read back, and the
// check that two peers of one duel agree on it: each one's score is the other's opponent score, and the
// results are opposite, or a draw on both.
#pragma once

#include <string>

namespace rs::testing {

struct DuelOutcome {
    bool found = false;
    std::string result;
    int own = -1;
    int opponent = -1;
};

/// The logged end of the duel in `log`; `found` is false when there is none.
DuelOutcome ReadDuelOutcome(const std::string& log);

/// Adds a test failure for each way in which the two ends of one duel disagree.
void ExpectAgreedOutcomes(const DuelOutcome& a, const DuelOutcome& b);

}  // namespace rs::testing
