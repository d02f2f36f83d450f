// The backend kit against a real rotorstage-backend on loopback: answers, pushed messages and availability
// arrive only on the frame thread (while the world steps), the server's certificate is checked, and two
// players' real-time sessions join, exchange op-code packets and see each other leave (a player's last packet
// before leaving delivered first).
#include "platform/backend/backend_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/backend/rt_session.h"
#include "platform/core/scene_object.h"
#include "testing/backend_process.h"

namespace rs {
namespace {

using testing::BackendFiles;
using testing::BackendProcess;

// Member order matters: the service is built from the world's completions, so the world has to be
// declared first. Members are destroyed in reverse, so the service also goes before the world. The
// caFile argument decides which server certificate this player accepts.
struct Player {
    Player(const BackendProcess& server, const std::string& caFile)
        : world(testing::MakeWorld()),
          service(backendwire::ConnectionOptions{"127.0.0.1", server.port(), caFile, 5000},
                  world->completions()) {}
    std::unique_ptr<World> world;
    BackendService service;
};

/// Steps every world until `done` holds (real network time passes between frames); false after 15 s.
bool StepUntil(std::initializer_list<World*> worlds, const std::function<bool()>& done) {
    // The limit is measured in real time on a steady clock, while the worlds advance by simulated
    // time, so changes to the system clock do not affect it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The condition is tested before the deadline and before any step, so one that already holds
    // returns true without running a frame.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Only the listed worlds advance. A player left out of the list receives no answers or
        // messages during the wait.
        for (World* w : worlds)
            w->Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The stages build on each other: registration, matchmaking, the real-time session, then the
// server going away. Most waits are ASSERTs because the next line reads what they waited for, such
// as an optional that would otherwise be empty.
TEST(BackendService, AnswersAndMessagesArriveOnTheFrameThreadAndSessionsCarryPackets) {
    BackendFiles files;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    Player ann(server, files.CertFile()), bob(server, files.CertFile());
    // Keeps each availability change in order: one true after connecting, then a false once the
    // server stops.
    std::vector<bool> availability;
    ann.service.AddAvailabilityListener([&](bool up) { availability.push_back(up); });

    std::optional<BackendAnswer> registered;
    const std::thread::id frameThread = std::this_thread::get_id();
    bool onFrameThread = false;
    ann.service.Register("Ann", "ann", "pw", [&](const BackendAnswer& a) {
        registered = a;
        // Compares the thread the callback runs on with the one that steps the world.
        onFrameThread = std::this_thread::get_id() == frameThread;
    });
    // Real time passes but no world is stepped. The server may well have answered by now, yet the
    // callback must not have run.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(registered) << "an answer waits for the frame";
    ASSERT_TRUE(StepUntil({ann.world.get()}, [&] { return registered.has_value(); }));
    EXPECT_TRUE(onFrameThread);
    EXPECT_FALSE(registered->HasErrors()) << registered->ErrorsJson();
    EXPECT_EQ(registered->Text("displayName"), "Ann");
    EXPECT_EQ(availability, std::vector<bool>{true});

    std::optional<BackendAnswer> taken;
    // Only the user name clashes with Ann's; the display name is different. The refusal therefore
    // has to come from the user name.
    bob.service.Register("Bob", "ann", "x", [&](const BackendAnswer& a) { taken = a; });
    ASSERT_TRUE(StepUntil({bob.world.get()}, [&] { return taken.has_value(); }));
    EXPECT_TRUE(taken->HasErrors());
    EXPECT_EQ(taken->ErrorsJson(), R"({"USERNAME":"TAKEN"})");
    std::optional<BackendAnswer> bobIn;
    // The same service is used again, so a refused registration must leave it able to register.
    bob.service.Register("Bob", "bob", "pw", [&](const BackendAnswer& a) { bobIn = a; });
    ASSERT_TRUE(StepUntil({bob.world.get()}, [&] { return bobIn.has_value(); }));

    std::optional<BackendAnswer> online;
    ann.service.LogEvent("GetOnlinePlayers", "", 0, [&](const BackendAnswer& a) { online = a; });
    ASSERT_TRUE(StepUntil({ann.world.get()}, [&] { return online.has_value(); }));
    // Both players are registered and connected by now. The count comes back as script text, not
    // as a number.
    EXPECT_EQ(online->ScriptText("OnlinePlayers"), "2");

    // The listeners are added before anyone asks for a match, so the pushed message cannot arrive
    // ahead of them.
    std::optional<BackendMessage> foundA, foundB;
    ann.service.AddMessageListener([&](const BackendMessage& m) { foundA = m; });
    bob.service.AddMessageListener([&](const BackendMessage& m) { foundB = m; });
    // Ann is queued before bob asks, so she is the first participant (peer number 1).
    std::optional<BackendAnswer> queued;
    ann.service.Matchmaking("containers", 0, "", [&](const BackendAnswer& a) { queued = a; });
    ASSERT_TRUE(StepUntil({ann.world.get()}, [&] { return queued.has_value(); }));
    EXPECT_FALSE(queued->HasErrors()) << queued->ErrorsJson();
    // No callback is given: the pushed match message, not the answer, shows that bob's request
    // went through.
    bob.service.Matchmaking("containers", 0, "", {});
    ASSERT_TRUE(StepUntil({ann.world.get(), bob.world.get()}, [&] { return foundA && foundB; }))
        << server.Log();
    ASSERT_EQ(foundA->kind, BackendMessage::Kind::MatchFound);
    EXPECT_EQ(foundA->matchId, foundB->matchId);
    ASSERT_EQ(foundA->participants.size(), 2u);
    EXPECT_EQ(foundA->participants[0].displayName, "Ann");
    EXPECT_EQ(foundA->participants[1].peerId, 2);

    struct Events {
        bool ready = false;
        std::vector<int> connected, disconnected;
        std::vector<RTPacket> packets;
    } eventsA, eventsB;
    // Builds a session from the match message, with that player's own access token. The handlers
    // are passed to Configure before Connect, so no early event is missed. They hold references to
    // the Events object, not copies.
    const auto makeSession = [](World& world, const BackendMessage& m, Events& e) -> RTSession& {
        RTSession& session = world.CreateObject("Session").AddComponent<RTSession>();
        RTSession::Handlers h;
        h.onReady = [&e](bool ready) { e.ready = ready; };
        h.onPlayerConnected = [&e](int peer) { e.connected.push_back(peer); };
        h.onPlayerDisconnected = [&e](int peer) { e.disconnected.push_back(peer); };
        h.onPacket = [&e](const RTPacket& p) { e.packets.push_back(p); };
        session.Configure(m.port, m.host, m.accessToken, std::move(h));
        session.Connect();
        return session;
    };
    RTSession& a = makeSession(*ann.world, *foundA, eventsA);
    // Ann has to be ready before bob connects, so that his arrival reaches her as an
    // onPlayerConnected event.
    ASSERT_TRUE(StepUntil({ann.world.get()}, [&] { return eventsA.ready; })) << server.Log();
    RTSession& b = makeSession(*bob.world, *foundB, eventsB);
    ASSERT_TRUE(StepUntil({ann.world.get(), bob.world.get()},
                          [&] { return eventsB.ready && !eventsA.connected.empty(); }));
    EXPECT_EQ(a.PeerId(), 1);
    EXPECT_EQ(b.PeerId(), 2);
    // The active list includes the session's own peer number, while the connected event below
    // names only the other player.
    EXPECT_EQ(b.ActivePeers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(a.ActivePeers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(eventsA.connected, std::vector<int>{2});

    EXPECT_TRUE(a.SendData(1, RTDelivery::Reliable, "0|0|0"));
    const int toOne[] = {1};
    // This packet names its receivers, here ann as peer 1; the one above gives no list and still
    // has to reach bob.
    EXPECT_TRUE(b.SendData(1, RTDelivery::Unreliable, "1|pose", toOne));
    ASSERT_TRUE(StepUntil({ann.world.get(), bob.world.get()},
                          [&] { return !eventsA.packets.empty() && !eventsB.packets.empty(); }));
    EXPECT_EQ(eventsB.packets[0].data, "0|0|0");
    EXPECT_EQ(eventsB.packets[0].sender, 1);
    EXPECT_EQ(eventsB.packets[0].opCode, 1);
    EXPECT_EQ(eventsA.packets[0].data, "1|pose");

    // What ann sends right before she leaves still reaches bob.
    EXPECT_TRUE(a.SendData(7, RTDelivery::Reliable, "rematch"));
    // Follows the send with no frame in between, so Disconnect must not drop what is still waiting
    // to go out.
    a.Disconnect();
    EXPECT_FALSE(a.SendData(1, RTDelivery::Reliable, "after leaving"));
    // Only bob's world is stepped. Waiting for the leave notice and the second packet together
    // means neither can be missed by checking too soon.
    ASSERT_TRUE(StepUntil({bob.world.get()},
                          [&] { return !eventsB.disconnected.empty() && eventsB.packets.size() >= 2; }))
        << "bob got " << eventsB.packets.size() << " packets\n"
        << server.Log();
    EXPECT_EQ(eventsB.disconnected, std::vector<int>{1});
    // Exactly two packets: the refused "after leaving" must not have got through.
    ASSERT_EQ(eventsB.packets.size(), 2u);
    EXPECT_EQ(eventsB.packets[1].data, "rematch");
    EXPECT_EQ(eventsB.packets[1].opCode, 7);
    EXPECT_EQ(b.ActivePeers(), std::vector<int>{2});

    // The service going away: availability drops, and a request gets an error answer.
    server.Stop();
    ASSERT_TRUE(StepUntil({ann.world.get()}, [&] { return availability.size() == 2; }));
    EXPECT_EQ(availability.back(), false);
    std::optional<BackendAnswer> refused;
    ann.service.Matchmaking("containers", 0, "", [&](const BackendAnswer& r) { refused = r; });
    // The callback still runs when the server is gone, so a caller waiting for an answer is not
    // left hanging.
    ASSERT_TRUE(StepUntil({ann.world.get()}, [&] { return refused.has_value(); }));
    EXPECT_EQ(refused->ErrorsJson(), R"({"connection":"UNAVAILABLE"})");
}

TEST(BackendService, RefusesAServerWhoseCertificateItDoesNotTrust) {
    BackendFiles files, strangers;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    // Eve is given the certificate from a different set of files than the one the server was
    // started with, so the server is reachable but its certificate does not match.
    Player eve(server, strangers.CertFile());
    bool available = false;
    eve.service.AddAvailabilityListener([&](bool up) { available = up; });
    std::optional<BackendAnswer> answer;
    // The login details play no part here: the expected error concerns the connection, the same
    // one a stopped server gives.
    eve.service.Authenticate("ann", "pw", [&](const BackendAnswer& a) { answer = a; });
    ASSERT_TRUE(StepUntil({eve.world.get()}, [&] { return answer.has_value(); }));
    EXPECT_EQ(answer->ErrorsJson(), R"({"connection":"UNAVAILABLE"})");
    EXPECT_FALSE(available);
    // Shows that the failure came from the TLS handshake and not from a server that could not be
    // reached.
    EXPECT_TRUE(server.WaitForLog("TLS handshake with 127.0.0.1 failed")) << server.Log();
}

}  // namespace
}  // namespace rs
