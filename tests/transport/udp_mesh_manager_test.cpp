// The UDP mesh transport with real sockets on loopback: two to four engine worlds in this process, each
// with the LanLink scene, stepped together until what is looked for has happened.
#include "transport/udp_mesh_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "netsync/generic_network_manager.h"
#include "platform/net/local_address.h"
#include "platform/net/net_manager.h"
#include "testing/lossy_relay.h"
#include "testing/test_world.h"
#include "transport/use_upnp.h"

namespace rs {
namespace {

using DirectConnectionMatchmaking::UseUPnP;

// Runs several engine worlds in one process and lets their UDP mesh transports talk over real
// loopback sockets. A Device is one world with shortcuts to its transport and session manager; a
// Session holds the devices that share a port, topology and room size. Tests add a host, join
// others in a known order so that their player ids are predictable, and step all worlds together
// until logs or state show the expected result. Sockets need real time, so the stepping helpers
// sleep between rounds. The last test covers UseUPnP, which supplies the port.
struct Device {
    std::unique_ptr<World> world = testing::MakeWorld(testing::ProjectContent());
    // This and session point into the loaded scene, not to objects the Device owns; they are stale
    // after a scene change until SceneLoaded() runs again.
    UdpMeshManager* mesh = nullptr;
    GenericNetworkManager* session = nullptr;

    // Port, topology and room size are set between loading the scene and its first step, so the
    // components already have them when they first run.
    Device(int port, NetworkType type, int room) {
        EXPECT_TRUE(world->LoadSceneNow("LanLink"));
        SceneLoaded(port, type, room);
        world->Step(1.0f / 60.0f);
    }
    /// Points at the components of the scene just loaded and gives it the session's port, topology and room.
    void SceneLoaded(int port, NetworkType type, int room) {
        mesh = world->Instance<UdpMeshManager>();
        session = world->Instance<GenericNetworkManager>();
        // The port lives in the world's UseUPnP component and not in the transport, so this is
        // where a device is given the session's port.
        UseUPnP::Instance(*world).port = port;
        mesh->networkType = type;
        session->maxPlayersPerRoom = room;
    }
    /// The transport as the session manager sees it.
    NetTransport& transport() { return *session->meshTransport(); }
    std::string ConnectionLine() { return session->hostDetailsText ? session->hostDetailsText->text : ""; }
    Log& log() { return world->log(); }
    // Joins by the route a player would take, through the address and port text fields. An empty
    // key leaves the configured one in place.
    void Join(int port, const std::string& key = {}) {
        mesh->connectToIP->SetText("127.0.0.1");
        mesh->connectToPort->SetText(std::to_string(port));
        if (!key.empty()) mesh->gameKey = key;
        mesh->ConnectToServer(false);
    }
    /// Log lines that contain `text`, in order.
    std::vector<std::string> Lines(std::string_view text) {
        std::vector<std::string> out;
        for (const LogEntry& e : log().Entries()) {
            if (e.message.find(text) != std::string::npos) out.push_back(e.message);
        }
        return out;
    }
};

struct Session {
    // Picked once per session and handed to each device, so host and joiners agree on it and
    // separate sessions do not depend on a fixed port.
    int port = testing::FreeLoopbackPort();
    std::vector<std::unique_ptr<Device>> devices;
    NetworkType type;
    int room;
    Session(NetworkType t, int roomSize) : type(t), room(roomSize) {}

