// A transport that only records what the manager sends, for tests: each message with its target and
// delivery, and the connect requests of kind 15. A per-world service: `world.System<RecordingTransport>()`.
#pragma once

#include <string>
#include <vector>

#include "netsync/net_transport.h"
#include "platform/core/world.h"

namespace rs {

struct SentNetMessage {
    /// -1: every other peer; otherwise the player id it was sent to.
    int target = -1;
    std::string text;
    bool reliable = true;
};

class RecordingTransport final : public NetTransport, public WorldSystem {
  public:
    explicit RecordingTransport(World& /*world*/) {}

    std::vector<SentNetMessage> sent;
    /// Kind 15 requests: address and port.
    std::vector<std::pair<std::string, int>> connects;
    /// What OwnPeerNumber reports (a backend's peer number).
    int ownPeerNumber = -1;

    void SendToAll(std::string_view message, bool reliable) override {
        sent.push_back({-1, std::string(message), reliable});
    }
    void SendToPlayer(int playerId, std::string_view message, bool reliable) override {
        sent.push_back({playerId, std::string(message), reliable});
    }
    void MeshConnect(std::string_view ip, int port) override { connects.emplace_back(std::string(ip), port); }
    int OwnPeerNumber() const override { return ownPeerNumber; }

    /// The texts sent so far, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : sent)
            out.push_back(m.text);
        return out;
    }
    void Clear() {
        sent.clear();
        connects.clear();
    }
};

}  // namespace rs
