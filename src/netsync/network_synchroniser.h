// Base of the components that stream an object's state in messages of their own kind (transforms as kind 1,
// animators as kind 8): the manager keeps them in its lists and hands them every message of that kind.
#pragma once

#include <string_view>

#include "platform/core/component.h"

namespace rs {

class GenericNetworkIdentity;

class NetworkSynchroniser : public Component {
  public:
    /// The identity on the object or its nearest ancestor, found when the component starts.
    Ref<GenericNetworkIdentity> nIdentity;

    /// Called with the whole text of every message of this synchroniser's kind; the synchroniser decides
    /// from the key in field 1 whether it is addressed.
    virtual void MessageReceived(std::string_view data) = 0;
};

}  // namespace rs
