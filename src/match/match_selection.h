// The match-type selector of the duel scene: one button per match type, the chosen one white and the others
// grey; it tells the session manager which type to play and remembers the choice under "SelectedMatchID".
#pragma once

#include <vector>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Button;

class Match_Selection : public Component {
  public:
    static void Reflect(TypeBuilder<Match_Selection>& t);

    static constexpr Color kSelectedColor{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr Color kUnselectedColor{0.7f, 0.7f, 0.7f, 1.0f};

    /// One button per match type, in the order of the match types; each button's image marks the choice.
    std::vector<Ref<Button>> matchButtons;
    /// Must equal the number of buttons.
    int numberOfMatchTypes = 0;

    /// Selects the stored match type.
    void Start() override;
    /// Marks button `matchID`, hands the type to the session manager and stores it; an index past the
    /// match types (or the buttons) is refused and changes nothing.
    void SelectMatch(int matchID);
};

}  // namespace rs
