// The start countdown of a duel: shown once the room is full, it counts "3", "2", "1" a second each, then
// declares the match started, wakes the selected match type's props with "OnMatchStarted" and hides itself.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;

class Panel_MatchStart : public Component {
  public:
    static void Reflect(TypeBuilder<Panel_MatchStart>& t);

    static constexpr int kCountFrom = 3;

    /// Shows the countdown digit.
    Ref<Text> countDownText;

    /// Starts the countdown (the first time the panel is shown).
    void Start() override;

  private:
    TimedRoutine CountDown();
    void Show(int count);
};

}  // namespace rs
