// LAN sessions between real rotorstage processes: on loopback with typed addresses, and on a virtual LAN of
// network namespaces this test makes and removes itself (198.18.0.0/24, broadcast discovery on port 5000),
// in both topologies, once with a tenth of all packets dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/game_process.h"
#include "testing/lossy_relay.h"
#include "testing/test_world.h"
#include "testing/virtual_lan.h"

namespace rs {
namespace {

using testing::FreeLoopbackPort;
using testing::LinesWith;
using testing::LossyRelay;

// Every process ends by itself after this, should the test not stop it.
constexpr double kLongestRunSeconds = 180;
// The sending peer's script starts this long after the process: it is started once the others are
// connected, and needs only to connect itself first.
constexpr double kScriptStart = 5;

/// One rotorstage process of the LanLink scene, stopped by the test (as by Ctrl-C); its log file is written
/// line by line and read while it runs.
class Peer : public testing::GameProcess {
  public:
    Peer(std::vector<std::string> prefix, const std::vector<std::string>& args,
         const std::string& script = {}) {
        std::vector<std::string> all = {"--scene", "LanLink", "--frames",
                                        std::to_string(static_cast<int>(kLongestRunSeconds * 60))};
        if (!script.empty()) {
            std::ofstream(profile() + "/input.txt") << script;
            all.push_back("--input");
            all.push_back(profile() + "/input.txt");
        }
        all.insert(all.end(), args.begin(), args.end());
        Start(std::move(prefix), all);
    }
};

/// What a peer's log shows once it is in the session with a player id.
constexpr const char* kHasPlayerId = "player network spawn : ";
constexpr const char* kHosting = "[SERVER] Server hosted on : ";

// Typing appends to the message field, so it is focused and cleared before each message.
std::string ClearedSequenceScript(double start, int count) {
    std::ostringstream s;
    for (int i = 0; i < count; ++i) {
        const double t = start + 0.06 * i;
        char text[32];
        std::snprintf(text, sizeof text, "17|Seq_%02d", i);
        s << t << " type Canvas/MsgInput \"\"\n";
        for (int k = 0; k < 9; ++k)
            s << t << " key Backspace\n";
        s << t << " type Canvas/MsgInput \"" << text << "\"\n";
        s << t << " click Canvas/Button_SendDebug\n";
    }
    return s.str();
}

void ExpectSequenceOnceInOrder(const std::string& log, int count) {
    const auto lines = LinesWith(log, "Debug message : 17|Seq_");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count)) << log;
    for (int i = 0; i < count; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "Debug message : 17|Seq_%02d", i);
        EXPECT_NE(lines[i].find(text), std::string::npos) << lines[i];
    }
}

TEST(LanSession, LoopbackServerClientWithTypedAddresses) {
    const std::string port = std::to_string(FreeLoopbackPort());
    Peer host({}, {"--host", "--lan-port", port, "--players", "3"});
    ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
    Peer first({}, {"--join", "127.0.0.1:" + port, "--lan-port", port});
    ASSERT_TRUE(first.WaitForLog(kHasPlayerId)) << first.Log();
    Peer second({}, {"--join", "127.0.0.1:" + port, "--lan-port", port},
                ClearedSequenceScript(kScriptStart, 5));
    // The second joiner's messages reach the host, and the first joiner through the host.
    EXPECT_TRUE(host.WaitForLog("Debug message : 17|Seq_04")) << host.Log();
    EXPECT_TRUE(first.WaitForLog("Debug message : 17|Seq_04")) << first.Log();
    // The host leaves first: both joiners lose it.
    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    EXPECT_TRUE(first.WaitForLog("[CLIENT] We disconnected because RemoteConnectionClose")) << first.Log();
    EXPECT_TRUE(second.WaitForLog("[CLIENT] We disconnected because RemoteConnectionClose")) << second.Log();
    EXPECT_EQ(second.StopAndWait(), 0) << second.Output();
    EXPECT_EQ(first.StopAndWait(), 0) << first.Output();
    const std::string h = host.Log(), a = first.Log(), b = second.Log();
    EXPECT_EQ(LinesWith(h, "[SERVER] We have new peer 127.0.0.1:").size(), 2u) << h;
    ASSERT_FALSE(LinesWith(a, kHasPlayerId).empty()) << a;
    ASSERT_FALSE(LinesWith(b, kHasPlayerId).empty()) << b;
    EXPECT_NE(LinesWith(a, kHasPlayerId)[0].find("0|1|1"), std::string::npos) << a;
    EXPECT_NE(LinesWith(b, kHasPlayerId)[0].find("0|1|2"), std::string::npos) << b;
    ExpectSequenceOnceInOrder(h, 5);
    ExpectSequenceOnceInOrder(a, 5);
    EXPECT_TRUE(LinesWith(a, "Mesh connected to").empty());
}

