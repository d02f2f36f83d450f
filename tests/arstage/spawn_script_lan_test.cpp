// The spawn button's answer to a new connection over the UDP mesh transport, with real sockets on loopback
// and one engine world per device in the duel scene: every joiner ends with the player id the host gave it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "netsync/generic_network_manager.h"
#include "testing/lossy_relay.h"
#include "testing/test_world.h"
#include "transport/udp_mesh_manager.h"
#include "transport/use_upnp.h"

namespace rs {
namespace {

struct Room {
    NetworkType type;
    int players;
};

class SpawnScriptLan : public ::testing::TestWithParam<Room> {
  protected:
    int port = testing::FreeLoopbackPort();
    std::vector<std::unique_ptr<World>> worlds;

    World& AddDevice() {
        worlds.push_back(testing::MakeWorld(testing::ProjectContent()));
        World& w = *worlds.back();
        EXPECT_TRUE(w.LoadSceneNow("DuelContainers"));
        DirectConnectionMatchmaking::UseUPnP::Instance(w).port = port;
        Mesh(w).networkType = GetParam().type;
        // The match selection applies the stored match type (a duel) as the scene starts; the room size
        // of the case comes after it.
        w.Step(1.0f / 60.0f);
        Session(w).maxPlayersPerRoom = GetParam().players;
        return w;
    }
    static UdpMeshManager& Mesh(World& w) { return *w.Instance<UdpMeshManager>(); }
    static GenericNetworkManager& Session(World& w) { return *w.Instance<GenericNetworkManager>(); }
    /// Steps every world until `done` holds; false after twenty seconds.
    bool StepUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& w : worlds)
                w->Step(1.0f / 60.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_P(SpawnScriptLan, EveryJoinerEndsWithTheIdTheHostGaveIt) {
    const Room room = GetParam();
    World& host = AddDevice();
    Mesh(host).StartServer();
    for (int id = 1; id < room.players; ++id) {
        SCOPED_TRACE("joiner " + std::to_string(id));
        World& joiner = AddDevice();
        Mesh(joiner).connectToIP->SetText("127.0.0.1");
        Mesh(joiner).connectToPort->SetText(std::to_string(port));
        Mesh(joiner).ConnectToServer(false);
        // The host's spawn messages tell the newcomer its id; the first joiner's are the spawns of the
        // players, after which the stage closes spawning.
        ASSERT_TRUE(StepUntil([&] {
            return Session(joiner).playerNetworkId != -1 &&
                   joiner.log().Contains(LogLevel::Info, "Callback Client: Player Parents Set");
        }));
        EXPECT_EQ(Session(joiner).playerNetworkId, id);
        EXPECT_FALSE(Session(host).allowPlayerSpawning);
    }
    // A duel's joiner knows its id as soon as it is connected.
    if (room.players == 2) {
        EXPECT_TRUE(worlds[1]->log().Contains(LogLevel::Info, "On Peer connected callback : Client Id : 1"));
    }
    // Every connection is up (in a mesh the joiners connect to each other too); the ids stay.
    const int connections = room.type == NetworkType::Mesh ? room.players - 1 : 1;
    ASSERT_TRUE(StepUntil([&] {
        for (std::size_t i = 1; i < worlds.size(); ++i) {
            if (Mesh(*worlds[i]).PeerCount() != connections) return false;
        }
        return Mesh(host).PeerCount() == room.players - 1;
    }));
    EXPECT_EQ(Session(host).playerNetworkId, 0);
    for (std::size_t i = 1; i < worlds.size(); ++i)
        EXPECT_EQ(Session(*worlds[i]).playerNetworkId, static_cast<int>(i));
}

INSTANTIATE_TEST_SUITE_P(Rooms, SpawnScriptLan,
                         ::testing::Values(Room{NetworkType::ServerClient, 2},
                                           Room{NetworkType::ServerClient, 3}, Room{NetworkType::Mesh, 3}),
                         [](const ::testing::TestParamInfo<Room>& info) {
                             return std::string(info.param.type == NetworkType::Mesh ? "Mesh"
                                                                                     : "ServerClient") +
                                    std::to_string(info.param.players);
                         });

}  // namespace
}  // namespace rs
