/*
 * Runs a LAN session over up to two NetManagers, one that dials out and one that listens, and
 * passes message texts between their connections and the session manager. Update polls both, and
 * the listener methods in the second half then run inside those polls. The shared state is
 * ourPeers_, the connected peers of both managers in a fixed order: a peer's index there gives its
 * player id, so sending, receiving and departures all depend on that order. Awake reads the key
 * and limits from the settings, so it has to run before hosting or joining. Session calls may
 * destroy this component, which is why several methods hold a Ref to themselves and test it
 * afterwards.
 */
#include "transport/udp_mesh_manager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/net/local_address.h"
#include "transport/use_upnp.h"

namespace rs {

namespace {

// Requests and responses carry the same body; OnNetworkReceiveUnconnected ignores a datagram that
// is not exactly this one byte.
constexpr std::uint8_t kDiscoveryBody[1] = {1};
// Written when joining by address, read back by Awake and RejoinHost.
constexpr const char* kStoredAddressKey = "ConnectToIPLan";
// Added to gameKey for connections between two non-hosts, so a joiner's listening side refuses the
// plain key meant for the host, and the host refuses the suffixed one.
constexpr const char* kMeshKeySuffix = "_client";

// Returns a view into the argument, so the caller must keep the underlying string alive; the
// callers hold the field text in a local for this reason. The range from tab to carriage return
// also covers line feeds: " 5000\n" becomes "5000".
std::string_view Trim(std::string_view s) {
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

// A field that is not assigned reads as empty text, which the callers treat like a blank entry.
std::string TextOf(const Ref<InputField>& field) {
    return field ? field->text() : std::string();
}

}  // namespace

// The pointer parameter only selects the overload and is not read. The names must stay in the
// order of the enum's values, 0 and 1. The array is static because the returned span points into
// it.
std::span<const char* const> EnumNames(NetworkType*) {
    static constexpr const char* names[] = {"ServerClient", "Mesh"};
    return names;
}

void UdpMeshManager::Reflect(TypeBuilder<UdpMeshManager>& t) {
    t.Field("connectToIP", &UdpMeshManager::connectToIP)
        .Field("connectToPort", &UdpMeshManager::connectToPort)
        .Field("msgInput", &UdpMeshManager::msgInput)
        .Field("networkType", &UdpMeshManager::networkType)
        .Field("lanPort", &UdpMeshManager::lanPort)
        .Method("StartServer", &UdpMeshManager::StartServer)
        .Method("JoinByAddress", &UdpMeshManager::JoinByAddress)
        .Method("JoinByDiscovery", &UdpMeshManager::JoinByDiscovery)
        .Method("SendDebugMessage", &UdpMeshManager::SendDebugMessage)
        .Method("SendUdpPacket", &UdpMeshManager::SendUdpPacket);
}
RS_COMPONENT(UdpMeshManager)

void UdpMeshManager::Awake() {
    world().SetInstance(this);
    const ServiceSettings& services = world().services();
    gameKey = services.Text("lan.game-key");
    stunServerURL = services.Text("stun.host");
    stunServerPort = static_cast<int>(services.Number("stun.port"));
    maxPacketBytes_ = static_cast<std::size_t>(services.Number("net.max-packet-bytes"));
    const std::string stored = world().settings().GetString(kStoredAddressKey, "");
    // An empty stored address leaves the field's own text in place.
    if (!stored.empty() && connectToIP) connectToIP->SetTextWithoutNotify(stored);
    // Attached as soon as the manager is there (a match type chosen at start gives its key), and again
    // at Start, where every object of the scene is awake.
    if (GenericNetworkManager* session = Session()) session->SetMeshTransport(this);
}

void UdpMeshManager::Start() {
    ourPeers_.clear();
    if (GenericNetworkManager* session = Session()) session->SetMeshTransport(this);
}

void UdpMeshManager::OnDestroy() {
    StopAll();
    // Detaches only if the session still uses this transport, so that one attached in the meantime
    // is left alone.
    if (GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
        session && session->meshTransport() == this) {
        session->SetMeshTransport(nullptr);
    }
    world().ClearInstance(this);
}

// Stores the result in session_, so Session() skips the lookup while that object lives. A failed
// lookup is not remembered: the next call searches again.
GenericNetworkManager* UdpMeshManager::FindSession() const {
    session_ = world().Instance<GenericNetworkManager>();
    return session_.get();
}

void UdpMeshManager::Update() {
    // Managers retired during earlier callbacks are freed here, before this frame's polls begin,
    // when no listener call from those polls is still running.
    retired_.clear();
    GenericNetworkManager* session = Session();
    if (networkType != NetworkType::Mesh && session && session->dropInOut) {
        LogError("Network needs to be mesh for drop in/out to work");
        world().Quit();
        return;
    }
    // A callback inside either poll can destroy this component. Reading netServer_ or isServer
    // after that would touch freed memory, hence the test after each poll.
    Ref<Component> self(this);
    if (netClient_) netClient_->PollEvents();
    if (!self) return;
    if (netServer_) netServer_->PollEvents();
    if (!self) return;
    // Only the host answers discovery requests; a joiner's mesh listener keeps discovery off.
    if (isServer && netServer_ && session && session->useLan) netServer_->discoveryEnabled = true;
}

// ---------------------------------------------------------------- managers

std::unique_ptr<NetManager> UdpMeshManager::MakeManager(std::size_t peerSlots) {
    // With the default limit of 65536 bytes the library's own cap becomes 262208, so a packet of
    // 70000 bytes still reaches OnNetworkReceive, which logs and drops it.
    auto manager = std::make_unique<NetManager>(*this, peerSlots);
    // The library refuses what is far beyond the limit; between the two, packets are dropped and logged.
    manager->SetMaximumPacketSize(4 * maxPacketBytes_ + 64);
    return manager;
}

void UdpMeshManager::Retire(std::unique_ptr<NetManager>& manager) {
    if (!manager) return;
    // The host connection belongs to the manager being stopped, so the pointer has to be cleared
    // before that manager is freed.
    if (hostPeer_ && &hostPeer_->Manager() == manager.get()) hostPeer_ = nullptr;
    manager->Stop();
    // The move leaves the caller's member null, so RebuildPeers no longer counts this manager's
    // peers and a new one can be created in its place at once.
    retired_.push_back(std::move(manager));
    RebuildPeers();
}

void UdpMeshManager::StopAll() {
    Retire(netClient_);
    Retire(netServer_);
    ourPeers_.clear();
}

// The connecting side must come first and the listening side second, because player ids are
// computed from the index. The pointers are not owned here; they belong to the managers.
void UdpMeshManager::RebuildPeers() {
    ourPeers_.clear();
    for (NetManager* m : {netClient_.get(), netServer_.get()}) {
        if (!m) continue;
        ourPeers_.insert(ourPeers_.end(), m->ConnectedPeers().begin(), m->ConnectedPeers().end());
    }
}

// Returns true when a port mapping is wanted but not active, and the caller must then not start.
// It also refreshes lanPort from the port component, even when it does not block.
bool UdpMeshManager::MappingBlocks(const char* side) {
    DirectConnectionMatchmaking::UseUPnP& upnp = DirectConnectionMatchmaking::UseUPnP::Instance(world());
    lanPort = upnp.port;
    if (!upnp.enableUpnpMapping || upnp.upnpMappingActive) return false;
    LogError(side + std::string("The port mapping of port ") + std::to_string(lanPort) +
             " is not active; not starting");
    return true;
}

// The host is player 0 and has no connection to itself, hence k + 1. Elsewhere the own id is the
// gap in the numbering: on player 2, connections 0, 1 and 2 are players 0, 1 and 3.
int UdpMeshManager::PlayerIdOfConnection(int k) const {
    if (isServer) return k + 1;
    const GenericNetworkManager* session = Session();
    const int own = session ? session->playerNetworkId : -1;
    return k < own ? k : k + 1;
}

int UdpMeshManager::ConnectionOfPlayer(int playerId) const {
    const GenericNetworkManager* session = Session();
    return ConnectionOfPlayer(playerId, session ? session->playerNetworkId : -1);
}

// The inverse of PlayerIdOfConnection: on player 2, player 3 gives connection 2. The own id must
// be ruled out by the caller, as SendString does, since on player 2 the id 2 would give 1, the
// place of player 1. On the host, id 0 gives -1.
int UdpMeshManager::ConnectionOfPlayer(int playerId, int ownId) const {
    const int k = isServer ? playerId - 1 : (playerId < ownId ? playerId : playerId - 1);
    return k >= 0 && k < static_cast<int>(ourPeers_.size()) ? k : -1;
}

// ---------------------------------------------------------------- hosting and joining

void UdpMeshManager::StartServer() {
    lanPort = DirectConnectionMatchmaking::UseUPnP::Instance(world()).port;
    DoStun();
    if (netServer_ || MappingBlocks("[SERVER] ")) return;
    dataWriter_ = std::make_unique<NetDataWriter>();
    dataWriterForwarded_ = std::make_unique<NetDataWriter>();
    netServer_ = MakeManager();
    isServer = true;
    if (!netServer_->Start(lanPort)) {
        LogError(Prefix() + "Cannot host: " + netServer_->lastError());
        netServer_.reset();
        return;
    }
    netServer_->discoveryEnabled = true;
    hostAddress_ = LocalIPv4Address();
    LogInfo(Prefix() + "Server hosted on : " + hostAddress_);
    GenericNetworkManager* session = Session();
    if (!session) return;
    session->startedAs = StartedAs::LanServer;
    // The host is always player 0. The id is written only while it is still -1, so a value set
    // during the spawn is kept.
    session->SpawnPlayerPrefab(0);
    if (session->playerNetworkId == -1) session->playerNetworkId = 0;
}

// Joining by address dials at once. Discovery only sends a request here; the connection is made in
// OnNetworkReceiveUnconnected when a host answers. Both ways need netServer_ to be empty.
void UdpMeshManager::ConnectToServer(bool discover) {
    if (MappingBlocks("[CLIENT] ")) return;
    DoStun();
    // Reuses a connecting side that is already running. If the socket cannot be opened the manager
    // is dropped, so that a later attempt starts with a new one.
    auto startClient = [this] {
        if (!dataWriter_) dataWriter_ = std::make_unique<NetDataWriter>();
        if (netClient_) return true;
        // The connecting side reaches the host, and in a mesh every other player; one slot more for a
        // connection still closing when the next one starts.
        const GenericNetworkManager* session = Session();
        // A mesh room of 4 gets 4 slots: three other players and the spare. ServerClient gets 2,
        // the host and the spare, whatever the room size.
        const int room = session ? session->maxPlayersPerRoom : 2;
        netClient_ =
            MakeManager(networkType == NetworkType::Mesh ? static_cast<std::size_t>(std::max(room, 2)) : 2);
        // Port 0 lets the system pick a free port, which leaves lanPort for the listening side.
        if (netClient_->Start(0)) return true;
        LogError(Prefix() + "Cannot open a UDP socket: " + netClient_->lastError());
        netClient_.reset();
        return false;
    };
    if (discover && !netServer_) {
        if (!startClient()) return;
        if (!netClient_->SendDiscoveryRequest(kDiscoveryBody, lanPort)) {
            LogError(Prefix() + "No local network to send the discovery request on");
        }
    }
    // In a mesh, dataWriterForwarded_ exists once this device has tried to listen, even if the
    // port was taken. It then keeps a second call from dialing the host again until Leave clears
    // it.
    if (!discover && !netServer_ && !dataWriterForwarded_) {
        const std::string portField = TextOf(connectToPort);
        const std::string_view portText = Trim(portField);
        int port = 0;
        // The end check catches trailing text: "50a0" parses as 50 and stops at "a0", so it is
        // refused. A blank field passes with port 0 and takes the default below, while "-5" parses
        // and is refused by the port < 1 test.
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (!portText.empty() && (ec != std::errc() || end != portText.data() + portText.size())) {
            LogError(Prefix() + "The port '" + std::string(portText) + "' is not a number; not joining");
            return;
        }
        if (port == 0) {
            port = lanPort;
            if (connectToPort) connectToPort->SetTextWithoutNotify(std::to_string(port));
        }
        // Without an address field the last joined address is used.
        const std::string address =
            connectToIP ? connectToIP->text() : world().settings().GetString(kStoredAddressKey, "");
        const std::optional<NetEndPoint> to = NetEndPoint::Parse(Trim(address), port);
        if (!to || port < 1) {
            LogError(Prefix() + "'" + address + "' port " + std::to_string(port) +
                     " is not an IPv4 address and port; not joining");
            return;
        }
        if (!startClient()) return;
        // Remembers which connection is the host's: a connect request is accepted only from it,
        // and in ServerClient its loss ends the session.
        hostPeer_ = netClient_->Connect(*to, gameKey);
        // Stored as soon as the attempt is made, not when it succeeds, so RejoinHost can retry an
        // address that did not answer.
        world().settings().SetString(kStoredAddressKey, address);
    }
    if (GenericNetworkManager* session = Session()) session->startedAs = StartedAs::LanClient;
    // After discovery the listener starts later, once a host has answered.
    if (networkType == NetworkType::Mesh && !discover && !netServer_) StartServerOnClientForTwoWayComm();
}

// ConnectToServer prefers the field over the stored address, so the field has to be set back
// first, or text typed since the last join would be dialed instead.
void UdpMeshManager::RejoinHost() {
    if (connectToIP) connectToIP->SetTextWithoutNotify(world().settings().GetString(kStoredAddressKey, ""));
    ConnectToServer(false);
}

void UdpMeshManager::Leave() {
    StopAll();
    dataWriter_.reset();
    // Clearing this writer also makes joining by address possible again, because ConnectToServer
    // tests it.
    dataWriterForwarded_.reset();
    isServer = false;
}

// Returns false and leaves both outputs untouched when nobody is connected; HostEndpoint does the
// same on a device that is not hosting.
bool UdpMeshManager::FirstPeerEndpoint(std::string& outAddress, int& outPort) const {
    if (ourPeers_.empty()) return false;
    outAddress = ourPeers_.front()->EndPoint().AddressText();
    outPort = ourPeers_.front()->EndPoint().port;
    return true;
}

bool UdpMeshManager::HostEndpoint(std::string& outAddress, int& outPort) const {
    if (!isServer || !netServer_) return false;
    outAddress = hostAddress_;
    outPort = netServer_->LocalPort();
    return true;
}

void UdpMeshManager::StartServerOnClientForTwoWayComm() {
    dataWriterForwarded_ = std::make_unique<NetDataWriter>();
    netServer_ = MakeManager();
    if (!netServer_->Start(lanPort)) {
        // Another program (or the host, on the same machine) holds the port: mesh connections still reach
        // the connecting side, which is where the host sends the others.
        LogError(Prefix() + "Cannot listen on port " + std::to_string(lanPort) + ": " +
                 netServer_->lastError());
        netServer_.reset();
        return;
    }
    // A joiner must not answer discovery, or a searching device could take it for the host and
    // dial it.
    netServer_->discoveryEnabled = false;
    LogInfo(Prefix() + "Server hosted on : " + LocalIPv4Address());
}

void UdpMeshManager::MeshConnect(std::string_view ip, int port) {
    if (!netClient_) return;
    const std::optional<NetEndPoint> to = NetEndPoint::Parse(ip, port);
    if (!to) return;
    // A player already connected through either manager is not dialed a second time.
    for (const NetPeer* peer : ourPeers_) {
        if (peer->EndPoint() == *to) return;
    }
    const std::string own = LocalIPv4Address();
    if (ip == own) return;
    // The other side is a non-host and expects the suffixed key: "duel" becomes "duel_client". The
    // new peer is not kept here; it enters ourPeers_ through OnPeerConnected.
    if (!netClient_->Connect(*to, gameKey + kMeshKeySuffix)) return;
    LogInfo(Prefix() + "Mesh connected to : " + to->ToString() + "| from : " + own);
}

// ---------------------------------------------------------------- sending

void UdpMeshManager::SendString(std::string_view msg, bool reliable, int peerId) {
    if (!dataWriter_) dataWriter_ = std::make_unique<NetDataWriter>();
    // One writer serves every send, so it has to be emptied first, or the new text would follow
    // the previous one. The text "abc" gives 7 bytes: a count of 4 bytes and the 3 letters.
    dataWriter_->Reset();
    dataWriter_->Put(msg);
    const GenericNetworkManager* session = Session();
    const int ownId = session ? session->playerNetworkId : -1;
    if (peerId == ownId) {
        LogInfo(Prefix() + "Cannot send to self");
        return;
    }
    const DeliveryMethod method = reliable ? DeliveryMethod::ReliableOrdered : DeliveryMethod::Sequenced;
    if (peerId == -1) {
        for (NetPeer* peer : ourPeers_)
            peer->Send(*dataWriter_, method);
        return;
    }
    // A player without a connection is skipped silently. A ServerClient joiner with id 2 has one
    // connection, so player 0 gives connection 0, while player 1 gives index 1, which is out of
    // range.
    if (const int k = ConnectionOfPlayer(peerId, ownId); k >= 0) ourPeers_[k]->Send(*dataWriter_, method);
}

void UdpMeshManager::SendDebugMessage() {
    if (!dataWriter_) dataWriter_ = std::make_unique<NetDataWriter>();
    dataWriter_->Reset();
    dataWriter_->Put(TextOf(msgInput));
    for (NetPeer* peer : ourPeers_)
        peer->Send(*dataWriter_, DeliveryMethod::ReliableOrdered);
}

// Ends a running session before the test. The probe is a manager of its own that Update does not
// poll, so it is polled and stopped here before it goes out of scope.
void UdpMeshManager::SendUdpPacket() {
    // Must be read before StopAll, which empties netServer_.
    const bool hadServer = netServer_ != nullptr;
    StopAll();
    if (!hadServer) DoStun();
    const std::string portField = TextOf(connectToPort), addressField = TextOf(connectToIP);
    const std::string_view portText = Trim(portField);
    int port = 0;
    // Unlike joining, the parse result is not checked: text that yields no number leaves port at
    // 0, and lanPort is used.
    std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (port == 0) port = lanPort;
    const std::optional<NetEndPoint> to = NetEndPoint::Parse(Trim(addressField), port);
    std::unique_ptr<NetManager> probe = MakeManager(1);
    if (!to || !probe->Start(0)) {
        LogError(Prefix() + "Test connection: no valid address or no socket");
        return;
    }
    if (NetPeer* peer = probe->Connect(*to, gameKey)) probe->DisconnectPeer(*peer);
    probe->PollEvents();
    probe->Stop();
}

// ---------------------------------------------------------------- STUN

void UdpMeshManager::DoStun() {
    const GenericNetworkManager* session = Session();
    if (!session || session->useLan) return;
    if (stunServerURL.empty()) {
        LogInfo(Prefix() + "No STUN server set (stun.host); the public end point is not asked for");
        return;
    }
    StunQuery query;
    query.serverHost = stunServerURL;
    query.serverPort = stunServerPort;
    // The transport's own sockets hold lanPort, so the query has a port of its own.
    query.bindAddress = NetEndPoint::Parse(LocalIPv4Address(), 0).value_or(NetEndPoint{});
    Ref<Component> self(this);
    // The answer arrives later through the world's completions, when the component may already be
    // gone, so self is tested before a member is used.
    stun_.Start(query, world().completions(), [this, self](const StunResult& result) {
        if (!self) return;
        if (!result.error.empty()) {
            LogError(Prefix() + "STUN query failed: " + result.error);
            return;
        }
        LogInfo(Prefix() + "NAT Type : " + StunNatTypeName(result.natType));
        LogInfo(Prefix() + "Public EndPoint : " +
                (result.publicEndPoint ? result.publicEndPoint->ToString() : std::string("UDPBLOCKED")));
    });
}

// ---------------------------------------------------------------- library events

void UdpMeshManager::OnConnectionRequest(NetConnectionRequest& request) {
    const GenericNetworkManager* session = Session();
    const int room = session ? session->maxPlayersPerRoom : 2;
    // The room size includes this device: with 4 players allowed, a request is refused once 3
    // peers are connected. Without a session the size is 2, which allows one peer.
    if (static_cast<int>(ourPeers_.size()) >= room - 1) {
        LogInfo(Prefix() + "Rejected connection from " + request.remoteEndPoint().ToString() +
                ": the room is full");
        request.Reject();
        return;
    }
    if (session && session->matchStarted && !session->dropInOut) {
        LogInfo(Prefix() + "Rejected connection from " + request.remoteEndPoint().ToString() +
                ": the match has started");
        request.Reject();
        return;
    }
    // Each role expects a different key: the host the plain one, a joiner's side the one with the
    // mesh suffix that MeshConnect sends.
    request.AcceptIfKey(isServer ? gameKey : gameKey + kMeshKeySuffix);
    if (!request.Accepted()) {
        LogInfo(Prefix() + "Rejected connection from " + request.remoteEndPoint().ToString() + ": wrong key");
    }
}

void UdpMeshManager::OnPeerConnected(NetPeer& peer) {
    GenericNetworkManager* session = Session();
    Ref<Component> self(this);
    if (session && session->allowPlayerSpawning) session->SpawnPlayerPrefab(0);
    // The list must be rebuilt before the index is looked up. On a host that already has one peer,
    // the newcomer lands at index 1 and is player 2.
    RebuildPeers();
    const int k = static_cast<int>(std::find(ourPeers_.begin(), ourPeers_.end(), &peer) - ourPeers_.begin());
    if (isServer) {
        LogInfo(Prefix() + "We have new peer " + peer.EndPoint().ToString());
        const int count = static_cast<int>(ourPeers_.size());
        std::string text;
        if (session && session->allowPlayerSpawning) {
            // Goes through all connected players, not just the newcomer: when the second joins,
            // ids 1 and 2 are announced, both with count 2. The session calls may destroy this
            // component, so self is tested on each turn.
            for (int id = 1; id <= count && self; ++id) {
                session->SpawnPlayerPrefab(id);
                session->SendNetworkSpawnPlayer(id, count);
            }
        } else if (session) {
            // Spawning is closed (the stage closes it once the first newcomer is in): the newcomer still
            // learns its id, from a spawn message for the host's player, which it has already.
            NetMessageWriter(text, session->numberFormat).Kind(NetMessageKind::SpawnPlayer).Int(0).Int(count);
            SendString(text, true, PlayerIdOfConnection(k));
        }
        if (!self) return;
        // When player 3 joins a host that has players 1 and 2, two messages go to player 3, one
        // with each address, and player 3 does the dialing.
        if (networkType == NetworkType::Mesh && session) {
            // Only the newcomer is told where the others are: the others are already connected to each other.
            for (NetPeer* other : ourPeers_) {
                if (other == &peer) continue;
                NetMessageWriter(text, session->numberFormat)
                    .Kind(NetMessageKind::ConnectClientToIp)
                    .Text(other->EndPoint().AddressText())
                    .Int(other->EndPoint().port);
                SendString(text, true, PlayerIdOfConnection(k));
            }
        }
    } else {
        LogInfo(Prefix() + "We connected to " + peer.EndPoint().ToString());
    }
    if (session) session->OnPeerConnected(PlayerIdOfConnection(k));
    if (!self) return;
    for (const NetPeer* p : ourPeers_)
        LogInfo(Prefix() + "_ourPeer is : " + p->EndPoint().ToString());
}

void UdpMeshManager::OnPeerDisconnected(NetPeer& peer, DisconnectReason reason) {
    GenericNetworkManager* session = Session();
    const auto it = std::find(ourPeers_.begin(), ourPeers_.end(), &peer);
    const bool wasConnected = it != ourPeers_.end();
    const int k = static_cast<int>(it - ourPeers_.begin());
    const bool wasHost = &peer == hostPeer_;
    // Clearing this also lets a later discovery answer connect again, since such answers are
    // ignored while a host connection is set.
    if (wasHost) hostPeer_ = nullptr;
    if (isServer) {
        LogInfo(Prefix() + "peer disconnected " + peer.EndPoint().ToString() +
                ", info: " + DisconnectReasonName(reason));
    } else {
        LogInfo(Prefix() + "We disconnected because " + DisconnectReasonName(reason));
        // Without the host a ServerClient joiner reaches nobody, so the session as a whole is
        // lost. In a mesh the host's departure is reported below like that of another player.
        if (networkType == NetworkType::ServerClient && wasHost && wasConnected && session) {
            session->OnServerDisconnected();
        }
    }
    if (!wasConnected) return;  // a connection that never came up has no player to report
    // The id must be computed before the erase, which moves the later peers down. If player 2 of 3
    // leaves the host, index 1 reports player 2, and the former player 3 then sits at index 1 and
    // becomes player 2.
    const int playerId = PlayerIdOfConnection(k);
    ourPeers_.erase(ourPeers_.begin() + k);
    if (session) session->OnPeerDisconnected(playerId);
}

void UdpMeshManager::OnNetworkReceive(NetPeer& peer, NetDataReader& reader, DeliveryMethod method) {
    // Taken before reading, so it is the size of the whole body, count included.
    const std::size_t size = reader.AvailableBytes();
    if (size > maxPacketBytes_) {
        LogError(Prefix() + "Dropped a packet of " + std::to_string(size) + " bytes from " +
                 peer.EndPoint().ToString() + ": larger than the limit of " +
                 std::to_string(maxPacketBytes_) + " bytes");
        return;
    }
    std::string_view text;
    const NetReadError error = reader.GetString(text);
    // Leftover bytes mean the count does not match the packet: a body of 12 bytes with a count of
    // 5 uses 4 + 5 = 9 and leaves 3, so it is dropped.
    if (error != NetReadError::None || reader.AvailableBytes() != 0) {
        LogError(Prefix() + "Dropped a packet of " + std::to_string(size) + " bytes from " +
                 peer.EndPoint().ToString() + ": " +
                 (error != NetReadError::None ? NetDataReader::ErrorText(error)
                                              : "byte count smaller than the packet"));
        return;
    }
    const NetMessageHead head = ReadNetMessageHead(text);
    if (head.kind == static_cast<int>(NetMessageKind::ConnectClientToIp) &&
        (isServer || &peer != hostPeer_)) {
        LogError(Prefix() + "Dropped a connect request (kind 15) from " + peer.EndPoint().ToString() +
                 ": only the host may send one");
        return;
    }
    // A server-client client hears everyone through the host, which checked what it forwards.
    NetSender sender = NetSender::Host();
    // Elsewhere the sender comes from the connection the packet arrived on, not from what the text
    // claims. A peer that is not in the list gets an empty NetSender.
    if (isServer || networkType != NetworkType::ServerClient || &peer != hostPeer_) {
        const auto from = std::find(ourPeers_.begin(), ourPeers_.end(), &peer);
        sender = from == ourPeers_.end()
                     ? NetSender{}
                     : NetSender::Player(PlayerIdOfConnection(static_cast<int>(from - ourPeers_.begin())));
    }
    GenericNetworkManager* session = Session();
    // Admission comes before relaying, so a refused message does not reach the other players
    // either.
    if (session && !session->Admits(text, head, sender)) return;
    // The text lives in the library's packet until this call returns.
    if (isServer && networkType == NetworkType::ServerClient) Relay(peer, text, head, method);
    // Handled last because it may end the session; no member is used after it.
    if (session) session->HandleIncomingMessageHelper(text, head, sender);
}

void UdpMeshManager::Relay(NetPeer& from, std::string_view text, const NetMessageHead& head,
                           DeliveryMethod method) {
    // A writer separate from dataWriter_, so that passing a message on does not overwrite what
    // SendString has prepared.
    if (!dataWriterForwarded_) dataWriterForwarded_ = std::make_unique<NetDataWriter>();
    dataWriterForwarded_->Reset();
    dataWriterForwarded_->Put(text);
    int target = -1;
    // An addressed message is never sent to everyone instead. If its target is the host itself, id
    // 0 gives connection -1 and nothing is passed on.
    if (NetMessageTarget(head, target)) {
        if (const int k = ConnectionOfPlayer(target); k >= 0)
            ourPeers_[k]->Send(*dataWriterForwarded_, method);
        return;
    }
    for (NetPeer* peer : ourPeers_) {
        if (peer != &from) peer->Send(*dataWriterForwarded_, method);
    }
}

void UdpMeshManager::OnNetworkReceiveUnconnected(const NetEndPoint& from, NetDataReader& reader,
                                                 UnconnectedMessageType type) {
    std::uint8_t body = 0;
    if (!reader.GetByte(body) || body != 1 || reader.AvailableBytes() != 0) return;
    if (type == UnconnectedMessageType::DiscoveryResponse && !isServer && netClient_) {
        // The first host to answer wins. hostPeer_ is set as soon as dialing starts, so a second
        // answer is ignored even before the connection is up.
        if (hostPeer_ || netClient_->ConnectedPeersCount() > 0) return;  // later answers are ignored
        LogInfo("[CLIENT] Received discovery response. Connecting to: " + from.ToString());
        hostPeer_ = netClient_->Connect(from, gameKey);
        if (networkType == NetworkType::Mesh && !netServer_) StartServerOnClientForTwoWayComm();
        return;
    }
    if (type == UnconnectedMessageType::DiscoveryRequest) {
        LogInfo("[SERVER] Received discovery request. Send discovery response");
        // Sends at most one answer, from the first side that has discovery on, with the listening
        // side asked first.
        for (NetManager* m : {netServer_.get(), netClient_.get()}) {
            if (m && m->discoveryEnabled) {
                m->SendDiscoveryResponse(kDiscoveryBody, from);
                break;
            }
        }
    }
}

void UdpMeshManager::OnNetworkError(const NetEndPoint& /*endPoint*/, int socketError) {
    LogError(isServer ? "[SERVER] error " + std::string(std::strerror(socketError))
                      : "[CLIENT] We received error " + std::string(std::strerror(socketError)));
}

}  // namespace rs
