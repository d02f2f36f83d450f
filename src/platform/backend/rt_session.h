// The kit's real-time session: one ENet connection to the backend's relay for one found match, configured
// with the relay's port and host and this player's access token, with four handlers (player connected,
// player disconnected, ready, packet). Polled on the frame thread by its Update, so every handler runs there.
// Peer numbers count from 1; the active peers include this player once it is ready.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

struct _ENetHost;
struct _ENetPeer;

namespace rs {

struct RTPacket {
    int opCode = 0;
    /// The sender's peer number.
    int sender = 0;
    std::string data;
};

enum class RTDelivery { Reliable, Unreliable };

class RTSession : public Component {
  public:
    static void Reflect(TypeBuilder<RTSession>& t);

    struct Handlers {
        std::function<void(int peerId)> onPlayerConnected;
        std::function<void(int peerId)> onPlayerDisconnected;
        std::function<void(bool ready)> onReady;
        std::function<void(const RTPacket& packet)> onPacket;
    };

    /// The session of a found match: the relay's port and host and the access token (a credential, never
    /// logged).
    void Configure(int port, std::string host, std::string accessToken, Handlers handlers);
    /// Starts the connection; ready (or not) follows through the handler.
    void Connect();
    /// Leaves the session after what was sent is delivered (the relay tells the others); no handler runs
    /// afterwards.
    void Disconnect();

    bool IsReady() const { return peerId_ > 0; }
    /// This player's peer number; -1 until ready.
    int PeerId() const { return peerId_; }
    /// Peer numbers of the players in the session, this one included, in ascending order.
    const std::vector<int>& ActivePeers() const { return activePeers_; }
    /// Sends to every other player (no targets) or to the listed peer numbers; false when not ready.
    bool SendData(int opCode, RTDelivery delivery, std::string_view bytes, std::span<const int> targets = {});

    void Update() override;
    void OnDestroy() override;

  private:
    /// How long leaving waits for the relay to take what is still queued for it.
    static constexpr std::chrono::milliseconds kClosePatience{1000};

    void Close();
    void Receive(const unsigned char* data, std::size_t size);

    int port_ = 0;
    std::string host_;
    std::string accessToken_;
    Handlers handlers_;
    _ENetHost* enetHost_ = nullptr;
    _ENetPeer* enetPeer_ = nullptr;
    int peerId_ = -1;
    std::vector<int> activePeers_;
};

}  // namespace rs
