// The engine networking layer on loopback: a host numbers its clients and spawns a player for each, every
// peer has authority over its own player only and the others follow its pose; a client's departure takes
// its player everywhere; malformed and forged messages are dropped with a log line; a stopping host delivers
// what it sent last before it closes.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/core/content_library.h"
#include "platform/core/world.h"
#include "platform/enginenet/engine_network_identity.h"
#include "platform/enginenet/engine_network_manager.h"
#include "platform/enginenet/engine_network_message.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

// Runs several worlds in one process and lets them talk over real UDP sockets. Each Peer pairs a
// world with its network manager, and StepUntil moves all of them forward, since a peer that is
// not stepped neither sends nor handles messages. A host has to be started before its port is
// handed to the clients. Two tests swap the client for a bare ENet connection, to send bytes a
// normal client would not send and to record exactly what a stopping host delivers.
int FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which asks the system to choose a free one; getsockname
    // then reads back the choice.
    bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
    // Releases the port so that StartHost can bind it.
    close(s);
    return ntohs(at.sin_port);
}

std::shared_ptr<ContentLibrary> PlayerContent() {
    auto content = std::make_shared<ContentLibrary>();
    // Every peer loads this template, because each world builds its own copy of every player. The
    // name has to match the playerPrefab name set in Peer.
    content->AddTemplate("Rotor", nlohmann::json::parse(R"({"name": "Rotor",
        "components": [{"type": "EngineNetworkIdentity"}]})"));
    return content;
}

struct Peer {
    Peer() : world(MakeWorld(PlayerContent())) {
        network = &world->CreateObject("Network").AddComponent<EngineNetworkManager>();
        network->playerPrefab.name = "Rotor";
    }
    // Searches anew on each call, since players appear and vanish while the worlds are stepped;
    // pointers from an earlier call should not be kept across steps.
    std::vector<EngineNetworkIdentity*> Players() const {
        return world->FindObjectsOfType<EngineNetworkIdentity>();
    }
    EngineNetworkIdentity* OwnedBy(int connection) const {
        for (EngineNetworkIdentity* p : Players())
            if (p->ownerConnection() == connection) return p;
        // Null means that this world has no player for that connection, which is what the host
        // must show after a client leaves.
        return nullptr;
    }
    std::unique_ptr<World> world;
    EngineNetworkManager* network = nullptr;
};

