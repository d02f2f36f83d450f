// Two autopilots play the container duel of the project's scene "DuelContainers" against each other, one
// engine world per peer over the in-process network: both spawn, count down, deliver their own containers,
// and end with scores that agree and opposite results (or a draw on both).
#include <gtest/gtest.h>

#include "autopilot/duel_autopilot.h"
#include "modes/missions/container_box.h"
#include "netsync/generic_network_manager.h"
#include "platform/ui/text.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kMatchSeconds = 25.0f;

std::string Result(World& w) {
    const GenericNetworkManager& session = *w.Instance<GenericNetworkManager>();
    return session.matchEndPanel->GetComponentInChildren<Text>(true)->text;
}

TEST(DuelAutopilot, TwoAutopilotsPlayTheContainerDuelToAnAgreedEnd) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<DuelAutopilot*> pilots;
    for (int i = 0; i < 2; ++i) {
        worlds.push_back(testing::MakeWorld(testing::ProjectContent(), 21 + i));
        World& w = *worlds.back();
        ASSERT_TRUE(w.LoadSceneNow("DuelContainers"));
        network->Join(w, i);
        pilots.push_back(&DuelAutopilot::Attach(w));
        pilots.back()->quitWhenDone = false;
    }
    network->StepAll(1, kDt);
    for (int i = 0; i < 2; ++i) {
        GenericNetworkManager& session = *worlds[i]->Instance<GenericNetworkManager>();
        // A shorter match than the scene's; what the transport does on connecting: the id, the reports.
        session.matchMaxTime = session.matchCurrTimeLeft = kMatchSeconds;
        session.playerNetworkId = i;
        session.startedAs = i == 0 ? StartedAs::LanServer : StartedAs::LanClient;
    }
    for (int i = 0; i < 2; ++i)
        worlds[i]->Instance<GenericNetworkManager>()->OnPeerConnected(1 - i);
    const int limit = static_cast<int>((kMatchSeconds + 30.0f) / kDt);
    for (int frame = 0; frame < limit && !(pilots[0]->IsDone() && pilots[1]->IsDone()); ++frame)
        network->StepAll(1, kDt);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        World& w = *worlds[i];
        EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Autopilot: the duel has started"));
        EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Autopilot: the duel is over: "));
        for (const LogEntry& e : w.log().Entries())
            EXPECT_NE(e.level, LogLevel::Error) << e.message;
        EXPECT_TRUE(w.Instance<GenericNetworkManager>()->matchEnded);
    }
    ASSERT_TRUE(pilots[0]->IsDone() && pilots[1]->IsDone());
    const ContainerBox* hostBox = worlds[0]->FindObjectOfType<ContainerBox>();
    const ContainerBox* clientBox = worlds[1]->FindObjectOfType<ContainerBox>();
    ASSERT_TRUE(hostBox && clientBox);
    const ContainerBox& host = *hostBox;
    const ContainerBox& client = *clientBox;
    EXPECT_GE(host.currContainerCount, 1);
    EXPECT_GE(client.currContainerCount, 1);
    EXPECT_EQ(host.currContainerCount, client.enemyContainerCount);
    EXPECT_EQ(client.currContainerCount, host.enemyContainerCount);
    const std::string hostResult = Result(*worlds[0]), clientResult = Result(*worlds[1]);
    if (host.currContainerCount == client.currContainerCount) {
        EXPECT_EQ(hostResult, "Match Draw!");
        EXPECT_EQ(clientResult, "Match Draw!");
    } else {
        const bool hostWon = host.currContainerCount > client.currContainerCount;
        EXPECT_EQ(hostResult, hostWon ? "You've WON!" : "You've LOST!");
        EXPECT_EQ(clientResult, hostWon ? "You've LOST!" : "You've WON!");
    }
}

}  // namespace
}  // namespace rs
