// A rigid body: makes its object and the colliders on it and below it (those without a body of their own)
// move under gravity, forces and contacts. The body follows its Transform when code moves the object, and
// the Transform follows the body after every physics step.
//
// Each physics step of dt, per dynamic body, in this order:
//   velocity += (gravity if useGravity) * dt + the step's forces (see ForceMode)
//   velocity *= 1 / (1 + drag * dt);  angularVelocity *= 1 / (1 + angularDrag * dt)
//   |angularVelocity| is clamped to maxAngularVelocity; frozen axes are zeroed
//   contacts are solved, then position += velocity * dt (semi-implicit Euler)
// The body turns about its object's origin.
#pragma once

#include <span>

#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

class btRigidBody;

namespace rs {

/// How AddForce / AddTorque values are taken.
enum class ForceMode {
    Force,          ///< continuous, in newtons: scaled by the step and divided by the mass
    Acceleration,   ///< continuous, ignores the mass
    Impulse,        ///< instant, divided by the mass
    VelocityChange  ///< instant, ignores the mass
};
std::span<const char* const> EnumNames(ForceMode*);

/// Axes a body may not move along or turn about (world axes); combine with |.
enum class RigidbodyConstraints : int {
    None = 0,
    FreezePositionX = 1 << 1,
    FreezePositionY = 1 << 2,
    FreezePositionZ = 1 << 3,
    FreezeRotationX = 1 << 4,
    FreezeRotationY = 1 << 5,
    FreezeRotationZ = 1 << 6,
    FreezePosition = (1 << 1) | (1 << 2) | (1 << 3),
    FreezeRotation = (1 << 4) | (1 << 5) | (1 << 6),
    FreezeAll = FreezePosition | FreezeRotation
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
    return (static_cast<int>(set) & static_cast<int>(flag)) != 0;
}

/// Scene files give constraints as a number, a name ("FreezeRotation") or a list of names.
template <>
struct FieldCodec<RigidbodyConstraints> {
    static const char* Name() { return "constraints"; }
    static bool Read(const nlohmann::json& j, RigidbodyConstraints& out, FieldReadContext& ctx);
    static void Write(const RigidbodyConstraints& v, nlohmann::json& j, FieldWriteContext& ctx);
};

enum class CollisionDetectionMode { Discrete, Continuous };
std::span<const char* const> EnumNames(CollisionDetectionMode*);

class Rigidbody : public Component {
  public:
    /// Kilograms; must be positive (a refused value keeps the previous one).
    float mass = 1.0f;
    /// Linear and angular damping per second, applied as v *= 1 / (1 + drag * dt) every step.
    float drag = 0.0f;
    float angularDrag = 0.05f;
    bool useGravity = true;
    /// A kinematic body is moved only by its Transform or MovePosition/MoveRotation; contacts never push it,
    /// but it pushes dynamic bodies.
    bool isKinematic = false;
    RigidbodyConstraints constraints = RigidbodyConstraints::None;
    /// Radians per second.
    float maxAngularVelocity = 7.0f;
    /// Continuous keeps fast small bodies (projectiles) from passing through thin colliders.
    CollisionDetectionMode collisionDetectionMode = CollisionDetectionMode::Discrete;

    /// World-space velocity (units per second) and angular velocity (radians per second, about world axes;
    /// a positive turn about y is clockwise seen from above). Written after every physics step; a value
    /// written by code takes effect at the next step.
    Vector3 velocity;
    Vector3 angularVelocity;

    static void Reflect(TypeBuilder<Rigidbody>& t);

    void OnEnable() override;
    void OnDisable() override;

    /// Adds a force in world axes for the next physics step.
    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    /// Adds a force given in the body's own axes (turned with the body).
    void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    /// Moves the body to a pose at the next physics step; a kinematic body sweeps there and pushes what it
    /// meets, a dynamic one is placed there keeping its velocity.
    void MovePosition(Vector3 position);
    void MoveRotation(Quaternion rotation);

    /// Pose of the body: its object's world pose (a pending MovePosition shows after the next step).
    Vector3 position() const;
    Quaternion rotation() const;
    /// True while the body rests and is skipped by the simulation.
    bool IsSleeping() const;
    /// Wakes a resting body.
    void WakeUp();

    /// Forces gathered for the next step: linear and angular, as a velocity change and as an impulse.
    struct PendingForces {
        Vector3 linearImpulse, linearVelocityChange, angularImpulse, angularVelocityChange;
        bool any = false;
    };
    const PendingForces& pendingForces() const { return pending_; }

  private:
    friend class PhysicsWorld;
    PendingForces pending_;
    bool hasMovePosition_ = false, hasMoveRotation_ = false;
    Vector3 movePosition_;
    Quaternion moveRotation_;
    void* entry_ = nullptr;  // the physics world's record of this body
};

}  // namespace rs
