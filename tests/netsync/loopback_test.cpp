// Two and three engine worlds joined by the loopback transport: routing of addressed procedures in each
// topology, and a small session in which the first messages bring the client's scene into line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "netsync_fixture.h"
#include "testing/loopback_transport.h"

namespace rs::testing {
namespace {

struct Session {
    std::shared_ptr<LoopbackNetwork> network;
    std::vector<Peer> peers;

    Session(LoopbackTopology topology, int count) : network(LoopbackNetwork::Create(topology)) {
        for (int i = 0; i < count; ++i) {
            peers.push_back(MakePeer(i));
            peers.back().manager->useLan = topology != LoopbackTopology::Backend;
            network->Join(*peers.back().world, i);
        }
    }
    /// The peers on which the object "1" received a call.
    std::set<int> Reached() const {
        std::set<int> out;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (!peers[i].Probe("1")->calls.empty()) out.insert(static_cast<int>(i));
        }
        return out;
    }
};

const char* Name(LoopbackTopology t) {
    return t == LoopbackTopology::Mesh           ? "mesh"
           : t == LoopbackTopology::ServerClient ? "server-client"
                                                 : "backend";
}

TEST(NetLoopback, AddressedProceduresAreRoutedPerTopology) {
    using T = LoopbackTopology;
    struct Case {
        T topology;
        int sender;
        int to;  // -1: the unaddressed kind 9
        std::set<int> reached;
    };
    const std::vector<Case> cases = {
        // "10|2|1|..." from player 1: everywhere over a mesh or the backend; over a server-client LAN the
        // host handles it and forwards it to player 2 only.
        {T::Mesh, 1, 2, {0, 2}},         {T::Backend, 1, 2, {0, 2}},      {T::ServerClient, 1, 2, {0, 2}},
        {T::Mesh, 2, 0, {0, 1}},         {T::Backend, 2, 0, {0, 1}},      {T::ServerClient, 2, 0, {0}},
        {T::ServerClient, 2, 1, {0, 1}}, {T::ServerClient, 0, 2, {1, 2}}, {T::ServerClient, 1, -1, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(c.topology)) + " from " + std::to_string(c.sender) + " to " +
                     std::to_string(c.to));
        Session s(c.topology, 3);
        GenericNetworkManager& m = *s.peers[static_cast<std::size_t>(c.sender)].manager;
        if (c.to < 0) {
            m.SendRPCSimple("1", "Movement_Transformer", "RPC_RequestHealth", false);
        } else {
            m.SendRPCbyIDSimple(c.to, "1", "Movement_Transformer", "RPC_RequestHealth", false);
        }
        s.network->StepAll(3);
        EXPECT_EQ(s.Reached(), c.reached);
        // Each peer that was reached ran the procedure once, on the object and its child.
        for (int i : c.reached)
            EXPECT_EQ(s.peers[static_cast<std::size_t>(i)].CallsOn("1").size(), 2u) << i;
    }
}

TEST(NetLoopback, SendingToOnePlayer) {
    Session s(LoopbackTopology::Mesh, 3);
    s.peers[0].manager->SendStringToID(2, "9|1|T|RPC_RequestHealth", true);
    s.peers[0].manager->SendStringToID(0, "9|1|T|RPC_RequestHealth", true);
    s.network->StepAll(2);
    EXPECT_EQ(s.Reached(), (std::set<int>{2}));
    EXPECT_TRUE(s.peers[0].Logged(LogLevel::Info, "Cannot send to self"));

    Session b(LoopbackTopology::Backend, 2);
    b.peers[1].manager->playerNetworkId = -1;
    b.peers[0].manager->SendNetworkSpawnPlayer(0, 7);
    b.network->StepAll(2);
    // Over the backend the own id comes from the session's peer number, not from the message.
    EXPECT_EQ(b.peers[1].manager->playerNetworkId, 1);
}

