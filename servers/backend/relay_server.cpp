/*
 * Seats players in per-match sessions and passes their packets between them. Bind opens the ENet
 * host, Start runs the Run loop on its own thread, and Stop ends that thread before the host is
 * destroyed. Run turns ENet events into calls: a seated player's send goes to Forward, other
 * packets can lead to Join or Refuse, and a lost connection ends in Leave. While it runs, that
 * thread works on slots_ and sessions_ without a lock; stop_ and sessionCount_ are atomic because
 * other threads use them. A PeerState points into sessions_, so Leave clears that pointer before
 * it erases a session.
 */
#include "relay_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "credentials.h"
#include "platform/backendwire/relay_packet.h"
#include "platform/enetclose/enet_closing.h"

namespace rs::backend {

using backendwire::RelayKind;
using backendwire::RelayPacket;

namespace {

// Free connection slots the relay lets ENet see beyond the last one in use (see FitSlotWindow).
constexpr std::size_t kSpareSlots = 64;

}  // namespace

RelayServer::RelayServer(BackendStore& store, std::string instance, WallClock clock, LogSink log)
    : store_(store), instance_(std::move(instance)), clock_(std::move(clock)), log_(std::move(log)) {}

RelayServer::~RelayServer() {
    // The thread has to be joined first, because Run works on host_.
    Stop();
    if (host_) {
        // ENet resets the slots below peerCount when it destroys a host, so the full count is put
        // back for it to reach them all.
        host_->peerCount = slotCount_;
        enet_host_destroy(host_);
    }
}

// Has to succeed before Start, since Run uses host_ without checking it.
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
    // Limits what ENet holds for one peer while it waits for delivery: 16 * 64 KiB is 1 MiB.
    host_->maximumWaitingData = 16 * kMaxPacketBytes;
    // The true number of slots is saved before FitSlotWindow narrows peerCount; slots_ is sized by
    // it so that State can index any slot ENet may use later.
    slotCount_ = host_->peerCount;
    slots_.assign(slotCount_, PeerState{});
    FitSlotWindow();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picks the port, so the real one is read back from the socket.
    if (getsockname(static_cast<int>(host_->socket), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return -1;
    port_ = ntohs(bound.sin_port);
    return port_;
}

void RelayServer::Start() {
    thread_ = std::thread([this] { Run(); });
}

// Returns once Run has said goodbye to its players, which can take up to about kClosePatience. A
// second call does nothing more, as the thread is no longer joinable. stop_ stays set, so a later
// Start would skip the service loop.
void RelayServer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RelayServer::Run() {
    auto lastSweep = std::chrono::steady_clock::now();
    while (!stop_) {
        ENetEvent event;
        // Waits at most 5 ms for traffic, which also bounds how long an idle relay takes to notice
        // stop_. The inner loop then drains the events already queued without waiting again.
        int got = enet_host_service(host_, &event, 5);
        while (got > 0) {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT: {
                    PeerState& state = State(event.peer);
                    // ENet reuses slots, so whatever the previous connection left here is wiped
                    // before the new one counts as open.
                    state = PeerState{};
                    state.open = true;
                    state.connected = std::chrono::steady_clock::now();
                    break;
                }
                case ENET_EVENT_TYPE_RECEIVE:
                    OnReceive(event.peer, event.packet, event.channelID);
                    break;
                case ENET_EVENT_TYPE_DISCONNECT:
                    // After a Refuse this finds the state already closed and returns at once, so
                    // nobody is told twice.
                    Leave(event.peer);
                    break;
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
            got = enet_host_check_events(host_, &event);
        }
        FitSlotWindow();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSweep > std::chrono::seconds(1)) {
            lastSweep = now;
            CloseUnjoined();
        }
    }
    // Every player gets what was passed on to it before the relay closes its connection.
    const std::size_t open = StartClosingEnetConnections(host_, 0);
    log_("relay: stopping; closing " + std::to_string(open) + " connections after what is queued for them");
    const std::size_t left = FinishClosingEnetConnections(host_, 0, kClosePatience);
    if (left > 0)
        log_("relay: " + std::to_string(left) + " connections did not answer in time and were dropped");
    // The slots point into sessions_, so both are emptied together.
    slots_.assign(slotCount_, PeerState{});
    sessions_.clear();
    sessionCount_ = 0;
}

// ENet visits every connection slot of its host on each pass, in use or not, and the relay holds thousands:
// it shows ENet the slots up to the last one in use and a few free ones beyond, where arriving connections
// land (ENet takes the first free slot), and widens the view as they fill.
void RelayServer::FitSlotWindow() {
    // Starting from the current view is enough: ENet places connections only in slots it can see,
    // so those beyond are free. With slot 99 the last in use, used is 100 and the view becomes 164
    // slots; with none in use it is 64, or slotCount_ if that is smaller.
    std::size_t used = host_->peerCount;
    while (used > 0 && host_->peers[used - 1].state == ENET_PEER_STATE_DISCONNECTED)
        --used;
    host_->peerCount = std::min(slotCount_, used + kSpareSlots);
}

// Tries the send header first, since that is the common case for a seated player. A packet from a
// connection already refused is destroyed unread, and a second Join from a seated player is
// ignored.
void RelayServer::OnReceive(ENetPeer* peer, ENetPacket* packet, std::uint8_t channel) {
    PeerState& state = State(peer);
    backendwire::SendHeader header;
    if (state.open && state.session &&
        backendwire::ReadSendHeader({packet->data, packet->dataLength}, header)) {
        // Forward now owns the packet, so it must not reach the destroy call below.
        Forward(state, packet, header, channel);
        return;
    }
    RelayPacket p;
    if (state.open) {
        if (!backendwire::DecodeRelayPacket({packet->data, packet->dataLength}, p)) {
            Malformed(peer, state);
        } else if (p.kind == RelayKind::Join) {
            if (!state.session) Join(peer, state, p.bytes);
        } else {
            Refuse(peer, "join first");
        }
    }
    enet_packet_destroy(packet);
}

// Shares one packet among all receivers. ENet counts a reference for each successful
// enet_peer_send and frees the packet when the last is done with it.
void RelayServer::Forward(PeerState& state, ENetPacket* packet, const backendwire::SendHeader& header,
                          std::uint8_t channel) {
    // The target list is copied out before the rewrite changes the packet's bytes in place.
    std::array<std::uint8_t, backendwire::kMaxTargets> targets{};
    const std::size_t targetCount = header.targets.size();
    std::copy(header.targets.begin(), header.targets.end(), targets.begin());
    enet_packet_resize(
        packet, backendwire::RewriteSendAsData({packet->data, packet->dataLength}, header, state.peer));
    const bool reliable = channel == backendwire::kReliableChannel;
    // The flags are set anew for sending: they follow the channel the packet came in on, and any
    // channel but the reliable one counts as unreliable.
    packet->flags = reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    const std::uint8_t outChannel =
        reliable ? backendwire::kReliableChannel : backendwire::kUnreliableChannel;
    const std::vector<ENetPeer*>& seats = state.session->seats;
    bool sent = false;
    // No targets means everyone else: with seats 1, 2 and 3 taken, a packet from 2 goes to 1 and
    // 3.
    if (targetCount == 0) {
        for (std::size_t number = 1; number < seats.size(); ++number) {
            if (seats[number] && static_cast<int>(number) != state.peer)
                sent |= enet_peer_send(seats[number], outChannel, packet) == 0;
        }
    } else {
        for (std::size_t i = 0; i < targetCount; ++i) {
            // Numbers past the end and empty seats are skipped: with four entries in seats, target
            // 9 is passed over while 3 is still served.
            if (targets[i] < seats.size() && seats[targets[i]])
                sent |= enet_peer_send(seats[targets[i]], outChannel, packet) == 0;
        }
    }
    // With no send accepted, ENet holds no reference and would not free the packet.
    if (!sent) enet_packet_destroy(packet);
}

void RelayServer::Malformed(ENetPeer* peer, const PeerState& state) {
    log_("relay: malformed packet from " +
         (state.session ? "match " + state.session->matchId : std::string("a connection")) + "; closing it");
    Refuse(peer, "malformed packet");
}

// Trades an access token for the match and seat in its grant. Only the token's hash goes to the
// store, and the claim also depends on this relay's instance name and the current time.
void RelayServer::Join(ENetPeer* peer, PeerState& state, const std::string& token) {
    const std::optional<AccessGrant> grant = store_.ClaimGrant(TokenHash(token), instance_, clock_());
    if (!grant) {
        log_("relay: refused a join with a wrong, used or expired access token");
        Refuse(peer, "access token refused");
        return;
    }
    // Creates the session for its first player. A "seat taken" refusal below cannot leave an empty
    // session behind, because somebody already sits in it.
    Session& session = sessions_[grant->matchId];
    session.matchId = grant->matchId;
    session.playerCount = grant->playerCount;
    const auto seat = static_cast<std::size_t>(grant->peer);
    if (seat < session.seats.size() && session.seats[seat]) {
        // This connection has no session yet, so the Leave inside Refuse does not disturb the
        // player in the seat.
        Refuse(peer, "seat taken");
        return;
    }
    RelayPacket joined;
    joined.kind = RelayKind::Joined;
    joined.peer = grant->peer;
    RelayPacket arrived;
    arrived.kind = RelayKind::PeerConnected;
    arrived.peer = grant->peer;
    const std::string arrivedBytes = backendwire::EncodeRelayPacket(arrived);
    // Runs before the newcomer is seated, so it is neither listed nor told about itself. If 1 and
    // 3 are seated and 2 joins, 2 receives the list 1, 3 and both of them hear that 2 connected.
    for (std::size_t number = 1; number < session.seats.size(); ++number) {
        if (!session.seats[number]) continue;
        joined.peers.push_back(static_cast<int>(number));
        SendTo(session.seats[number], arrivedBytes, backendwire::kReliableChannel);
    }
    // Peer numbers index seats directly, so peer 3 needs four entries. Growing the vector does not
    // move the Session that other states point to.
    if (seat >= session.seats.size()) session.seats.resize(seat + 1);
    session.seats[seat] = peer;
    ++session.seated;
    state.session = &session;
    state.peer = grant->peer;
    sessionCount_ = sessions_.size();
    SendTo(peer, backendwire::EncodeRelayPacket(joined), backendwire::kReliableChannel);
    log_("relay: " + grant->displayName + " joined match " + grant->matchId + " as peer " +
         std::to_string(grant->peer) + " of " + std::to_string(grant->playerCount));
}

// Safe to call repeatedly for one connection: the first call clears open and the rest return. A
// connection that never joined has no seat to free and nobody to tell.
void RelayServer::Leave(ENetPeer* peer) {
    PeerState& state = State(peer);
    if (!state.open) return;
    state.open = false;
    Session* session = std::exchange(state.session, nullptr);
    const int number = std::exchange(state.peer, 0);
    if (!session) return;
    // The seat is emptied before the loop below, so the departed peer gets no notice of its own
    // leaving.
    session->seats[static_cast<std::size_t>(number)] = nullptr;
    --session->seated;
    RelayPacket left;
    left.kind = RelayKind::PeerDisconnected;
    left.peer = number;
    const std::string bytes = backendwire::EncodeRelayPacket(left);
    for (ENetPeer* other : session->seats) {
        if (other) SendTo(other, bytes, backendwire::kReliableChannel);
    }
    // Copied because the erase below destroys the session that holds the original.
    const std::string matchId = session->matchId;
    log_("relay: peer " + std::to_string(number) + " left match " + matchId);
    if (session->seated == 0) {
        log_("relay: match " + matchId + " ended");
        sessions_.erase(matchId);
    }
    sessionCount_ = sessions_.size();
}

// Order matters here: the reason is queued first, Leave then frees the seat and makes later
// packets from this peer be ignored, and enet_peer_disconnect_later closes only after the queued
// data is sent.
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
    // ENet takes over the packet only when the send succeeds; otherwise it is still ours to free.
    if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
}

// Run calls this about once a second, so a silent connection is closed roughly 5 to 6 seconds
// after it connected. Index i names the same connection in slots_ and in the host's peers.
void RelayServer::CloseUnjoined() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        const PeerState& state = slots_[i];
        if (state.open && !state.session && now - state.connected > kJoinTimeout)
            Refuse(&host_->peers[i], "no join in time");
    }
}

}  // namespace rs::backend
