/*
 * Start finds the text and the identity, then writes whatever TagText returns. TagText derives the
 * player id from the name of the identity's object and picks between a LAN tag and a backend
 * display name, falling back to the LAN tag when the backend cannot help. LateUpdate handles the
 * facing on its own.
 */
#include "match/player_name_marker.h"

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/text_mesh.h"

namespace rs {

void Player_Name_Marker::Reflect(TypeBuilder<Player_Name_Marker>& t) {
    t.Field("textMesh", &Player_Name_Marker::textMesh).Field("nIdentity", &Player_Name_Marker::nIdentity);
}
RS_COMPONENT(Player_Name_Marker)

void Player_Name_Marker::Start() {
    if (!textMesh) textMesh = GetComponent<TextMesh>();
    if (!nIdentity) nIdentity = gameObject().GetComponentInParent<GenericNetworkIdentity>();
    // When TagText cannot identify the player it returns an empty string, which leaves the tag
    // blank.
    if (textMesh) textMesh->text = TagText();
}

std::string Player_Name_Marker::TagText() {
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session || !nIdentity) {
        LogError("Player_Name_Marker: no network identity or session to name '" + gameObject().Path() + "'");
        return {};
    }
    const std::string& name = nIdentity->gameObject().name;
    const bool own = name == std::to_string(session->playerNetworkId);
    int playerId = 0;
    // The own name already matched the session's id, so it is not parsed; playerId then stays 0
    // and goes unused.
    if (!own && !ParseInt(name, playerId)) {
        LogError("Player_Name_Marker: '" + name + "' is not named by a player id");
        return {};
    }
    // Players are shown counting from one, so id 0 becomes "PLAYER 1". The id is widened first
    // because adding 1 to the largest int would overflow.
    const std::string lanTag = own ? "YOU" : "PLAYER " + std::to_string(static_cast<long long>(playerId) + 1);
    if (session->useLan) return lanTag;
    const NetTransport* backend = session->backendTransport();
    if (!backend) {
        LogError("Player_Name_Marker: no backend session to name player '" + name + "'");
        return lanTag;
    }
    if (own) return backend->PlayerDisplayName();
    std::string displayName;
    if (backend->SessionPlayerDisplayName(playerId, displayName)) return displayName;
    // A session list without this player: the tag still tells the players apart.
    LogError("Player_Name_Marker: the session's player list has no entry " + std::to_string(playerId));
    return lanTag;
}

void Player_Name_Marker::LateUpdate() {
    // Copying the camera's direction, instead of aiming at its position, keeps the tags parallel
    // to one another across the view.
    if (const Camera* main = Camera::Main(world())) transform().SetForward(main->transform().forward());
}

}  // namespace rs
