// Container duels between two real rotorstage processes, each played by its autopilot to the end of a
// 45-second match: containers are delivered, each peer's own score is the other's opponent score, and the
// results are opposite (or a draw on both). On loopback with a typed address, on a virtual LAN of network
// namespaces by discovery, and once with a tenth of the packets lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "testing/duel_outcome.h"
#include "testing/game_process.h"
#include "testing/lossy_relay.h"
#include "testing/test_world.h"
#include "testing/virtual_lan.h"

namespace rs {
namespace {

// Every process ends by itself after this, should its duel not end.
constexpr double kLongestRunSeconds = 150;
// Connecting, spawning, the countdown, the 45-second match and the wait after it, on a loaded machine.
constexpr std::chrono::seconds kDuelPatience{140};
constexpr const char* kHosting = "[SERVER] Server hosted on : ";
constexpr const char* kOver = "Autopilot: the duel is over: ";

/// One headless rotorstage process in the duel scene with the autopilot, on the 45-second match type; it
/// ends by itself a few seconds after its match.
class DuelPeer : public testing::GameProcess {
  public:
    DuelPeer(std::vector<std::string> prefix, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--scene",
                                        "DuelContainers",
                                        "--match",
                                        "1",
                                        "--autopilot",
                                        "--frames",
                                        std::to_string(static_cast<int>(kLongestRunSeconds * 60))};
        all.insert(all.end(), args.begin(), args.end());
        Start(std::move(prefix), all);
    }
};

/// Both runs ended by themselves after the match and agree on the scores and results; true when a container
/// was delivered. `requireDelivery`: a duel in which nobody delivered fails.
bool ExpectAgreedDuel(DuelPeer& host, DuelPeer& joiner, bool requireDelivery) {
    EXPECT_TRUE(host.WaitForLog(kOver, 1, kDuelPatience)) << host.Output();
    EXPECT_TRUE(joiner.WaitForLog(kOver, 1, kDuelPatience)) << joiner.Output();
    EXPECT_EQ(joiner.Wait(), 0) << joiner.Output();
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    const std::string h = host.Log(), j = joiner.Log();
    const testing::DuelOutcome a = testing::ReadDuelOutcome(h), b = testing::ReadDuelOutcome(j);
    EXPECT_TRUE(a.found) << h;
    EXPECT_TRUE(b.found) << j;
    if (!a.found || !b.found) return true;
    if (requireDelivery) {
        EXPECT_GE(a.own + b.own, 1) << h << j;
    }
    testing::ExpectAgreedOutcomes(a, b);
    for (const std::string* log : {&h, &j}) {
        EXPECT_EQ(log->find("Ignored RPC_"), std::string::npos) << *log;
        EXPECT_EQ(log->find("[ERROR] Autopilot"), std::string::npos) << *log;
    }
    return a.own + b.own > 0;
}

using Peers = std::pair<std::unique_ptr<DuelPeer>, std::unique_ptr<DuelPeer>>;

/// Plays the duel that `start` sets up (host and joiner) to its end and checks it. The autopilots carry two
/// to four containers each per 45 s, but on a heavily loaded machine a duel now and then ends with nothing
/// delivered, which shows nothing of the scoring: such a duel is played once more, and must score then.
void PlayDuel(const std::function<Peers()>& start) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Peers peers = start();
        if (::testing::Test::HasFatalFailure() || !peers.first || !peers.second) return;
        if (ExpectAgreedDuel(*peers.first, *peers.second, attempt == 1)) return;
        std::printf("nothing was delivered in this duel; playing it once more\n");
    }
}

TEST(DuelEndToEnd, TwoProcessesOnLoopbackPlayADuelToItsEnd) {
    PlayDuel([] {
        const std::string port = std::to_string(testing::FreeLoopbackPort());
        auto host = std::make_unique<DuelPeer>(std::vector<std::string>{},
                                               std::vector<std::string>{"--host", "--lan-port", port});
        EXPECT_TRUE(host->WaitForLog(kHosting)) << host->Output();
        auto joiner = std::make_unique<DuelPeer>(
            std::vector<std::string>{},
            std::vector<std::string>{"--join", "127.0.0.1:" + port, "--lan-port", port});
        return Peers(std::move(host), std::move(joiner));
    });
}

TEST(DuelEndToEnd, TwoDevicesOfAVirtualLanFindEachOtherAndPlayADuel) {
    testing::VirtualLan lan(2);
    NEED_NAMESPACES(lan);
    PlayDuel([&lan] {
        auto host = std::make_unique<DuelPeer>(lan.Exec(0), std::vector<std::string>{"--host"});
        EXPECT_TRUE(host->WaitForLog(kHosting)) << host->Output();
        auto joiner = std::make_unique<DuelPeer>(lan.Exec(1), std::vector<std::string>{"--discover"});
        EXPECT_TRUE(joiner->WaitForLog("[CLIENT] Received discovery response. Connecting to: " +
                                       testing::VirtualLan::Address(0) + ":5000"))
            << joiner->Output();
        return Peers(std::move(host), std::move(joiner));
    });
}

TEST(DuelEndToEnd, ADuelWithATenthOfThePacketsLostEndsTheSameWay) {
    std::unique_ptr<testing::VirtualLan> lan;
    if (geteuid() == 0) lan = std::make_unique<testing::VirtualLan>(2);
    if (lan && lan->Ok() && lan->DropPackets(2, 10)) {
        PlayDuel([&lan] {
            auto host = std::make_unique<DuelPeer>(lan->Exec(0), std::vector<std::string>{"--host"});
            EXPECT_TRUE(host->WaitForLog(kHosting)) << host->Output();
            auto joiner = std::make_unique<DuelPeer>(
                lan->Exec(1), std::vector<std::string>{"--join", testing::VirtualLan::Address(0)});
            return Peers(std::move(host), std::move(joiner));
        });
        return;
    }
    // No netem here (or no namespaces): the same loss from a relay on loopback.
    lan.reset();
    const int hostPort = testing::FreeLoopbackPort();
    testing::LossyRelay relay(hostPort, 10);
    PlayDuel([&] {
        auto host = std::make_unique<DuelPeer>(
            std::vector<std::string>{},
            std::vector<std::string>{"--host", "--lan-port", std::to_string(hostPort)});
        EXPECT_TRUE(host->WaitForLog(kHosting)) << host->Output();
        auto joiner = std::make_unique<DuelPeer>(
            std::vector<std::string>{},
            std::vector<std::string>{"--join", "127.0.0.1:" + std::to_string(relay.port())});
        return Peers(std::move(host), std::move(joiner));
    });
    EXPECT_GT(relay.dropped(), 0);
}

}  // namespace
}  // namespace rs
