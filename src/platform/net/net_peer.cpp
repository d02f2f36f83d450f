/*
 * Copies a connected peer's message into an ENet packet and queues it, reliable messages on
 * channel 0 and the others on channel 1.
 */
#include "platform/net/net_peer.h"

#include <enet/enet.h>

#include "platform/net/net_manager.h"

namespace rs {

bool NetPeer::Send(std::span<const std::uint8_t> bytes, DeliveryMethod method) {
    if (state_ != NetPeerState::Connected || !peer_ || bytes.empty()) return false;
    const bool reliable = method == DeliveryMethod::ReliableOrdered;
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return false;
    if (enet_peer_send(peer_, reliable ? 0 : 1, packet) != 0) {
        // ENet takes ownership only when the send succeeds.
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

}  // namespace rs
