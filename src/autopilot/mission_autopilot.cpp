/*
 * Takes a mission scene from its spawn button to the return to the menu, one phase step per
 * update. In the Fly phase, the kind of objective component found under the mission object selects
 * a planner; the planner turns the mission's current state into a Goal, and Steer turns that into
 * held buttons. Goals are planned afresh on each update, so progress lives in the mission's own
 * counters rather than here. The scene names and mission number are stored early because the
 * mission's objects may be gone by the time Finish needs them.
 */
#include "autopilot/mission_autopilot.h"

#include <cmath>

#include "arstage/check_gyroscope.h"
#include "arstage/spawn_script.h"
#include "arstage/spawn_target.h"
#include "flight/player.h"
#include "modes/missions/container.h"
#include "modes/missions/container_box.h"
#include "modes/missions/fire_counter.h"
#include "modes/missions/gameplay_b.h"
#include "modes/missions/ring_counter.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {

// Height is left out, so a target straight below counts as distance 0.
float HorizontalDistance(Vector3 a, Vector3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

void MissionAutopilot::Reflect(TypeBuilder<MissionAutopilot>& t) {
    t.Field("timeLimit", &MissionAutopilot::timeLimit)
        .Field("quitWhenDone", &MissionAutopilot::quitWhenDone)
        .Field("cruiseHeight", &MissionAutopilot::cruiseHeight);
}
RS_COMPONENT(MissionAutopilot)

MissionAutopilot& MissionAutopilot::Attach(World& world) {
    return AttachOnce<MissionAutopilot>(world, "Autopilot");
}

void MissionAutopilot::Start() {
    // startTime_ stays put for the whole run, while phaseTime_ is restarted for the waits on the
    // reticle and on the spawn.
    startTime_ = phaseTime_ = world().time().unscaledTimeAsDouble();
    missionScene_ = world().activeSceneName();
}

void MissionAutopilot::Update() {
    if (IsDone()) return;
    const double now = world().time().unscaledTimeAsDouble();
    // The limit spans all phases, including the wait for the menu scene. Until FindControls has
    // read the mission number, the message shows -1.
    if (now - startTime_ > timeLimit) {
        Fail("mission " + std::to_string(mission_) + " is not complete after " +
             std::to_string(static_cast<int>(timeLimit)) + " s");
        return;
    }
    GameplayB* game = world().Instance<GameplayB>();
    switch (phase_) {
        case Phase::FindControls: {
            if (!game) {
                Fail("scene '" + world().activeSceneName() + "' is not a mission scene");
                return;
            }
            // Copied while the mission scene is loaded: Finish compares scene names after the game
            // object may have been unloaded with it.
            mission_ = game->currMission;
            menuScene_ = game->mainMenuSceneName;
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            if (!spawn) {
                Fail("the mission scene has no spawn button");
                return;
            }
            spawnPath_ = spawn->gameObject().Path();
            // The phase stays as it is on false, so the search runs again on the next update
            // unless the run is over.
            if (!FindControls(false)) return;
            LogInfo("Autopilot: flying mission " + std::to_string(mission_));
            phase_ = Phase::AwaitReticle;
            phaseTime_ = now;
            return;
        }
        case Phase::AwaitReticle: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            // The reticle is on a surface once its ray has hit a collider. Without a hit the
            // button is pressed anyway after 2 s, and the Spawn phase then judges the result.
            bool aimed = spawn && spawn->st && spawn->st->hit.collider;
            if (!aimed && now - phaseTime_ < 2.0) return;
            world().System<UiSystem>().ClickWidget(spawnPath_);
            phase_ = Phase::Spawn;
            phaseTime_ = now;
            return;
        }
        case Phase::Spawn: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            // A click only takes effect later, so the spawn gets 3 s from the press before it
            // counts as failed.
            if (!game || !spawn || !spawn->trackingOn) {
                if (now - phaseTime_ > 3.0) Fail("pressing the spawn button did not spawn the helicopter");
                return;
            }
            SceneObject* heli = game->CurrentMissionPlayer();
            if (!heli) {
                Fail("mission " + std::to_string(mission_) + " has no helicopter");
                return;
            }
            const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
            // Without a stage plane, heights are measured from the world origin. The position is
            // read once here, not followed during the flight.
            TakeControls(*heli, cg && cg->arPlane ? cg->arPlane->transform().position() : Vector3::zero());
            // May be null. Only PlanFires needs the player, and it checks for that.
            player_ = heli->GetComponent<Player>();
            phase_ = Phase::Fly;
            return;
        }
        case Phase::Fly: {
            SceneObject* mission = game ? game->CurrentMissionObject() : nullptr;
            if (!mission || !heli_) {
                Fail("the mission or its helicopter went away");
                return;
            }
            Goal goal;
            bool flying = false;
            // The order decides when a mission has several kinds of objective: one with rings is
            // flown for its rings, even if it also has a container box.
            if (mission->GetComponentInChildren<RingCounter>()) {
                flying = PlanRings(*mission, goal);
            } else if (mission->GetComponentInChildren<ContainerBox>()) {
                flying = PlanContainers(*mission, goal);
            } else if (mission->GetComponentInChildren<FireCounter>()) {
                flying = PlanFires(*mission, goal);
            } else {
                Fail("mission " + std::to_string(mission_) + " has no objective the autopilot knows");
                return;
            }
            if (phase_ != Phase::Fly) return;
            if (!flying) {
                // Finish no longer steers, so a button still held here would stay held until the
                // scene changes.
                ReleaseAll();
                LogInfo("Autopilot: objective of mission " + std::to_string(mission_) + " met");
                phase_ = Phase::Finish;
                return;
            }
            Steer(goal);
            return;
        }
        case Phase::Finish:
            if (world().activeSceneName() == menuScene_ && world().activeSceneName() != missionScene_) {
                LogInfo("Autopilot: mission " + std::to_string(mission_) + " complete, back in '" +
                        menuScene_ + "'");
                Finish();
            }
            return;
    }
}

