/*
 * Builds the name key of a synchroniser, decides whether this device sends the object's state, and
 * limits the logging of dropped messages to one entry per component.
 */
#include "netsync/network_synchroniser.h"

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/scene_object.h"

namespace rs {

std::string NetworkSynchroniser::Key() const {
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!identity) return {};
    // Must join the names just as HasKey compares them, or the two would disagree about a key.
    return identity->gameObject().name + kNetNameSeparator + gameObject().name;
}

bool NetworkSynchroniser::OwnedHere(const GenericNetworkManager& manager) const {
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!identity) return false;
    return identity->isLocalAuthority || identity->IsLocalPlayer() ||
           (manager.IsServer() && !identity->player);
}

void NetworkSynchroniser::DropOnce(const std::string& why) {
    if (reportedDrop_) return;
    reportedDrop_ = true;
    LogError(why);
}

}  // namespace rs
