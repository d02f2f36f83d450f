/*
 * Gathers what game code asks of a body between physics steps and ties the body to the world's
 * PhysicsWorld. Enabling registers it and disabling unregisters it. Forces and target poses are
 * only stored in members here, for the next step to take up, while position() and rotation() read
 * the Transform. Sleep state and waking go straight to the Bullet body through entry_. The rest
 * serves scene files: the reflected fields, the enum names and the codec for constraints.
 */
#include "platform/physics/rigidbody.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/physics_world.h"

namespace rs {

using namespace physics_detail;

namespace {

// Listed in the order ForceMode declares its values, so a name's index equals its value: 2 is
// Impulse.
constexpr const char* kForceModes[] = {"Force", "Acceleration", "Impulse", "VelocityChange"};
constexpr const char* kDetectionModes[] = {"Discrete", "Continuous"};
// Combined masks are entries too, so "FreezeRotation" yields 16 + 32 + 64 = 112 in one lookup.
constexpr std::array<std::pair<const char*, RigidbodyConstraints>, 10> kConstraintNames{{
    {"None", RigidbodyConstraints::None},
    {"FreezePositionX", RigidbodyConstraints::FreezePositionX},
    {"FreezePositionY", RigidbodyConstraints::FreezePositionY},
    {"FreezePositionZ", RigidbodyConstraints::FreezePositionZ},
    {"FreezeRotationX", RigidbodyConstraints::FreezeRotationX},
    {"FreezeRotationY", RigidbodyConstraints::FreezeRotationY},
    {"FreezeRotationZ", RigidbodyConstraints::FreezeRotationZ},
    {"FreezePosition", RigidbodyConstraints::FreezePosition},
    {"FreezeRotation", RigidbodyConstraints::FreezeRotation},
    {"FreezeAll", RigidbodyConstraints::FreezeAll},
}};

// The match is exact, including case; `out` stays untouched when no name fits.
bool ConstraintByName(const std::string& name, RigidbodyConstraints& out) {
    for (const auto& [n, value] : kConstraintNames) {
        if (name == n) {
            out = value;
            return true;
        }
    }
    return false;
}

}  // namespace

std::span<const char* const> EnumNames(ForceMode*) {
    return kForceModes;
}

std::span<const char* const> EnumNames(CollisionDetectionMode*) {
    return kDetectionModes;
}

// Every form writes `out` only once the whole value is accepted, so a failed read leaves the
// previous constraints in place.
bool FieldCodec<RigidbodyConstraints>::Read(const nlohmann::json& j, RigidbodyConstraints& out,
                                            FieldReadContext& ctx) {
    constexpr int kAll = static_cast<int>(RigidbodyConstraints::FreezeAll);
    if (j.is_number_integer()) {
        const long long v = j.get<long long>();
        // Refuses bits outside FreezeAll (126): 10 passes as position X and Z (2 + 8), while 1
        // fails because bit 0 belongs to no axis. Testing before the cast to int keeps a large
        // number from being cut down to a valid mask.
        if (v < 0 || (v & ~static_cast<long long>(kAll)) != 0) {
            ctx.Error("constraints " + std::to_string(v) + " name no known axes");
            return false;
        }
        out = static_cast<RigidbodyConstraints>(v);
        return true;
    }
    if (j.is_string()) {
        if (ConstraintByName(j.get<std::string>(), out)) return true;
        ctx.Error("unknown constraint '" + j.get<std::string>() + "'");
        return false;
    }
    if (j.is_array()) {
        // Collected in a local because a bad name may come last. X position with Y rotation gives
        // 2 | 32 = 34; an empty list gives None.
        RigidbodyConstraints all = RigidbodyConstraints::None;
        for (const auto& item : j) {
            RigidbodyConstraints one;
            if (!item.is_string() || !ConstraintByName(item.get<std::string>(), one)) {
                ctx.Error("unknown constraint " + item.dump());
                return false;
            }
            all = all | one;
        }
        out = all;
        return true;
    }
    ctx.Error("expected a constraint name, a list of names or a number");
    return false;
}

void FieldCodec<RigidbodyConstraints>::Write(const RigidbodyConstraints& v, nlohmann::json& j,
                                             FieldWriteContext&) {
    // Saved as the number whichever form was read; Read accepts it back.
    j = static_cast<int>(v);
}

void Rigidbody::Reflect(TypeBuilder<Rigidbody>& t) {
    t.Field("mass", &Rigidbody::mass)
        .Field("drag", &Rigidbody::drag)
        .Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useGravity", &Rigidbody::useGravity)
        .Field("isKinematic", &Rigidbody::isKinematic)
        .Field("constraints", &Rigidbody::constraints)
        .Field("maxAngularVelocity", &Rigidbody::maxAngularVelocity)
        .Field("collisionDetectionMode", &Rigidbody::collisionDetectionMode)
        .Field("velocity", &Rigidbody::velocity)
        .Field("angularVelocity", &Rigidbody::angularVelocity)
        .Method("WakeUp", &Rigidbody::WakeUp);
}

void Rigidbody::OnEnable() {
    world().System<PhysicsWorld>().Register(*this);
}

void Rigidbody::OnDisable() {
    // Null means there is no physics system to leave.
    if (PhysicsWorld* physics = world().FindSystem<PhysicsWorld>()) physics->Unregister(*this);
}

// Calls add up until the step. Continuous modes are scaled by dt here, but mass is not applied,
// hence separate sums for impulses and velocity changes: a Force of 10 at dt 0.02 adds an impulse
// of 0.2.
void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
    const float dt = world().time().fixedDeltaTime();
    switch (mode) {
        case ForceMode::Force:
            pending_.linearImpulse += force * dt;
            break;
        case ForceMode::Impulse:
            pending_.linearImpulse += force;
            break;
        case ForceMode::Acceleration:
            pending_.linearVelocityChange += force * dt;
            break;
        case ForceMode::VelocityChange:
            pending_.linearVelocityChange += force;
            break;
    }
    // Set even for a zero vector, so it records that a call was made, not that a sum is non-zero.
    pending_.any = true;
}

