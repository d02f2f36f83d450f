// What a transport offers the network manager: send a message text to every other peer or to one peer by
// player id, reliably (once, in order per sender) or unreliably (may be lost or replaced by a newer one).
// A transport hands every received text to GenericNetworkManager::HandleIncomingMessageHelper on the frame
// thread, once per message, and reports peers arriving and leaving to the manager.
#pragma once

#include <string_view>

namespace rs {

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
};

}  // namespace rs
