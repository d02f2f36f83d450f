// Colliders: the shapes that bodies, triggers, raycasts and the character controller see. `Collider` is the
// base of the box, sphere, capsule and mesh colliders and of the character controller; on its own it has no
// shape. A collider belongs to the nearest `Rigidbody` on its object or a parent; without one it is static.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

class btCollisionShape;

namespace rs {

class Rigidbody;
class PhysicsWorld;

/// One point of a contact between two colliders, as seen by the object that receives the callback.
struct ContactPoint {
    /// Where the two surfaces touch, in world space.
    Vector3 point;
    /// Unit normal pointing from the other collider towards this object (away from the other's surface).
    Vector3 normal;
    /// Distance between the surfaces along the normal; negative while they overlap.
    float separation = 0.0f;
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

/// What OnCollisionEnter and OnCollisionExit receive: the other side of the contact.
struct Collision {
    /// The other collider and its object; they stay valid for the length of the callback.
    Collider* collider = nullptr;
    SceneObject* gameObject = nullptr;
    /// The other collider's body, null when it is static.
    Rigidbody* rigidbody = nullptr;
    /// Velocity of the other object relative to this one (other minus this), just before the contact.
    Vector3 relativeVelocity;
    /// Contact points, deepest first; empty on exit.
    std::vector<ContactPoint> contacts;

    Transform* transform() const;
    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int index) const { return contacts.at(static_cast<size_t>(index)); }
};

/// Shape parameters in world units, as a collider's object scale makes them; compared to notice edits.
struct ShapeKey {
    float v[12] = {};
    bool operator==(const ShapeKey&) const = default;
};

class Collider : public Component {
  public:
    /// Offset of the shape from the object's origin, in the object's local axes.
    Vector3 center;
    /// A trigger reports OnTriggerEnter/Exit and never pushes anything.
    bool isTrigger = false;
    /// Surface friction (0 none, 1 strong) and bounciness (0 none, 1 fully elastic).
    float friction = 0.6f;
    float bounciness = 0.0f;

    static void Reflect(TypeBuilder<Collider>& t);

    void OnEnable() override;
    void OnDisable() override;

    /// Its object's tag, as contact handlers ask for it.
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    /// The body this collider moves with, or null for a static collider.
    Rigidbody* attachedRigidbody() const;
    /// True while the collider takes part in the simulation (its shape was accepted).
    bool IsSimulated() const;

    /// Builds the Bullet shape for the given object scale; null with `outError` set for a degenerate shape.
    virtual std::unique_ptr<btCollisionShape> BuildShape(Vector3 lossyScale, std::string& outError) const;
    /// The shape's parameters scaled by `lossyScale`; a change rebuilds the shape.
    virtual ShapeKey Key(Vector3 lossyScale) const;

  protected:
    friend class PhysicsWorld;
    void* entry_ = nullptr;  // the physics world's record of this collider
};

}  // namespace rs
