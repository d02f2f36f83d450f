// The real-time relay: players join a found match's session over ENet with their single-use access token,
// get their peer number and the other active peers, and send op-code packets reliably or not to every other
// player or to listed peer numbers. Runs on a thread of its own; the store is asked once per join.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "backend_store.h"

namespace rs::backend {

class RelayServer {
  public:
    using LogSink = std::function<void(const std::string&)>;
    using WallClock = std::function<double()>;
    static constexpr std::size_t kMaxPacketBytes = 64 * 1024;
    /// A connection that has not joined a session this long after connecting is closed.
    static constexpr std::chrono::seconds kJoinTimeout{5};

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
    struct PeerState {
        std::string matchId;
        int peer = 0;
        std::chrono::steady_clock::time_point connected;
    };
    struct Session {
        int playerCount = 0;
        std::map<int, ENetPeer*> peers;
    };

    void Run();
    void OnReceive(ENetPeer* peer, ENetPacket* packet, std::uint8_t channel);
    void Join(ENetPeer* peer, PeerState& state, const std::string& token);
    void Leave(ENetPeer* peer);
    void Refuse(ENetPeer* peer, const std::string& reason);
    void SendTo(ENetPeer* peer, const std::string& bytes, std::uint8_t channel);
    void CloseUnjoined();

    BackendStore& store_;
    std::string instance_;
    WallClock clock_;
    LogSink log_;
    ENetHost* host_ = nullptr;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::map<ENetPeer*, PeerState> peers_;
    std::map<std::string, Session> sessions_;
    std::atomic<std::size_t> sessionCount_{0};
};

}  // namespace rs::backend
