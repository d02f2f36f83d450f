// What a transport offers the network manager: send a message text to every other peer or to one peer by
// player id, reliably (once, in order per sender) or unreliably (may be lost or replaced by a newer one).
// A transport hands every received text, with its sender, to
// GenericNetworkManager::HandleIncomingMessageHelper on the frame thread, once per message, and reports peers
// arriving and leaving to the manager (OnPeerConnected, OnPeerDisconnected, OnServerDisconnected). The
// session operations below have do-nothing defaults, so a transport offers only what it has; docs/netsync.md
// says who calls each.
#pragma once

#include <string>
#include <string_view>

namespace rs {

/// Who a received message comes from, as the transport that carried it knows it. Destroys and
/// replacements are acted on only from the peer that may make them (docs/netsync.md).
struct NetSender {
    /// The sending peer's player id as this device numbers the players; -1 when unknown.
    int playerId = -1;
    /// The host of a server-client session handed it on: its own message, or another player's that it
    /// checked against that player before forwarding it. It is taken as the host's word.
    bool viaHost = false;

    static NetSender Player(int id) { return {id, false}; }
    /// What a server-client client receives from its one connection, the host.
    static NetSender Host() { return {0, true}; }
};

class NetTransport {
  public:
    virtual ~NetTransport() = default;

    /// Sends to every other peer of the session.
    virtual void SendToAll(std::string_view message, bool reliable) = 0;
    /// Sends to the one peer whose player id is `playerId` (a backend maps it to its peer number itself).
    virtual void SendToPlayer(int playerId, std::string_view message, bool reliable) = 0;
    /// Kind 15: connect to a host at a dotted address and port. Only the UDP mesh transport does.
    virtual void MeshConnect(std::string_view /*ip*/, int /*port*/) {}
    /// The backend's peer number of this device (its player id + 1); -1 when the transport has none.
    virtual int OwnPeerNumber() const { return -1; }

    // ---- the session, as the manager and the stage see it
    /// Live connections of this device: the UDP mesh's peers, or the backend session's active peers.
    virtual int PeerCount() const { return 0; }
    /// This device hosts the UDP mesh session.
    virtual bool IsHost() const { return false; }
    /// The selected match type's connection key (UDP mesh) or match short code (backend).
    virtual void SetMatchKey(std::string_view /*key*/) {}
    /// The address and port of the first connected peer (a UDP mesh client); false while there is none.
    virtual bool FirstPeerEndpoint(std::string& /*outAddress*/, int& /*outPort*/) const { return false; }
    /// This device's IPv4 address and the local port of its listening socket (a UDP mesh host).
    virtual bool HostEndpoint(std::string& /*outAddress*/, int& /*outPort*/) const { return false; }
    /// The player's display name on the backend; empty elsewhere.
    virtual std::string PlayerDisplayName() const { return {}; }
    /// The display name of entry `index` of the backend session's player list (entry k is player k);
    /// false when the list has no such entry.
    virtual bool SessionPlayerDisplayName(int /*index*/, std::string& /*outName*/) const { return false; }
    /// Leaves the session: disconnects every peer and stops the client and the listening side (UDP mesh),
    /// or disconnects the real-time session (backend), each where it exists.
    virtual void Leave() {}

    // ---- resuming a rematch after the scene reload
    /// Hosts a UDP mesh session again.
    virtual void StartHost() {}
    /// Joins the stored host address again, without discovery (UDP mesh).
    virtual void RejoinHost() {}
    /// Logs in to the backend again with the user name and password of the login form.
    virtual void Authenticate() {}
    /// The backend login has succeeded.
    virtual bool Authenticated() const { return false; }
    /// Asks the backend for a match with the selected match type's short code.
    virtual void StartMatchmaking() {}
};

}  // namespace rs
