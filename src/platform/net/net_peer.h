// One connection of a NetManager. Its id is its place among the manager's connected peers in connection
// order (0 first); when a peer leaves, the later ones move up, so ids stay dense.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/net_data_writer.h"
#include "platform/net/net_event_listener.h"

struct _ENetPeer;

namespace rs {

class NetManager;

enum class NetPeerState { Connecting, AwaitingKey, AwaitingAccept, Connected, Closed };

class NetPeer {
  public:
    NetPeer(NetManager& manager, _ENetPeer* peer, NetEndPoint endPoint, NetPeerState state)
        : manager_(manager), peer_(peer), endPoint_(endPoint), state_(state) {}
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    /// Place among the connected peers of its manager; -1 while not connected.
    int Id() const { return id_; }
    const NetEndPoint& EndPoint() const { return endPoint_; }
    NetPeerState State() const { return state_; }
    NetManager& Manager() const { return manager_; }

    /// Queues the writer's bytes for this peer; false when there are none (an empty packet closes the
    /// connection), when it is not connected or when the library refused.
    bool Send(const NetDataWriter& writer, DeliveryMethod method) { return Send(writer.Data(), method); }
    bool Send(std::span<const std::uint8_t> bytes, DeliveryMethod method);

  private:
    friend class NetManager;
    NetManager& manager_;
    _ENetPeer* peer_;
    NetEndPoint endPoint_;
    NetPeerState state_;
    int id_ = -1;
    std::string key_;  // the key an outgoing connection carries
    std::chrono::steady_clock::time_point handshakeStart_ = std::chrono::steady_clock::now();
};

}  // namespace rs
