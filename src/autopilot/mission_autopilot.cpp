// The autopilot steers by holding buttons: each frame it works out the climb rate, turn rate and forward
// speed it wants for the current goal, and holds the button that brings the measured rate towards it.
// Presses go through the interface's widget injection, so they arrive in the next frame like a player's.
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
#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {

int Index(MissionAutopilot::Control c) {
    return static_cast<int>(c);
}

/// The world-space box of a box collider (its object's rotation ignored: goal boxes stand upright).
struct Box {
    Vector3 center;
    Vector3 half;
    bool Contains(Vector3 p) const {
        return std::fabs(p.x - center.x) <= half.x && std::fabs(p.y - center.y) <= half.y &&
               std::fabs(p.z - center.z) <= half.z;
    }
};

Box BoxOf(const BoxCollider& c) {
    Vector3 scale = c.transform().lossyScale();
    return {c.transform().TransformPoint(c.center), Vector3::Scale(c.size, scale) * 0.5f};
}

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
    startTime_ = phaseTime_ = world().time().unscaledTimeAsDouble();
    missionScene_ = world().activeSceneName();
}

void MissionAutopilot::Update() {
    if (IsDone()) return;
    const double now = world().time().unscaledTimeAsDouble();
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
            mission_ = game->currMission;
            menuScene_ = game->mainMenuSceneName;
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            if (!spawn) {
                Fail("the mission scene has no spawn button");
                return;
            }
            spawnPath_ = spawn->gameObject().Path();
            if (!FindControls(false)) return;
            LogInfo("Autopilot: flying mission " + std::to_string(mission_));
            phase_ = Phase::AwaitReticle;
            phaseTime_ = now;
            return;
        }
        case Phase::AwaitReticle: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            bool aimed = spawn && spawn->st && spawn->st->hit.collider;
            if (!aimed && now - phaseTime_ < 2.0) return;
            world().System<UiSystem>().ClickWidget(spawnPath_);
            phase_ = Phase::Spawn;
            phaseTime_ = now;
            return;
        }
        case Phase::Spawn: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            if (!game || !spawn || !spawn->trackingOn) {
                if (now - phaseTime_ > 3.0) Fail("pressing the spawn button did not spawn the helicopter");
                return;
            }
            heli_ = game->CurrentMissionPlayer();
            if (!heli_) {
                Fail("mission " + std::to_string(mission_) + " has no helicopter");
                return;
            }
            body_ = heli_->GetComponent<Rigidbody>();
            player_ = heli_->GetComponent<Player>();
            const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
            stageOrigin_ = cg && cg->arPlane ? cg->arPlane->transform().position() : Vector3::zero();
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

void MissionAutopilot::Steer(const Goal& goal) {
    const Transform& h = heli_->transform();
    const Vector3 p = h.position();
    const Vector3 v = body_ ? body_->velocity : Vector3::zero();
    Vector3 heading = h.forward();
    heading.y = 0.0f;
    heading = heading.sqrMagnitude() > 1e-6f ? heading.normalized() : Vector3::forward();
    const float yaw = std::atan2(heading.x, heading.z) * Mathf::Rad2Deg;
    const float yawRate = body_ ? body_->angularVelocity.y * Mathf::Rad2Deg : 0.0f;
    FlightButtons::Set want{};

    // Climb: towards a climb rate proportional to the height error.
    const float climbWanted = Mathf::Clamp((goal.point.y - p.y) * 3.0f, -goal.maxClimb, goal.maxClimb);
    want[Index(Control::Up)] = climbWanted - v.y > 0.015f;
    want[Index(Control::Down)] = climbWanted - v.y < -0.015f;

    // Turn towards the goal, or, when it is close behind, turn the tail towards it and back up; turn in
    // place first and move once roughly aimed. Right above the goal only the forward axis is used.
    Vector3 toGoal = goal.point - p;
    toGoal.y = 0.0f;
    const float distance = toGoal.magnitude();
    float yawError = 0.0f;
    if (distance > goal.arriveRadius) {
        const float bearing = std::atan2(toGoal.x, toGoal.z) * Mathf::Rad2Deg;
        yawError = Mathf::DeltaAngle(yaw, bearing);
        if (distance < 0.12f && std::fabs(yawError) > 90.0f)
            yawError = Mathf::DeltaAngle(yaw, bearing + 180.0f);
    }
    const float turnWanted = Mathf::Clamp(yawError * 4.0f, -120.0f, 120.0f);
    want[Index(Control::TurnRight)] = turnWanted - yawRate > 6.0f;
    want[Index(Control::TurnLeft)] = turnWanted - yawRate < -6.0f;

    // Speed along the heading: proportional to the distance along it, held back while badly aimed.
    const float along = Vector3::Dot(toGoal, heading);
    const float speedAlong = Vector3::Dot(v, heading);
    const float aimed = 1.0f - Mathf::Clamp01((std::fabs(yawError) - 5.0f) / 25.0f);
    const float cap = goal.maxSpeed * aimed;
    const float speedWanted = Mathf::Clamp(along * 2.5f, -cap, cap);
    want[Index(Control::Forward)] = speedWanted - speedAlong > 0.015f;
    want[Index(Control::Back)] = speedWanted - speedAlong < -0.015f;

    want[Index(Control::Fire)] = goal.fire;
    Apply(want);
}

