/*
 * Applies a match choice along one path: Start reads the stored id and passes it to SelectMatch,
 * which checks it, recolours the buttons, stores it and hands it to the session manager.
 */
#include "match/match_selection.h"

#include "economy/settings_keys.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/graphic.h"

namespace rs {

namespace {

// Prefers the button's own target graphic; the result is null when the object has no Graphic
// either, so callers test it.
Graphic* ImageOf(Button& button) {
    if (button.targetGraphic) return button.targetGraphic.get();
    return button.gameObject().GetComponent<Graphic>();
}

}  // namespace

void Match_Selection::Reflect(TypeBuilder<Match_Selection>& t) {
    t.Field("matchButtons", &Match_Selection::matchButtons)
        .Field("numberOfMatchTypes", &Match_Selection::numberOfMatchTypes)
        .Method("SelectMatch", &Match_Selection::SelectMatch);
}
RS_COMPONENT(Match_Selection)

void Match_Selection::Start() {
    // A mismatch is only logged, and selection goes on with the ids both counts cover: with 3
    // types and 2 buttons, id 2 is refused.
    if (numberOfMatchTypes != static_cast<int>(matchButtons.size()))
        LogError("Match Count Error : Check Match Buttons");
    SelectMatch(world().settings().Get(keys::SelectedMatchID));
}

void Match_Selection::SelectMatch(int matchID) {
    // Only indices below both counts are usable: a button past the match types, or a type without a button.
    if (matchID < 0 || matchID >= numberOfMatchTypes || matchID >= static_cast<int>(matchButtons.size())) {
        LogError("Match ID exceeds number of matchTypes");
        return;
    }
    // All turn grey first, so the chosen one has to be coloured after this loop.
    for (const Ref<Button>& button : matchButtons) {
        if (Graphic* image = button ? ImageOf(*button) : nullptr) image->color = kUnselectedColor;
    }
    if (Button* chosen = matchButtons[static_cast<std::size_t>(matchID)].get()) {
        if (Graphic* image = ImageOf(*chosen)) image->color = kSelectedColor;
    }
    // Stored before the session lookup, so the choice is kept even when there is no session
    // manager.
    world().settings().Set(keys::SelectedMatchID, matchID);
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) {
        LogError("Match_Selection: the scene has no GenericNetworkManager to play the match type");
        return;
    }
    session->selectedMatchID = matchID;
    session->SetMatchInfo();
}

}  // namespace rs