// The number of rings passed is also the index of the next one: with currRingCount 2 the goal is
// ringList[2], the third ring. The helicopter heads straight for the ring at the ring's own
// height, without Travel's climb to the cruise height.
bool MissionAutopilot::PlanRings(SceneObject& mission, Goal& out) {
    RingCounter* rings = mission.GetComponentInChildren<RingCounter>();
    const int next = rings->currRingCount;
    if (next >= rings->targetRingCount) return false;
    // targetRingCount may be larger than the list, so the index is checked before use; an empty
    // slot is treated like a missing ring.
    SceneObject* ring =
        next < static_cast<int>(rings->ringList.size()) ? rings->ringList[next].get() : nullptr;
    if (!ring) {
        Fail("ring " + std::to_string(next) + " of mission " + std::to_string(mission_) + " is missing");
        return false;
    }
    out.point = ring->transform().position();
    out.arriveRadius = 0.02f;
    return true;
}

// The box's own count decides when the work is done. Update has just found a ContainerBox in this
// mission, so goalBox is not null here.
bool MissionAutopilot::PlanContainers(SceneObject& mission, Goal& out) {
    const ContainerBox* goalBox = mission.GetComponentInChildren<ContainerBox>();
    if (goalBox->currContainerCount >= goalBox->targetContainerCount) return false;
    return PlanCargo(*goalBox, mission.GetComponentsInChildren<Container>(), out);
}

// Picks the nearest spot that still burns and places the helicopter so that its slanted hose
// points at it. The choice is made anew on each update, so the target moves on as soon as a spot
// is out.
bool MissionAutopilot::PlanFires(SceneObject& mission, Goal& out) {
    FireCounter* fires = mission.GetComponentInChildren<FireCounter>();
    if (fires->missionComplete) return false;
    if (!player_ || !player_->waterHoseTarget) {
        Fail("the helicopter of mission " + std::to_string(mission_) + " has no water hose");
        return false;
    }
    const Vector3 p = heli_->transform().position();
    Transform* nearest = nullptr;
    float best = 1e9f;
    for (const Ref<Transform>& spot : fires->fireList) {
        // A spot without children has no fire left on it.
        if (!spot || spot->childCount() == 0) continue;
        float d = HorizontalDistance(p, spot->position());
        if (d < best) {
            best = d;
            nearest = spot.get();
        }
    }
    if (!nearest) {
        // Nothing burns this frame; the mission completes in the next one.
        out = Travel(p, 1.0f);
        return true;
    }
    // Hover where the hose ray (from the helicopter towards its hose target) meets the spot.
    Vector3 hose = (player_->waterHoseTarget->position() - p).normalized();
    // Going back along the hose by height / down puts the goal 0.18 above the spot. With hose.y at
    // -0.6 that is 0.3 along the ray: 0.18 up and 0.24 to the side. The floor of 0.3 caps the
    // distance at 0.6 when the hose is nearly level, at the price of a lower goal.
    const float down = std::max(-hose.y, 0.3f);
    const float height = 0.18f;
    out = Travel(nearest->position() - hose * (height / down), 0.012f);
    return true;
}

}  // namespace rs
