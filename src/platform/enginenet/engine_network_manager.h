// The engine's own networking session: it hosts on a port, connects as a client to an address and port, or
// meets its match on the relay service (a relay host and its clients talk through the relay). Either way the
// host numbers the connections (itself 0, its clients 1, 2, ... in arrival order), spawns `playerPrefab` for
// each, and every object it spawns is streamed from the peer that owns it (its authority). ENet, polled once
// per frame on the frame thread. Direct-connection matchmaking drives it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/enginenet/relay_matchmaking_client.h"

namespace rs {

class EngineNetworkIdentity;
struct EngineNetworkMessage;

class EngineNetworkManager : public Component {
  public:
    static void Reflect(TypeBuilder<EngineNetworkManager>& t);
    static constexpr int kDefaultPort = 7777;
    static constexpr int kHostConnection = 0;
    /// Objects spawned by the host's messages that a client keeps at once; more are refused.
    static constexpr std::size_t kMaxRemoteObjects = 256;

    /// Address the client connects to.
    std::string networkAddress = "127.0.0.1";
    /// Port the host listens on and the client connects to.
    int networkPort = kDefaultPort;
    /// Name of the hosted match.
    std::string matchName;
    int matchSize = 4;
    int maxConnections = 4;
    /// The relay service's address, ending in "relay?"; the setting "relay.url" when empty.
    std::string relayUrl;
    /// Spawned by the host for every connection, its own included; none when empty.
    TemplateRef playerPrefab;
    /// Poses an owner sends per second for each object it owns.
    float sendRate = 20.0f;

    /// Listens on `networkPort` on every interface (port 0: a free one, written back to `networkPort`); false
    /// (logged) when the port cannot be bound.
    bool StartHost();
    /// Connects to `networkAddress`:`networkPort`; false (logged) when the address cannot be used.
    bool StartClient();
    /// Hosts the relay match of this ticket (the answer of creating it): connects to the relay.
    bool StartHost(const RelayMatchInfo& match);
    /// Joins the relay match of this ticket (the answer of joining it).
    bool StartClient(const RelayMatchInfo& match);
    void StopHost();
    void StopClient();

    /// Starts the relay matchmaking client on `relayUrl`.
    void StartMatchMaker();
    void StopMatchMaker();
    /// The relay matchmaking client; null until started.
    RelayMatchmakingClient* matchMaker() { return matchMaker_.get(); }
    const RelayMatchmakingClient* matchMaker() const { return matchMaker_.get(); }
    /// The layer's own answer to joining a relay match: on success starts the client on it, else logs why.
    void OnMatchJoined(bool success, const std::string& extendedInfo, const RelayMatchInfo& match);

    /// Hosting, or a client that is connecting or connected.
    bool IsNetworkActive() const { return host_ != nullptr; }
    bool IsHost() const { return host_ && isServer_; }
    /// Through the relay service.
    bool UsingRelay() const { return host_ && relay_; }
    /// A client connected to its host (through the relay: the host has numbered it).
    bool IsClientConnected() const { return host_ && !isServer_ && localConnection_ > 0; }
    /// Clients connected to this host.
    int ConnectionCount() const { return static_cast<int>(clients_.size()); }
    /// This peer's connection: 0 on a running host, its number on a numbered client, -1 otherwise.
    int localConnectionId() const { return localConnection_; }
    /// The relay match being hosted or joined.
    const RelayMatchInfo& relayMatch() const { return relayMatch_; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    friend class EngineNetworkIdentity;

    bool Open(bool server, const std::string& address, int port, std::size_t peers);
    void Stop();
    void OnConnected(void* peer);
    void OnDisconnected(void* peer, std::uint32_t data);
    void OnPacket(void* peer, std::string_view bytes);
    void OnRelayFrame(std::string_view bytes);
    void OnClientArrived(int connection, void* peer);
    void OnClientLeft(int connection);
    void OnMessage(int from, std::string_view bytes);
    /// Sends to one client (a connection id) or, with -1, to every client; a client sends only to the host.
    void SendTo(int connection, const EngineNetworkMessage& message, bool reliable);
    void SendPoses();
    void Spawn(const std::string& templateName, int owner, bool isPlayer);
    void Forget(EngineNetworkIdentity& identity);
    void DestroyAllSpawned();

    void* host_ = nullptr;
    void* serverPeer_ = nullptr;  // a client's host, or the relay
    bool isServer_ = false;
    bool relay_ = false;
    int localConnection_ = -1;
    RelayMatchInfo relayMatch_;
    std::unique_ptr<RelayMatchmakingClient> matchMaker_;
    std::map<int, void*> clients_;  // direct host: connection id -> its ENet peer (null through the relay)
    int nextConnection_ = 1;
    std::map<std::uint32_t, EngineNetworkIdentity*> objects_;
    std::uint32_t nextNetId_ = 1;
    std::size_t remoteObjects_ = 0;
    float sinceLastPoses_ = 0.0f;
    bool refusedSpawnLogged_ = false;
};

}  // namespace rs