TEST(NetLoopback, FirstMessagesBringTheClientsSceneIntoLine) {
    Session s(LoopbackTopology::ServerClient, 2);
    Peer& host = s.peers[0];
    Peer& client = s.peers[1];
    SceneObject& hostCrate = *host.world->Instantiate("Crate", Vector3(0.3f, 0, 0.1f), Quaternion());
    hostCrate.name = "Crate";
    Ref<SceneObject> clientCrate = client.world->Instantiate("Crate", Vector3(-4, 0, 0), Quaternion());
    clientCrate->name = "Crate";
    s.network->StepAll(1);

    // The host's first message makes the client drop its own copy before the callback runs.
    host.manager->SendCallbackSimple("Callback_NetworkAutoSpawnPlayerOn");
    s.network->StepAll(1);
    EXPECT_FALSE(clientCrate);
    EXPECT_TRUE(client.Logged(LogLevel::Info, "Sync Destroyed on client : Crate"));
    EXPECT_EQ(client.Probe("Multiplayer")->calls,
              (std::vector<std::string>{"Callback_NetworkAutoSpawnPlayerOn()"}));

    // The client's first message to the host makes the host name its copy and send it.
    client.manager->SendRPCSimple("0", "T", "RPC_RequestHealth", false);
    s.network->StepAll(3);
    const std::string name = "Crate_" + std::to_string(host.manager->NetworkInstanceNumber(hostCrate));
    EXPECT_EQ(hostCrate.name, name);
    SceneObject* replaced = client.world->Find(name);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NEAR(replaced->transform().position().x, 0.3f, 1e-6f);
    EXPECT_EQ(client.world->Find("Crate"), nullptr);

    // From now on both copies answer to the same name, in both directions.
    client.manager->SendRPCSimple(name, "T", "RPC_RequestHealth", false);
    host.manager->SendRPCArgsSimple(name, "T", "RPC_ApplyDamage", {"3"}, false);
    s.network->StepAll(2);
    EXPECT_EQ(hostCrate.GetComponent<RpcProbe>()->calls, (std::vector<std::string>{"RPC_RequestHealth()"}));
    EXPECT_EQ(replaced->GetComponent<RpcProbe>()->calls,
              (std::vector<std::string>{R"(RPC_ApplyDamage("3"))"}));

    // An object spawned on all peers arrives with the spawner's name.
    SceneObject* box = host.manager->SendNetworkSpawnObject("Box", {0, 1, 0}, {});
    ASSERT_NE(box, nullptr);
    s.network->StepAll(2);
    SceneObject* copy = client.world->Find(box->name);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->GetComponent<GenericNetworkIdentity>()->networkInstantiated);
    EXPECT_EQ(client.world->log().Count(LogLevel::Error), 0u);
    EXPECT_EQ(host.world->log().Count(LogLevel::Error), 0u);
}

TEST(NetLoopback, LinkDelaysAndLosesMessages) {
    Session s(LoopbackTopology::Mesh, 2);
    s.network->SetLink({0.05f, 0.05f, 1.0f, 7});
    GenericNetworkManager& m = *s.peers[0].manager;
    m.SendString("11|1|T|RPC_ApplyDamage|1", true);
    m.SendString("11|1|T|RPC_ApplyDamage|lost", false);
    m.SendString("11|1|T|RPC_ApplyDamage|2", true);
    s.network->StepAll(2);
    EXPECT_TRUE(s.peers[1].CallsOn("1").empty());
    s.network->StepAll(2);  // 0.067 s: past the delay
    EXPECT_EQ(s.peers[1].Probe("1")->calls,
              (std::vector<std::string>{R"(RPC_ApplyDamage("1"))", R"(RPC_ApplyDamage("2"))"}));

    // Unreliable messages that overtake one another: the older is dropped when it arrives after the newer.
    s.network->SetLink({0.0f, 0.1f, 0.0f, 3});
    for (int i = 0; i < 40; ++i)
        m.SendString("11|1|T|RPC_ApplyDamage|" + std::to_string(i), false);
    s.network->StepAll(10);
    const auto& calls = s.peers[1].Probe("1")->calls;
    std::vector<int> order;
    for (std::size_t i = 2; i < calls.size(); ++i)
        order.push_back(std::stoi(calls[i].substr(calls[i].find('"') + 1)));
    EXPECT_GT(order.size(), 1u);
    EXPECT_LT(order.size(), 40u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

}  // namespace
}  // namespace rs::testing
