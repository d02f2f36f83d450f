// The combat duel's outcome: the defeated robot's announcement ends the match once and shows each peer
// whether it won or lost. It sits in the arena's props, named "Multiplayer" with an identity of that name.
#pragma once

#include <set>
#include <string>

#include "platform/core/component.h"
#include "platform/core/method_arg.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Match_WinStatus : public Component {
  public:
    static void Reflect(TypeBuilder<Match_WinStatus>& t);

    static constexpr const char* kLost = "You've LOST!";
    static constexpr const char* kWon = "You've WON!";

    /// Remote procedure: the first element is the defeated player's id in decimal. The first call that finds
    /// the end panel hidden ends the match and shows the result; later ones change nothing.
    void RPC_EndMatch_B(const StringArray& input);
    /// The countdown's start of a match (this sits in the arena's props): ids refused in an earlier match
    /// are reported again.
    void OnMatchStarted() { badInputLogged_.clear(); }

  private:
    std::set<std::string> badInputLogged_;
};

}  // namespace rs
