#include "netsync/network_synchroniser.h"

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/scene_object.h"

namespace rs {

bool NetworkSynchroniser::HasKey(std::string_view key) const {
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!identity) return false;
    const std::string& owner = identity->gameObject().name;
    const std::string& own = gameObject().name;
    return key.size() == owner.size() + 1 + own.size() && key.starts_with(owner) &&
           key[owner.size()] == kNetNameSeparator && key.ends_with(own);
}

std::string NetworkSynchroniser::Key() const {
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!identity) return {};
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
