/*
 * Drives one ENet client connection from the test's own thread; nothing moves unless a method
 * services the host. Service is the only place where arriving packets are decoded and put in
 * received_, and Pump and Wait call it in short slices. Wait takes packets out of that queue by
 * kind, while Count only looks. Connect must succeed before anything is sent.
 */
#include "testing/relay_test_client.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

namespace rs::testing {

using backendwire::RelayKind;
using backendwire::RelayPacket;

RelayTestClient::RelayTestClient() {
    // A function static runs enet_initialize once per process, however many clients a test makes.
    static const int initialised = enet_initialize();
    (void)initialised;
    host_ = enet_host_create(nullptr, 1, backendwire::kRelayChannels, 0, 0);
}

RelayTestClient::~RelayTestClient() {
    // Tells the relay at once, without waiting for its answer; skipped when the relay has already
    // closed the connection.
    if (peer_ && !disconnected_) {
        enet_peer_disconnect_now(peer_, 0);
        enet_host_flush(host_);
    }
    if (host_) enet_host_destroy(host_);
}

bool RelayTestClient::Connect(int port, double seconds) {
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    peer_ = enet_host_connect(host_, &address, backendwire::kRelayChannels, 0);
    if (!peer_) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Waits in slices of 10 ms, so the deadline is overrun by about one slice at most.
    while (std::chrono::steady_clock::now() < until) {
        ENetEvent event;
        if (enet_host_service(host_, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) return true;
    }
    return false;
}

void RelayTestClient::SendRaw(const std::string& bytes) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(peer_, backendwire::kReliableChannel, packet);
    // enet_peer_send only queues the packet; the flush puts it on the wire without waiting for the
    // next Service.
    enet_host_flush(host_);
}

void RelayTestClient::SendJoin(const std::string& token) {
    RelayPacket join;
    join.kind = RelayKind::Join;
    join.bytes = token;
    SendRaw(backendwire::EncodeRelayPacket(join));
}

void RelayTestClient::SendPacket(int opCode, const std::string& payload, bool reliable,
                                 std::vector<int> targets) {
    RelayPacket send;
    send.kind = RelayKind::Send;
    send.opCode = opCode;
    send.peers = std::move(targets);
    send.bytes = payload;
    const std::string bytes = backendwire::EncodeRelayPacket(send);
    // The flag and the channel must agree: reliable packets are resent until acknowledged, while
    // those with flag 0 may be lost.
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(peer_, reliable ? backendwire::kReliableChannel : backendwire::kUnreliableChannel, packet);
    enet_host_flush(host_);
}

void RelayTestClient::Service(int timeoutMs) {
    ENetEvent event;
    int got = enet_host_service(host_, &event, static_cast<enet_uint32>(timeoutMs));
    // The first call may wait up to timeoutMs; enet_host_check_events then takes the remaining
    // events without waiting, so one call collects a whole burst.
    while (got > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            RelayPacket p;
            // A packet that does not decode is dropped, but it is destroyed either way, since a
            // received packet belongs to the receiver.
            if (backendwire::DecodeRelayPacket({event.packet->data, event.packet->dataLength}, p))
                received_.push_back({std::move(p), event.channelID});
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            disconnected_ = true;
        }
        got = enet_host_check_events(host_, &event);
    }
}

void RelayTestClient::Pump(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until)
        Service(5);
}

std::optional<RelayPacket> RelayTestClient::Wait(RelayKind kind, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The queue is searched before the deadline and the disconnect are checked. So Wait with 0
        // seconds still finds a packet that came earlier, and packets received before a disconnect
        // can still be taken.
        auto it = std::find_if(received_.begin(), received_.end(),
                               [&](const Received& r) { return r.packet.kind == kind; });
        if (it != received_.end()) {
            // Moved out before the erase, which invalidates the iterator.
            RelayPacket p = std::move(it->packet);
            lastChannel_ = it->channel;
            received_.erase(it);
            return p;
        }
        if (std::chrono::steady_clock::now() >= until || disconnected_) return std::nullopt;
        Service(5);
    }
}

int RelayTestClient::Count(RelayKind kind) const {
    return static_cast<int>(std::count_if(received_.begin(), received_.end(),
                                          [&](const Received& r) { return r.packet.kind == kind; }));
}

}  // namespace rs::testing
