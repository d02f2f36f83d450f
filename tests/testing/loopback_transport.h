// An in-process transport that joins two or three engine worlds, for tests. Messages and departures are
// queued and handed to the receiving world's manager when that world runs its next frame (or on Deliver),
// in the three topologies the real transports have:
//   Mesh          every peer sends to every other directly;
//   ServerClient  the others reach only the host (player 0), which forwards each message (kinds 10, 12 and
//                 14 only to the addressed player, the rest to everyone but the sender) and then handles it;
//   Backend       a relay delivers to every other player or to the one addressed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "netsync/net_transport.h"
#include "platform/core/world.h"

namespace rs {

enum class LoopbackTopology { Mesh, ServerClient, Backend };

/// Delay and loss on every link, for tests and benchmarks of late and lost messages. Each message waits a
/// delay drawn between `minDelay` and `maxDelay` seconds of the receiver's game time; an unreliable one is
/// lost with the chance `unreliableLoss`, and one overtaken by a newer one from the same sender is dropped
/// (unreliable sequenced delivery). Reliable ones all arrive, in order.
struct LoopbackLink {
    float minDelay = 0;
    float maxDelay = 0;
    float unreliableLoss = 0;
    std::uint32_t seed = 1;
};

class LoopbackTransport;

/// The shared wire of one session; endpoints are per world (`world.System<LoopbackTransport>()`).
class LoopbackNetwork : public std::enable_shared_from_this<LoopbackNetwork> {
  public:
    static std::shared_ptr<LoopbackNetwork> Create(LoopbackTopology topology);

    LoopbackTopology topology() const { return topology_; }
    /// Joins `world` as player `playerId` and attaches the endpoint to the world's GenericNetworkManager
    /// (as its UDP mesh transport, or as its backend transport for Backend).
    LoopbackTransport& Join(World& world, int playerId);
    /// Steps every joined world by one frame, in joining order, `frames` times.
    void StepAll(int frames = 1, float dt = 1.0f / 60.0f);
    /// Player `playerId` drops out: the peers connected to it learn it on their next frame
    /// (OnPeerDisconnected, or OnServerDisconnected when the host of a ServerClient session goes), and the
    /// endpoints above it take the id one lower, as the managers renumber.
    void Leave(int playerId);
    /// From now on every message waits and may be lost as `link` says (default: next frame, never lost).
    void SetLink(const LoopbackLink& link);

  private:
    friend class LoopbackTransport;
    explicit LoopbackNetwork(LoopbackTopology topology) : topology_(topology) {}
    LoopbackTransport* Peer(int playerId) const;

    LoopbackTopology topology_;
    std::vector<LoopbackTransport*> peers_;
    std::optional<LoopbackLink> link_;
    std::mt19937 random_;
    std::uint64_t sequence_ = 0;
};

class LoopbackTransport final : public NetTransport, public WorldSystem {
  public:
    explicit LoopbackTransport(World& world) : world_(world) {}
    ~LoopbackTransport() override;

    int playerId() const { return playerId_; }
    World& world() const { return world_; }
    /// Messages waiting for this world's next frame.
    std::size_t pending() const { return inbox_.size(); }
    /// Kind 15 requests that reached this endpoint: address and port.
    std::vector<std::pair<std::string, int>> connects;

    void SendToAll(std::string_view message, bool reliable) override;
    void SendToPlayer(int playerId, std::string_view message, bool reliable) override;
    void MeshConnect(std::string_view ip, int port) override { connects.emplace_back(std::string(ip), port); }
    int OwnPeerNumber() const override;

    /// The session operations the manager asked for, in order ("StartHost", "Leave", "SetMatchKey duel",
    /// ...).
    std::vector<std::string> sessionCalls;
    /// What Authenticated reports.
    bool authenticated = false;
    int PeerCount() const override;
    bool IsHost() const override;
    void SetMatchKey(std::string_view key) override {
        sessionCalls.push_back("SetMatchKey " + std::string(key));
    }
    bool FirstPeerEndpoint(std::string& outAddress, int& outPort) const override;
    bool HostEndpoint(std::string& outAddress, int& outPort) const override;
    std::string PlayerDisplayName() const override { return "Pilot" + std::to_string(playerId_); }
    /// Backend: entry k of the session's list is "Pilot" + k for every joined player k.
    bool SessionPlayerDisplayName(int index, std::string& outName) const override;
    void Leave() override { sessionCalls.emplace_back("Leave"); }
    void StartHost() override { sessionCalls.emplace_back("StartHost"); }
    void RejoinHost() override { sessionCalls.emplace_back("RejoinHost"); }
    void Authenticate() override { sessionCalls.emplace_back("Authenticate"); }
    bool Authenticated() const override { return authenticated; }
    void StartMatchmaking() override { sessionCalls.emplace_back("StartMatchmaking"); }

    /// Hands every message queued so far to the manager (forwarding first on a ServerClient host).
    void Deliver();
    /// Attaches to the world's manager (again after a scene load), then delivers.
    void BeforeUpdate() override;

  private:
    friend class LoopbackNetwork;
    enum class Event { Message, PeerLeft, HostLost };
    struct Packet {
        int from;
        std::string text;
        bool reliable;
        Event event = Event::Message;
        /// Receiver's game time from which it may be handed over, and the send order, with a link set.
        double due = 0;
        std::uint64_t sequence = 0;
    };
    void Attach();
    bool connectedTo(const LoopbackTransport& other) const;
    void Push(LoopbackTransport& to, std::string_view message, bool reliable);
    void Forward(const Packet& packet);

    World& world_;
    std::shared_ptr<LoopbackNetwork> network_;
    int playerId_ = -1;
    std::deque<Packet> inbox_;
    /// With a link set: per sender, the due time of the last reliable message and the newest unreliable
    /// message handed over.
    std::map<int, double> lastReliableDue_;
    std::map<int, std::uint64_t> newestUnreliable_;
};

}  // namespace rs
