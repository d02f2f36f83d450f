// Base of the components that stream an object's state in messages of their own kind (transforms as kind 1,
// animators as kind 8): the manager keeps them in its lists and hands them the messages of that kind whose
// key (field 1) names them.
#pragma once

#include <string>
#include <string_view>

#include "netsync/generic_network_identity.h"
#include "netsync/net_message.h"
#include "platform/core/component.h"
#include "platform/core/scene_object.h"

namespace rs {

class GenericNetworkManager;

class NetworkSynchroniser : public Component {
  public:
    /// The identity on the object or its nearest ancestor, found when the component starts.
    Ref<GenericNetworkIdentity> nIdentity;

    /// Called with the whole text of a message of this synchroniser's kind whose key may be this
    /// synchroniser's; it decides from the key in field 1 whether it is addressed.
    virtual void MessageReceived(std::string_view data) = 0;

    /// True when `key` is this synchroniser's key: its identity's name, "_", its own object's name. Never
    /// true without an identity.
    bool HasKey(std::string_view key) const {
        // Asked on every streamed message, so kept inline.
        const GenericNetworkIdentity* identity = nIdentity.get();
        if (!identity) return false;
        const std::string& owner = identity->gameObject().name;
        const std::string& own = gameObject().name;
        return key.size() == owner.size() + 1 + own.size() && key[owner.size()] == kNetNameSeparator &&
               SameName(key.substr(0, owner.size()), owner) && SameName(key.substr(owner.size() + 1), own);
    }
    /// This synchroniser's key; empty without an identity.
    std::string Key() const;

    /// This device sends the object's state: the object is this device's player, the identity has
    /// `isLocalAuthority`, or this device is the host and the object is nobody's player.
    bool OwnedHere(const GenericNetworkManager& manager) const;

  protected:
    /// Logs why a message was dropped, the first time only: a peer that keeps sending a broken message
    /// does not flood the log.
    void DropOnce(const std::string& why);

  private:
    bool reportedDrop_ = false;
};

}  // namespace rs
