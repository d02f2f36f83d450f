// The project's "DuelCombat" scene played by two devices joined in one process: each presses the spawn
// button, the countdown starts the match, the two Scuttlers fire at each other across the arena until one
// has no health left, and both devices end the match with the same health on both robots and a result shown.
#include <gtest/gtest.h>

#include "arstage/duel_state.h"
#include "arstage/spawn_script.h"
#include "flight/movement_transformer.h"
#include "netsync/generic_network_manager.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"
#include "testing/loopback_transport.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

constexpr float kDt = 1.0f / 60.0f;

TEST(DuelCombatScene, TwoDevicesSpawnTheirRobotsWhichFireUntilOneIsDefeated) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    std::unique_ptr<World> worlds[2];
    GenericNetworkManager* sessions[2] = {};
    for (int i = 0; i < 2; ++i) {
        worlds[i] = MakeWorld(ProjectContent(), 31 + i);
        ASSERT_TRUE(worlds[i]->LoadSceneNow("DuelCombat")) << worlds[i]->log().Entries().back().message;
        network->Join(*worlds[i], i);
    }
    network->StepAll(1, kDt);
    for (int i = 0; i < 2; ++i) {
        sessions[i] = worlds[i]->Instance<GenericNetworkManager>();
        // What the transport does on connecting: the id and the departure reports.
        sessions[i]->playerNetworkId = i;
        sessions[i]->startedAs = i == 0 ? StartedAs::LanServer : StartedAs::LanClient;
    }
    for (int i = 0; i < 2; ++i)
        sessions[i]->OnPeerConnected(1 - i);
    // The stage places itself where the reticle aims over the first second; then each player spawns.
    network->StepAll(90, kDt);
    for (int i = 0; i < 2; ++i) {
        SpawnScript* spawn = worlds[i]->FindObjectOfType<SpawnScript>();
        ASSERT_NE(spawn, nullptr);
        worlds[i]->System<UiSystem>().ClickWidget(spawn->gameObject().Path());
    }
    for (int frame = 0; frame < 240 && !(sessions[0]->matchStarted && sessions[1]->matchStarted); ++frame)
        network->StepAll(1, kDt);
    ASSERT_TRUE(sessions[0]->matchStarted && sessions[1]->matchStarted);
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(FindOwnVehicle(*worlds[i]), nullptr) << "peer " << i << " has its robot";

    // Every device's copy of each robot fires, and every hit is confirmed: a match lasts some seconds.
    for (int fightFrames = 0; fightFrames < 60 * 60 && !(sessions[0]->matchEnded && sessions[1]->matchEnded);
         ++fightFrames)
        network->StepAll(1, kDt);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        EXPECT_TRUE(sessions[i]->matchEnded);
        ASSERT_TRUE(sessions[i]->matchEndPanel->ActiveInHierarchy());
        const std::string result = sessions[i]->matchEndPanel->GetComponentInChildren<Text>(true)->text;
        EXPECT_TRUE(result == "You've WON!" || result == "You've LOST!") << result;
        for (const LogEntry& e : worlds[i]->log().Entries())
            EXPECT_NE(e.level, LogLevel::Error) << e.message;
    }
    // Both devices took the same damages off both robots (in either order).
    for (const char* name : {"0", "1"}) {
        SCOPED_TRACE(name);
        const auto health = [&](int peer) {
            for (Movement_Transformer* r : worlds[peer]->FindObjectsOfType<Movement_Transformer>())
                if (r->gameObject().name == name) return r->Health();
            return -1000.0f;
        };
        EXPECT_NEAR(health(0), health(1), 1e-3f);
        EXPECT_LT(health(0), 100.0f);
    }
}

}  // namespace
}  // namespace rs::testing
