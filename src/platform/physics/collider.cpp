/*
 * Ties a collider's life to the physics world: enabling registers it and disabling unregisters it.
 * While registered, entry_ points to the world's record, from which the body and the simulation
 * state are read. The base has no shape of its own and supplies only the common part of the key.
 */
#include "platform/physics/collider.h"

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace rs {

Transform* Collision::transform() const {
    return gameObject ? &gameObject->transform() : nullptr;
}

void Collider::Reflect(TypeBuilder<Collider>& t) {
    t.Field("center", &Collider::center)
        .Field("isTrigger", &Collider::isTrigger)
        .Field("friction", &Collider::friction)
        .Field("bounciness", &Collider::bounciness);
}

void Collider::OnEnable() {
    world().System<PhysicsWorld>().Register(*this);
}

void Collider::OnDisable() {
    // Unlike OnEnable, this accepts that the physics system may be absent; then there is nothing
    // to unregister from.
    if (PhysicsWorld* physics = world().FindSystem<PhysicsWorld>()) physics->Unregister(*this);
}

const std::string& Collider::tag() const {
    return gameObject().tag();
}

bool Collider::CompareTag(std::string_view t) const {
    return gameObject().CompareTag(t);
}

Rigidbody* Collider::attachedRigidbody() const {
    auto* e = static_cast<const physics_detail::ColliderEntry*>(entry_);
    // An entry without a body means a static collider, so the parents are searched only when there
    // is no entry.
    if (e && e->body) return e->body->rb;
    if (e) return nullptr;
    // Not simulated (disabled): the body it would move with.
    return gameObject().GetComponentInParent<Rigidbody>();
}

bool Collider::IsSimulated() const {
    auto* e = static_cast<const physics_detail::ColliderEntry*>(entry_);
    // A part counts through its child index, any other collider through its own collision object.
    return e && e->shape && (e->part ? e->childIndex >= 0 : e->object != nullptr);
}

std::unique_ptr<btCollisionShape> Collider::BuildShape(Vector3, std::string& outError) const {
    outError = "a plain Collider has no shape (use a box, sphere, capsule or mesh collider)";
    return nullptr;
}

ShapeKey Collider::Key(Vector3) const {
    // Derived keys start from these five slots and add their own from slot 5.
    ShapeKey k;
    k.v[0] = center.x;
    k.v[1] = center.y;
    k.v[2] = center.z;
    k.v[3] = friction;
    k.v[4] = bounciness;
    return k;
}

RS_COMPONENT(Collider)

}  // namespace rs
