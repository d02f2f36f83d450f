/*
 * Runs connections over ENet and reports them to one listener. PollEvents first collects the
 * library's events, then passes them to the Handle methods, delivers unconnected datagrams and
 * ends overdue handshakes. A connection counts as Connected only after the caller has sent its key
 * and the other side has accepted it. peers_ owns the records, connected_ lists the connected ones
 * by id, and the data pointer of an ENet peer leads back to its record. A listener may stop the
 * manager during a call, which frees the records, so code that goes on afterwards checks host_
 * first.
 */
#include "platform/net/net_manager.h"

#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace rs {

namespace {

// Both ends must agree on these numbers, as the channel alone tells handshake messages from data.
// Channels below kControlChannel carry data.
constexpr std::size_t kChannels = 3;  // 0 reliable ordered, 1 sequenced, 2 the connection handshake
constexpr enet_uint8 kReliableChannel = 0, kControlChannel = 2;
// The first byte of a handshake message: 1 is followed by the key, 2 stands alone.
constexpr std::uint8_t kControlKey = 1, kControlAccepted = 2;
// Codes a closing side sends with the library's disconnect.
constexpr enet_uint32 kCodeClosed = 1, kCodeRejected = 2, kCodeInvalid = 3;
// Starts each unconnected datagram, so Intercept can tell it from ENet's own traffic on the same
// socket. One type byte and the body follow: a body of 5 bytes makes a datagram of 8 + 1 + 5 = 14.
constexpr std::uint8_t kUnconnectedMark[8] = {'r', 's', 'n', 'e', 't', 'u', 'm', 1};
constexpr std::size_t kMaxUnconnectedBody = 1024;

// The manager whose poll is running on this thread. Intercept receives only the host, so this is
// how it finds the manager; being per thread, it keeps polls on different threads apart.
thread_local NetManager* tPolling = nullptr;

void InitializeEnet() {
    static std::once_flag once;
    // The library is initialized once per process, however many managers are created and on
    // whichever threads.
    std::call_once(once, [] { enet_initialize(); });
}

// A side that closes a connection says so with an empty reliable packet on the data channel, so that the
// notice travels in order behind the messages sent before it: the library's own disconnect overtakes them,
// and the side that receives it drops whatever it has not handed over yet.
void SendClosing(ENetPeer* peer) {
    ENetPacket* packet = enet_packet_create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
    // ENet takes ownership of a packet only when the send succeeds; after a failure it must be
    // destroyed here or it leaks. The other sends follow the same rule.
    if (packet && enet_peer_send(peer, kReliableChannel, packet) != 0) enet_packet_destroy(packet);
}

ENetAddress ToEnet(const NetEndPoint& e) {
    ENetAddress a{};
    // ENet keeps the host in network byte order but the port in host order, so only the address is
    // swapped.
    a.host = htonl(e.address);
    a.port = e.port;
    return a;
}

NetEndPoint FromEnet(const ENetAddress& a) {
    return NetEndPoint{ntohl(a.host), a.port};
}

}  // namespace

const char* DisconnectReasonName(DisconnectReason reason) {
    switch (reason) {
        case DisconnectReason::ConnectionFailed:
            return "ConnectionFailed";
        case DisconnectReason::Timeout:
            return "Timeout";
        case DisconnectReason::RemoteConnectionClose:
            return "RemoteConnectionClose";
        case DisconnectReason::DisconnectPeerCalled:
            return "DisconnectPeerCalled";
        case DisconnectReason::ConnectionRejected:
            return "ConnectionRejected";
        case DisconnectReason::InvalidProtocol:
            return "InvalidProtocol";
    }
    return "Unknown";
}

// The slot count is forced into 1..kMaxPeers, so a request for 0 still gives a manager that can
// hold one peer.
NetManager::NetManager(NetEventListener& listener, std::size_t peerSlots)
    : listener_(listener), peerSlots_(std::clamp<std::size_t>(peerSlots, 1, kMaxPeers)) {
    InitializeEnet();
}

