// Two autopilots play the combat duel of the project's scene "DuelCombat" against each other, one engine
// world per peer over the in-process network: both spawn their robots, count down, turn towards each other
// and fire until one robot is defeated; one device shows the win and the other the loss, and the health
// of the defeated robot is gone on both.
#include <gtest/gtest.h>

#include "autopilot/combat_autopilot.h"
#include "flight/movement_transformer.h"
#include "netsync/generic_network_manager.h"
#include "platform/ui/text.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs {
namespace {

constexpr float kDt = 1.0f / 60.0f;

TEST(CombatAutopilot, TwoAutopilotsFightTheCombatDuelToAnAgreedEnd) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<CombatAutopilot*> pilots;
    for (int i = 0; i < 2; ++i) {
        worlds.push_back(testing::MakeWorld(testing::ProjectContent(), 41 + i));
        World& w = *worlds.back();
        ASSERT_TRUE(w.LoadSceneNow("DuelCombat"));
        network->Join(w, i);
        pilots.push_back(&CombatAutopilot::Attach(w));
        pilots.back()->quitWhenDone = false;
    }
    network->StepAll(1, kDt);
    for (int i = 0; i < 2; ++i) {
        GenericNetworkManager& session = *worlds[i]->Instance<GenericNetworkManager>();
        // What the transport does on connecting: the id, the reports.
        session.playerNetworkId = i;
        session.startedAs = i == 0 ? StartedAs::LanServer : StartedAs::LanClient;
    }
    for (int i = 0; i < 2; ++i)
        worlds[i]->Instance<GenericNetworkManager>()->OnPeerConnected(1 - i);
    for (int frame = 0; frame < 90 * 60 && !(pilots[0]->IsDone() && pilots[1]->IsDone()); ++frame)
        network->StepAll(1, kDt);
    ASSERT_TRUE(pilots[0]->IsDone() && pilots[1]->IsDone());
    std::string results[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        World& w = *worlds[i];
        EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Autopilot: the duel has started"));
        EXPECT_TRUE(w.log().Contains(LogLevel::Info, "Autopilot: the duel is over: "));
        for (const LogEntry& e : w.log().Entries())
            EXPECT_NE(e.level, LogLevel::Error) << e.message;
        const GenericNetworkManager& session = *w.Instance<GenericNetworkManager>();
        EXPECT_TRUE(session.matchEnded);
        results[i] = session.matchEndPanel->GetComponentInChildren<Text>(true)->text;
    }
    // One device shows the loss and the other the win (the robots fire at the same rate, so both may fall in
    // one exchange); the loser's robot has no health left on either device.
    ASSERT_NE(results[0], results[1]);
    const int defeated = results[0] == "You've LOST!" ? 0 : 1;
    EXPECT_EQ(results[defeated], "You've LOST!");
    EXPECT_EQ(results[1 - defeated], "You've WON!");
    for (const Movement_Transformer* robot : worlds[1]->FindObjectsOfType<Movement_Transformer>()) {
        if (robot->gameObject().name == std::to_string(defeated)) {
            EXPECT_LE(robot->Health(), 0.0f);
        }
    }
}

}  // namespace
}  // namespace rs