    // Devices are held by pointer, so the returned reference stays valid when later calls grow the
    // vector. It ends when its own entry is erased.
    Device& Add() {
        devices.push_back(std::make_unique<Device>(port, type, room));
        return *devices.back();
    }
    Device& Host() {
        Device& d = Add();
        d.mesh->StartServer();
        return d;
    }
    /// Steps every world until `done` holds (false after ten seconds).
    bool StepUntil(const std::function<bool()>& done) {
        // The limit is in real time, because the packets travel through real sockets however fast
        // game time runs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& d : devices)
                d->world->Step(1.0f / 60.0f);
            // Checked after a full round, so at least one step is made even when the condition
            // already held before the call.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Runs a fixed number of rounds, for checks that something did not happen: an unwanted message
    // gets time to arrive first.
    void StepFor(int frames) {
        for (int i = 0; i < frames; ++i) {
            for (auto& d : devices)
                d->world->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Returns once the host has assigned the id, so calling this repeatedly gives ids 1, 2, 3 in
    // order. A timeout is reported but does not end the test, which goes on with the device as it
    // is.
    Device& JoinAndWait(int expectedId) {
        Device& d = Add();
        d.Join(port);
        EXPECT_TRUE(StepUntil([&] { return d.session->playerNetworkId == expectedId; })) << expectedId;
        return d;
    }
};

TEST(UdpMeshManager, AHostWithRoomForTwoGivesTheFirstJoinerOneAndRejectsTheNext) {
    // The room size includes the host, so 2 leaves space for a single joiner.
    Session s(NetworkType::ServerClient, 2);
    Device& host = s.Host();
    EXPECT_TRUE(host.log().Contains("[SERVER] Server hosted on : "));
    EXPECT_EQ(host.session->playerNetworkId, 0);
    EXPECT_EQ(host.session->startedAs, StartedAs::LanServer);
    Device& first = s.JoinAndWait(1);
    EXPECT_EQ(first.session->startedAs, StartedAs::LanClient);
    ASSERT_FALSE(first.Lines("player network spawn : ").empty());
    EXPECT_EQ(first.Lines("player network spawn : ").front(), "player network spawn : 0|1|1");
    EXPECT_TRUE(host.log().Contains("[SERVER] We have new peer 127.0.0.1:"));
    EXPECT_TRUE(first.log().Contains("[CLIENT] We connected to 127.0.0.1:" + std::to_string(s.port)));
    // A successful join stores the host's address in the settings.
    EXPECT_EQ(first.world->settings().GetString("ConnectToIPLan", ""), "127.0.0.1");

    // A later "0|0|0" does not change the id the first message gave.
    first.session->HandleIncomingMessageHelper("0|0|0");
    EXPECT_EQ(first.session->playerNetworkId, 1);

    Device& second = s.Add();
    second.Join(s.port);
    ASSERT_TRUE(s.StepUntil(
        [&] { return second.log().Contains("[CLIENT] We disconnected because ConnectionRejected"); }));
    EXPECT_TRUE(host.log().Contains("the room is full"));
    // The id is still -1 because the refusal came before one was assigned.
    EXPECT_EQ(second.session->playerNetworkId, -1);
    EXPECT_EQ(host.mesh->ourPeers().size(), 1u);
}

TEST(UdpMeshManager, AWrongKeyAndAStartedMatchWithoutDropInOutAreRejected) {
    struct Case {
        std::string joinKey;
        bool matchStarted;
        std::string hostLine;
    };
    // Each case changes one thing. The empty key in the second keeps the right one, and the room
    // of 3 has space, so neither can be the reason for that refusal.
    const Case cases[] = {{"not_the_key", false, ": wrong key"}, {"", true, ": the match has started"}};
    // A new session per case, so a refusal or a started match does not carry over into the next.
    for (const Case& c : cases) {
        Session s(NetworkType::ServerClient, 3);
        Device& host = s.Host();
        host.session->matchStarted = c.matchStarted;
        Device& joiner = s.Add();
        joiner.Join(s.port, c.joinKey);
        ASSERT_TRUE(s.StepUntil(
            [&] { return joiner.log().Contains("[CLIENT] We disconnected because ConnectionRejected"); }));
        EXPECT_TRUE(host.log().Contains(c.hostLine)) << c.hostLine;
        EXPECT_EQ(host.log().Contains("not_the_key"), false) << "the key is never logged";
        EXPECT_EQ(joiner.Lines("Generic peer disconnected").size(), 0u)
            << "a refused join has no player to report";
    }
}

TEST(UdpMeshManager, InServerClientTheHostRelaysAnAddressedMessageOnlyToItsPlayer) {
    Session s(NetworkType::ServerClient, 4);
    Device& host = s.Host();
    Device& p1 = s.JoinAndWait(1);
    Device& p2 = s.JoinAndWait(2);
    Device& p3 = s.JoinAndWait(3);
    // In ServerClient a joiner has one peer, the host, while the host has all three.
    ASSERT_TRUE(
        s.StepUntil([&] { return p1.mesh->ourPeers().size() == 1 && host.mesh->ourPeers().size() == 3; }));
    EXPECT_EQ(p1.mesh->ourPeers().size(), 1u) << "in ServerClient the others reach only the host";

    // Player 1 has no connection to player 2, so the message must pass through the host, which
    // reads the addressee and forwards it to that player alone.
    p1.session->SendRPCbyIDSimple(2, "Relay_Probe", "", "RPC_Probe", false);
    // Sent after the addressed message, as a sign for player 3: seeing this one shows that the
    // path to player 3 works, so the absence of the other means something.
    p1.session->SendCallbackSimple("Callback_ToAll");
    const std::string addressed = "Relay_Probe";
    ASSERT_TRUE(
        s.StepUntil([&] { return p2.log().Contains(addressed) && p3.log().Contains("Callback_ToAll"); }));
    // Leaves time for a copy sent by mistake to turn up before the checks that it did not.
    s.StepFor(20);
    EXPECT_TRUE(host.log().Contains(addressed));
    EXPECT_FALSE(p3.log().Contains(addressed));
    EXPECT_FALSE(p1.log().Contains("Debug message : 17|Callback_ToAll")) << "not sent back to its sender";
    // The host handles a message meant for all itself as well as passing it on.
    EXPECT_TRUE(host.log().Contains("Debug message : 17|Callback_ToAll"));
    EXPECT_TRUE(p2.log().Contains("Debug message : 17|Callback_ToAll"));

    // Player 2 leaves: the host reports player 2, and player 3 becomes 2.
    s.devices.erase(s.devices.begin() + 2);
    // Entry 2 was player 2, after the host and player 1, so p2 must not be used from here on. The
    // references p1 and p3 remain valid, since erasing moves the pointers and not the devices.
    ASSERT_TRUE(s.StepUntil([&] { return host.log().Contains("Generic peer disconnected : 2"); }));
    EXPECT_TRUE(host.log().Contains("[SERVER] peer disconnected 127.0.0.1:"));
    // Ids close up after a departure: 3 becomes 2, while player 1, below the gap, keeps its id.
    ASSERT_TRUE(s.StepUntil([&] { return p3.session->playerNetworkId == 2; }));
    EXPECT_EQ(p1.session->playerNetworkId, 1);
}

TEST(UdpMeshManager, MeshPeersConnectToEachOtherAfterKindFifteenAndReportDeparturesByPlayerId) {
    Session s(NetworkType::Mesh, 3);
    Device& host = s.Host();
    Device& p1 = s.JoinAndWait(1);
    Device& p2 = s.JoinAndWait(2);
    // Each joiner ends with two peers: the host and the other joiner.
    ASSERT_TRUE(
        s.StepUntil([&] { return p1.mesh->ourPeers().size() == 2 && p2.mesh->ourPeers().size() == 2; }));
    EXPECT_EQ(p2.Lines("Mesh connected to : ").size(), 1u);
    EXPECT_TRUE(p1.Lines("Mesh connected to : ").empty()) << "only the newcomer is sent the others";
    // A connection's position is not its player id. For both joiners position 0 is the host, but
    // position 1 is player 2 as seen by player 1, and player 1 as seen by player 2.
    EXPECT_EQ(p1.mesh->PlayerIdOfConnection(0), 0);
    EXPECT_EQ(p1.mesh->PlayerIdOfConnection(1), 2);
    EXPECT_EQ(p2.mesh->PlayerIdOfConnection(1), 1);

    // Player 1 sends to player 2 directly, not through the host.
    p1.session->SendStringToID(2, "17|Direct_Probe", true);
    ASSERT_TRUE(s.StepUntil([&] { return p2.log().Contains("Direct_Probe"); }));
    // A copy through the host would need a little longer than the direct message, so ten more
    // rounds pass before its absence is checked.
    s.StepFor(10);
    EXPECT_FALSE(host.log().Contains("Direct_Probe"));

    // Player 1 leaves: the host and player 2 both report player 1.
    Device* leaving = s.devices[1].get();
    // Closes the transport but keeps the world in the session, so its connections end properly
    // while it is still being stepped.
    leaving->mesh->StopAll();
    // With direct connections, each remaining device notices the departure for itself and must
    // translate its own connection into player id 1.
    ASSERT_TRUE(s.StepUntil([&] {
        return host.log().Contains("Generic peer disconnected : 1") &&
               p2.log().Contains("Generic peer disconnected : 1");
    }));
    EXPECT_TRUE(p2.log().Contains("[CLIENT] We disconnected because RemoteConnectionClose"));
}

TEST(UdpMeshManager, AConnectRequestFromAnyoneButTheHostIsDropped) {
    Session s(NetworkType::Mesh, 3);
    Device& host = s.Host();
    Device& p1 = s.JoinAndWait(1);
    Device& p2 = s.JoinAndWait(2);
    // Player 1 must already be connected to player 2, or the request would not reach it directly.
    ASSERT_TRUE(s.StepUntil([&] { return p1.mesh->ourPeers().size() == 2; }));
    // Player 2 tells player 1 (and the host) to connect somewhere.
    p2.session->SendConnectClientToIp("127.0.0.1", 9);
    ASSERT_TRUE(s.StepUntil([&] { return p1.log().Contains("Dropped a connect request (kind 15)"); }));
    // The host refuses it as well: being connected to the sender is not enough, the request has to
    // come from the host.
    ASSERT_TRUE(
        s.StepUntil([&] { return host.log().Contains("[SERVER] Dropped a connect request (kind 15)"); }));
    EXPECT_FALSE(p1.log().Contains("Mesh connected to : 127.0.0.1:9"));
}

TEST(UdpMeshManager, APlayersRemovalFromAnotherClientIsIgnoredByWhoeverHearsItAndNotForwarded) {
    // The two topologies differ in who hears the message: in ServerClient the host alone, in a
    // mesh player 1 too, over its direct connection.
    for (NetworkType type : {NetworkType::ServerClient, NetworkType::Mesh}) {
        SCOPED_TRACE(type == NetworkType::Mesh ? "mesh" : "server-client");
        Session s(type, 3);
        Device& host = s.Host();
        Device& p1 = s.JoinAndWait(1);
        Device& p2 = s.JoinAndWait(2);
        // The peer count is checked for the mesh alone, since a ServerClient joiner stays at one
        // peer. Player 1's identity must exist on both devices first, or finding it afterwards
        // would prove nothing.
        ASSERT_TRUE(s.StepUntil([&] {
            return (type == NetworkType::ServerClient || p1.mesh->ourPeers().size() == 2) &&
                   p1.session->FindIdentity("1") && host.session->FindIdentity("1");
        }));
        // Player 2 tells the others that player 1 is gone; each that hears it knows who sent it.
        p2.session->SendString("5|1", true);
        const std::string refused =
            "Ignored network message of kind 5 from player 2: only the host or player 1 itself removes "
            "player 1";
        // Waits for the refusal wherever the message can arrive; in ServerClient player 1 must not
        // hear it, so its log is not asked.
        ASSERT_TRUE(s.StepUntil([&] {
            return host.log().Contains(LogLevel::Error, refused) &&
                   (type == NetworkType::ServerClient || p1.log().Contains(LogLevel::Error, refused));
        }));
        // A message of the host's after it: once it has reached player 1, a forwarded one would have too.
        host.session->SendCallbackSimple("Callback_After");
        ASSERT_TRUE(s.StepUntil([&] { return p1.log().Contains("Debug message : 17|Callback_After"); }));
        // The identities are looked up again by id, which shows that neither device removed player
        // 1.
        EXPECT_NE(host.session->FindIdentity("1"), nullptr);
        EXPECT_NE(p1.session->FindIdentity("1"), nullptr);
        EXPECT_EQ(p2.session->playerNetworkId, 2);
    }
}

TEST(UdpMeshManager, BadPacketsAreDroppedAndLoggedAndTheConnectionStaysUp) {
    Session s(NetworkType::ServerClient, 2);
    Device& host = s.Host();
    Device& p1 = s.JoinAndWait(1);
    ASSERT_TRUE(s.StepUntil([&] { return host.mesh->ourPeers().size() == 1; }));
    // Player 1's single connection, which leads to the host.
    NetPeer& toHost = *p1.mesh->ourPeers()[0];
    // Sends bytes as they stand, without the byte count the transport puts in front of a text.
    // Reliable ordered delivery keeps the bad packets in sequence and ahead of the good message
    // that follows.
    auto raw = [&](std::string bytes) {
        toHost.Send({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                    DeliveryMethod::ReliableOrdered);
    };
    struct Case {
        std::string bytes, line;
    };
    // The count is consistent, as the little-endian bytes 00 00 01 00 are 65536 and that many
    // letters follow. With its four count bytes the packet has 65540 bytes and exceeds the limit
    // by 4.
    const std::string oversized = std::string("\x00\x00\x01\x00", 4) + std::string(65536, 'a');
    // A packet is a four-byte little-endian count and then the text. "17|x" has 4 bytes, so 9 is
    // too large and 2 too small; the third count is right but 0xff cannot occur in UTF-8. The
    // explicit lengths keep the zero bytes, which would otherwise end the string, and the split
    // literals stop \x00 from taking in the digits of "17".
    const Case cases[] = {
        {std::string("\x09\x00\x00\x00"
                     "17|x",
                     8),
         "byte count larger than the packet"},
        {std::string("\x02\x00\x00\x00"
                     "17|x",
                     8),
         "byte count smaller than the packet"},
        {std::string("\x04\x00\x00\x00"
                     "17|\xff",
                     8),
         "text is not UTF-8"},
        {std::string("\x01\x00", 2), "too short for a byte count"},
        {oversized, "larger than the limit of 65536 bytes"},
    };
    for (const Case& c : cases)
        raw(c.bytes);
    // A valid message after the bad ones: its arrival shows that they have been dealt with and
    // that the connection still carries traffic.
    p1.session->SendCallbackSimple("Callback_After");
    ASSERT_TRUE(s.StepUntil([&] { return host.log().Contains("Debug message : 17|Callback_After"); }));
    for (const Case& c : cases)
        EXPECT_TRUE(host.log().Contains(LogLevel::Error, c.line)) << c.line;
    // One line for each case, so no packet was dropped silently or reported twice.
    EXPECT_EQ(host.Lines("[SERVER] Dropped a packet of ").size(), std::size(cases));
    EXPECT_EQ(host.mesh->ourPeers().size(), 1u);
}

TEST(UdpMeshManager, ASendBeforeTheOwnIdIsKnownGoesNowhere) {
    Session s(NetworkType::ServerClient, 2);
    Device& lone = s.Add();
    // This device has neither hosted nor joined, so it has no id to send under.
    lone.session->SendString("17|Hello", true);
    EXPECT_TRUE(lone.log().Contains("Cannot send to self"));
    Device& host = s.Host();
    // Player 0 is the host itself. Sending to one's own id ends in the same log line, and the
    // count of 1 shows it is written once per attempt.
    host.session->SendStringToID(0, "17|Me", true);
    EXPECT_EQ(host.Lines("Cannot send to self").size(), 1u);
}

TEST(UdpMeshManager, TheTransportStopsWithTheScene) {
    Session s(NetworkType::ServerClient, 2);
    Device& host = s.Host();
    Device& p1 = s.JoinAndWait(1);
    // The change of scene takes the transport with it; the joiner must see a proper close from the
    // host, not a connection that falls silent.
    host.world->LoadScene("Sandbox");
    ASSERT_TRUE(s.StepUntil(
        [&] { return p1.log().Contains("[CLIENT] We disconnected because RemoteConnectionClose"); }));
    // The peer that went away was the host, hence player 0.
    EXPECT_TRUE(p1.log().Contains("Generic peer disconnected : 0"));
}

TEST(UdpMeshManager, TheSessionSeesPeersRolesAndTheConnectionLineAndCanLeave) {
    Session s(NetworkType::ServerClient, 2);
    Device& host = s.Host();
    ASSERT_EQ(host.session->meshTransport(), host.mesh);
    EXPECT_TRUE(host.transport().IsHost());
    // The host does not count itself as a peer.
    EXPECT_EQ(host.transport().PeerCount(), 0);
    std::string address;
    int port = 0;
    // Returns whether there is an endpoint and writes it into the two arguments; the checks below
    // therefore read address and port only after a true result.
    ASSERT_TRUE(host.transport().HostEndpoint(address, port));
    EXPECT_EQ(address, LocalIPv4Address());
    EXPECT_EQ(port, s.port);

    Device& joiner = s.JoinAndWait(1);
    ASSERT_TRUE(s.StepUntil([&] { return host.transport().PeerCount() == 1; }));
    EXPECT_FALSE(joiner.transport().IsHost());
    EXPECT_EQ(joiner.transport().PeerCount(), 1);
    EXPECT_FALSE(joiner.transport().HostEndpoint(address, port)) << "only the host has a listening line";
    // A client knows the host as its first peer, so it gets the address it joined and the
    // session's port.
    ASSERT_TRUE(joiner.transport().FirstPeerEndpoint(address, port));
    EXPECT_EQ(address + ":" + std::to_string(port), "127.0.0.1:" + std::to_string(s.port));
    // The connection line is on-screen text that is refreshed while the world runs, so one frame
    // passes before it is read.
    s.StepFor(1);
    EXPECT_EQ(host.ConnectionLine(), "Server hosted at " + LocalIPv4Address() + ":" + std::to_string(s.port));
    EXPECT_EQ(joiner.ConnectionLine(), "Connected to 127.0.0.1:" + std::to_string(s.port));
    // The text's parent must be active too, otherwise the line would be filled in but not shown.
    EXPECT_TRUE(
        joiner.session->hostDetailsText->gameObject().transform().parent()->gameObject().ActiveSelf());

    // The joiner leaves: the host reports player 1, and both go back to idle.
    joiner.transport().Leave();
    // Leaving takes effect at once on the side that leaves; the host learns of it from the
    // network, so its log is waited for.
    EXPECT_EQ(joiner.transport().PeerCount(), 0);
    EXPECT_FALSE(joiner.transport().FirstPeerEndpoint(address, port));
    ASSERT_TRUE(s.StepUntil([&] { return host.log().Contains("Generic peer disconnected : 1"); }));
    EXPECT_EQ(host.transport().PeerCount(), 0);
    host.transport().Leave();
    EXPECT_FALSE(host.transport().IsHost());
    EXPECT_FALSE(host.transport().HostEndpoint(address, port));
    // Leaving as host also releases the server object, which closes the socket and frees the port
    // for the restart below.
    EXPECT_EQ(host.mesh->netServer(), nullptr);
    // The port is free again, and hosting starts afresh.
    host.transport().StartHost();
    EXPECT_TRUE(host.transport().IsHost());
    ASSERT_NE(host.mesh->netServer(), nullptr);
    // The restart must come up on the same port, or joiners holding the old address could not find
    // it.
    EXPECT_EQ(host.mesh->netServer()->LocalPort(), s.port);
}

TEST(UdpMeshManager, TheSelectedMatchKeyDecidesWhoMayJoin) {
    Session s(NetworkType::ServerClient, 3);
    Device& host = s.Host();
    // Set after hosting has begun, so the key has to be compared when a request arrives and not
    // fixed when the server starts.
    host.transport().SetMatchKey("crate_duel");
    Device& stranger = s.Add();
    stranger.Join(s.port);
    ASSERT_TRUE(s.StepUntil(
        [&] { return stranger.log().Contains("[CLIENT] We disconnected because ConnectionRejected"); }));
    EXPECT_TRUE(host.log().Contains(": wrong key"));
    Device& player = s.Add();
    player.transport().SetMatchKey("crate_duel");
    player.Join(s.port);
    // Gets id 1 although it is the second to ask: the refused stranger used up no id.
    EXPECT_TRUE(s.StepUntil([&] { return player.session->playerNetworkId == 1; }));
}

TEST(UdpMeshManager, ARematchReloadsBothScenesAndResumesTheSameRoles) {
    Session s(NetworkType::ServerClient, 2);
    Device& host = s.Host();
    Device& joiner = s.JoinAndWait(1);
    ASSERT_TRUE(s.StepUntil([&] { return host.transport().PeerCount() == 1; }));

    // The host asks first: its signal reaches the joiner before the reload closes the connection.
    host.session->SetRematch();
    // The role is kept in the settings because the components that know it are replaced by the
    // reload.
    EXPECT_EQ(host.world->settings().GetString("RematchType", ""), "LanHost");
    // The reload has replaced the components, so the pointers are fetched again and the port,
    // topology and room are set before the next step lets the new scene resume.
    host.SceneLoaded(s.port, s.type, s.room);
    // The joiner must have both the rematch signal and the closed connection before it reloads;
    // the signal alone would let it leave while still connected.
    ASSERT_TRUE(s.StepUntil([&] {
        return joiner.session->readyForRematch &&
               joiner.log().Contains("[CLIENT] We disconnected because RemoteConnectionClose");
    }));
    joiner.session->SetRematch();
    EXPECT_EQ(joiner.world->settings().GetString("RematchType", ""), "LanClient");
    joiner.SceneLoaded(s.port, s.type, s.room);
    // The new scene starts without an id, so reaching 1 below is a fresh assignment and not a
    // leftover.
    EXPECT_EQ(joiner.session->playerNetworkId, -1);

    ASSERT_TRUE(s.StepUntil([&] {
        return joiner.session->playerNetworkId == 1 && host.transport().PeerCount() == 1 &&
               joiner.transport().PeerCount() == 1;
    }));
    EXPECT_TRUE(host.transport().IsHost());
    EXPECT_EQ(host.session->playerNetworkId, 0);
    EXPECT_EQ(host.session->startedAs, StartedAs::LanServer);
    EXPECT_EQ(joiner.session->startedAs, StartedAs::LanClient);
    // The log outlives the reload, so it holds the joiner's first connection and the one after the
    // rematch.
    EXPECT_EQ(host.Lines("[SERVER] We have new peer 127.0.0.1:").size(), 2u) << "once before, once after";
    // The stored role returns to the text "null" once it has been used, so a later load does not
    // resume a rematch again.
    for (Device* d : {&host, &joiner})
        EXPECT_EQ(d->world->settings().GetString("RematchType", ""), "null");
}

TEST(UdpMeshManager, RejoiningWithoutAStoredAddressIsRefusedWithAClearError) {
    Session s(NetworkType::ServerClient, 2);
    Device& lone = s.Add();
    // This device has not joined anyone, so there is no stored address to go back to. The call
    // must end in an error and must not start a connection.
    lone.transport().RejoinHost();
    EXPECT_TRUE(lone.log().Contains(LogLevel::Error, "is not an IPv4 address and port; not joining"));
    EXPECT_EQ(lone.transport().PeerCount(), 0);
}

TEST(UseUPnP, ThePortIsChosenOnceAndARequiredMappingKeepsTheTransportFromStarting) {
    // Several seeds, because a single one could land inside the range by chance.
    for (int seed = 1; seed <= 5; ++seed) {
        auto world = testing::MakeWorld(nullptr, seed);
        auto& upnp = world->CreateObject("UPnP").AddComponent<UseUPnP>();
        upnp.port = 7000;
        upnp.randomizePort = true;
        upnp.enableUpnpMapping = false;
        world->StepFrames(2);
        // The random port lies between the configured port and 20 above it, both ends included:
        // 7000 to 7020.
        EXPECT_GE(upnp.port, 7000);
        EXPECT_LE(upnp.port, 7020);
        EXPECT_TRUE(world->log().Contains("Using port: " + std::to_string(upnp.port)));
    }
    Session s(NetworkType::ServerClient, 2);
    Device& d = s.Add();
    UseUPnP& upnp = UseUPnP::Instance(*d.world);
    upnp.enableUpnpMapping = true;
    d.mesh->StartServer();
    // A mapping is required but not active, so no server object may exist; hosting on an unmapped
    // port would look successful without being reachable as asked.
    EXPECT_EQ(d.mesh->netServer(), nullptr);
    EXPECT_TRUE(d.log().Contains(
        LogLevel::Error,
        "[SERVER] The port mapping of port " + std::to_string(upnp.port) + " is not active; not starting"));

    auto world = testing::MakeWorld();
    auto& mapped = world->CreateObject("UPnP").AddComponent<UseUPnP>();
    mapped.port = 7000;
    // Thirty frames are far more than the two that sufficed without mapping, so a missing port
    // line means the sequence is waiting and not just slow.
    world->StepFrames(30);
    EXPECT_TRUE(mapped.deletingUpnp) << "the sequence waits for the removal step";
    EXPECT_TRUE(world->log().Contains("Deleting UPnP mapping from device."));
    EXPECT_FALSE(world->log().Contains("Using port: "));

    mapped.FindUpnpPortToUse();
    // Set by hand to show that the flag alone does not make the accessors below report a device or
    // an active mapping.
    mapped.upnpDeviceFound = true;
    mapped.AddUpnpMapping(mapped.port);
    EXPECT_TRUE(mapped.FindingPort());
    EXPECT_FALSE(mapped.UpnpDeviceFound());
    EXPECT_FALSE(mapped.UpnpMappingActive()) << "nothing maps a port here";

    auto bare = testing::MakeWorld();
    // Asking a world without the component creates one with mapping on and port 0, and logs an
    // error so that the missing setup is noticed.
    UseUPnP& made = UseUPnP::Instance(*bare);
    EXPECT_TRUE(made.enableUpnpMapping);
    EXPECT_EQ(made.port, 0);
    EXPECT_TRUE(bare->log().Contains(LogLevel::Error, "no port component"));
}

}  // namespace
}  // namespace rs
