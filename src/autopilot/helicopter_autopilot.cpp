// The helicopter autopilots steer by holding buttons: each frame they work out the climb rate, turn rate and
// forward speed they want for the current goal, and hold the button that brings the measured rate towards
// it. Presses go through the interface's widget injection, so they arrive in the next frame like a player's.
#include "autopilot/helicopter_autopilot.h"

#include <cmath>

#include "modes/missions/container.h"
#include "modes/missions/container_box.h"
#include "platform/core/mathf.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace rs {

namespace {

int Index(HelicopterAutopilot::Control c) {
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

/// How far above a container something counts as standing on it or hovering in the way.
constexpr float kCoverHeight = 0.2f;
/// A descent that has not gone lower for this long has met something.
constexpr double kStalledDescent = 1.0;
/// Waiting beside a container: this far from it, for a random time in this range.
constexpr float kWaitOffset = 0.22f;
constexpr float kShortestWait = 1.0f, kLongestWait = 4.0f;

}  // namespace

void HelicopterAutopilot::TakeControls(SceneObject& heli, Vector3 stageOrigin) {
    heli_ = &heli;
    body_ = heli.GetComponent<Rigidbody>();
    stageOrigin_ = stageOrigin;
    cargo_ = CargoStep::Approach;
    cargoTarget_ = nullptr;
}

bool HelicopterAutopilot::Covered(const Container& c) const {
    RaycastHit hit;
    if (!Physics::Raycast(world(), c.transform().position(), Vector3::up(), hit, kCoverHeight)) return false;
    const Transform* hitAt = hit.transform();
    return !(hitAt && hitAt->IsChildOf(heli_->transform()));
}

void HelicopterAutopilot::GiveWay(const Container& c) {
    const Vector3 at = c.transform().position();
    Vector3 away = stageOrigin_ - at;
    away.y = 0.0f;
    away = away.sqrMagnitude() > 1e-4f ? away.normalized() : Vector3::right();
    // A random side, so that two helicopters giving way at one spot part.
    RandomSource& random = world().random();
    away = Quaternion::Euler(0.0f, random.Range(-90.0f, 90.0f), 0.0f) * away;
    waitPoint_ = at + away * kWaitOffset + Vector3(0.0f, 0.12f, 0.0f);
    waitUntil_ = world().time().unscaledTimeAsDouble() + random.Range(kShortestWait, kLongestWait);
    cargo_ = CargoStep::GiveWay;
}

void HelicopterAutopilot::Steer(const Goal& goal) {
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

HelicopterAutopilot::Goal HelicopterAutopilot::Travel(Vector3 target, float arriveRadius) const {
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

bool HelicopterAutopilot::PlanCargo(const ContainerBox& box, const std::vector<Container*>& candidates,
                                    Goal& out) {
    const BoxCollider* volume = box.GetComponent<BoxCollider>();
    if (!volume) {
        Fail("the goal box '" + box.gameObject().Path() + "' has no box volume");
        return false;
    }
    const Box inside = BoxOf(*volume);
    const Vector3 p = heli_->transform().position();
    const float settledSpeed = body_ ? body_->velocity.magnitude() : 0.0f;

    Container* carried = nullptr;
    for (Container* c : candidates)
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
                stepTime_ = world().time().unscaledTimeAsDouble();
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
        case CargoStep::GiveWay:
            out = Travel(waitPoint_, 0.02f);
            if (world().time().unscaledTimeAsDouble() < waitUntil_) return true;
            cargo_ = CargoStep::Approach;
            break;
        case CargoStep::Approach:
        case CargoStep::Descend:
            break;
    }

    // Pick the nearest container outside the box, one with nothing on it where there is one.
    if (!cargoTarget_ || inside.Contains(cargoTarget_->transform().position())) {
        cargoTarget_ = nullptr;
        float best = 1e9f;
        for (Container* c : candidates) {
            if (inside.Contains(c->transform().position())) continue;
            float d = HorizontalDistance(p, c->transform().position()) + (Covered(*c) ? 100.0f : 0.0f);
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
    const double now = world().time().unscaledTimeAsDouble();
    if (cargo_ == CargoStep::Approach) {
        out = Travel(c + Vector3(0.0f, 0.12f, 0.0f), 0.01f);
        if (HorizontalDistance(p, c) < 0.08f && Covered(*cargoTarget_)) {
            GiveWay(*cargoTarget_);
            return true;
        }
        if (HorizontalDistance(p, c) < 0.01f && p.y < c.y + 0.15f && settledSpeed < 0.04f &&
            cargoTarget_->transportable) {
            cargo_ = CargoStep::Descend;
            stepTime_ = descentLowTime_ = now;
            descentLow_ = p.y;
        }
        return true;
    }
    out.point = Vector3(c.x, c.y, c.z);
    out.arriveRadius = 0.01f;
    out.maxSpeed = 0.1f;
    out.maxClimb = 0.08f;
    if (p.y < descentLow_ - 0.005f) {
        descentLow_ = p.y;
        descentLowTime_ = now;
    }
    // Held up on the way down (another helicopter or container under this one): make way for a while.
    if (now - descentLowTime_ > kStalledDescent) {
        GiveWay(*cargoTarget_);
        return true;
    }
    // Not picked up after a while (pushed aside, or not aligned): try again from above.
    if (now - stepTime_ > 3.0 || HorizontalDistance(p, c) > 0.03f) cargo_ = CargoStep::Approach;
    return true;
}

}  // namespace rs
