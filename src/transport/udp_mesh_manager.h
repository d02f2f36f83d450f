// The UDP mesh transport of LAN duels: hosts or joins (by LAN discovery or a typed address) over the
// reliable-UDP layer, numbers the players (host 0, then 1, 2, ...), carries the framework's message texts
// and reports connections and departures to the session manager. Two topologies: ServerClient (the
// others reach only the host, which relays) and Mesh (every device also connects to every other).
//
// Player ids of connections: the host's connection k is player k + 1; on a device with player id m,
// connection k is player k when k < m and k + 1 otherwise. A device's connections are numbered in
// connection order across its managers (the connecting side's first, then the listening side's), which
// keeps them in player order as players join one after another and as the ones above a departed player
// move down. Packet bodies: the 32-bit little-endian byte count and the UTF-8 text; discovery bodies are
// the one byte 1.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "netsync/net_message.h"
#include "netsync/net_transport.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/net/net_manager.h"
#include "platform/net/stun_client.h"
#include "platform/ui/input_field.h"

namespace rs {

class GenericNetworkManager;

enum class NetworkType { ServerClient = 0, Mesh = 1 };
std::span<const char* const> EnumNames(NetworkType*);

class UdpMeshManager : public Component, public NetTransport, public NetEventListener {
  public:
    static void Reflect(TypeBuilder<UdpMeshManager>& t);

    // ---- designer fields
    Ref<InputField> connectToIP;
    Ref<InputField> connectToPort;
    Ref<InputField> msgInput;
    NetworkType networkType = NetworkType::ServerClient;
    /// Port of the listening side and of discovery; the port component's port when hosting or joining.
    int lanPort = 5000;

    // ---- state
    bool isServer = false;
    /// The connection key; the selected match type sets its own. Never logged.
    std::string gameKey;
    /// STUN server host and port, from the settings (stun.host, stun.port).
    std::string stunServerURL;
    int stunServerPort = 19302;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // ---- operations
    void StartServer();
    void ConnectToServer(bool discover);
    /// The join buttons.
    void JoinByAddress() { ConnectToServer(false); }
    void JoinByDiscovery() { ConnectToServer(true); }
    void StartServerOnClientForTwoWayComm();
    void SendString(std::string_view msg, bool reliable, int peerId);
    /// Asks the STUN server for this device's NAT type and public end point; the answer is only logged.
    void DoStun();
    /// Sends the `msgInput` text to every peer, reliable and ordered.
    void SendDebugMessage();
    /// One connection attempt to the typed address, closed at once (a reachability test).
    void SendUdpPacket();
    /// Closes every connection and stops both sides.
    void StopAll();

    // ---- the session's view
    const std::vector<NetPeer*>& ourPeers() const { return ourPeers_; }
    NetManager* netServer() const { return netServer_.get(); }
    /// The player id of connection `k` on this device.
    int PlayerIdOfConnection(int k) const;
    /// The connection of player `playerId`; -1 when it has none.
    int ConnectionOfPlayer(int playerId) const;

    // ---- NetTransport
    void SendToAll(std::string_view message, bool reliable) override { SendString(message, reliable, -1); }
    void SendToPlayer(int playerId, std::string_view message, bool reliable) override {
        SendString(message, reliable, playerId);
    }
    /// Kind 15: connect to another non-host.
    void MeshConnect(std::string_view ip, int port) override;
    int PeerCount() const override { return static_cast<int>(ourPeers_.size()); }
    bool IsHost() const override { return isServer; }
    /// The selected match type's key replaces `gameKey` for the next connections.
    void SetMatchKey(std::string_view key) override { gameKey = key; }
    bool FirstPeerEndpoint(std::string& outAddress, int& outPort) const override;
    bool HostEndpoint(std::string& outAddress, int& outPort) const override;
    /// Stops both sides (the peers are told) and goes back to idle, so that hosting or joining can start
    /// again.
    void Leave() override;
    void StartHost() override { StartServer(); }
    /// Joins the address stored under "ConnectToIPLan" (the one last joined), without discovery.
    void RejoinHost() override;

    // ---- NetEventListener
    void OnConnectionRequest(NetConnectionRequest& request) override;
    void OnPeerConnected(NetPeer& peer) override;
    void OnPeerDisconnected(NetPeer& peer, DisconnectReason reason) override;
    void OnNetworkReceive(NetPeer& peer, NetDataReader& reader, DeliveryMethod method) override;
    void OnNetworkReceiveUnconnected(const NetEndPoint& from, NetDataReader& reader,
                                     UnconnectedMessageType type) override;
    void OnNetworkError(const NetEndPoint& endPoint, int socketError) override;

  private:
    /// Asked for on every message: the one looked up last is kept while it lives.
    GenericNetworkManager* Session() const {
        if (GenericNetworkManager* kept = session_.get()) return kept;
        return FindSession();
    }
    GenericNetworkManager* FindSession() const;
    int ConnectionOfPlayer(int playerId, int ownId) const;
    std::string Prefix() const { return isServer ? "[SERVER] " : "[CLIENT] "; }
    /// A listening side keeps the library's full count of slots: a refused joiner needs one too.
    std::unique_ptr<NetManager> MakeManager(std::size_t peerSlots = NetManager::kMaxPeers);
    /// A manager stopped from inside a listener call is freed after its poll has returned.
    void Retire(std::unique_ptr<NetManager>& manager);
    void RebuildPeers();
    /// `side` names the role being started: `isServer` is set only once hosting has begun.
    bool MappingBlocks(const char* side);
    /// The host of a ServerClient session passes a message on: kinds 10, 12 and 14 to their addressee,
    /// the others to everyone but the sender, with the delivery they came with.
    void Relay(NetPeer& from, std::string_view text, const NetMessageHead& head, DeliveryMethod method);

    mutable Ref<GenericNetworkManager> session_;
    std::unique_ptr<NetManager> netServer_;
    std::unique_ptr<NetManager> netClient_;
    std::vector<std::unique_ptr<NetManager>> retired_;
    std::vector<NetPeer*> ourPeers_;
    std::unique_ptr<NetDataWriter> dataWriter_;
    std::unique_ptr<NetDataWriter> dataWriterForwarded_;
    /// The connection to the host, on a non-host.
    NetPeer* hostPeer_ = nullptr;
    /// This device's IPv4 address when it started hosting (the connection line shows it every frame).
    std::string hostAddress_;
    std::size_t maxPacketBytes_ = 65536;
    StunClient stun_;
};

}  // namespace rs
