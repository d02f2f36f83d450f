/*
 * Read gathers a fresh snapshot from two world instances, either of which may be absent, and
 * FindOwnVehicle uses it to choose between lookup by tag and lookup by name.
 */
#include "arstage/duel_state.h"

#include <string>

#include "arstage/check_gyroscope.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/world.h"

namespace rs {

DuelState DuelState::Read(const World& world) {
    DuelState s;
    const CheckGyroscope* config = world.Instance<CheckGyroscope>();
    s.multiplayer = config && config->useMultiplayer;
    // Without a session the defaults stay: id -1 and match not started.
    if (const GenericNetworkManager* session = world.Instance<GenericNetworkManager>()) {
        s.playerNetworkId = session->playerNetworkId;
        s.matchStarted = session->matchStarted;
    }
    return s;
}

SceneObject* FindOwnVehicle(const World& world) {
    const DuelState duel = DuelState::Read(world);
    if (!duel.multiplayer) return world.FindWithTag("Player");
    // Id 2 looks for an object named "2"; while the id is unknown the name sought is "-1".
    const std::string ownName = std::to_string(duel.playerNetworkId);
    for (SceneObject* candidate : world.FindGameObjectsWithTag("Player")) {
        if (candidate->name == ownName) return candidate;
    }
    return nullptr;
}

}  // namespace rs
