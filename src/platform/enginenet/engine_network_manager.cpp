/*
 * Runs a host or a client over ENet, directly or through a relay, and keeps spawned objects in
 * step between peers. Update drains the ENet events; packets reach OnMessage either straight away
 * or after OnRelayFrame has unwrapped them. The host creates objects, numbers them and announces
 * them, while each peer streams the poses of the objects it owns and the host passes its clients'
 * poses on. The map objects_ ties the parts together: an identity points back at the manager as
 * long as it is listed, so both links have to be cut together.
 */
#include "platform/enginenet/engine_network_manager.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/config/service_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/enetclose/enet_closing.h"
#include "platform/enginenet/engine_network_identity.h"
#include "platform/enginenet/engine_network_message.h"

namespace rs {
namespace {

// Assign, spawn and despawn messages travel reliably here. Poses have a channel of their own,
// since ENet orders packets per channel and a resent spawn would otherwise hold them up.
constexpr int kReliableChannel = 0;
constexpr int kPoseChannel = 1;
// Cannot clash with a connection id: the host is 0 and clients count up from 1.
constexpr int kAllClients = -1;
// How long stopping waits for the peers to take what is still queued for them.
constexpr std::chrono::milliseconds kClosePatience{1000};

void InitializeOnce() {
    // ENet's setup is process-wide, so it runs once however many managers open a host.
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

ENetPeer* AsPeer(void* p) {
    return static_cast<ENetPeer*>(p);
}

void SendBytes(void* peer, const std::string& bytes, bool reliable) {
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // free.
    if (enet_peer_send(AsPeer(peer), reliable ? kReliableChannel : kPoseChannel, packet) != 0)
        enet_packet_destroy(packet);
}

}  // namespace

void EngineNetworkManager::Reflect(TypeBuilder<EngineNetworkManager>& t) {
    t.Field("networkAddress", &EngineNetworkManager::networkAddress)
        .Field("networkPort", &EngineNetworkManager::networkPort)
        .Field("matchName", &EngineNetworkManager::matchName)
        .Field("matchSize", &EngineNetworkManager::matchSize)
        .Field("maxConnections", &EngineNetworkManager::maxConnections)
        .Field("relayUrl", &EngineNetworkManager::relayUrl)
        .Field("playerPrefab", &EngineNetworkManager::playerPrefab)
        .Field("sendRate", &EngineNetworkManager::sendRate);
}
RS_COMPONENT(EngineNetworkManager)

void EngineNetworkManager::Awake() {
    world().SetInstance(this);
    // An address set on the component wins over the one in the service settings.
    if (relayUrl.empty()) relayUrl = world().services().Text("relay.url");
}

void EngineNetworkManager::OnDestroy() {
    Stop();
    // The objects may outlive the manager. Without this their OnDestroy would call Forget through
    // a dangling pointer.
    for (auto& [id, identity] : objects_)
        identity->manager_ = nullptr;
    objects_.clear();
    world().ClearInstance(this);
}

// ---- starting and stopping

bool EngineNetworkManager::Open(bool server, const std::string& address, int port, std::size_t peers) {
    // Any earlier session ends first, connections before objects, so the new one starts with an
    // empty objects_.
    Stop();
    DestroyAllSpawned();
    InitializeOnce();
    ENetAddress at{};
    if (server) {
        at.host = ENET_HOST_ANY;
        at.port = static_cast<enet_uint16>(port);
        host_ = enet_host_create(&at, peers, RelayProtocol::kChannels, 0, 0);
        return host_ != nullptr;
    }
    if (port <= 0 || port > 65535 ||
        (enet_address_set_host_ip(&at, address.c_str()) != 0 &&
         enet_address_set_host(&at, address.c_str()) != 0))
        return false;
    at.port = static_cast<enet_uint16>(port);
    // With no address to bind and one peer slot, this host only makes the single outgoing
    // connection.
    auto* host = enet_host_create(nullptr, 1, RelayProtocol::kChannels, 0, 0);
    // This only begins the attempt, so a true result does not mean connected. The outcome arrives
    // later as an event in Update.
    ENetPeer* peer = host ? enet_host_connect(host, &at, RelayProtocol::kChannels, 0) : nullptr;
    if (!peer) {
        if (host) enet_host_destroy(host);
        return false;
    }
    host_ = host;
    serverPeer_ = peer;
    return true;
}

bool EngineNetworkManager::StartHost() {
    if (!Open(true, "", networkPort, static_cast<std::size_t>(std::max(1, maxConnections)))) {
        world().log().Error("Network host could not listen on port " + std::to_string(networkPort) + ".");
        return false;
    }
    isServer_ = true;
    relay_ = false;
    networkPort = static_cast<ENetHost*>(host_)->address.port;  // the chosen one when asked for port 0
    // A direct host needs no assign message: it is connection 0 at once, and Update may stream
    // poses from now on.
    localConnection_ = kHostConnection;
    world().log().Info("Network host started on port " + std::to_string(networkPort) + ".");
    if (!playerPrefab.empty()) Spawn(playerPrefab.name, kHostConnection, true);
    return true;
}

bool EngineNetworkManager::StartClient() {
    if (!Open(false, networkAddress, networkPort, 1)) {
        world().log().Error("Network client cannot connect to " + networkAddress + ":" +
                            std::to_string(networkPort) + ".");
        return false;
    }
    isServer_ = false;
    relay_ = false;
    world().log().Info("Network client connecting to " + networkAddress + ":" + std::to_string(networkPort) +
                       ".");
    return true;
}

bool EngineNetworkManager::StartHost(const RelayMatchInfo& match) {
    if (!Open(false, match.relayAddress, match.relayPort, 1)) {
        world().log().Error("Network host cannot reach the relay at " + match.relayAddress + ":" +
                            std::to_string(match.relayPort) + ".");
        return false;
    }
    // The match's host is an ordinary outgoing connection to the relay but still plays the
    // server's part. localConnection_ stays -1, and no player is spawned, until the relay's
    // welcome arrives.
    isServer_ = true;
    relay_ = true;
    relayMatch_ = match;
    world().log().Info("Network host connecting to the relay for match " + std::to_string(match.networkId) +
                       ".");
    return true;
}

bool EngineNetworkManager::StartClient(const RelayMatchInfo& match) {
    if (!Open(false, match.relayAddress, match.relayPort, 1)) {
        world().log().Error("Network client cannot reach the relay at " + match.relayAddress + ":" +
                            std::to_string(match.relayPort) + ".");
        return false;
    }
    isServer_ = false;
    relay_ = true;
    relayMatch_ = match;
    world().log().Info("Network client connecting to the relay for match " + std::to_string(match.networkId) +
                       ".");
    return true;
}

void EngineNetworkManager::StopHost() {
    if (IsHost()) {
        Stop();
        DestroyAllSpawned();
    }
}

void EngineNetworkManager::StopClient() {
    // host_ is set as soon as an attempt begins, so this also cancels a client that is still
    // connecting.
    if (host_ && !isServer_) {
        Stop();
        DestroyAllSpawned();
    }
}

void EngineNetworkManager::Stop() {
    if (!host_) return;
    // Every peer gets what was sent to it last (a despawn, a final pose) before its connection closes. Stop
    // runs when the manager goes away or starts anew, so it cannot finish over later frames: it waits on the
    // frame thread, two round trips when the peers answer and kClosePatience at most when they do not.
    auto* host = static_cast<ENetHost*>(host_);
    CloseEnetConnectionsAfterQueue(host, 0, kClosePatience);
    enet_host_destroy(host);
    host_ = nullptr;
    serverPeer_ = nullptr;
    clients_.clear();
    // Client numbers start again at 1 in the next session, while nextNetId_ is left as it is and
    // net ids go on counting.
    nextConnection_ = 1;
    localConnection_ = -1;
    relay_ = false;
}

void EngineNetworkManager::StartMatchMaker() {
    // A running client is kept, so a changed relayUrl takes effect only after StopMatchMaker.
    if (!matchMaker_) matchMaker_ = std::make_unique<RelayMatchmakingClient>(relayUrl);
}

void EngineNetworkManager::StopMatchMaker() {
    matchMaker_.reset();
}

void EngineNetworkManager::OnMatchJoined(bool success, const std::string& extendedInfo,
                                         const RelayMatchInfo& match) {
    if (!success) {
        world().log().Error("Could not join the relay match: " + extendedInfo);
        return;
    }
    StartClient(match);
}

// ---- events

void EngineNetworkManager::Update() {
    if (matchMaker_) matchMaker_->Poll();
    ENetEvent event;
    // host_ is tested again on each round because handling a disconnect can call Stop, which
    // destroys the host in the middle of the loop. The timeout of 0 keeps the frame from waiting.
    while (host_ && enet_host_service(static_cast<ENetHost*>(host_), &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                OnConnected(event.peer);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                OnDisconnected(event.peer, event.data);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                // The view points into the packet, which is destroyed right after, so a handler
                // must copy whatever it wants to keep.
                OnPacket(event.peer,
                         {reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength});
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    // A client has no id until its assign message arrives and sends no poses before that.
    if (host_ && localConnection_ >= 0) SendPoses();
}

void EngineNetworkManager::OnConnected(void* peer) {
    // Host and client both reach the relay as plain connections, so the first frame has to say
    // which role this is and for which match. A direct client sends nothing here and waits for the
    // host's assign message.
    if (relay_) {
        SendBytes(peer,
                  RelayProtocol::HelloFrame(isServer_ ? RelayOp::kHelloHost : RelayOp::kHelloClient,
                                            relayMatch_.networkId, relayMatch_.token),
                  true);
    } else if (isServer_) {
        const int connection = nextConnection_++;
        // The number is stored in the pointer itself, not in memory it points to, so later packets
        // and disconnects find their connection without a search.
        AsPeer(peer)->data = reinterpret_cast<void*>(static_cast<std::intptr_t>(connection));
        OnClientArrived(connection, peer);
    }
}

void EngineNetworkManager::OnDisconnected(void* peer, std::uint32_t data) {
    // For a direct host a lost peer is one client among several and the session goes on. In the
    // other cases the peer is the only link, so its loss ends the session.
    if (isServer_ && !relay_) {
        OnClientLeft(static_cast<int>(reinterpret_cast<std::intptr_t>(AsPeer(peer)->data)));
        return;
    }
    if (relay_) {
        world().log().Info(std::string("The relay closed the connection: ") +
                           RelayProtocol::RefusalText(data) + ".");
    } else {
        // An id above 0 shows that the host's assign message had arrived. This has to be read
        // before Stop sets the id back to -1.
        world().log().Info(localConnection_ > 0 ? "Disconnected from the network host."
                                                : "Could not connect to the network host.");
    }
    Stop();
    DestroyAllSpawned();
}

void EngineNetworkManager::OnPacket(void* peer, std::string_view bytes) {
    if (relay_) {
        OnRelayFrame(bytes);
    } else {
        // The sender's number comes from the connection and not from the message; the ownership
        // check in OnMessage rests on that.
        OnMessage(isServer_ ? static_cast<int>(reinterpret_cast<std::intptr_t>(AsPeer(peer)->data))
                            : kHostConnection,
                  bytes);
    }
}

void EngineNetworkManager::OnRelayFrame(std::string_view bytes) {
    const std::optional<RelayFrame> frame = RelayProtocol::Decode(bytes);
    if (!frame) {
        world().log().Error("The relay sent a malformed frame; it was dropped.");
        return;
    }
    const auto connection = static_cast<int>(frame->connectionId);
    switch (frame->op) {
        case RelayOp::kWelcome:
            // Only the first welcome counts, as a second one would spawn another player for the
            // host.
            if (!isServer_ || localConnection_ >= 0) return;
            localConnection_ = kHostConnection;
            world().log().Info("Network host started on the relay.");
            if (!playerPrefab.empty()) Spawn(playerPrefab.name, kHostConnection, true);
            return;
        case RelayOp::kPeerJoined:
            // A repeated notice for a known client is ignored, or it would get a second player.
            // The peer is null because relay clients are addressed by number and have no ENet peer
            // here.
            if (isServer_ && connection > 0 && !clients_.count(connection))
                OnClientArrived(connection, nullptr);
            return;
        case RelayOp::kPeerLeft:
            if (isServer_) OnClientLeft(connection);
            return;
        case RelayOp::kData:
            // On the host the frame's id names the sending client; on a client, data counts as
            // coming from the host.
            OnMessage(isServer_ ? connection : kHostConnection, frame->payload);
            return;
        default:
            return;
    }
}

// ---- connections, objects and their poses

void EngineNetworkManager::OnClientArrived(int connection, void* peer) {
    // The entry comes first because SendTo finds a direct client through clients_.
    clients_[connection] = peer;
    world().log().Info("Network client connected.");
    EngineNetworkMessage assign;
    assign.kind = EngineNetworkMessage::Kind::kAssign;
    assign.connectionId = connection;
    SendTo(connection, assign, true);
    // Brings the newcomer up to date with the objects that already exist. Its own player is
    // spawned only afterwards, and that spawn goes to every client including this one, so running
    // the loop later would announce the player to it twice.
    for (const auto& [id, identity] : objects_) {
        EngineNetworkMessage spawn;
        spawn.kind = EngineNetworkMessage::Kind::kSpawn;
        spawn.netId = id;
        spawn.connectionId = identity->ownerConnection_;
        spawn.templateName = identity->templateName_;
        spawn.position = identity->transform().position();
        spawn.rotation = identity->transform().rotation();
        SendTo(connection, spawn, true);
    }
    if (!playerPrefab.empty()) Spawn(playerPrefab.name, connection, true);
}

void EngineNetworkManager::OnClientLeft(int connection) {
    // An unknown or already removed connection stops here. Erasing before the objects are
    // destroyed also keeps the despawns from being sent to the client that left.
    if (!clients_.erase(connection)) return;
    world().log().Info("Network client disconnected.");
    // Collected first because destroying an object leads to Forget, which erases from objects_ and
    // could upset the loop over it.
    std::vector<EngineNetworkIdentity*> owned;
    for (const auto& [id, identity] : objects_)
        if (identity->ownerConnection_ == connection) owned.push_back(identity);
    for (EngineNetworkIdentity* identity : owned)
        world().Destroy(&identity->gameObject());  // its OnDestroy tells the clients
}

void EngineNetworkManager::SendTo(int connection, const EngineNetworkMessage& message, bool reliable) {
    const std::string payload = message.Encode();
    if (!host_) return;
    if (!isServer_) {
        // A client can only talk to the host, so `connection` plays no part and the relay frame
        // carries 0.
        SendBytes(serverPeer_, relay_ ? RelayProtocol::Frame(RelayOp::kData, 0, payload) : payload, reliable);
        return;
    }
    if (relay_) {
        // Turns the local -1 into the relay's own value for everyone. A broadcast then costs the
        // host one frame, where the direct path below sends one packet per client.
        const auto target =
            connection == kAllClients ? RelayProtocol::kAllClients : static_cast<std::uint32_t>(connection);
        SendBytes(serverPeer_, RelayProtocol::Frame(RelayOp::kData, target, payload), reliable);
        return;
    }
    for (const auto& [id, peer] : clients_)
        if (connection == kAllClients || connection == id) SendBytes(peer, payload, reliable);
}

void EngineNetworkManager::Spawn(const std::string& templateName, int owner, bool isPlayer) {
    SceneObject* object = world().Instantiate(templateName);
    if (!object) return;
    object->name = templateName;
    // The template may bring its own identity; one is added only when it does not.
    auto* identity = object->GetComponent<EngineNetworkIdentity>();
    if (!identity) identity = &object->AddComponent<EngineNetworkIdentity>();
    identity->manager_ = this;
    identity->netId_ = nextNetId_++;
    identity->templateName_ = templateName;
    identity->ownerConnection_ = owner;
    identity->isPlayer_ = isPlayer;
    objects_[identity->netId_] = identity;
    EngineNetworkMessage spawn;
    spawn.kind = EngineNetworkMessage::Kind::kSpawn;
    spawn.netId = identity->netId_;
    spawn.connectionId = owner;
    spawn.templateName = templateName;
    spawn.position = object->transform().position();
    spawn.rotation = object->transform().rotation();
    // Clients that arrive later are not reached by this; OnClientArrived sends them the object
    // from objects_.
    SendTo(kAllClients, spawn, true);
}

void EngineNetworkManager::OnMessage(int from, std::string_view bytes) {
    const std::optional<EngineNetworkMessage> message = EngineNetworkMessage::Decode(bytes);
    using Kind = EngineNetworkMessage::Kind;
    const bool fromHost = !isServer_ && from == kHostConnection;
    // Assign, spawn and despawn go only from host to client, so poses are the one kind a host
    // accepts.
    if (!message || (isServer_ && message->kind != Kind::kPose)) {
        world().log().Error("Engine network: a malformed or unexpected message from connection " +
                            std::to_string(from) + " was dropped.");
        return;
    }
    const auto found = objects_.find(message->netId);
    EngineNetworkIdentity* identity = found == objects_.end() ? nullptr : found->second;
    switch (message->kind) {
        case Kind::kAssign:
            // Once this client has a number above 0, further assigns are ignored.
            if (!fromHost || localConnection_ > 0) return;
            localConnection_ = message->connectionId;
            world().log().Info("Connected to the network host.");
            return;
        case Kind::kSpawn: {
            // A net id that is already known makes the message a repeat, so no second object is
            // created.
            if (identity) return;
            // The limit covers objects created by spawn messages, and each one forgotten makes
            // room again. The refusal is logged once, until DestroyAllSpawned clears the flag.
            if (remoteObjects_ >= kMaxRemoteObjects) {
                if (!refusedSpawnLogged_)
                    world().log().Error("Engine network: the host spawned more than " +
                                        std::to_string(kMaxRemoteObjects) +
                                        " objects; the rest are refused.");
                refusedSpawnLogged_ = true;
                return;
            }
            SceneObject* object =
                world().Instantiate(message->templateName, message->position, message->rotation);
            if (!object) return;
            object->name = message->templateName;
            auto* spawned = object->GetComponent<EngineNetworkIdentity>();
            if (!spawned) spawned = &object->AddComponent<EngineNetworkIdentity>();
            spawned->manager_ = this;
            spawned->netId_ = message->netId;
            spawned->templateName_ = message->templateName;
            spawned->ownerConnection_ = message->connectionId;
            // IsLocalPlayer also asks for authority, so another peer's player is not taken for the
            // local one.
            spawned->isPlayer_ = true;
            objects_[message->netId] = spawned;
            ++remoteObjects_;
            return;
        }
        case Kind::kDespawn:
            // The map entry and the object count are dealt with by Forget, which the object's
            // OnDestroy calls.
            if (identity) world().Destroy(&identity->gameObject());
            return;
        case Kind::kPose:
            if (!identity) return;  // an object that has just gone
            // Only the owner may move an object; the host checks this before it applies the pose
            // or passes it on.
            if (isServer_ && identity->ownerConnection_ != from) {
                world().log().Error("Engine network: connection " + std::to_string(from) +
                                    " sent the pose of an object it does not own; dropped.");
                return;
            }
            // The local transform is the source for an object this peer owns, so an incoming pose
            // must not overwrite it.
            if (identity->ownerConnection_ == localConnection_) return;
            identity->transform().SetPositionAndRotation(message->position, message->rotation);
            // Clients have no link to each other, so the host passes the pose on to all but its
            // sender: with clients 1, 2 and 3, a pose from 2 goes to 1 and 3.
            if (isServer_)
                for (const auto& [id, peer] : clients_)
                    if (id != from) SendTo(id, *message, false);
            return;
    }
}

void EngineNetworkManager::SendPoses() {
    // Unscaled time keeps the poses flowing when the game's time is slowed or paused.
    sinceLastPoses_ += world().time().unscaledDeltaTime();
    // A rate of 0 or less turns streaming off. At a rate of 10 the gap is 0.1 s; with frames of
    // 0.03 s the poses go out on the fourth, at 0.12 s, and counting starts again from 0.
    if (sendRate <= 0.0f || sinceLastPoses_ < 1.0f / sendRate) return;
    sinceLastPoses_ = 0.0f;
    for (const auto& [id, identity] : objects_) {
        if (identity->ownerConnection_ != localConnection_) continue;
        EngineNetworkMessage pose;
        pose.kind = EngineNetworkMessage::Kind::kPose;
        pose.netId = id;
        pose.position = identity->transform().position();
        pose.rotation = identity->transform().rotation();
        // A lost pose is not resent, since the next one replaces it.
        SendTo(isServer_ ? kAllClients : kHostConnection, pose, false);
    }
}

void EngineNetworkManager::Forget(EngineNetworkIdentity& identity) {
    // Nothing is left to do when the entry is already gone, so an object is announced as despawned
    // at most once.
    if (objects_.erase(identity.netId_) == 0) return;
    // Only clients count remote objects, so the host's number stays untouched.
    if (!isServer_ && remoteObjects_ > 0) --remoteObjects_;
    // After Stop host_ is null, and objects destroyed then are dropped from the map without a
    // message.
    if (isServer_ && host_) {
        EngineNetworkMessage despawn;
        despawn.kind = EngineNetworkMessage::Kind::kDespawn;
        despawn.netId = identity.netId_;
        SendTo(kAllClients, despawn, true);
    }
}

void EngineNetworkManager::DestroyAllSpawned() {
    for (auto& [id, identity] : objects_) {
        // Cutting the link before Destroy keeps OnDestroy from calling Forget, which would erase
        // from the map during this loop and, on a running host, send a despawn for each object.
        identity->manager_ = nullptr;
        world().Destroy(&identity->gameObject());
    }
    objects_.clear();
    remoteObjects_ = 0;
    refusedSpawnLogged_ = false;
}

}  // namespace rs
