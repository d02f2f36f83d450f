// The reliable-UDP manager on ENet: one socket, its connections (NetPeer, numbered from 0), connection
// requests carrying a key, reliable-ordered and sequenced delivery, and unconnected messages (discovery
// requests broadcast on every local network and their answers). Nothing runs in the background: the
// owner calls PollEvents once per frame, and every listener call happens inside it.
//
// Connection handshake, on the library's control channel: once the library connects, the connecting side
// sends its key; the listening side asks its listener, then answers "accepted" or closes with "rejected".
// Closing a connection sends an empty reliable packet on the data channel, in order behind the messages
// before it. Unconnected datagrams start with an 8-byte mark, then a type byte, then the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_event_listener.h"
#include "platform/net/net_peer.h"

struct _ENetHost;
struct _ENetEvent;

namespace rs {

class NetManager {
  public:
    static constexpr std::size_t kMaxPeers = 64;
    static constexpr std::size_t kMaxKeyBytes = 1024;
    /// An incoming connection that sends no key, or an outgoing one left unanswered, is closed after this.
    static constexpr std::chrono::seconds kHandshakeTimeout{5};
    static constexpr std::size_t kMaxUnconnectedPerPoll = 64;

    /// `peerSlots`: connections the socket can hold at once, those still being set up or refused included
    /// (1 to kMaxPeers). The library walks every slot on each poll, so a side that connects to one or two
    /// others keeps few.
    explicit NetManager(NetEventListener& listener, std::size_t peerSlots = kMaxPeers);
    ~NetManager();
    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    /// Opens the socket on every local address at `port` (0: any free port); false with `lastError()`.
    bool Start(int port = 0);
    /// Closes every connection and the socket; no events follow. The other sides are told behind what was
    /// sent to them before, which they still receive.
    void Stop();
    bool IsRunning() const { return host_ != nullptr; }
    int LocalPort() const { return localPort_; }
    const std::string& lastError() const { return lastError_; }

    /// Starts a connection that carries `key`; null when the manager is not running or has no room.
    NetPeer* Connect(const NetEndPoint& to, std::string_view key);
    /// Closes one connection (the other side is told behind what was sent to it before); the peer is gone
    /// when this returns, no event follows.
    void DisconnectPeer(NetPeer& peer);
    /// Sends what is queued, receives, and makes every listener call of this frame.
    void PollEvents();

    /// Broadcasts on every local IPv4 network that has a broadcast address; false when it reached none.
    bool SendDiscoveryRequest(std::span<const std::uint8_t> body, int port);
    bool SendDiscoveryResponse(std::span<const std::uint8_t> body, const NetEndPoint& to);
    /// Discovery requests reach the listener only while this is on (answers always do).
    bool discoveryEnabled = false;

    /// The largest packet the library assembles from fragments (larger ones are refused by the library).
    void SetMaximumPacketSize(std::size_t bytes);

    /// The connected peers by id.
    const std::vector<NetPeer*>& ConnectedPeers() const { return connected_; }
    std::size_t ConnectedPeersCount() const { return connected_.size(); }

  private:
    friend class NetPeer;
    struct Unconnected {
        NetEndPoint from;
        UnconnectedMessageType type;
        std::vector<std::uint8_t> body;
    };
    static int Intercept(_ENetHost* host, void* event);
    bool SendRaw(std::span<const std::uint8_t> body, UnconnectedMessageType type, const NetEndPoint& to);
    void HandleConnect(void* event);
    void HandleDisconnect(void* event);
    void HandleReceive(void* event);
    void HandleControl(NetPeer& peer, std::span<const std::uint8_t> data);
    void MarkConnected(NetPeer& peer);
    void Close(NetPeer& peer, std::uint32_t code);
    void Forget(NetPeer& peer);
    /// Takes the record out of the manager (its connection already closed or lost).
    std::unique_ptr<NetPeer> Take(NetPeer& peer);
    void CheckHandshakes();
    void Renumber();

    NetEventListener& listener_;
    std::size_t peerSlots_;
    _ENetHost* host_ = nullptr;
    int localPort_ = 0;
    std::size_t maximumPacketSize_ = 0;
    std::string lastError_;
    std::vector<std::unique_ptr<NetPeer>> peers_;  // every peer record, in connection order
    std::vector<NetPeer*> connected_;
    std::vector<Unconnected> unconnected_;
    std::vector<_ENetEvent> polled_;
};

}  // namespace rs
