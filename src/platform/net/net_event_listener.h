// What a NetManager reports to its owner. Every call comes from NetManager::PollEvents, on the thread that
// polls (the frame thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/net_data_reader.h"
#include "platform/net/net_end_point.h"

namespace rs {

class NetPeer;

/// Delivery of a packet: reliable and ordered, or sequenced (may be lost; a late one is dropped).
enum class DeliveryMethod { ReliableOrdered, Sequenced };

/// The type byte of an unconnected datagram.
enum class UnconnectedMessageType : std::uint8_t { DiscoveryRequest = 1, DiscoveryResponse = 2 };

enum class DisconnectReason {
    /// An outgoing connection got no answer.
    ConnectionFailed,
    /// The other side stopped answering.
    Timeout,
    /// The other side closed the connection.
    RemoteConnectionClose,
    /// This side closed it.
    DisconnectPeerCalled,
    /// The other side refused the connection request.
    ConnectionRejected,
    /// The other side did not speak the connection handshake.
    InvalidProtocol,
};

const char* DisconnectReasonName(DisconnectReason reason);

/// An incoming connection: the key it carries and where it comes from. Unanswered means rejected.
class NetConnectionRequest {
  public:
    NetConnectionRequest(NetEndPoint remoteEndPoint, std::string key)
        : remoteEndPoint_(remoteEndPoint), key_(std::move(key)) {}
    const NetEndPoint& remoteEndPoint() const { return remoteEndPoint_; }
    const std::string& key() const { return key_; }
    void Accept() { accepted_ = true; }
    /// Accepts when the request carries exactly `key`, rejects otherwise.
    void AcceptIfKey(std::string_view key) { accepted_ = key_ == key; }
    void Reject() { accepted_ = false; }
    bool Accepted() const { return accepted_; }

  private:
    NetEndPoint remoteEndPoint_;
    std::string key_;
    bool accepted_ = false;
};

class NetEventListener {
  public:
    virtual ~NetEventListener() = default;
    virtual void OnConnectionRequest(NetConnectionRequest& request) = 0;
    virtual void OnPeerConnected(NetPeer& peer) = 0;
    /// Also for an outgoing connection that never came up (failed or rejected).
    virtual void OnPeerDisconnected(NetPeer& peer, DisconnectReason reason) = 0;
    virtual void OnNetworkReceive(NetPeer& peer, NetDataReader& reader, DeliveryMethod method) = 0;
    virtual void OnNetworkReceiveUnconnected(const NetEndPoint& from, NetDataReader& reader,
                                             UnconnectedMessageType type) = 0;
    /// A socket error (errno) while sending to or receiving on the manager's socket.
    virtual void OnNetworkError(const NetEndPoint& endPoint, int socketError) = 0;
};

}  // namespace rs
