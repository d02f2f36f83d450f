// The engine's own networking session: it hosts on a port or connects as a client to an address and port,
// over ENet, polled once per frame on the frame thread. Direct-connection matchmaking drives it.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class EngineNetworkManager : public Component {
  public:
    static void Reflect(TypeBuilder<EngineNetworkManager>& t);
    static constexpr int kDefaultPort = 7777;

    /// Address the client connects to.
    std::string networkAddress = "127.0.0.1";
    /// Port the host listens on and the client connects to.
    int networkPort = kDefaultPort;
    /// Name of the hosted match.
    std::string matchName;
    int maxConnections = 4;

    /// Listens on `networkPort` on every interface (port 0: a free one, written back to `networkPort`); false
    /// (logged) when the port cannot be bound.
    bool StartHost();
    /// Connects to `networkAddress`:`networkPort`; false (logged) when the address cannot be used.
    bool StartClient();
    void StopHost();
    void StopClient();
    /// Hosting, or a client that is connecting or connected.
    bool IsNetworkActive() const { return host_ != nullptr; }
    bool IsHost() const { return host_ && isServer_; }
    /// A client connected to its host.
    bool IsClientConnected() const { return connected_; }
    /// Clients connected to this host.
    int ConnectionCount() const { return connections_; }

    void Update() override;
    void OnDestroy() override;

  private:
    void Stop();

    void* host_ = nullptr;
    void* serverPeer_ = nullptr;
    bool isServer_ = false;
    bool connected_ = false;
    int connections_ = 0;
};

}  // namespace rs
