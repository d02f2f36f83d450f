// Two autopilots play the container duel of the project's scene "DuelContainers" against each other, one
// engine world per peer over the in-process network: both spawn, count down, deliver their own containers,
// and end with scores that agree and opposite results (or a draw on both); the rematch buttons bring both
// into a new match. Helicopters sent to one spot give way to each other.
#include <gtest/gtest.h>

#include "autopilot/duel_autopilot.h"
#include "modes/missions/container_box.h"
#include "netsync/generic_network_manager.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"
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

/// Two peers of the duel scene, host and client, each flown by its autopilot, with a match of `seconds`.
struct AutopilotDuel {
    std::shared_ptr<LoopbackNetwork> network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<DuelAutopilot*> pilots;

    void Start(std::uint64_t hostSeed, std::uint64_t clientSeed, float seconds) {
        for (int i = 0; i < 2; ++i) {
            worlds.push_back(testing::MakeWorld(testing::ProjectContent(), i == 0 ? hostSeed : clientSeed));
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
            session.matchMaxTime = session.matchCurrTimeLeft = seconds;
            session.playerNetworkId = i;
            session.startedAs = i == 0 ? StartedAs::LanServer : StartedAs::LanClient;
        }
        for (int i = 0; i < 2; ++i)
            worlds[i]->Instance<GenericNetworkManager>()->OnPeerConnected(1 - i);
        const int limit = static_cast<int>((seconds + 30.0f) / kDt);
        for (int frame = 0; frame < limit && !(pilots[0]->IsDone() && pilots[1]->IsDone()); ++frame)
            network->StepAll(1, kDt);
    }

    const ContainerBox& Box(int peer) const { return *worlds[peer]->FindObjectOfType<ContainerBox>(); }

    /// Both autopilots saw the match start and end without an error, and the peers agree on the scores and
    /// the results.
    void ExpectAgreedEnd() const {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("peer " + std::to_string(i));
            World& w = *worlds[i];
            EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Autopilot: the duel has started"));
            EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Autopilot: the duel is over: "));
            for (const LogEntry& e : w.log().Entries())
                EXPECT_NE(e.level, LogLevel::Error) << e.message;
            EXPECT_TRUE(w.Instance<GenericNetworkManager>()->matchEnded);
            EXPECT_TRUE(pilots[i]->IsDone());
            ASSERT_NE(w.FindObjectOfType<ContainerBox>(), nullptr);
        }
        const ContainerBox& host = Box(0);
        const ContainerBox& client = Box(1);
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
};

TEST(DuelAutopilot, TwoAutopilotsPlayTheContainerDuelToAnAgreedEndAndARematch) {
    AutopilotDuel duel;
    duel.Start(21, 22, kMatchSeconds);
    ASSERT_NO_FATAL_FAILURE(duel.ExpectAgreedEnd());
    EXPECT_GE(duel.Box(0).currContainerCount, 1);
    EXPECT_GE(duel.Box(1).currContainerCount, 1);
    auto& worlds = duel.worlds;
    auto& network = duel.network;

    // Rematch: the host's button first (it lets the client's work), then the client's; both scenes reload
    // and resume their roles, and a fresh duel counts down again once both have spawned.
    const std::string rematch = "Canvas/MatchEndPanel/RematchButton";
    worlds[0]->System<UiSystem>().ClickWidget(rematch);
    network->StepAll(3, kDt);
    worlds[1]->System<UiSystem>().ClickWidget(rematch);
    network->StepAll(3, kDt);
    EXPECT_EQ(worlds[0]->System<LoopbackTransport>().sessionCalls.back(), "StartHost");
    EXPECT_EQ(worlds[1]->System<LoopbackTransport>().sessionCalls.back(), "RejoinHost");
    for (int i = 0; i < 2; ++i) {
        GenericNetworkManager& session = *worlds[i]->Instance<GenericNetworkManager>();
        EXPECT_FALSE(session.matchStarted);
        EXPECT_FALSE(session.matchEnded);
        session.playerNetworkId = i;
        session.startedAs = i == 0 ? StartedAs::LanServer : StartedAs::LanClient;
    }
    for (int i = 0; i < 2; ++i)
        worlds[i]->Instance<GenericNetworkManager>()->OnPeerConnected(1 - i);
    network->StepAll(70, kDt);
    for (int i = 0; i < 2; ++i)
        worlds[i]->System<UiSystem>().ClickWidget("Canvas/Button_Spawn");
    for (int frame = 0; frame < 600 && !worlds[1]->Instance<GenericNetworkManager>()->matchStarted; ++frame)
        network->StepAll(1, kDt);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("rematch, peer " + std::to_string(i));
        EXPECT_TRUE(worlds[i]->Instance<GenericNetworkManager>()->matchStarted);
        const ContainerBox* box = worlds[i]->FindObjectOfType<ContainerBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currContainerCount, 0);
        EXPECT_EQ(box->enemyContainerCount, 0);
    }
}

// With one seed on both devices every container of one player appears where the other's stands, so the two
// helicopters meet over the same spot each time: one gives way and both keep delivering.
TEST(DuelAutopilot, HelicoptersSentToOneSpotGiveWayAndBothKeepDelivering) {
    AutopilotDuel duel;
    duel.Start(4, 4, 45.0f);
    ASSERT_NO_FATAL_FAILURE(duel.ExpectAgreedEnd());
    // Had they waited for each other, the two would have delivered one container between them, or none.
    EXPECT_GE(duel.Box(0).currContainerCount, 1);
    EXPECT_GE(duel.Box(1).currContainerCount, 1);
    EXPECT_GE(duel.Box(0).currContainerCount + duel.Box(1).currContainerCount, 4);
}

}  // namespace
}  // namespace rs
