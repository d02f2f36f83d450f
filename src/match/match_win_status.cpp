/*
 * Handles the remote end-of-match call: it checks that no result is showing, parses the loser's
 * id, flags the match as ended on the session manager, then shows the panel with this peer's
 * result. The visible end panel is what makes later calls do nothing.
 */
#include "match/match_win_status.h"

#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"

namespace rs {

void Match_WinStatus::Reflect(TypeBuilder<Match_WinStatus>& t) {
    t.Remote("RPC_EndMatch_B", &Match_WinStatus::RPC_EndMatch_B)
        .Method("OnMatchStarted", &Match_WinStatus::OnMatchStarted);
}
RS_COMPONENT(Match_WinStatus)

void Match_WinStatus::RPC_EndMatch_B(const StringArray& input) {
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) return;
    SceneObject* endPanel = session->matchEndPanel.get();
    if (endPanel && endPanel->ActiveInHierarchy()) return;
    // A loser that is not a number would end the match with nobody shown as its loser: it changes nothing.
    int loserId = 0;
    if (input.empty() || !ParseInt(input[0], loserId)) {
        const std::string given = input.empty() ? std::string() : input[0];
        // insert reports false for a text already in the set, so each bad value is logged once
        // until OnMatchStarted clears it; an empty array counts as an empty text.
        if (badInputLogged_.insert(given).second)
            world().log().Warning("RPC_EndMatch_B: ignored, the loser '" + given + "' is not a player id");
        return;
    }
    session->matchEnded = true;
    world().log().Info("LoserID : " + std::to_string(loserId) +
                       " PlayernetworkID : " + std::to_string(session->playerNetworkId));
    // Without a panel the match is still marked as ended, only no result is shown.
    if (!endPanel) return;
    endPanel->SetActive(true);
    if (Text* label = endPanel->GetComponentInChildren<Text>(true))
        label->text = loserId == session->playerNetworkId ? kLost : kWon;
}

}  // namespace rs
