/*
 * Closes an ENet host's connections in two phases: the first asks established peers to disconnect
 * after their queues, the second services the host until no peer slot is in use or time is up,
 * then drops the rest. The combined form first drops connections that are only half made.
 */
#include "platform/enetclose/enet_closing.h"

#include <enet/enet.h>

namespace rs {
namespace {

bool AnyOpen(const ENetHost* host) {
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) return true;
    }
    return false;
}

}  // namespace

std::size_t StartClosingEnetConnections(ENetHost* host, std::uint32_t data) {
    std::size_t open = 0;
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer& peer = host->peers[i];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED) continue;
        ++open;
        // Peers still connecting or already closing are counted but not asked.
        if (peer.state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_later(&peer, data);
    }
    enet_host_flush(host);
    return open;
}

std::size_t FinishClosingEnetConnections(ENetHost* host, std::uint32_t data,
                                         std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (AnyOpen(host) && std::chrono::steady_clock::now() < until) {
        ENetEvent event;
        // Waits up to 5 ms so the outer loop does not spin; the inner loop then takes the events
        // already queued.
        int got = enet_host_service(host, &event, 5);
        while (got > 0) {
            // A received packet belongs to the receiver, so it must be freed even when unread.
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_CONNECT) enet_peer_disconnect(event.peer, data);
            got = enet_host_check_events(host, &event);
        }
    }
    std::size_t left = 0;
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        if (host->peers[i].state == ENET_PEER_STATE_DISCONNECTED) continue;
        ++left;
        enet_peer_disconnect_now(&host->peers[i], data);
    }
    enet_host_flush(host);
    return left;
}

std::size_t CloseEnetConnectionsAfterQueue(ENetHost* host, std::uint32_t data,
                                           std::chrono::milliseconds patience) {
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer& peer = host->peers[i];
        // Left alone, a peer still connecting could hold up the wait below.
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_CONNECTED &&
            peer.state != ENET_PEER_STATE_DISCONNECT_LATER && peer.state != ENET_PEER_STATE_DISCONNECTING)
            enet_peer_disconnect_now(&peer, data);
    }
    StartClosingEnetConnections(host, data);
    return FinishClosingEnetConnections(host, data, patience);
}

}  // namespace rs
