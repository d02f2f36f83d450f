/*
 * Builds a fresh snapshot from two world instances on each call; a missing configuration or
 * session leaves the defaults: no duel, not started, id -1.
 */
#include "flight/duel_state.h"

#include "arstage/check_gyroscope.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/world.h"

namespace rs {

DuelState DuelState::Read(const World& world) {
    DuelState s;
    const CheckGyroscope* config = world.Instance<CheckGyroscope>();
    s.multiplayer = config && config->useMultiplayer;
    if (const GenericNetworkManager* session = world.Instance<GenericNetworkManager>()) {
        s.playerNetworkId = session->playerNetworkId;
        s.matchStarted = session->matchStarted;
    }
    return s;
}

}  // namespace rs