NetManager::~NetManager() {
    Stop();
}

bool NetManager::Start(int port) {
    if (host_) {
        lastError_ = "already running";
        return false;
    }
    if (port < 0 || port > 65535) {
        lastError_ = "port " + std::to_string(port) + " is out of range";
        return false;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    // Cleared so that a value left by an earlier call is not reported as the cause when the
    // library fails without a system error.
    errno = 0;
    host_ = enet_host_create(&address, peerSlots_, kChannels, 0, 0);
    if (!host_) {
        lastError_ = "cannot open UDP port " + std::to_string(port) + ": " +
                     (errno ? std::strerror(errno) : "the library refused");
        return false;
    }
    // Installed before the first poll, so no marked datagram reaches ENet's own parser.
    host_->intercept = reinterpret_cast<ENetInterceptCallback>(&NetManager::Intercept);
    ENetAddress bound{};
    // With port 0 the system picks a free one, so the real port is read back from the socket.
    enet_socket_get_address(host_->socket, &bound);
    localPort_ = bound.port;
    // A limit set while stopped was only stored and takes effect here; 0 leaves the library's
    // defaults.
    if (maximumPacketSize_) SetMaximumPacketSize(maximumPacketSize_);
    lastError_.clear();
    return true;
}

void NetManager::Stop() {
    if (!host_) return;
    for (auto& peer : peers_) {
        if (!peer->peer_) continue;
        // Cuts the link to the record, which is freed further down. The listener gets no
        // OnPeerDisconnected for peers ended by Stop.
        peer->peer_->data = nullptr;
        if (peer->state_ == NetPeerState::Connected) {
            SendClosing(peer->peer_);  // goes out with the last flush, behind what is queued
        } else {
            enet_peer_disconnect_now(peer->peer_, kCodeClosed);
        }
    }
    // Destroying the host discards whatever is still queued, so the closing notices have to be
    // flushed out first.
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
    localPort_ = 0;
    // Frees every record: NetPeer pointers and references held elsewhere are dangling from here
    // on.
    peers_.clear();
    connected_.clear();
    unconnected_.clear();
}

void NetManager::SetMaximumPacketSize(std::size_t bytes) {
    maximumPacketSize_ = bytes;
    if (!host_) return;
    host_->maximumPacketSize = bytes;
    // Leaves room for four packets of the largest size, with a floor of sixteen default MTUs for
    // small limits. A limit of 100000 bytes gives 400000.
    host_->maximumWaitingData = std::max<std::size_t>(4 * bytes, ENET_HOST_DEFAULT_MTU * 16);
}

// Gives null when the manager is stopped, the key is too long or ENet cannot start the connection.
// Otherwise the record is only Connecting: its key waits in it until HandleConnect sends it.
NetPeer* NetManager::Connect(const NetEndPoint& to, std::string_view key) {
    if (!host_ || key.size() > kMaxKeyBytes) return nullptr;
    ENetAddress address = ToEnet(to);
    ENetPeer* raw = enet_host_connect(host_, &address, kChannels, 0);
    if (!raw) return nullptr;
    auto peer = std::make_unique<NetPeer>(*this, raw, to, NetPeerState::Connecting);
    peer->key_ = std::string(key);
    // HandleConnect recognizes an outgoing connection by this pointer; an incoming one arrives
    // with null.
    raw->data = peer.get();
    peers_.push_back(std::move(peer));
    // The vector holds pointers, so this address stays valid when peers_ grows, until the record
    // itself is dropped.
    return peers_.back().get();
}

void NetManager::DisconnectPeer(NetPeer& peer) {
    // A peer of another manager is ignored, since neither its record nor its host belongs here.
    if (&peer.manager_ != this) return;
    Close(peer, kCodeClosed);
}

// Ends the connection without a listener call and destroys the record, so the caller must not
// touch `peer` afterwards.
void NetManager::Close(NetPeer& peer, std::uint32_t code) {
    if (peer.peer_) {
        // Later receive and disconnect events for this ENet peer find null and are dropped
        // quietly, instead of reaching the freed record.
        peer.peer_->data = nullptr;
        if (peer.state_ == NetPeerState::Connected) {
            // What is queued is delivered first; the library disconnects once it is acknowledged.
            SendClosing(peer.peer_);
            enet_peer_disconnect_later(peer.peer_, code);
        } else {
            // Before Connected there are no messages to deliver first, so the disconnect need not
            // wait.
            enet_peer_disconnect(peer.peer_, code);
        }
        peer.peer_ = nullptr;
    }
    Forget(peer);
}

void NetManager::Forget(NetPeer& peer) {
    // The returned owner is discarded at once, which destroys the record.
    Take(peer);
}

// Removes the record from peers_ and passes its ownership to the caller, who can keep it alive
// through a listener call. If it was connected, the others are renumbered: of ids 0, 1 and 2,
// taking 1 turns the old 2 into 1, while the taken record still reads 1.
std::unique_ptr<NetPeer> NetManager::Take(NetPeer& peer) {
    std::unique_ptr<NetPeer> taken;
    const bool wasConnected = peer.state_ == NetPeerState::Connected;
    peer.state_ = NetPeerState::Closed;
    for (auto it = peers_.begin(); it != peers_.end(); ++it) {
        if (it->get() != &peer) continue;
        taken = std::move(*it);
        peers_.erase(it);
        break;
    }
    if (wasConnected) Renumber();  // the id the peer had stays on it for the listener to read
    return taken;
}

// Ids are positions in connected_, without gaps and in the order of peers_. They can therefore
// change whenever a peer connects or leaves: if the first record finishes its handshake after the
// second, it gets id 0 and the second moves from 0 to 1. An id must not be stored as a lasting
// identity.
void NetManager::Renumber() {
    connected_.clear();
    for (auto& p : peers_) {
        if (p->state_ == NetPeerState::Connected) {
            p->id_ = static_cast<int>(connected_.size());
            connected_.push_back(p.get());
        }
    }
}

void NetManager::MarkConnected(NetPeer& peer) {
    peer.state_ = NetPeerState::Connected;
    Renumber();
}

// Called by ENet for each received datagram before it parses it. Returning 0 lets ENet go on with
// it, returning 1 marks it as consumed.
int NetManager::Intercept(_ENetHost* host, void* /*event*/) {
    NetManager* self = tPolling;
    if (!self || self->host_ != host) return 0;
    const std::size_t n = host->receivedDataLength;
    const std::uint8_t* data = host->receivedData;
    // At least 9 bytes are needed, the mark and the type; this also keeps the subtraction for
    // bodyLength from wrapping below zero.
    if (n < sizeof kUnconnectedMark + 1 ||
        std::memcmp(data, kUnconnectedMark, sizeof kUnconnectedMark) != 0) {
        return 0;
    }
    const std::uint8_t type = data[sizeof kUnconnectedMark];
    const std::size_t bodyLength = n - sizeof kUnconnectedMark - 1;
    // A datagram with the mark is ours either way: one of an unknown type or too long is dropped here.
    if ((type != static_cast<std::uint8_t>(UnconnectedMessageType::DiscoveryRequest) &&
         type != static_cast<std::uint8_t>(UnconnectedMessageType::DiscoveryResponse)) ||
        bodyLength > kMaxUnconnectedBody || self->unconnected_.size() >= kMaxUnconnectedPerPoll) {
        return 1;
    }
    const std::uint8_t* body = data + sizeof kUnconnectedMark + 1;
    // The body is copied because the library reuses its receive buffer for the next datagram,
    // while the listener is called only after the draining loop.
    self->unconnected_.push_back({FromEnet(host->receivedAddress),
                                  static_cast<UnconnectedMessageType>(type),
                                  {body, body + bodyLength}});
    return 1;
}

bool NetManager::SendRaw(std::span<const std::uint8_t> body, UnconnectedMessageType type,
                         const NetEndPoint& to) {
    if (!host_ || body.size() > kMaxUnconnectedBody) return false;
    std::vector<std::uint8_t> datagram(std::begin(kUnconnectedMark), std::end(kUnconnectedMark));
    datagram.push_back(static_cast<std::uint8_t>(type));
    datagram.insert(datagram.end(), body.begin(), body.end());
    ENetBuffer buffer{};
    buffer.data = datagram.data();
    buffer.dataLength = datagram.size();
    ENetAddress address = ToEnet(to);
    errno = 0;
    // Success means the socket accepted the datagram, not that it arrived. A failure is reported
    // to the listener from inside this call.
    if (enet_socket_send(host_->socket, &address, &buffer, 1) >= 0) return true;
    listener_.OnNetworkError(to, errno);
    return false;
}

bool NetManager::SendDiscoveryResponse(std::span<const std::uint8_t> body, const NetEndPoint& to) {
    return SendRaw(body, UnconnectedMessageType::DiscoveryResponse, to);
}

bool NetManager::SendDiscoveryRequest(std::span<const std::uint8_t> body, int port) {
    if (!host_ || port < 1 || port > 65535) return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::vector<NetEndPoint> targets;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) {
            continue;
        }
        const auto* b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
        const NetEndPoint target{ntohl(b->sin_addr.s_addr), static_cast<std::uint16_t>(port)};
        // Interfaces on the same subnet share a broadcast address; listing it once avoids sending
        // the request twice.
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    freeifaddrs(list);
    bool sent = false;
    // SendRaw stands before `|| sent` so that it runs for each target; the other way round, the
    // first success would skip the rest.
    for (const NetEndPoint& target : targets)
        sent = SendRaw(body, UnconnectedMessageType::DiscoveryRequest, target) || sent;
    return sent;
}

