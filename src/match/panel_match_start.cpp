/*
 * Runs the countdown as a routine that Start launches and that suspends for a second after each
 * digit. When it runs out, the routine hands over to the match through the session: it sets the
 * shared matchStarted flag, then broadcasts to the holder of the selected match entry.
 */
#include "match/panel_match_start.h"

#include <string>

#include "netsync/generic_network_manager.h"
#include "netsync/match_info.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"

namespace rs {

void Panel_MatchStart::Reflect(TypeBuilder<Panel_MatchStart>& t) {
    t.Field("countDownText", &Panel_MatchStart::countDownText);
}
RS_COMPONENT(Panel_MatchStart)

void Panel_MatchStart::Start() {
    StartRoutine(CountDown());
}

void Panel_MatchStart::Show(int count) {
    if (countDownText) countDownText->text = std::to_string(count);
}

TimedRoutine Panel_MatchStart::CountDown() {
    int count = kCountFrom;
    Show(count);
    co_await WaitSeconds{1.0f};
    // The decrement comes before the test, so with kCountFrom = 3 the digits 3, 2 and 1 each stay
    // a second and 0 ends the loop unshown. The start value must be at least 1.
    while (--count != 0) {
        Show(count);
        co_await WaitSeconds{1.0f};
    }
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) {
        LogError("Panel_MatchStart: the scene has no GenericNetworkManager to start the match");
        co_return;
    }
    // Set before the broadcast, so that a handler of "OnMatchStarted" already finds the match
    // running.
    session->matchStarted = true;
    const MatchInfo* info = session->matchInfo.get();
    const int selected = session->selectedMatchID;
    SceneObject* holder = nullptr;
    // Both ends are checked before the cast, because a negative index would turn into a huge
    // unsigned one.
    if (info && selected >= 0 && selected < static_cast<int>(info->matchData.size()))
        holder = info->matchData[static_cast<std::size_t>(selected)].matchObjectHolder.get();
    if (holder) {
        holder->BroadcastMessage("OnMatchStarted");
    } else {
        LogError("Panel_MatchStart: match type " + std::to_string(selected) +
                 " has no matchObjectHolder to start");
    }
    gameObject().SetActive(false);
}

}  // namespace rs
