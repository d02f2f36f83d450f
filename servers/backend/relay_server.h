// The real-time relay: players join a found match's session over ENet with their single-use access token,
// get their peer number and the other active peers, and send op-code packets reliably or not to every other
// player or to listed peer numbers. Runs on a thread of its own; the store is asked once per join. A packet
// is passed on as the ENet packet it arrived in, its header rewritten, one packet for all its receivers.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backend_store.h"
#include "platform/backendwire/relay_packet.h"

namespace rs::backend {

class RelayServer {
  public:
    using LogSink = std::function<void(const std::string&)>;
    using WallClock = std::function<double()>;
    static constexpr std::size_t kMaxPacketBytes = 64 * 1024;
    /// A connection that has not joined a session this long after connecting is closed.
    static constexpr std::chrono::seconds kJoinTimeout{5};
    /// On stop, how long players have to take what was queued for them before their connections are dropped.
    static constexpr std::chrono::seconds kClosePatience{3};

    RelayServer(BackendStore& store, std::string instance, WallClock clock, LogSink log);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    /// Binds the UDP port (0 picks one) for up to `maxPeers` players; the port, or -1.
    int Bind(const std::string& host, int port, std::size_t maxPeers);
    void Start();
    void Stop();
    int port() const { return port_; }
    std::size_t SessionCount() const { return sessionCount_.load(); }

  private:
    struct Session {
        std::string matchId;
        int playerCount = 0;
        /// By peer number; null where nobody sits.
        std::vector<ENetPeer*> seats;
        int seated = 0;
    };
    /// One per ENet connection slot.
    struct PeerState {
        bool open = false;  // connected, and neither refused nor gone
        Session* session = nullptr;
        int peer = 0;
        std::chrono::steady_clock::time_point connected;
    };

    void Run();
    /// Takes the packet: passes it on or destroys it.
    void OnReceive(ENetPeer* peer, ENetPacket* packet, std::uint8_t channel);
    void Forward(PeerState& state, ENetPacket* packet, const backendwire::SendHeader& header,
                 std::uint8_t channel);
    void Malformed(ENetPeer* peer, const PeerState& state);
    void Join(ENetPeer* peer, PeerState& state, const std::string& token);
    void Leave(ENetPeer* peer);
    void Refuse(ENetPeer* peer, const std::string& reason);
    void SendTo(ENetPeer* peer, const std::string& bytes, std::uint8_t channel);
    void CloseUnjoined();
    void FitSlotWindow();
    PeerState& State(ENetPeer* peer) { return slots_[static_cast<std::size_t>(peer - host_->peers)]; }

    BackendStore& store_;
    std::string instance_;
    WallClock clock_;
    LogSink log_;
    ENetHost* host_ = nullptr;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::size_t slotCount_ = 0;
    std::vector<PeerState> slots_;
    std::map<std::string, Session> sessions_;  // nodes stay put: peers point at their session
    std::atomic<std::size_t> sessionCount_{0};
};

}  // namespace rs::backend
