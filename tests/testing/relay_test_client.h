// A player's side of the backend's real-time relay for server tests: one ENet connection, the join with an
// access token, sends, and the packets that arrive, all waited for synchronously.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/backendwire/relay_packet.h"

struct _ENetHost;
struct _ENetPeer;

namespace rs::testing {

class RelayTestClient {
  public:
    RelayTestClient();
    ~RelayTestClient();
    RelayTestClient(const RelayTestClient&) = delete;
    RelayTestClient& operator=(const RelayTestClient&) = delete;

    /// Connects to the relay on loopback; false when it does not answer.
    bool Connect(int port, double seconds = 5);
    void SendJoin(const std::string& token);
    void SendPacket(int opCode, const std::string& payload, bool reliable, std::vector<int> targets = {});
    void SendRaw(const std::string& bytes);
    /// The next relay packet of that kind (others that arrive before it are kept for later).
    std::optional<backendwire::RelayPacket> Wait(backendwire::RelayKind kind, double seconds = 5);
    /// Services the connection for `seconds`, keeping what arrives.
    void Pump(double seconds);
    /// The relay closed the connection.
    bool Disconnected() const { return disconnected_; }
    /// Packets of that kind received so far and not yet waited for.
    int Count(backendwire::RelayKind kind) const;
    /// The channel of the last Data packet waited for.
    int lastChannel() const { return lastChannel_; }

  private:
    void Service(int timeoutMs);
    _ENetHost* host_ = nullptr;
    _ENetPeer* peer_ = nullptr;
    bool disconnected_ = false;
    struct Received {
        backendwire::RelayPacket packet;
        int channel;
    };
    std::vector<Received> received_;
    int lastChannel_ = -1;
};

}  // namespace rs::testing
