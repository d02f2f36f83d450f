/*
 * Keeps a player connected to a relay over ENet and turns the relay's packets into handler calls.
 * Configure stores the settings, Connect opens the host and peer, and Update drives the rest: the
 * ENet connect event sends the join packet with the access token, and the Joined answer sets
 * peerId_, which makes the session ready and lets SendData pass. Receive keeps activePeers_ sorted
 * as players come and go. Disconnect, a failed Connect and an ENet disconnect event all go through
 * Close, which resets host, peer, peer number and player list together.
 */
#include "platform/backend/rt_session.h"

#include <enet/enet.h>

#include <algorithm>
#include <mutex>

#include "platform/backendwire/relay_packet.h"
#include "platform/core/type_builder.h"
#include "platform/enetclose/enet_closing.h"

namespace rs {

using backendwire::RelayKind;
using backendwire::RelayPacket;

void RTSession::Reflect(TypeBuilder<RTSession>&) {}
RS_COMPONENT(RTSession)

void RTSession::Configure(int port, std::string host, std::string accessToken, Handlers handlers) {
    // Only stores the values: port and host count from the next Connect, while a connection
    // already open reports to the new handlers at once.
    port_ = port;
    host_ = std::move(host);
    accessToken_ = std::move(accessToken);
    handlers_ = std::move(handlers);
}

void RTSession::Connect() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
    // Connecting again ends the earlier connection first, waiting as Close does; otherwise its
    // host would leak when enetHost_ is overwritten.
    Close();
    ENetAddress address{};
    address.port = static_cast<enet_uint16>(port_);
    enetHost_ = enet_host_create(nullptr, 1, backendwire::kRelayChannels, 0, 0);
    // The range is checked on the int, because the cast above would turn a port of 65537 into 1.
    // On failure onReady(false) runs inside Connect, before it returns.
    if (!enetHost_ || port_ <= 0 || port_ > 65535 || enet_address_set_host(&address, host_.c_str()) != 0 ||
        !(enetPeer_ = enet_host_connect(enetHost_, &address, backendwire::kRelayChannels, 0))) {
        LogError("Real-time session: cannot reach the relay at " + host_ + ":" + std::to_string(port_));
        Close();
        if (handlers_.onReady) handlers_.onReady(false);
        return;
    }
    enetHost_->maximumPacketSize = 64 * 1024;
}

void RTSession::Disconnect() {
    // After this a new Connect reports to nobody until Configure supplies handlers again.
    handlers_ = {};
    Close();
}

// The relay gets what this player sent last (a rematch signal, a final score) before the connection closes.
// Close runs when the session's object goes away, so it cannot finish over later frames: it waits on the
// frame thread, two round trips when the relay answers and kClosePatience at most when it does not.
void RTSession::Close() {
    if (enetHost_) {
        CloseEnetConnectionsAfterQueue(enetHost_, 0, kClosePatience);
        enet_host_destroy(enetHost_);
    }
    enetHost_ = nullptr;
    enetPeer_ = nullptr;
    peerId_ = -1;
    activePeers_.clear();
}

void RTSession::OnDestroy() {
    Disconnect();
}

bool RTSession::SendData(int opCode, RTDelivery delivery, std::string_view bytes,
                         std::span<const int> targets) {
    if (!enetPeer_ || peerId_ <= 0) return false;
    RelayPacket send;
    send.kind = RelayKind::Send;
    send.opCode = opCode;
    send.peers.assign(targets.begin(), targets.end());
    send.bytes.assign(bytes);
    // Checked before encoding, which writes the target count as a single byte without checking it.
    if (send.peers.size() > backendwire::kMaxTargets) return false;
    const std::string wire = backendwire::EncodeRelayPacket(send);
    const bool reliable = delivery == RTDelivery::Reliable;
    ENetPacket* packet =
        enet_packet_create(wire.data(), wire.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(enetPeer_, reliable ? backendwire::kReliableChannel : backendwire::kUnreliableChannel,
                       packet) != 0) {
        // ENet takes over a packet only when the send succeeds; after a failure it still belongs
        // to this method.
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void RTSession::Update() {
    if (!enetHost_) return;
    Ref<Component> self(this);
    ENetEvent event;
    // A handler may disconnect the session (or destroy it); the loop ends then.
    while (self && enetHost_ && enet_host_service(enetHost_, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                RelayPacket join;
                join.kind = RelayKind::Join;
                join.bytes = accessToken_;
                const std::string wire = backendwire::EncodeRelayPacket(join);
                enet_peer_send(enetPeer_, backendwire::kReliableChannel,
                               enet_packet_create(wire.data(), wire.size(), ENET_PACKET_FLAG_RELIABLE));
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ENetPacket* packet = event.packet;
                Receive(packet->data, packet->dataLength);
                // The receive event hands the packet over to this method, so it is freed here even
                // when a handler has closed the host meanwhile.
                enet_packet_destroy(packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                // Read before Close sets peerId_ back to -1, so that the warning can tell a lost
                // session from one never joined.
                const bool wasReady = peerId_ > 0;
                enetPeer_ = nullptr;
                Close();
                LogWarning(wasReady ? "Real-time session: the relay closed the session"
                                    : "Real-time session: the relay could not be joined");
                if (handlers_.onReady) handlers_.onReady(false);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    if (self && enetHost_) enet_host_flush(enetHost_);
}

void RTSession::Receive(const unsigned char* data, std::size_t size) {
    RelayPacket p;
    if (!backendwire::DecodeRelayPacket({data, size}, p)) {
        LogError("Real-time session: dropped a malformed packet of " + std::to_string(size) + " bytes");
        return;
    }
    switch (p.kind) {
        case RelayKind::Joined:
            peerId_ = p.peer;
            activePeers_ = p.peers;
            // The merge works whether or not the relay lists this player: peer 2 with the list 3,
            // 1, 2 gives 3, 1, 2, 2 and ends as 1, 2, 3. It is complete before onReady runs, so
            // the handler can already read the players and send.
            activePeers_.push_back(p.peer);
            std::sort(activePeers_.begin(), activePeers_.end());
            activePeers_.erase(std::unique(activePeers_.begin(), activePeers_.end()), activePeers_.end());
            if (handlers_.onReady) handlers_.onReady(true);
            break;
        case RelayKind::Refused:
            // Only logged; onReady(false) follows when the connection itself ends.
            LogError("Real-time session: the relay refused this player: " + p.bytes.substr(0, 200));
            break;
        case RelayKind::PeerConnected:
            // A repeated announcement adds no second entry, but the handler still runs for it.
            if (std::find(activePeers_.begin(), activePeers_.end(), p.peer) == activePeers_.end()) {
                activePeers_.push_back(p.peer);
                std::sort(activePeers_.begin(), activePeers_.end());
            }
            if (handlers_.onPlayerConnected) handlers_.onPlayerConnected(p.peer);
            break;
        case RelayKind::PeerDisconnected:
            std::erase(activePeers_, p.peer);
            if (handlers_.onPlayerDisconnected) handlers_.onPlayerDisconnected(p.peer);
            break;
        case RelayKind::Data:
            if (handlers_.onPacket) handlers_.onPacket(RTPacket{p.opCode, p.peer, std::move(p.bytes)});
            break;
        case RelayKind::Join:
        case RelayKind::Send:
            break;
    }
}

}  // namespace rs