void NetManager::PollEvents() {
    if (!host_) return;
    // Remembered for comparison after listener calls, as Stop sets host_ to null.
    ENetHost* host = host_;
    NetManager* outer = tPolling;
    tPolling = this;
    ENetEvent event{};
    int result = 0;
    // Every event of this poll is taken from the library first, so that a listener that stops this manager
    // never has the library's loop running under it. The buffer is kept from poll to poll.
    std::vector<ENetEvent>& events = polled_;
    events.clear();
    // A timeout of 0 returns without waiting. An error ends the loop, but the events collected
    // before it are still handled.
    while ((result = enet_host_service(host, &event, 0)) > 0)
        events.push_back(event);
    const int socketError = result < 0 ? errno : 0;
    // Intercept needs the pointer only while the library is receiving; putting back the outer
    // value keeps an enclosing poll of another manager working.
    tPolling = outer;
    std::vector<Unconnected> unconnected;
    // Moved into a local list, so a listener that stops the manager, which clears unconnected_,
    // does not destroy the entries being walked.
    if (!unconnected_.empty()) unconnected.swap(unconnected_);

    for (std::size_t i = 0; i < events.size(); ++i) {
        ENetEvent& e = events[i];
        if (host_ != host) {  // stopped by a listener: what is left is freed unseen
            // Received packets belong to this code once ENet has handed them over, so even unseen
            // ones must be freed.
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            continue;
        }
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT:
                HandleConnect(&e);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                HandleDisconnect(&e);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                HandleReceive(&e);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    if (host_ != host) return;
    if (socketError) listener_.OnNetworkError({}, socketError);
    for (Unconnected& u : unconnected) {
        if (host_ != host) return;
        // The switch silences requests only; responses to our own requests still get through.
        if (u.type == UnconnectedMessageType::DiscoveryRequest && !discoveryEnabled) continue;
        NetDataReader reader(u.body);
        listener_.OnNetworkReceiveUnconnected(u.from, reader, u.type);
    }
    if (host_ != host) return;
    CheckHandshakes();
    // Sends what the handlers and listeners queued during this poll now, rather than at the next
    // one.
    if (host_) enet_host_flush(host_);
}

void NetManager::HandleConnect(void* raw) {
    auto& e = *static_cast<ENetEvent*>(raw);
    auto* peer = static_cast<NetPeer*>(e.peer->data);
    if (!peer) {  // someone connects to us: wait for their key
        auto record =
            std::make_unique<NetPeer>(*this, e.peer, FromEnet(e.peer->address), NetPeerState::AwaitingKey);
        e.peer->data = record.get();
        peers_.push_back(std::move(record));
        return;
    }
    // Only a connection still waiting for ENet's connect sends a key.
    if (peer->state_ != NetPeerState::Connecting) return;
    // The key follows the type byte without a length, since the packet size gives it: key "ab"
    // makes three bytes, 1, 'a', 'b'.
    std::vector<std::uint8_t> control{kControlKey};
    control.insert(control.end(), peer->key_.begin(), peer->key_.end());
    ENetPacket* packet = enet_packet_create(control.data(), control.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(e.peer, kControlChannel, packet) != 0) enet_packet_destroy(packet);
    peer->state_ = NetPeerState::AwaitingAccept;
    // The handshake time counts from here, when the key is sent, not from the call to Connect.
    peer->handshakeStart_ = std::chrono::steady_clock::now();
}

void NetManager::HandleDisconnect(void* raw) {
    auto& e = *static_cast<ENetEvent*>(raw);
    auto* peer = static_cast<NetPeer*>(e.peer->data);
    // ENet reuses its peer slots; a pointer left behind would make the next incoming connection
    // look like this old record.
    e.peer->data = nullptr;
    if (!peer) return;
    peer->peer_ = nullptr;
    DisconnectReason reason = DisconnectReason::Timeout;
    switch (peer->state_) {
        case NetPeerState::Connected:
            // The code comes from the closing side. A connection that just went silent carries
            // none of ours and ends up as Timeout.
            reason = e.data == kCodeClosed    ? DisconnectReason::RemoteConnectionClose
                     : e.data == kCodeInvalid ? DisconnectReason::InvalidProtocol
                                              : DisconnectReason::Timeout;
            break;
        case NetPeerState::Connecting:
        case NetPeerState::AwaitingAccept:
            // Before acceptance the same lack of a code means the connection never came up, hence
            // ConnectionFailed.
            reason = e.data == kCodeRejected  ? DisconnectReason::ConnectionRejected
                     : e.data == kCodeInvalid ? DisconnectReason::InvalidProtocol
                                              : DisconnectReason::ConnectionFailed;
            break;
        case NetPeerState::AwaitingKey:
        case NetPeerState::Closed:
            Forget(*peer);  // never reported as connected: nothing to tell
            return;
    }
    // The record lives until the listener has seen it, even if the listener stops this manager.
    std::unique_ptr<NetPeer> keep = Take(*peer);
    listener_.OnPeerDisconnected(*keep, reason);
}

void NetManager::HandleReceive(void* raw) {
    auto& e = *static_cast<ENetEvent*>(raw);
    ENetPacket* packet = e.packet;
    auto* peer = static_cast<NetPeer*>(e.peer->data);
    const std::span<const std::uint8_t> data(packet->data, packet->dataLength);
    // The channel is tested first, so handshake messages never reach the listener as data,
    // whatever the peer's state.
    if (peer && e.channelID == kControlChannel) {
        HandleControl(*peer, data);
    } else if (peer && peer->state_ == NetPeerState::Connected && e.channelID == kReliableChannel &&
               data.empty()) {
        // The other side closed after everything it sent before.
        peer->peer_ = nullptr;
        e.peer->data = nullptr;
        // Finishes the close on the library's side. The data pointer is already null, so the
        // disconnect event that follows causes no second report.
        enet_peer_disconnect(e.peer, kCodeClosed);
        std::unique_ptr<NetPeer> keep = Take(*peer);
        listener_.OnPeerDisconnected(*keep, DisconnectReason::RemoteConnectionClose);
    } else if (peer && peer->state_ == NetPeerState::Connected && e.channelID < kControlChannel) {
        // The reader refers to the packet's own bytes; strings read from it must be copied if the
        // listener wants them after the call.
        NetDataReader reader(data);
        listener_.OnNetworkReceive(
            *peer, reader, e.channelID == 0 ? DeliveryMethod::ReliableOrdered : DeliveryMethod::Sequenced);
    } else if (peer && peer->state_ == NetPeerState::AwaitingKey) {
        Close(*peer, kCodeInvalid);  // data before the key: not one of ours
    }
    // Reached on every path, after the listener has returned; packets from peers without a record
    // are simply dropped.
    enet_packet_destroy(packet);
}

void NetManager::HandleControl(NetPeer& peer, std::span<const std::uint8_t> data) {
    // A key counts only while one is awaited, so a repeated key cannot reopen the decision. An
    // empty key is allowed: the message is then the type byte alone.
    if (peer.state_ == NetPeerState::AwaitingKey && !data.empty() && data[0] == kControlKey &&
        data.size() - 1 <= kMaxKeyBytes) {
        NetConnectionRequest request(peer.endPoint_, std::string(data.begin() + 1, data.end()));
        ENetHost* host = host_;
        listener_.OnConnectionRequest(request);
        // Stop has freed the peer's record by now, so `peer` must not be used.
        if (host_ != host) return;
        if (!request.Accepted()) {
            Close(peer, kCodeRejected);
            return;
        }
        const std::uint8_t accepted = kControlAccepted;
        ENetPacket* packet = enet_packet_create(&accepted, 1, ENET_PACKET_FLAG_RELIABLE);
        if (packet && enet_peer_send(peer.peer_, kControlChannel, packet) != 0) enet_packet_destroy(packet);
        // Done before OnPeerConnected, so the listener sees the peer with its final state and a
        // valid id.
        MarkConnected(peer);
        listener_.OnPeerConnected(peer);
        return;
    }
    if (peer.state_ == NetPeerState::AwaitingAccept && data.size() == 1 && data[0] == kControlAccepted) {
        MarkConnected(peer);
        listener_.OnPeerConnected(peer);
        return;
    }
    if (peer.state_ == NetPeerState::AwaitingKey) {
        Close(peer, kCodeInvalid);  // a malformed or oversized key
    }
}

void NetManager::CheckHandshakes() {
    // connected_ holds just the Connected records of peers_, so equal sizes mean there is nothing
    // to time out.
    if (connected_.size() == peers_.size()) return;  // nobody is in the handshake
    const auto now = std::chrono::steady_clock::now();
    // The index advances only past records that stay. Removing one moves the next into its place,
    // so i is looked at again; host_ ends the loop if a listener stops the manager.
    for (std::size_t i = 0; i < peers_.size() && host_;) {
        NetPeer& peer = *peers_[i];
        const bool waiting =
            peer.state_ == NetPeerState::AwaitingKey || peer.state_ == NetPeerState::AwaitingAccept;
        // Connecting is not timed here: a connect that fails in the library comes back through
        // HandleDisconnect.
        if (!waiting || now - peer.handshakeStart_ < kHandshakeTimeout) {
            ++i;
            continue;
        }
        if (peer.state_ == NetPeerState::AwaitingKey) {
            // An incoming connection that never sent its key was not reported to the listener, so
            // it goes without a report.
            Close(peer, kCodeInvalid);
            continue;
        }
        if (peer.peer_) {
            // Detached first, so the library's later disconnect event does not report this failure
            // again.
            peer.peer_->data = nullptr;
            enet_peer_disconnect(peer.peer_, kCodeClosed);
            peer.peer_ = nullptr;
        }
        std::unique_ptr<NetPeer> keep = Take(peer);
        // The record is already out of peers_ but kept alive by `keep`, so the listener can read
        // it even if it stops the manager.
        listener_.OnPeerDisconnected(*keep, DisconnectReason::ConnectionFailed);
    }
}

}  // namespace rs
