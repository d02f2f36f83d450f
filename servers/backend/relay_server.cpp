#include "relay_server.h"

#include <arpa/inet.h>

#include <vector>

#include "credentials.h"
#include "platform/backendwire/relay_packet.h"

namespace rs::backend {

using backendwire::RelayKind;
using backendwire::RelayPacket;

RelayServer::RelayServer(BackendStore& store, std::string instance, WallClock clock, LogSink log)
    : store_(store), instance_(std::move(instance)), clock_(std::move(clock)), log_(std::move(log)) {}

RelayServer::~RelayServer() {
    Stop();
    if (host_) enet_host_destroy(host_);
}

int RelayServer::Bind(const std::string& host, int port, std::size_t maxPeers) {
    ENetAddress address{};
    address.port = static_cast<enet_uint16>(port);
    if (host.empty() || host == "0.0.0.0" || host == "*") {
        address.host = ENET_HOST_ANY;
    } else if (enet_address_set_host_ip(&address, host.c_str()) != 0) {
        return -1;
    }
    host_ = enet_host_create(&address, maxPeers, backendwire::kRelayChannels, 0, 0);
    if (!host_) return -1;
    host_->maximumPacketSize = kMaxPacketBytes;
    host_->maximumWaitingData = 16 * kMaxPacketBytes;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(static_cast<int>(host_->socket), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return -1;
    port_ = ntohs(bound.sin_port);
    return port_;
}

void RelayServer::Start() {
    thread_ = std::thread([this] { Run(); });
}

void RelayServer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RelayServer::Run() {
    auto lastSweep = std::chrono::steady_clock::now();
    while (!stop_) {
        ENetEvent event;
        int got = enet_host_service(host_, &event, 5);
        while (got > 0) {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT:
                    peers_[event.peer] = PeerState{{}, 0, std::chrono::steady_clock::now()};
                    break;
                case ENET_EVENT_TYPE_RECEIVE:
                    OnReceive(event.peer, event.packet, event.channelID);
                    enet_packet_destroy(event.packet);
                    break;
                case ENET_EVENT_TYPE_DISCONNECT:
                    Leave(event.peer);
                    break;
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
            got = enet_host_check_events(host_, &event);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSweep > std::chrono::seconds(1)) {
            lastSweep = now;
            CloseUnjoined();
        }
    }
    for (auto& [peer, state] : peers_)
        enet_peer_disconnect_now(peer, 0);
    enet_host_flush(host_);
    peers_.clear();
    sessions_.clear();
}

void RelayServer::OnReceive(ENetPeer* peer, ENetPacket* packet, std::uint8_t channel) {
    auto it = peers_.find(peer);
    if (it == peers_.end()) return;
    PeerState& state = it->second;
    RelayPacket p;
    if (!backendwire::DecodeRelayPacket({packet->data, packet->dataLength}, p)) {
        log_("relay: malformed packet from " +
             (state.matchId.empty() ? "a connection" : "match " + state.matchId) + "; closing it");
        Refuse(peer, "malformed packet");
        return;
    }
    if (p.kind == RelayKind::Join) {
        if (state.peer != 0) return;
        Join(peer, state, p.bytes);
        return;
    }
    if (p.kind != RelayKind::Send || state.peer == 0) {
        Refuse(peer, "join first");
        return;
    }
    auto session = sessions_.find(state.matchId);
    if (session == sessions_.end()) return;
    RelayPacket data;
    data.kind = RelayKind::Data;
    data.opCode = p.opCode;
    data.peer = state.peer;
    data.bytes = std::move(p.bytes);
    const std::string bytes = backendwire::EncodeRelayPacket(data);
    const bool reliable = channel == backendwire::kReliableChannel;
    ENetPacket* out =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    const std::uint8_t outChannel =
        reliable ? backendwire::kReliableChannel : backendwire::kUnreliableChannel;
    bool sent = false;
    if (p.peers.empty()) {
        for (auto& [number, other] : session->second.peers) {
            if (number != state.peer) sent |= enet_peer_send(other, outChannel, out) == 0;
        }
    } else {
        for (int number : p.peers) {
            auto target = session->second.peers.find(number);
            if (target != session->second.peers.end())
                sent |= enet_peer_send(target->second, outChannel, out) == 0;
        }
    }
    if (!sent) enet_packet_destroy(out);
}

void RelayServer::Join(ENetPeer* peer, PeerState& state, const std::string& token) {
    const std::optional<AccessGrant> grant = store_.ClaimGrant(TokenHash(token), instance_, clock_());
    if (!grant) {
        log_("relay: refused a join with a wrong, used or expired access token");
        Refuse(peer, "access token refused");
        return;
    }
    Session& session = sessions_[grant->matchId];
    session.playerCount = grant->playerCount;
    if (session.peers.contains(grant->peer)) {
        Refuse(peer, "seat taken");
        return;
    }
    state.matchId = grant->matchId;
    state.peer = grant->peer;
    RelayPacket joined;
    joined.kind = RelayKind::Joined;
    joined.peer = grant->peer;
    for (auto& [number, other] : session.peers)
        joined.peers.push_back(number);
    RelayPacket arrived;
    arrived.kind = RelayKind::PeerConnected;
    arrived.peer = grant->peer;
    const std::string arrivedBytes = backendwire::EncodeRelayPacket(arrived);
    for (auto& [number, other] : session.peers)
        SendTo(other, arrivedBytes, backendwire::kReliableChannel);
    session.peers[grant->peer] = peer;
    sessionCount_ = sessions_.size();
    SendTo(peer, backendwire::EncodeRelayPacket(joined), backendwire::kReliableChannel);
    log_("relay: " + grant->displayName + " joined match " + grant->matchId + " as peer " +
         std::to_string(grant->peer) + " of " + std::to_string(grant->playerCount));
}

void RelayServer::Leave(ENetPeer* peer) {
    auto it = peers_.find(peer);
    if (it == peers_.end()) return;
    const PeerState state = it->second;
    peers_.erase(it);
    if (state.peer == 0) return;
    auto session = sessions_.find(state.matchId);
    if (session == sessions_.end()) return;
    session->second.peers.erase(state.peer);
    RelayPacket left;
    left.kind = RelayKind::PeerDisconnected;
    left.peer = state.peer;
    const std::string bytes = backendwire::EncodeRelayPacket(left);
    for (auto& [number, other] : session->second.peers)
        SendTo(other, bytes, backendwire::kReliableChannel);
    log_("relay: peer " + std::to_string(state.peer) + " left match " + state.matchId);
    if (session->second.peers.empty()) {
        log_("relay: match " + state.matchId + " ended");
        sessions_.erase(session);
    }
    sessionCount_ = sessions_.size();
}

void RelayServer::Refuse(ENetPeer* peer, const std::string& reason) {
    RelayPacket refused;
    refused.kind = RelayKind::Refused;
    refused.bytes = reason;
    SendTo(peer, backendwire::EncodeRelayPacket(refused), backendwire::kReliableChannel);
    Leave(peer);
    enet_peer_disconnect_later(peer, 0);
}

void RelayServer::SendTo(ENetPeer* peer, const std::string& bytes, std::uint8_t channel) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
}

void RelayServer::CloseUnjoined() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<ENetPeer*> late;
    for (auto& [peer, state] : peers_) {
        if (state.peer == 0 && now - state.connected > kJoinTimeout) late.push_back(peer);
    }
    for (ENetPeer* peer : late)
        Refuse(peer, "no join in time");
}

}  // namespace rs::backend
