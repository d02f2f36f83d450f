#include "match/match_timer.h"

#include <algorithm>
#include <cmath>

#include "netsync/generic_network_manager.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"

namespace rs {

namespace {

std::string TwoDigits(long value) {
    std::string digits = std::to_string(value);
    return digits.size() < 2 ? "0" + digits : digits;
}

}  // namespace

void Match_Timer::Reflect(TypeBuilder<Match_Timer>& t) {
    t.Field("timeText", &Match_Timer::timeText);
}
RS_COMPONENT(Match_Timer)

std::string Match_Timer::Label(float secondsLeft) {
    // The clock counts whole seconds down to 0; a designer's odd start value shows its floor, capped so
    // that it converts.
    constexpr float kLongest = 1e9f;
    const long seconds = secondsLeft > 0 ? static_cast<long>(std::floor(std::min(secondsLeft, kLongest))) : 0;
    return "TIME : " + TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

void Match_Timer::Awake() {
    if (!timeText) timeText = GetComponent<Text>();
}

void Match_Timer::Update() {
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (session && timeText) timeText->text = Label(session->matchCurrTimeLeft);
}

}  // namespace rs
