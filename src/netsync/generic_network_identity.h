// Marks a scene object as synchronised: its network name (the object's name) is equal on every peer.
// It registers with the scene's GenericNetworkManager when it starts and leaves the registries when its
// object is destroyed.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class GenericNetworkManager;

class GenericNetworkIdentity : public Component {
  public:
    static void Reflect(TypeBuilder<GenericNetworkIdentity>& t);

    /// A player object, named by its player id.
    bool player = false;
    /// This device owns the object: it sends the object's state and ignores incoming state for it.
    bool isLocalAuthority = false;
    /// The template the object was made from; empty until set.
    std::string originalName;
    /// The object was created by a spawn message from another peer.
    bool networkInstantiated = false;
    /// The object exists under the same fixed, unique name in every peer's scene and is never replaced.
    bool staticNetworkObject = false;
    /// The player whose peer made the object and alone may destroy or replace it over the network: the
    /// spawner of a spawned object, the player of a player object, the host (0) for scene and static
    /// objects and for what a departed player left behind. Follows the renumbering of the players.
    int ownerPlayerId = 0;

    void Start() override;
    void OnDestroy() override;

    /// Adds this identity to the manager's registry if absent (and a static one to its static list).
    void RegisterObject();
    /// One object's step of the first-message synchronisation: a host names the object after its instance
    /// number and sends it to the peers; any other peer destroys its copy, which the host's replaces.
    void SyncNetworkIdsAcrossNetworkForExistingObjects();
    /// True when the object's name is the decimal text of the own player id.
    bool IsLocalPlayer() const;
    /// For the designer's controls: stores i under "ElementInUse" when the object is named the text under
    /// "prefabInGame" followed by i, for i from 0 to the number under "prefabLen".
    void ElementInUse();
};

}  // namespace rs