MissionAutopilot::Goal MissionAutopilot::Travel(Vector3 target, float arriveRadius) const {
    const Vector3 p = heli_->transform().position();
    const float cruiseY = stageOrigin_.y + cruiseHeight;
    Goal goal;
    goal.arriveRadius = arriveRadius;
    if (HorizontalDistance(p, target) > 0.05f) {
        // Climb before travelling, so that nothing on the stage is in the way.
        goal.point =
            p.y < cruiseY - 0.04f ? Vector3(p.x, cruiseY, p.z) : Vector3(target.x, cruiseY, target.z);
        goal.arriveRadius = p.y < cruiseY - 0.04f ? 1.0f : arriveRadius;
        return goal;
    }
    goal.point = target;
    goal.maxClimb = 0.12f;
    return goal;
}

bool MissionAutopilot::PlanRings(SceneObject& mission, Goal& out) {
    RingCounter* rings = mission.GetComponentInChildren<RingCounter>();
    const int next = rings->currRingCount;
    if (next >= rings->targetRingCount) return false;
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

bool MissionAutopilot::PlanContainers(SceneObject& mission, Goal& out) {
    ContainerBox* goalBox = mission.GetComponentInChildren<ContainerBox>();
    if (goalBox->currContainerCount >= goalBox->targetContainerCount) return false;
    const BoxCollider* volume = goalBox->GetComponent<BoxCollider>();
    if (!volume) {
        Fail("the goal box of mission " + std::to_string(mission_) + " has no box volume");
        return false;
    }
    const Box inside = BoxOf(*volume);
    const Vector3 p = heli_->transform().position();
    const float settledSpeed = body_ ? body_->velocity.magnitude() : 0.0f;

    Container* carried = nullptr;
    for (Container* c : mission.GetComponentsInChildren<Container>())
        if (c->IsCarried()) carried = c;
    if (carried && cargo_ != CargoStep::Release) {
        cargoTarget_ = carried;
        cargo_ = cargo_ == CargoStep::Lower ? CargoStep::Lower : CargoStep::Carry;
    }

    const Vector3 dropPoint = inside.center + Vector3(0.0f, inside.half.y + 0.12f, 0.0f);
    switch (cargo_) {
        case CargoStep::Carry:
            out = Travel(dropPoint, 0.012f);
            if (HorizontalDistance(p, dropPoint) < 0.05f) cargo_ = CargoStep::Lower;
            return true;
        case CargoStep::Lower:
            out = Travel(dropPoint, 0.012f);
            if (HorizontalDistance(p, dropPoint) < 0.015f && std::fabs(p.y - dropPoint.y) < 0.02f &&
                settledSpeed < 0.05f) {
                cargo_ = CargoStep::Release;
                phaseTime_ = world().time().unscaledTimeAsDouble();
            }
            return true;
        case CargoStep::Release:
            out = Travel(dropPoint, 0.012f);
            out.fire = carried != nullptr;
            if (!carried) {
                cargo_ = CargoStep::Approach;
                cargoTarget_ = nullptr;
            }
            return true;
        case CargoStep::Approach:
        case CargoStep::Descend:
            break;
    }

    // Pick the nearest container that is neither in the box nor being re-armed.
    if (!cargoTarget_ || inside.Contains(cargoTarget_->transform().position())) {
        cargoTarget_ = nullptr;
        float best = 1e9f;
        for (Container* c : mission.GetComponentsInChildren<Container>()) {
            if (inside.Contains(c->transform().position())) continue;
            float d = HorizontalDistance(p, c->transform().position());
            if (d < best) {
                best = d;
                cargoTarget_ = c;
            }
        }
        cargo_ = CargoStep::Approach;
    }
    if (!cargoTarget_) {
        // Everything is in the box but the count is short (a container bounced out and back): wait above.
        out = Travel(dropPoint, 0.02f);
        return true;
    }
    const Vector3 c = cargoTarget_->transform().position();
    if (cargo_ == CargoStep::Approach) {
        out = Travel(c + Vector3(0.0f, 0.12f, 0.0f), 0.01f);
        if (HorizontalDistance(p, c) < 0.01f && p.y < c.y + 0.15f && settledSpeed < 0.04f &&
            cargoTarget_->transportable) {
            cargo_ = CargoStep::Descend;
            phaseTime_ = world().time().unscaledTimeAsDouble();
        }
        return true;
    }
    out.point = Vector3(c.x, c.y, c.z);
    out.arriveRadius = 0.01f;
    out.maxSpeed = 0.1f;
    out.maxClimb = 0.08f;
    // Not picked up after a while (pushed aside, or not aligned): try again from above.
    if (world().time().unscaledTimeAsDouble() - phaseTime_ > 3.0 || HorizontalDistance(p, c) > 0.03f)
        cargo_ = CargoStep::Approach;
    return true;
}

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
    const float down = std::max(-hose.y, 0.3f);
    const float height = 0.18f;
    out = Travel(nearest->position() - hose * (height / down), 0.012f);
    return true;
}

}  // namespace rs
