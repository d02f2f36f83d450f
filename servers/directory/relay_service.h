// The relay service of the engine networking layer: matches are created, listed and joined through the
// directory's HTTP server ("/relay"), and a match's host and clients then meet on the relay's ENet port,
// where every packet between them is passed on. A match lives while its host stays connected.
//
// Control functions (GET /relay?function=...; the answers are written by platform/relay/relay_protocol.h):
// - "creatematch": name, size, advertise (0/1), password, publicaddress, privateaddress, score, domain;
// answers
//   the host's ticket;
// - "listmatches": page, pagesize, name (a part of the name, may be empty), filterprivate (0/1), score,
//   domain; the advertised matches of that domain whose host is connected, nearest score first, then oldest;
// - "joinmatch": networkid, password, publicaddress, privateaddress, score, domain; answers a client's
// ticket;
// - "destroymatch": networkid, token (the host's); closes the match and disconnects everyone in it.
// A ticket admits one connection within `connectSeconds`; a match whose host never arrives is dropped then.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/relay/relay_protocol.h"

namespace rs::directory {

struct DirectoryAnswer;

struct RelaySettings {
    static constexpr int kDefaultPort = 8081;
    /// Address the relay's ENet host binds; "0.0.0.0" or "" for every interface.
    std::string host = "127.0.0.1";
    /// ENet port of the relayed traffic; 0 picks a free one.
    int port = kDefaultPort;
    int maxMatches = 1000;
    int maxMatchesPerAddress = 16;
    int maxMatchSize = 64;
    /// Connections the ENet host holds at once (hosts, clients and connections still saying hello).
    int maxConnections = 1024;
    /// A larger packet closes the connection that sent it.
    std::size_t maxPacketBytes = 64 * 1024;
    /// Bytes queued for one connection that has not taken them yet; a reliable packet over this closes it,
    /// an unreliable one is dropped.
    std::size_t maxQueuedBytes = 1 << 20;
    double connectSeconds = 30.0;
};

class RelayService {
  public:
    using Clock = std::function<double()>;
    using LogSink = std::function<void(const std::string&)>;
    static constexpr int kMaxPageSize = 50;

    RelayService(RelaySettings settings, Clock clock, LogSink log);
    ~RelayService();
    RelayService(const RelayService&) = delete;
    RelayService& operator=(const RelayService&) = delete;

    /// Opens the ENet port; returns it, or -1.
    int Bind();
    /// Relays on a thread of its own until `Stop`.
    void Start();
    void Stop();

    /// One control request, its query already decoded.
    DirectoryAnswer Handle(const std::multimap<std::string, std::string>& params,
                           const std::string& remoteAddress);
    /// Matches that exist (listed or not).
    std::size_t MatchCount();

  private:
    struct PeerState {
        std::uint64_t networkId = 0;
        std::uint32_t connectionId = 0;
        bool admitted = false;
        bool isHost = false;
        bool closing = false;
        double connectedAt = 0.0;
        std::size_t queuedBytes = 0;
        std::string address;
    };
    struct PendingJoin {
        RelayToken token;
        std::uint32_t connectionId;
        double at;
    };
    struct Match {
        std::uint64_t networkId = 0;
        std::uint64_t order = 0;
        std::string name;
        int maxSize = 0;
        bool advertise = true;
        std::string password;  // kept in memory for the match's life only; never logged
        std::string publicAddress, privateAddress, creator;
        long long scoreSum = 0;
        int scoreCount = 0;
        int domain = 0;
        RelayToken hostToken{};
        double createdAt = 0.0;
        bool closed = false;
        void* hostPeer = nullptr;
        std::map<std::uint32_t, void*> clientPeers;
        std::vector<PendingJoin> pending;
        std::uint32_t nextConnectionId = 1;
        int CurrentSize() const { return 1 + static_cast<int>(clientPeers.size() + pending.size()); }
        int AverageScore() const { return scoreCount ? static_cast<int>(scoreSum / scoreCount) : 0; }
    };

    DirectoryAnswer Create(const std::multimap<std::string, std::string>& query, const std::string& from);
    DirectoryAnswer List(const std::multimap<std::string, std::string>& query);
    DirectoryAnswer Join(const std::multimap<std::string, std::string>& query);
    DirectoryAnswer Destroy(const std::multimap<std::string, std::string>& query);

    void Run();
    void OnReceive(void* peer, int channel, const std::string_view bytes, std::uint32_t flags);
    void OnHello(void* peer, const RelayFrame& hello);
    void OnDisconnect(void* peer);
    void Sweep();
    void DropCutOff();
    void Refuse(void* peer, RelayRefusal why, const std::string& logLine);
    /// Queues a copy of the bytes for the peer, within its backlog bound.
    void Send(void* peer, int channel, const std::string& bytes, std::uint32_t flags);
    PeerState& State(void* peer);
    std::string Describe(const Match& match) const;

    RelaySettings settings_;
    Clock clock_;
    LogSink log_;
    std::mutex mutex_;  // the match table: HTTP request threads and the relay thread
    std::map<std::uint64_t, Match> matches_;
    std::uint64_t nextOrder_ = 0;
    std::vector<PeerState> peers_;  // by ENet peer slot; used by the relay thread only
    std::vector<void*> cutOff_;     // connections to reset once the current event is handled
    void* host_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace rs::directory
