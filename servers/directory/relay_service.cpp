/*
 * Runs a relay in which HTTP threads manage matches and one relay thread moves packets between a
 * host and its clients over ENet. Create and Join hand out tickets with tokens; the holder then
 * connects by UDP and presents its token in a hello, after which OnReceive forwards its data. The
 * mutex guards the matches, which both sides use, while the ENet host and the per-connection
 * states belong to the relay thread once it runs. HTTP threads therefore only mark a match as
 * closed, and Sweep disconnects its members. Bind must come before Start, and Stop before the ENet
 * host is destroyed.
 */
#include "relay_service.h"

#include <enet/enet.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "directory_server.h"
#include "platform/enetclose/enet_closing.h"
#include "request_params.h"

namespace rs::directory {
namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kMaxAddressBytes = 64;
constexpr std::size_t kMaxPasswordBytes = 64;
constexpr long long kMaxScore = 1000000;
constexpr long long kMaxDomain = 1000000;
constexpr long long kMaxPage = 1000000;
// Also sets roughly how long a destroyed match stays in the map before its members are
// disconnected.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);
// On stop, how long peers have to take what was queued for them before their connections are dropped.
constexpr auto kClosePatience = std::chrono::seconds(3);
// ENet itself drops larger packets unseen; below this the relay's own bound applies and is logged.
constexpr std::size_t kEnetPacketLimit = 1 << 20;

DirectoryAnswer Answer(int status, std::string body) {
    return {status, std::move(body)};
}

// Fills the value byte by byte from the system's random source, so T must be a plain type for
// which any bit pattern is valid. getrandom may deliver fewer bytes than asked or be interrupted;
// the loop then asks for the rest.
template <typename T>
T RandomValue() {
    T value{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    return value;
}

// Goes through the full token even after a difference, so the time taken does not tell how many
// leading bytes were right. One differing byte, such as 0x0F against 0x0E, sets a bit in diff that
// later equal bytes cannot clear.
bool SameToken(const RelayToken& a, const RelayToken& b) {
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

ENetPeer* AsPeer(void* peer) {
    return static_cast<ENetPeer*>(peer);
}

std::string AddressText(const ENetAddress& address) {
    char ip[64] = {};
    enet_address_get_host_ip(&address, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(address.port);
}

// ENet calls this when it lets go of a packet, whether delivered or discarded, and the bytes that
// Send counted are given back. The minimum stops the unsigned counter at 0 where it would wrap
// round, for example when 500 are counted and a packet of 700 is freed.
void OnPacketFreed(ENetPacket* packet) {
    auto* queued = static_cast<std::size_t*>(packet->userData);
    *queued -= std::min(*queued, packet->dataLength);
}

}  // namespace

RelayService::RelayService(RelaySettings settings, Clock clock, LogSink log)
    : settings_(std::move(settings)), clock_(std::move(clock)), log_(std::move(log)) {}

// The thread is joined before the host it services is destroyed. Destroying the host frees queued
// packets, whose callbacks write to peers_; the members still exist at this point.
RelayService::~RelayService() {
    Stop();
    if (host_) enet_host_destroy(static_cast<ENetHost*>(host_));
}

// Opens the UDP port and returns its number, or -1. ENet is initialized once per process, however
// many services are made.
int RelayService::Bind() {
    static const int initialized = enet_initialize();
    if (initialized != 0) return -1;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (!settings_.host.empty() && settings_.host != "0.0.0.0" &&
        enet_address_set_host_ip(&address, settings_.host.c_str()) != 0)
        return -1;
    address.port = static_cast<enet_uint16>(settings_.port);
    auto* host = enet_host_create(&address, static_cast<std::size_t>(settings_.maxConnections),
                                  RelayProtocol::kChannels, 0, 0);
    if (!host) return -1;
    // ENet's own limit is kept at 1 MiB or more, so that with the default bound of 65536 bytes a
    // somewhat larger packet still reaches OnReceive, where it is logged and its sender
    // disconnected.
    host->maximumPacketSize =
        std::max(kEnetPacketLimit, settings_.maxPacketBytes + RelayProtocol::kHeaderBytes);
    host->maximumWaitingData = host->maximumPacketSize * 2;
    host_ = host;
    // One state for each ENet peer slot, at the same index. The vector must not be resized while
    // the host lives, because queued packets hold pointers to the counters inside it.
    peers_.assign(host->peerCount, PeerState{});
    // With port 0 the system chose the port; it is stored because the tickets quote it.
    settings_.port = host->address.port;
    return settings_.port;
}

void RelayService::Start() {
    // Does nothing without a bound host or when the thread is already running.
    if (host_ && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

// Can be called again without harm, as the destructor does after an explicit stop. It blocks until
// Run has finished closing the connections.
void RelayService::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::size_t RelayService::MatchCount() {
    std::lock_guard lock(mutex_);
    return matches_.size();
}

std::string RelayService::Describe(const Match& match) const {
    return "match " + std::to_string(match.networkId) + " (\"" + match.name + "\")";
}

// ---- control requests (HTTP threads)

DirectoryAnswer RelayService::Handle(const std::multimap<std::string, std::string>& query,
                                     const std::string& remoteAddress) {
    RequestParams params(query);
    const auto function = params.Text("function", 32, false);
    if (!function) return Answer(params.refusal->status, params.refusal->text);
    if (*function == "creatematch") return Create(query, remoteAddress);
    if (*function == "listmatches") return List(query);
    if (*function == "joinmatch") return Join(query);
    if (*function == "destroymatch") return Destroy(query);
    return Answer(400, "Bad request: unknown function");
}

DirectoryAnswer RelayService::Create(const std::multimap<std::string, std::string>& query,
                                     const std::string& from) {
    RequestParams params(query);
    Match match;
    match.name = params.Text("name", kMaxNameBytes, false).value_or("");
    match.maxSize = static_cast<int>(params.Number("size", 2, settings_.maxMatchSize).value_or(0));
    match.advertise = params.Number("advertise", 0, 1).value_or(1) == 1;
    match.password = params.Text("password", kMaxPasswordBytes, true).value_or("");
    match.publicAddress = params.Text("publicaddress", kMaxAddressBytes, true).value_or("");
    match.privateAddress = params.Text("privateaddress", kMaxAddressBytes, true).value_or("");
    match.scoreSum = params.Number("score", -kMaxScore, kMaxScore).value_or(0);
    match.scoreCount = 1;
    match.domain = static_cast<int>(params.Number("domain", 0, kMaxDomain).value_or(0));
    // The refusal is checked once after the reads; until then the fallback values only keep the
    // fields filled.
    if (params.refusal) return Answer(params.refusal->status, params.refusal->text);
    match.creator = from;
    match.hostToken = RandomValue<RelayToken>();

    std::lock_guard lock(mutex_);
    if (static_cast<int>(matches_.size()) >= settings_.maxMatches) return Answer(503, "The relay is full");
    // Matches that are closed but not yet swept still count towards the creator's limit.
    const auto fromHere = std::count_if(matches_.begin(), matches_.end(),
                                        [&](const auto& m) { return m.second.creator == from; });
    if (fromHere >= settings_.maxMatchesPerAddress) return Answer(429, "Too many matches from this address");
    do {
        // The shift leaves at most 2^63 - 1, which also fits a signed integer. Zero and numbers
        // already in use are drawn again, under the same lock that covers the insertion.
        match.networkId = RandomValue<std::uint64_t>() >> 1;  // stays a positive 64-bit number anywhere
    } while (match.networkId == 0 || matches_.count(match.networkId));
    match.order = nextOrder_++;
    match.createdAt = clock_();
    // Built before the match is moved into the map. The new match is neither listed nor joinable
    // until its host has said hello, and Sweep drops it if that takes longer than connectSeconds.
    const RelayMatchTicket ticket{match.networkId, 0, match.hostToken, settings_.port};
    matches_.emplace(match.networkId, std::move(match));
    return Answer(200, RelayProtocol::TicketText(ticket));
}

DirectoryAnswer RelayService::List(const std::multimap<std::string, std::string>& query) {
    RequestParams params(query);
    const auto page = params.Number("page", 0, kMaxPage);
    const auto pageSize = params.Number("pagesize", 1, kMaxPageSize);
    const auto nameFilter = params.Text("name", kMaxNameBytes, true);
    const auto filterPrivate = params.Number("filterprivate", 0, 1);
    const auto score = params.Number("score", -kMaxScore, kMaxScore);
    const auto domain = params.Number("domain", 0, kMaxDomain);
    // Past this point the optionals are dereferenced without a test, so a read that yields no
    // value must have set the refusal.
    if (params.refusal) return Answer(params.refusal->status, params.refusal->text);

    std::lock_guard lock(mutex_);
    // The pointers refer into the map and stay valid because the lock is held until the answer is
    // complete.
    std::vector<const Match*> found;
    for (const auto& [id, m] : matches_) {
        if (m.closed || !m.advertise || !m.hostPeer || m.domain != *domain) continue;
        if (*filterPrivate && !m.password.empty()) continue;
        if (!nameFilter->empty() && m.name.find(*nameFilter) == std::string::npos) continue;
        found.push_back(&m);
    }
    // Nearest average score first: for a requested score of 100, a match averaging 90 (distance
    // 10) comes before one averaging 130 (distance 30). Equal distances go by creation order,
    // which keeps the paging steady between requests.
    std::sort(found.begin(), found.end(), [&](const Match* a, const Match* b) {
        const long long da = std::llabs(a->AverageScore() - *score),
                        db = std::llabs(b->AverageScore() - *score);
        return da != db ? da < db : a->order < b->order;
    });
    std::string body = "Success\n";
    // Page 2 with a size of 20 starts at index 40 and ends before 60. A page past the end gives
    // just the "Success" line.
    const std::size_t first = static_cast<std::size_t>(*page * *pageSize);
    for (std::size_t i = first; i < found.size() && i < first + static_cast<std::size_t>(*pageSize); ++i) {
        const Match& m = *found[i];
        RelayMatchSnapshot snapshot{m.networkId,      m.name, m.CurrentSize(), m.maxSize, !m.password.empty(),
                                    m.AverageScore(), {}};
        if (!m.publicAddress.empty())
            snapshot.directConnectInfos.push_back({m.publicAddress, m.privateAddress});
        body += RelayProtocol::MatchLine(snapshot);
    }
    return Answer(200, body);
}

DirectoryAnswer RelayService::Join(const std::multimap<std::string, std::string>& query) {
    RequestParams params(query);
    const auto networkId = params.Id("networkid");
    const auto password = params.Text("password", kMaxPasswordBytes, true);
    // Read only for the checks that may set a refusal; the values themselves are not used.
    params.Text("publicaddress", kMaxAddressBytes, true);
    params.Text("privateaddress", kMaxAddressBytes, true);
    const auto score = params.Number("score", -kMaxScore, kMaxScore);
    const auto domain = params.Number("domain", 0, kMaxDomain);
    if (params.refusal) return Answer(params.refusal->status, params.refusal->text);

    std::lock_guard lock(mutex_);
    const auto it = matches_.find(*networkId);
    if (it == matches_.end() || it->second.closed || it->second.domain != *domain)
        return Answer(404, "No such match");
    Match& m = it->second;
    if (!m.hostPeer) return Answer(409, "The match's host has not arrived");
    if (!SameText(m.password, *password)) return Answer(403, "Wrong password");
    if (m.CurrentSize() >= m.maxSize) return Answer(409, "The match is full");
    // The seat is reserved by a one-time token that OnHello looks up and removes. If the client
    // does not arrive within connectSeconds, Sweep deletes the reservation.
    const PendingJoin join{RandomValue<RelayToken>(), m.nextConnectionId++, clock_()};
    m.pending.push_back(join);
    // The joining player's score enters the match's totals at once: a match created with 100 and
    // joined with 200 has a sum of 300 over a count of 2. It is not taken out again when the
    // player leaves.
    m.scoreSum += *score;
    ++m.scoreCount;
    return Answer(200, RelayProtocol::TicketText(
                           {m.networkId, static_cast<int>(join.connectionId), join.token, settings_.port}));
}

DirectoryAnswer RelayService::Destroy(const std::multimap<std::string, std::string>& query) {
    RequestParams params(query);
    const auto networkId = params.Id("networkid");
    const auto tokenText = params.Digest("token");
    if (params.refusal) return Answer(params.refusal->status, params.refusal->text);
    const auto token = RelayProtocol::ParseTokenHex(*tokenText);
    std::lock_guard lock(mutex_);
    const auto it = matches_.find(*networkId);
    if (it == matches_.end() || it->second.closed) return Answer(404, "No such match");
    // A digest that does not parse as a token is answered like a wrong one.
    if (!token || !SameToken(*token, it->second.hostToken)) return Answer(403, "Wrong token");
    it->second.closed = true;  // the relay thread disconnects everyone in it at its next sweep
    return Answer(200, "Success");
}

// ---- relayed traffic (the relay thread)

RelayService::PeerState& RelayService::State(void* peer) {
    auto* host = static_cast<ENetHost*>(host_);
    // The distance from the first ENet peer is the slot number, so the pointer must come from this
    // host.
    return peers_[static_cast<std::size_t>(AsPeer(peer) - host->peers)];
}

void RelayService::Run() {
    auto* host = static_cast<ENetHost*>(host_);
    auto lastSweep = std::chrono::steady_clock::now();
    while (!stop_) {
        ENetEvent event;
        // Waits up to 10 ms for traffic and also sends what was queued since the last call. The
        // inner loop then takes the events already received without waiting, so a quiet relay
        // still reaches the sweep and the stop flag regularly.
        int got = enet_host_service(host, &event, 10);
        while (got > 0) {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT: {
                    PeerState& state = State(event.peer);
                    // ENet reuses peer slots. Without the reset a newcomer would inherit the flags
                    // of the previous connection, and with `closing` set its packets would be
                    // ignored.
                    state = PeerState{};
                    state.connectedAt = clock_();
                    state.address = AddressText(event.peer->address);
                    break;
                }
                case ENET_EVENT_TYPE_RECEIVE:
                    // The bytes are a view into the packet, so OnReceive has to be done with them
                    // before the packet is destroyed below.
                    OnReceive(event.peer, event.channelID,
                              {reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength},
                              event.packet->flags);
                    enet_packet_destroy(event.packet);
                    break;
                case ENET_EVENT_TYPE_DISCONNECT:
                    OnDisconnect(event.peer);
                    break;
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
            // Runs after each event, once the handlers have released the mutex and left their
            // loops over the clients.
            DropCutOff();
            got = enet_host_check_events(host, &event);
        }
        if (std::chrono::steady_clock::now() - lastSweep >= kSweepInterval) {
            lastSweep = std::chrono::steady_clock::now();
            Sweep();
            DropCutOff();
        }
    }
    // Every host and client gets what was passed on to it before the relay closes its connection.
    constexpr auto closed = static_cast<std::uint32_t>(RelayRefusal::kMatchClosed);
    const std::size_t open = StartClosingEnetConnections(host, closed);
    log_("relay: stopping; closing " + std::to_string(open) + " connections after what is queued for them");
    const std::size_t left = FinishClosingEnetConnections(host, closed, kClosePatience);
    if (left > 0)
        log_("relay: " + std::to_string(left) + " connections did not answer in time and were dropped");
}

// Marks the connection as closing, after which Send and OnReceive ignore it; the first reason
// given is the one that counts. It does not remove the peer from its match: OnDisconnect does so
// when the departure is handled. For kTooSlow the actual disconnect is left to DropCutOff.
void RelayService::Refuse(void* peer, RelayRefusal why, const std::string& logLine) {
    PeerState& state = State(peer);
    if (state.closing) return;
    log_("relay: " + state.address + " " + logLine + "; disconnecting (" +
         RelayProtocol::RefusalText(static_cast<std::uint32_t>(why)) + ")");
    state.closing = true;
    // What is queued for the connection is delivered before the disconnect.
    if (why != RelayRefusal::kTooSlow)
        enet_peer_disconnect_later(AsPeer(peer), static_cast<enet_uint32>(why));
}

// Send cannot do this itself: it may be called with the mutex held and in the middle of a loop
// over clientPeers, while OnDisconnect takes that mutex and erases from that map. The list is
// swapped out first because OnDisconnect can send to a host and thereby add a new entry, which
// waits for the next call.
void RelayService::DropCutOff() {
    // ENet reports no departure for a connection reset here, so its match learns of it as of any other.
    for (void* peer : std::exchange(cutOff_, {})) {
        OnDisconnect(peer);
        enet_peer_disconnect_now(AsPeer(peer), static_cast<enet_uint32>(RelayRefusal::kTooSlow));
    }
}

// Queues a copy of the bytes within the receiver's backlog limit. With a limit of 1000 and 900
// bytes waiting, 100 more still fit; 200 more would make 1100, so an unreliable packet is skipped
// and a reliable one costs the receiver its connection.
void RelayService::Send(void* peer, int channel, const std::string& bytes, std::uint32_t flags) {
    PeerState& state = State(peer);
    if (state.closing) return;
    const bool reliable = flags & ENET_PACKET_FLAG_RELIABLE;
    if (state.queuedBytes + bytes.size() > settings_.maxQueuedBytes) {
        if (reliable) {
            // A graceful close would wait behind the backlog it does not take: it is cut off at once.
            Refuse(peer, RelayRefusal::kTooSlow,
                   "has " + std::to_string(state.queuedBytes) + " bytes waiting for it");
            cutOff_.push_back(peer);
        }
        return;  // an unreliable packet may be lost anyway
    }
    // Only the two delivery flags are taken over from the received packet. Others, such as the one
    // that tells ENet not to copy the data, must not apply, since the bytes belong to the caller.
    ENetPacket* packet = enet_packet_create(
        bytes.data(), bytes.size(), flags & (ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED));
    if (!packet) return;
    packet->userData = &state.queuedBytes;
    packet->freeCallback = OnPacketFreed;
    state.queuedBytes += bytes.size();
    // When sending fails the packet is still ours; destroying it runs the callback, which takes
    // its bytes off the counter again.
    if (enet_peer_send(AsPeer(peer), static_cast<enet_uint8>(channel), packet) != 0)
        enet_packet_destroy(packet);
}

// Checks run from cheap to specific: closing, size, hello, permitted operation, and only then the
// match under the lock. The mutex must not be held by the caller.
void RelayService::OnReceive(void* peer, int channel, const std::string_view bytes, std::uint32_t flags) {
    PeerState& state = State(peer);
    if (state.closing) return;
    if (bytes.size() > settings_.maxPacketBytes + RelayProtocol::kHeaderBytes) {
        Refuse(peer, RelayRefusal::kMalformed,
               "sent a packet of " + std::to_string(bytes.size()) + " bytes (at most " +
                   std::to_string(settings_.maxPacketBytes) + " relayed)");
        return;
    }
    const std::optional<RelayFrame> frame = RelayProtocol::Decode(bytes);
    // The first packet has to be a hello, and a hello from a connection already admitted is
    // refused further down as unexpected.
    if (!state.admitted) {
        if (!frame || (frame->op != RelayOp::kHelloHost && frame->op != RelayOp::kHelloClient)) {
            Refuse(peer, RelayRefusal::kMalformed, "sent no hello as its first packet");
            return;
        }
        OnHello(peer, *frame);
        return;
    }
    // Clients may send data only; kicking is reserved for the host.
    const bool allowed =
        frame && (frame->op == RelayOp::kData || (state.isHost && frame->op == RelayOp::kKick));
    if (!allowed) {
        Refuse(peer, RelayRefusal::kMalformed, "sent a malformed or unexpected frame");
        return;
    }
    std::lock_guard lock(mutex_);
    const auto it = matches_.find(state.networkId);
    // A closed match lingers until the next sweep, and its traffic is dropped quietly until then.
    if (it == matches_.end() || it->second.closed) return;
    Match& m = it->second;
    // A client's data goes to the host alone, under the number held in its connection state. The
    // number written in its frame is ignored, so a client cannot pass as another one.
    if (!state.isHost) {
        if (m.hostPeer)
            Send(m.hostPeer, channel,
                 RelayProtocol::Frame(RelayOp::kData, state.connectionId, frame->payload), flags);
        return;
    }
    if (frame->op == RelayOp::kKick) {
        // A number that is no longer connected is ignored, since the client may have left while
        // the kick was on its way.
        if (const auto client = m.clientPeers.find(frame->connectionId); client != m.clientPeers.end())
            Refuse(client->second, RelayRefusal::kKicked, "removed from " + Describe(m) + " by its host");
        return;
    }
    const std::string out =
        RelayProtocol::Frame(RelayOp::kData, RelayProtocol::kHostConnection, frame->payload);
    if (frame->connectionId == RelayProtocol::kAllClients) {
        // Send creates a separate packet for each client, so that the backlog is counted per
        // connection and one slow client does not hold up the rest. No client is erased during
        // this loop.
        for (const auto& [id, client] : m.clientPeers)
            Send(client, channel, out, flags);
    } else if (const auto client = m.clientPeers.find(frame->connectionId); client != m.clientPeers.end()) {
        Send(client->second, channel, out, flags);
    }  // a client that has just left: its packets go nowhere
}

// Ties a connection to a match by its token and then announces it. The caller has made sure that
// the frame is one of the two hellos and that the connection is not yet admitted.
void RelayService::OnHello(void* peer, const RelayFrame& hello) {
    PeerState& state = State(peer);
    std::lock_guard lock(mutex_);
    const auto it = matches_.find(hello.networkId);
    if (it == matches_.end() || it->second.closed) {
        Refuse(peer, RelayRefusal::kUnknownMatch,
               "asked for unknown match " + std::to_string(hello.networkId));
        return;
    }
    Match& m = it->second;
    if (hello.op == RelayOp::kHelloHost) {
        // A second host is refused even with the right token, as the place is already taken.
        if (m.hostPeer || !SameToken(hello.token, m.hostToken)) {
            Refuse(peer, RelayRefusal::kWrongToken, "gave a wrong host token for " + Describe(m));
            return;
        }
        m.hostPeer = peer;
        state.isHost = true;
        state.connectionId = RelayProtocol::kHostConnection;
    } else {
        const auto join = std::find_if(m.pending.begin(), m.pending.end(),
                                       [&](const PendingJoin& p) { return SameToken(p.token, hello.token); });
        if (join == m.pending.end()) {
            Refuse(peer, RelayRefusal::kWrongToken, "gave a wrong client token for " + Describe(m));
            return;
        }
        state.connectionId = join->connectionId;
        // The token works once. From here on the client is held in clientPeers instead of pending.
        m.pending.erase(join);
        m.clientPeers[state.connectionId] = peer;
    }
    state.admitted = true;
    state.networkId = m.networkId;
    log_("relay: " + state.address + " joined " + Describe(m) + " as " +
         (state.isHost ? std::string("its host") : "client " + std::to_string(state.connectionId)));
    // Sent before the host hears of the client, so on channel 0 the welcome comes ahead of any
    // data the host sends in reply.
    Send(peer, 0, RelayProtocol::Frame(RelayOp::kWelcome, state.connectionId), ENET_PACKET_FLAG_RELIABLE);
    if (!state.isHost && m.hostPeer)
        Send(m.hostPeer, 0, RelayProtocol::Frame(RelayOp::kPeerJoined, state.connectionId),
             ENET_PACKET_FLAG_RELIABLE);
}

// Takes a departed connection out of its match. It serves both ENet's disconnect events and
// DropCutOff. Clearing `admitted` first makes a second call for the same connection harmless, and
// connections that never passed the hello have nothing to undo.
void RelayService::OnDisconnect(void* peer) {
    PeerState& state = State(peer);
    if (!state.admitted) return;
    state.admitted = false;
    std::lock_guard lock(mutex_);
    const auto it = matches_.find(state.networkId);
    if (it == matches_.end()) return;
    Match& m = it->second;
    // A match does not outlive its host: the clients are refused and the match is erased with
    // them.
    if (state.isHost) {
        log_("relay: " + Describe(m) + " closed: its host left");
        for (const auto& [id, client] : m.clientPeers) {
            State(client).admitted = false;  // the match is gone; their own disconnects change nothing
            Refuse(client, RelayRefusal::kHostLeft, "was in " + Describe(m));
        }
        matches_.erase(it);
        return;
    }
    // The pointer must go now, because ENet may give the slot to a stranger who would then receive
    // this match's data.
    m.clientPeers.erase(state.connectionId);
    log_("relay: client " + std::to_string(state.connectionId) + " left " + Describe(m));
    if (m.hostPeer)
        Send(m.hostPeer, 0, RelayProtocol::Frame(RelayOp::kPeerLeft, state.connectionId),
             ENET_PACKET_FLAG_RELIABLE);
}

// Handles what no packet triggers: connections without a hello, reservations that ran out, matches
// closed by request, and matches whose host never came. The first loop needs no lock because it
// touches only what belongs to the relay thread.
void RelayService::Sweep() {
    const double now = clock_();
    auto* host = static_cast<ENetHost*>(host_);
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        PeerState& state = peers_[i];
        // The connection time is meaningful only for a slot that is connected, and a connection
        // already being refused is left alone.
        if (host->peers[i].state == ENET_PEER_STATE_CONNECTED && !state.admitted && !state.closing &&
            now - state.connectedAt > settings_.connectSeconds)
            Refuse(&host->peers[i], RelayRefusal::kNoHello, "said no hello in time");
    }
    std::lock_guard lock(mutex_);
    for (auto it = matches_.begin(); it != matches_.end();) {
        Match& m = it->second;
        std::erase_if(m.pending, [&](const PendingJoin& p) { return now - p.at > settings_.connectSeconds; });
        // Applies only before the first hello of the host; a host that leaves later ends the match
        // through OnDisconnect.
        const bool hostMissing = !m.hostPeer && now - m.createdAt > settings_.connectSeconds;
        if (!m.closed && !hostMissing) {
            ++it;
            continue;
        }
        log_("relay: " + Describe(m) +
             (m.closed ? " closed by its host" : " dropped: its host did not connect"));
        // The host pointer is null when the host never connected, and there is then nobody to
        // refuse.
        for (void* peer : {m.hostPeer}) {
            if (!peer) continue;
            // Cleared because the match is erased below: the disconnect that follows then returns
            // early in OnDisconnect without looking for it.
            State(peer).admitted = false;
            Refuse(peer, RelayRefusal::kMatchClosed, "was the host of " + Describe(m));
        }
        for (const auto& [id, client] : m.clientPeers) {
            State(client).admitted = false;
            Refuse(client, RelayRefusal::kMatchClosed, "was in " + Describe(m));
        }
        it = matches_.erase(it);
    }
}

}  // namespace rs::directory