void Rigidbody::AddRelativeForce(Vector3 force, ForceMode mode) {
    // Turned by the Transform's rotation at the time of the call; turning the object afterwards
    // does not redirect the stored force.
    AddForce(rotation() * force, mode);
}

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
    const float dt = world().time().fixedDeltaTime();
    switch (mode) {
        case ForceMode::Force:
            pending_.angularImpulse += torque * dt;
            break;
        case ForceMode::Impulse:
            pending_.angularImpulse += torque;
            break;
        case ForceMode::Acceleration:
            pending_.angularVelocityChange += torque * dt;
            break;
        case ForceMode::VelocityChange:
            pending_.angularVelocityChange += torque;
            break;
    }
    pending_.any = true;
}

void Rigidbody::AddRelativeTorque(Vector3 torque, ForceMode mode) {
    AddTorque(rotation() * torque, mode);
}

// Unlike forces, the last target wins. A refused one leaves an earlier pending target as it was,
// and position and rotation have separate flags so either can be moved alone.
void Rigidbody::MovePosition(Vector3 position) {
    if (!position.IsFinite()) {
        LogError("Rigidbody.MovePosition on '" + gameObject().Path() + "': position is not a number");
        return;
    }
    movePosition_ = position;
    hasMovePosition_ = true;
}

void Rigidbody::MoveRotation(Quaternion rotation) {
    if (!std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z) ||
        !std::isfinite(rotation.w)) {
        LogError("Rigidbody.MoveRotation on '" + gameObject().Path() + "': rotation is not a number");
        return;
    }
    // Scaled input is accepted: (0, 0, 0, 2) is stored as (0, 0, 0, 1).
    moveRotation_ = rotation.normalized();
    hasMoveRotation_ = true;
}

Vector3 Rigidbody::position() const {
    return transform().position();
}

Quaternion Rigidbody::rotation() const {
    return transform().rotation();
}

// Also false for a kinematic body or one with no Bullet body yet.
bool Rigidbody::IsSleeping() const {
    auto* b = static_cast<const BodyEntry*>(entry_);
    return b && b->body && !b->kinematic && !b->body->isActive();
}

void Rigidbody::WakeUp() {
    auto* b = static_cast<BodyEntry*>(entry_);
    // Forced activation also restarts Bullet's deactivation timer, so the body does not fall
    // asleep again at once.
    if (b && b->body && !b->kinematic) b->body->activate(true);
}

RS_COMPONENT(Rigidbody)

}  // namespace rs