TEST(LanSession, LoopbackMeshWithTypedAddresses) {
    const std::string port = std::to_string(FreeLoopbackPort());
    Peer host({}, {"--host", "--mesh", "--lan-port", port, "--players", "3"});
    ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
    Peer first({}, {"--join", "127.0.0.1:" + port, "--mesh", "--lan-port", port, "--players", "3"});
    ASSERT_TRUE(first.WaitForLog(kHasPlayerId)) << first.Log();
    Peer second({}, {"--join", "127.0.0.1:" + port, "--mesh", "--lan-port", port, "--players", "3"},
                ClearedSequenceScript(kScriptStart, 5));
    // The second joiner connects to the first as well, and its messages reach both others directly.
    EXPECT_TRUE(first.WaitForLog("[CLIENT] We connected to 127.0.0.1:", 2)) << first.Log();
    EXPECT_TRUE(host.WaitForLog("Debug message : 17|Seq_04")) << host.Log();
    EXPECT_TRUE(first.WaitForLog("Debug message : 17|Seq_04")) << first.Log();
    // The second joiner leaves: the others both report player 2.
    EXPECT_EQ(second.StopAndWait(), 0) << second.Output();
    EXPECT_TRUE(first.WaitForLog("Generic peer disconnected : 2")) << first.Log();
    EXPECT_TRUE(host.WaitForLog("Generic peer disconnected : 2")) << host.Log();
    EXPECT_EQ(first.StopAndWait(), 0) << first.Output();
    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    const std::string h = host.Log(), a = first.Log(), b = second.Log();
    EXPECT_EQ(LinesWith(b, "Mesh connected to : 127.0.0.1:").size(), 1u) << b;
    EXPECT_EQ(LinesWith(a, "[CLIENT] We connected to 127.0.0.1:").size(), 2u) << a;
    ExpectSequenceOnceInOrder(h, 5);
    ExpectSequenceOnceInOrder(a, 5);
}

using testing::VirtualLan;

TEST(LanSession, VirtualLanDiscoveryInBothTopologies) {
    for (bool mesh : {false, true}) {
        SCOPED_TRACE(mesh ? "mesh" : "server-client");
        VirtualLan lan(3);
        NEED_NAMESPACES(lan);
        std::vector<std::string> topology =
            mesh ? std::vector<std::string>{"--mesh"} : std::vector<std::string>{};
        auto args = [&](std::string role) {
            std::vector<std::string> a = topology;
            a.push_back(role);
            a.push_back("--players");
            a.push_back("3");
            return a;
        };
        Peer host(lan.Exec(0), args("--host"));
        ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
        Peer first(lan.Exec(1), args("--discover"));
        ASSERT_TRUE(first.WaitForLog(kHasPlayerId)) << first.Log();
        Peer second(lan.Exec(2), args("--discover"), ClearedSequenceScript(kScriptStart, 3));
        // Directly in a mesh, through the host otherwise.
        EXPECT_TRUE(first.WaitForLog("Debug message : 17|Seq_02")) << first.Log();
        // Both leave, the sender first: the host reports two departures.
        EXPECT_EQ(second.StopAndWait(), 0) << second.Output();
        EXPECT_TRUE(host.WaitForLog("Generic peer disconnected : ")) << host.Log();
        EXPECT_EQ(first.StopAndWait(), 0) << first.Output();
        EXPECT_TRUE(host.WaitForLog("Generic peer disconnected : ", 2)) << host.Log();
        EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
        const std::string h = host.Log(), a = first.Log(), b = second.Log();
        EXPECT_FALSE(LinesWith(h, "[SERVER] Received discovery request. Send discovery response").empty())
            << h;
        for (const std::string* log : {&a, &b}) {
            EXPECT_EQ(LinesWith(*log, "[CLIENT] Received discovery response. Connecting to: " +
                                          VirtualLan::Address(0) + ":5000")
                          .size(),
                      1u)
                << *log;
        }
        ASSERT_FALSE(LinesWith(a, kHasPlayerId).empty()) << a;
        ASSERT_FALSE(LinesWith(b, kHasPlayerId).empty()) << b;
        EXPECT_NE(LinesWith(a, kHasPlayerId)[0].find("0|1|1"), std::string::npos) << a;
        EXPECT_NE(LinesWith(b, kHasPlayerId)[0].find("0|1|2"), std::string::npos) << b;
        EXPECT_EQ(LinesWith(b, "Mesh connected to : " + VirtualLan::Address(1)).size(), mesh ? 1u : 0u) << b;
        ExpectSequenceOnceInOrder(a, 3);
        EXPECT_EQ(LinesWith(h, "Generic peer disconnected : ").size(), 2u) << h;
    }
}

TEST(LanSession, ReliableMessagesArriveOnceAndInOrderWhenATenthOfThePacketsIsLost) {
    constexpr int kMessages = 40;
    const std::string script = ClearedSequenceScript(kScriptStart, kMessages);
    const std::string last = "Debug message : 17|Seq_" + std::to_string(kMessages - 1);
    std::unique_ptr<VirtualLan> lan;
    if (geteuid() == 0) lan = std::make_unique<VirtualLan>(2);
    if (lan && lan->Ok() && lan->DropPackets(2, 10)) {
        Peer host(lan->Exec(0), {"--host"});
        ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
        Peer joiner(lan->Exec(1), {"--join", VirtualLan::Address(0)}, script);
        EXPECT_TRUE(host.WaitForLog(last)) << host.Log();
        EXPECT_EQ(joiner.StopAndWait(), 0) << joiner.Output();
        EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
        ExpectSequenceOnceInOrder(host.Log(), kMessages);
        return;
    }
    // No netem here (or no namespaces): the same loss from a relay on loopback.
    lan.reset();
    const int hostPort = FreeLoopbackPort();
    LossyRelay relay(hostPort, 10);
    Peer host({}, {"--host", "--lan-port", std::to_string(hostPort)});
    ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
    Peer joiner({}, {"--join", "127.0.0.1:" + std::to_string(relay.port())}, script);
    EXPECT_TRUE(host.WaitForLog(last)) << host.Log();
    EXPECT_EQ(joiner.StopAndWait(), 0) << joiner.Output();
    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    EXPECT_GT(relay.dropped(), 0);
    ExpectSequenceOnceInOrder(host.Log(), kMessages);
}

}  // namespace
}  // namespace rs
