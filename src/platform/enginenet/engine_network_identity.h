// An object of the engine networking layer: the manager spawns one on every peer under one network id and
// streams its pose from the peer that owns it. Gameplay asks `HasAuthority` before it moves the object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class EngineNetworkManager;

class EngineNetworkIdentity : public Component {
  public:
    static void Reflect(TypeBuilder<EngineNetworkIdentity>& t);

    /// This peer moves the object: the network is running and this peer's connection owns it. Objects
    /// placed in a scene belong to the host (connection 0).
    bool HasAuthority() const;
    /// The object is this peer's player (spawned by the manager for this peer's connection).
    bool IsLocalPlayer() const { return isPlayer_ && HasAuthority(); }
    /// 0 for an object the manager did not spawn (it is not streamed).
    std::uint32_t netId() const { return netId_; }
    /// The connection whose peer moves the object: 0 the host, 1 and up its clients.
    int ownerConnection() const { return ownerConnection_; }

    void OnDestroy() override;

  private:
    friend class EngineNetworkManager;
    EngineNetworkManager* manager_ = nullptr;
    std::uint32_t netId_ = 0;
    std::string templateName_;
    int ownerConnection_ = 0;
    bool isPlayer_ = false;
};

}  // namespace rs