/// Steps every world a frame at a time, with a moment of real time for the sockets, until the condition
/// holds.
bool StepUntil(std::vector<Peer*> peers, const std::function<bool()>& condition, int maxFrames = 1500) {
    // The limit of 1500 frames is 25 s of game time and at least 1.5 s of real time, so a
    // condition that never comes true fails the test and does not hang it.
    for (int i = 0; i < maxFrames; ++i) {
        if (condition()) return true;
        for (Peer* p : peers)
            p->world->Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look, as the last step may have made the condition true.
    return condition();
}

TEST(EngineNetwork, EveryPeerMovesOnlyItsOwnPlayerAndTheOthersFollow) {
    Peer host, one, two;
    host.network->networkPort = FreeUdpPort();
    ASSERT_TRUE(host.network->StartHost());
    EXPECT_EQ(host.network->localConnectionId(), 0);
    std::vector<Peer*> all{&host, &one, &two};
    // Clients join one at a time, each waiting for its connection, so that the first surely gets
    // id 1 and the second id 2.
    for (Peer* client : {&one, &two}) {
        client->network->networkPort = host.network->networkPort;
        ASSERT_TRUE(client->network->StartClient());
        ASSERT_TRUE(StepUntil(all, [&] { return client->network->IsClientConnected(); }));
    }
    EXPECT_EQ(one.network->localConnectionId(), 1);
    EXPECT_EQ(two.network->localConnectionId(), 2);
    // A connection does not mean that the players have been spawned yet; the checks below need all
    // three in every world.
    ASSERT_TRUE(StepUntil(all, [&] {
        return host.Players().size() == 3 && one.Players().size() == 3 && two.Players().size() == 3;
    }));
    EXPECT_EQ(host.network->ConnectionCount(), 2);

    for (Peer* p : all) {
        int authorities = 0;
        for (EngineNetworkIdentity* player : p->Players()) {
            const bool own = player->ownerConnection() == p->network->localConnectionId();
            EXPECT_EQ(player->HasAuthority(), own);
            EXPECT_EQ(player->IsLocalPlayer(), own);
            // The bool adds 0 or 1, so the sum counts the players this peer controls; it must be
            // exactly one.
            authorities += player->HasAuthority();
        }
        EXPECT_EQ(authorities, 1);
        // Each peer moves its own player; a client also tries to move the host's, which is not its to move.
        p->OwnedBy(p->network->localConnectionId())
            ->transform()
            .SetPosition({10.0f * (p->network->localConnectionId() + 1), 1.0f, 0.0f});
    }
    // The host's pose has to overwrite this local change: the wait below ends only when every
    // world shows the host's player at 10, the first client's at 20 and the second's at 30.
    one.OwnedBy(0)->transform().SetPosition({999.0f, 0.0f, 0.0f});
    ASSERT_TRUE(StepUntil(all,
                          [&] {
                              for (Peer* p : all)
                                  for (int owner = 0; owner < 3; ++owner)
                                      if (p->OwnedBy(owner)->transform().position().x != 10.0f * (owner + 1))
                                          return false;
                              return true;
                          }))
        << "one sees the host's player at " << one.OwnedBy(0)->transform().position().x;

    // The leaving client loses all its players, including the copies of the others, while the
    // remaining peers lose just one.
    two.network->StopClient();
    ASSERT_TRUE(StepUntil(all, [&] {
        return host.Players().size() == 2 && one.Players().size() == 2 && two.Players().empty();
    }));
    EXPECT_EQ(host.OwnedBy(2), nullptr);
    EXPECT_EQ(host.world->log().Count(LogLevel::Info, "Network client disconnected."), 1u);
}

TEST(EngineNetwork, MalformedAndForgedMessagesAreDroppedWithALogLine) {
    Peer host;
    host.network->networkPort = FreeUdpPort();
    ASSERT_TRUE(host.network->StartHost());
    const Vector3 hostAt{1.0f, 2.0f, 3.0f};
    // A position that differs from the forged one in x, so an accepted forgery would show.
    host.OwnedBy(0)->transform().SetPosition(hostAt);

    enet_initialize();
    // No listening address, one outgoing connection, two channels and no bandwidth limits.
    ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress at{};
    enet_address_set_host_ip(&at, "127.0.0.1");
    at.port = static_cast<enet_uint16>(host.network->networkPort);
    ENetPeer* peer = enet_host_connect(raw, &at, 2, 0);
    auto send = [&](const std::string& bytes) {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        // Sends the queued packet at once, without waiting for the next service call.
        enet_host_flush(raw);
    };
    // Polls without blocking. Besides draining received packets, which the receiver must destroy,
    // it drives the ENet handshake and acknowledgements, so it has to run inside the StepUntil
    // conditions.
    auto service = [&] {
        ENetEvent e;
        while (enet_host_service(raw, &e, 0) > 0)
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    };
    ASSERT_TRUE(StepUntil({&host}, [&] {
        service();
        return host.network->ConnectionCount() == 1;
    }));
    EngineNetworkMessage forged;
    forged.kind = EngineNetworkMessage::Kind::kPose;
    // The id belongs to the host's player, while the message comes from connection 1, which does
    // not own it.
    forged.netId = host.OwnedBy(0)->netId();
    forged.position = {50.0f, 0.0f, 0.0f};
    // The hex escape ends before the g, which is not a hex digit, so the first byte is 4 and plain
    // text follows.
    send("\x04garbage");
    send(forged.Encode());
    const std::string malformed =
        "Engine network: a malformed or unexpected message from connection 1 was dropped.";
    const std::string notOwned =
        "Engine network: connection 1 sent the pose of an object it does not own; dropped.";
    // Both packets are reliable and on the same channel, so ENet delivers them in order. Once the
    // second has been logged, the first has been handled as well and its count needs no wait of
    // its own.
    ASSERT_TRUE(StepUntil({&host}, [&] {
        service();
        return host.world->log().Count(LogLevel::Error, notOwned) == 1;
    }));
    EXPECT_EQ(host.world->log().Count(LogLevel::Error, malformed), 1u);
    EXPECT_EQ(host.OwnedBy(0)->transform().position().x, hostAt.x);
    // The sender's own player must not have taken the forged pose either.
    EXPECT_EQ(host.OwnedBy(1)->transform().position().x, 0.0f);
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(raw);
}

TEST(EngineNetwork, AStoppingHostDeliversWhatItSentLastBeforeItCloses) {
    Peer host;
    host.network->networkPort = FreeUdpPort();
    ASSERT_TRUE(host.network->StartHost());

    // A plain ENet client on its own thread, answering while the host stops; it notes the despawns it gets
    // and the connection's close, in order.
    enet_initialize();
    ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress at{};
    enet_address_set_host_ip(&at, "127.0.0.1");
    at.port = static_cast<enet_uint16>(host.network->networkPort);
    ENetPeer* toHost = enet_host_connect(raw, &at, 2, 0);
    ASSERT_NE(toHost, nullptr);
    // It never gives up on the host itself, so the close it sees is the host's.
    enet_peer_timeout(toHost, 0, 60000, 60000);
    // Guards the list while the client thread runs; the flag below is atomic because it is read
    // without the lock.
    std::mutex mutex;
    std::vector<std::string> seen;
    std::atomic<bool> quit{false};
    std::thread client([&] {
        // A deadline ends the thread even if no close arrives, so join cannot wait forever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        bool closed = false;
        while (!closed && !quit && std::chrono::steady_clock::now() < until) {
            ENetEvent e;
            // Waits up to 5 ms for an event, before the lock is taken.
            if (enet_host_service(raw, &e, 5) <= 0) continue;
            std::lock_guard lock(mutex);
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // Decodes straight from the packet's bytes, so this must come before the packet is
                // destroyed.
                const auto m = EngineNetworkMessage::Decode(
                    {reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength});
                // Other messages, such as poses, are skipped: the list holds only despawns and the
                // close.
                if (m && m->kind == EngineNetworkMessage::Kind::kDespawn)
                    seen.push_back("despawn " + std::to_string(m->netId));
                enet_packet_destroy(e.packet);
            }
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                seen.push_back("closed");
                closed = true;
            }
        }
    });
    // Kept in a variable and asserted at the very end: a failed ASSERT here would return with the
    // thread still joinable, and its destructor would terminate the program.
    const bool connected = StepUntil({&host}, [&] { return host.network->ConnectionCount() == 1; });
    if (connected) {
        // The host's player goes and the host stops in the same moment, before another frame sends anything.
        const std::uint32_t hostPlayer = host.OwnedBy(0)->netId();
        host.world->Destroy(&host.OwnedBy(0)->gameObject());
        host.network->StopHost();
        EXPECT_FALSE(host.network->IsNetworkActive());
        // After the join no other thread touches the list, so it is read without the lock.
        client.join();
        EXPECT_EQ(seen, (std::vector<std::string>{"despawn " + std::to_string(hostPlayer), "closed"}));
    } else {
        // Without a connection no close may ever come; the flag stops the thread early.
        quit = true;
        client.join();
    }
    // Only after the join, because the client thread services this ENet host.
    enet_host_destroy(raw);
    ASSERT_TRUE(connected);
}

}  // namespace
}  // namespace rs::testing
