/*
 * Carries messages between worlds of one process by appending packets to the receiver's inbox. A
 * send goes through Push, which stamps delay and order when a link is set; the receiver's
 * BeforeUpdate later runs Deliver, which hands the due packets to its manager, so a send never
 * runs the receiver's handlers itself. The network holds what its endpoints share: the peer list,
 * the link, the random generator and the sequence counter. Endpoints own the network through
 * shared pointers, while the network keeps plain pointers back, which Leave, the endpoint's
 * destructor and a Join to another network take out.
 */
#include "testing/loopback_transport.h"

#include <algorithm>

#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"

namespace rs {

std::shared_ptr<LoopbackNetwork> LoopbackNetwork::Create(LoopbackTopology topology) {
    // The constructor is private, which rules out make_shared; the shared pointer must exist
    // before Join calls shared_from_this.
    return std::shared_ptr<LoopbackNetwork>(new LoopbackNetwork(topology));
}

LoopbackTransport& LoopbackNetwork::Join(World& world, int playerId) {
    LoopbackTransport& endpoint = world.System<LoopbackTransport>();
    // A world has one endpoint, so joining a second network takes it off the first. Joining the
    // same network again only changes its id and keeps its place in the stepping order.
    if (endpoint.network_ && endpoint.network_.get() != this)
        std::erase(endpoint.network_->peers_, &endpoint);
    endpoint.network_ = shared_from_this();
    endpoint.playerId_ = playerId;
    if (std::find(peers_.begin(), peers_.end(), &endpoint) == peers_.end()) peers_.push_back(&endpoint);
    // Not fatal: Attach does nothing without a manager and is tried again at the start of each
    // frame.
    if (!world.Instance<GenericNetworkManager>())
        world.log().Error("LoopbackNetwork: the world has no GenericNetworkManager to attach to");
    endpoint.Attach();
    return endpoint;
}

// The leaver is taken out first and so gets no notice. When player 1 of a ServerClient session of
// three leaves, only the host is told and player 2 becomes 1; when the host leaves, both clients
// get HostLost and become 0 and 1.
void LoopbackNetwork::Leave(int playerId) {
    LoopbackTransport* leaver = Peer(playerId);
    if (!leaver) return;
    std::erase(peers_, leaver);
    const bool hostLost = topology_ == LoopbackTopology::ServerClient && playerId == 0;
    for (LoopbackTransport* p : peers_) {
        if (topology_ == LoopbackTopology::ServerClient && !hostLost && p->playerId_ != 0) continue;
        // Queued directly instead of through Push, so a link neither delays nor loses it. The
        // notice carries the id the leaver had before the renumbering below.
        p->inbox_.push_back(
            {playerId,
             {},
             true,
             hostLost ? LoopbackTransport::Event::HostLost : LoopbackTransport::Event::PeerLeft});
    }
    for (LoopbackTransport* p : peers_) {
        if (p->playerId_ > playerId) --p->playerId_;
    }
    leaver->network_.reset();
    leaver->playerId_ = -1;
}

void LoopbackNetwork::SetLink(const LoopbackLink& link) {
    link_ = link;
    // Seeding again makes the same run of sends meet the same losses and delays.
    random_.seed(link.seed);
}

void LoopbackNetwork::StepAll(int frames, float dt) {
    for (int i = 0; i < frames; ++i) {
        // Works on a copy, since a step may join or leave and so change peers_.
        const std::vector<LoopbackTransport*> peers = peers_;
        for (LoopbackTransport* p : peers)
            p->world().Step(dt);
    }
}

LoopbackTransport* LoopbackNetwork::Peer(int playerId) const {
    for (LoopbackTransport* p : peers_) {
        if (p->playerId_ == playerId) return p;
    }
    return nullptr;
}

LoopbackTransport::~LoopbackTransport() {
    if (network_) std::erase(network_->peers_, this);
}

// Callers make sure network_ is set. Under ServerClient one of the two must be player 0, so
// players 1 and 2 are not connected.
bool LoopbackTransport::connectedTo(const LoopbackTransport& other) const {
    if (&other == this) return false;
    if (network_->topology_ != LoopbackTopology::ServerClient) return true;
    return playerId_ == 0 || other.playerId_ == 0;
}

void LoopbackTransport::Push(LoopbackTransport& to, std::string_view message, bool reliable) {
    Packet packet{playerId_, std::string(message), reliable};
    // Without a link the due time and sequence stay 0 and Deliver takes the packet on the next
    // frame.
    if (const auto& link = network_->link_) {
        auto& random = network_->random_;
        if (!reliable && std::uniform_real_distribution<float>(0, 1)(random) < link->unreliableLoss) return;
        const float delay = std::uniform_real_distribution<float>(link->minDelay, link->maxDelay)(random);
        // Counted on the receiver's clock, because Deliver compares it with that clock.
        packet.due = to.world_.time().timeAsDouble() + delay;
        packet.sequence = ++network_->sequence_;
        if (reliable) {
            // Keeps reliable messages of one sender in order: if the last is due at 1.30 and this
            // one drew 1.10, it is raised to 1.30, and Deliver settles the tie by inbox position.
            double& last = to.lastReliableDue_[playerId_];
            packet.due = std::max(packet.due, last);
            last = packet.due;
        }
    }
    to.inbox_.push_back(std::move(packet));
}

void LoopbackTransport::SendToAll(std::string_view message, bool reliable) {
    if (!network_) return;
    for (LoopbackTransport* p : network_->peers_) {
        if (connectedTo(*p)) Push(*p, message, reliable);
    }
}

void LoopbackTransport::SendToPlayer(int playerId, std::string_view message, bool reliable) {
    if (!network_) return;
    // Under Backend this check is passed over, yet connectedTo still refuses the endpoint itself,
    // so nothing is sent and nothing logged.
    if (playerId == playerId_ && network_->topology_ != LoopbackTopology::Backend) {
        world_.log().Info("Cannot send to self");
        return;
    }
    LoopbackTransport* to = network_->Peer(playerId);
    if (to && connectedTo(*to)) Push(*to, message, reliable);
}

void LoopbackTransport::Attach() {
    auto* manager = world_.Instance<GenericNetworkManager>();
    if (!manager || !network_) return;
    if (network_->topology_ == LoopbackTopology::Backend) {
        // Set only when it differs, as this runs every frame; a manager created by a scene load is
        // picked up here.
        if (manager->backendTransport() != this) manager->SetBackendTransport(this);
    } else if (manager->meshTransport() != this) {
        manager->SetMeshTransport(this);
    }
}

void LoopbackTransport::BeforeUpdate() {
    // Attached first, so that replies sent while messages are handled already have a transport.
    Attach();
    Deliver();
}

int LoopbackTransport::PeerCount() const {
    if (!network_) return 0;
    // In a session of three, a ServerClient client counts 1, its host 2, and a Mesh peer 2.
    return static_cast<int>(std::count_if(network_->peers_.begin(), network_->peers_.end(),
                                          [&](const LoopbackTransport* p) { return connectedTo(*p); }));
}

bool LoopbackTransport::IsHost() const {
    return network_ && network_->topology_ != LoopbackTopology::Backend && playerId_ == 0;
}

// Addresses of the test range; nothing is ever sent to them.
bool LoopbackTransport::FirstPeerEndpoint(std::string& outAddress, int& outPort) const {
    if (!network_) return false;
    for (const LoopbackTransport* p : network_->peers_) {
        if (!connectedTo(*p)) continue;
        outAddress = "198.18.0." + std::to_string(p->playerId_ + 1);
        outPort = 5000;
        return true;
    }
    return false;
}

bool LoopbackTransport::HostEndpoint(std::string& outAddress, int& outPort) const {
    if (!IsHost()) return false;
    outAddress = "198.18.0.1";
    outPort = 5000;
    return true;
}

bool LoopbackTransport::SessionPlayerDisplayName(int index, std::string& outName) const {
    if (!network_ || network_->topology_ != LoopbackTopology::Backend || !network_->Peer(index)) return false;
    outName = "Pilot" + std::to_string(index);
    return true;
}

int LoopbackTransport::OwnPeerNumber() const {
    // Numbers start at 1 here, so player 0 is peer 1; -1 stands for the other topologies or no
    // network.
    return network_ && network_->topology_ == LoopbackTopology::Backend ? playerId_ + 1 : -1;
}

// Push stamps the host as the sender of the copy. A message addressed to the host itself is not
// pushed, since connectedTo refuses it; Deliver hands it to the host's manager afterwards.
void LoopbackTransport::Forward(const Packet& packet) {
    int target = -1;
    if (NetMessageTarget(packet.text, target)) {
        LoopbackTransport* to = network_->Peer(target);
        if (to && connectedTo(*to)) Push(*to, packet.text, packet.reliable);
        return;
    }
    for (LoopbackTransport* p : network_->peers_) {
        if (p->playerId_ != packet.from && connectedTo(*p)) Push(*p, packet.text, packet.reliable);
    }
}

void LoopbackTransport::Deliver() {
    // Messages queued while these are handled wait for the next delivery.
    std::deque<Packet> batch;
    if (network_ && network_->link_) {
        // Due ones in the order they fall due (sending order among equals); the rest wait.
        const double now = world_.time().timeAsDouble();
        // Pairs sort by due time, then by inbox position. With due times 2.0, 1.0, 1.0 and now at
        // 1.5, the second and third are delivered in that order and the first waits.
        std::vector<std::pair<double, std::size_t>> due;
        for (std::size_t i = 0; i < inbox_.size(); ++i) {
            if (inbox_[i].due <= now) due.emplace_back(inbox_[i].due, i);
        }
        std::sort(due.begin(), due.end());
        for (const auto& [time, i] : due)
            batch.push_back(std::move(inbox_[i]));
        std::deque<Packet> waiting;
        for (Packet& packet : inbox_) {
            // The exact opposite of the test above, on the same now, so a packet already moved
            // into the batch is not kept a second time.
            if (packet.due > now) waiting.push_back(std::move(packet));
        }
        inbox_.swap(waiting);
    } else {
        batch.swap(inbox_);
    }
    for (const Packet& packet : batch) {
        // If number 7 of a sender was handed over before its number 5, the 5 is dropped. Reliable
        // messages and departures are exempt.
        if (network_ && network_->link_ && packet.event == Event::Message && !packet.reliable) {
            std::uint64_t& newest = newestUnreliable_[packet.from];
            if (packet.sequence < newest) continue;
            newest = packet.sequence;
        }
        // Looked up for each packet, because handling the previous one may have replaced the
        // manager.
        auto* manager = world_.Instance<GenericNetworkManager>();
        if (!manager) {
            world_.log().Error("LoopbackTransport: message dropped, the world has no GenericNetworkManager");
            continue;
        }
        const bool serverClient = network_ && network_->topology_ == LoopbackTopology::ServerClient;
        // As the UDP mesh: a server-client client hears everyone through the host, which forwards only what
        // its manager admits.
        const NetSender sender =
            serverClient && playerId_ != 0 ? NetSender::Host() : NetSender::Player(packet.from);
        if (packet.event == Event::Message) {
            // Checked before forwarding, so what the host refuses does not reach the other clients
            // either.
            if (!manager->Admits(packet.text, sender)) continue;
            if (serverClient && playerId_ == 0) Forward(packet);
        }
        if (packet.event == Event::PeerLeft) {
            manager->OnPeerDisconnected(packet.from);
        } else if (packet.event == Event::HostLost) {
            manager->OnServerDisconnected();
        } else {
            manager->HandleIncomingMessageHelper(packet.text, sender);
        }
    }
}

}  // namespace rs
