/*
 * Takes the container duel through its phases, one per update, from finding the buttons to logging
 * the scores. Once the helicopter has spawned, `TakeControls` hands it and the stage origin to the
 * base class, which has to happen before any planning or steering. While flying, each frame
 * collects the containers still to deliver, lets `PlanCargo` turn them into a goal and gives that
 * goal to `Steer`, which holds the buttons. The cargo step is remembered in the base class between
 * frames, the goal is not.
 */
#include "autopilot/duel_autopilot.h"

#include "arstage/check_gyroscope.h"
#include "arstage/duel_state.h"
#include "arstage/spawn_script.h"
#include "arstage/spawn_target.h"
#include "modes/missions/container.h"
#include "modes/missions/container_box.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"

namespace rs {

void DuelAutopilot::Reflect(TypeBuilder<DuelAutopilot>& t) {
    t.Field("timeLimit", &DuelAutopilot::timeLimit)
        .Field("lingerAfterEnd", &DuelAutopilot::lingerAfterEnd)
        .Field("quitWhenDone", &DuelAutopilot::quitWhenDone)
        .Field("cruiseHeight", &DuelAutopilot::cruiseHeight);
}
RS_COMPONENT(DuelAutopilot)

DuelAutopilot& DuelAutopilot::Attach(World& world) {
    return AttachOnce<DuelAutopilot>(world, "Autopilot");
}

void DuelAutopilot::Start() {
    startTime_ = phaseTime_ = world().time().unscaledTimeAsDouble();
}

void DuelAutopilot::Enter(Phase phase) {
    phase_ = phase;
    phaseTime_ = world().time().unscaledTimeAsDouble();
}

void DuelAutopilot::Update() {
    if (IsDone()) return;
    const double now = world().time().unscaledTimeAsDouble();
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    // Repeated every frame because this object survives scene loads: a change to a scene without a
    // session or duel ends the run.
    if (!session || !DuelState::Read(world()).multiplayer) {
        Fail("scene '" + world().activeSceneName() + "' is not a duel scene");
        return;
    }
    if (phase_ != Phase::Linger && now - startTime_ > timeLimit) {
        Fail("the duel has not ended after " + std::to_string(static_cast<int>(timeLimit)) + " s");
        return;
    }
    switch (phase_) {
        case Phase::FindControls: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            if (!spawn) {
                Fail("the duel scene has no spawn button");
                return;
            }
            spawnPath_ = spawn->gameObject().Path();
            // The fire button is required too, since the cargo plan presses it to release a
            // container over the box.
            if (!FindControls(true)) return;
            Enter(Phase::AwaitSession);
            return;
        }
        case Phase::AwaitSession:
            if (session->playerNetworkId == -1) return;
            LogInfo("Autopilot: in the duel as player " + std::to_string(session->playerNetworkId));
            Enter(Phase::AwaitReticle);
            return;
        case Phase::AwaitReticle: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            // The stage hides a helicopter it finds in the scene over its first half second: press later.
            const bool aimed = spawn && spawn->st && spawn->st->hit.collider;
            // Two waits from different clocks: at least one second from `Start`, and up to two
            // seconds in this phase for the reticle to hit something. Entered at 0.5 s with no
            // hit, the phase presses anyway at 2.5 s.
            if (now - startTime_ < kFirstPressAfter || (!aimed && now - phaseTime_ < 2.0)) return;
            world().System<UiSystem>().ClickWidget(spawnPath_);
            Enter(Phase::Spawn);
            return;
        }
        case Phase::Spawn: {
            SceneObject* heli = FindOwnVehicle(world());
            if (!heli) {
                if (now - phaseTime_ > 3.0) Fail("pressing the spawn button did not spawn the helicopter");
                return;
            }
            const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
            // The cruise height is measured from this point, so it follows the AR plane; without
            // one, the world origin serves.
            TakeControls(*heli, cg && cg->arPlane ? cg->arPlane->transform().position() : Vector3::zero());
            Enter(Phase::AwaitMatch);
            return;
        }
        case Phase::AwaitMatch:
            if (!session->matchStarted) return;
            LogInfo("Autopilot: the duel has started");
            Enter(Phase::Fly);
            return;
        case Phase::Fly: {
            const ContainerBox* box = world().FindObjectOfType<ContainerBox>();
            if (!heli_ || !box) {
                // When both are missing, the message names the helicopter.
                Fail(heli_ ? "the duel has no goal box" : "the own helicopter went away");
                return;
            }
            if (session->matchEnded) {
                // Linger no longer steers, so a button still held here would stay down until the
                // run ends.
                ReleaseAll();
                Enter(Phase::Linger);
                return;
            }
            // Collected anew each frame, so a container drops out of the plan as soon as it counts
            // as delivered.
            std::vector<Container*> own;
            for (Container* c : world().FindObjectsOfType<Container>())
                if (c->OwnedHere() && !c->Delivered()) own.push_back(c);
            Goal goal;
            // False means that `PlanCargo` has already failed the run because the box has no
            // volume, and `goal` was not filled in.
            if (!PlanCargo(*box, own, goal)) return;
            Steer(goal);
            return;
        }
        case Phase::Linger: {
            const bool panelShown = session->matchEndPanel && session->matchEndPanel->ActiveInHierarchy();
            // Until the panel shows, the phase clock moves along with the present, so
            // `lingerAfterEnd` is counted from its appearance and not from the end of the match.
            if (!panelShown) phaseTime_ = now;
            if (now - phaseTime_ < lingerAfterEnd) return;
            // The outcome as it stands once the other device's last reports have come in.
            const ContainerBox* box = world().FindObjectOfType<ContainerBox>();
            const Text* result =
                session->matchEndPanel ? session->matchEndPanel->GetComponentInChildren<Text>(true) : nullptr;
            LogInfo("Autopilot: the duel is over: \"" + (result ? result->text : std::string()) + "\" (YOU " +
                    std::to_string(box ? box->currContainerCount : 0) + ", OPPONENT " +
                    std::to_string(box ? box->enemyContainerCount : 0) + ")");
            Finish();
            return;
        }
    }
}

}  // namespace rs
