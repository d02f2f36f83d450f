// Projectile: straight flight with a swept ray per physics step (or a dynamic body), lifetime, one hit.
#include "platform/weapons/projectile.h"

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/weapons/damage_record.h"

namespace rs {

namespace {

constexpr const char* kDamageMethod = "ApplyDamage";

// Compares by reflected method name, so a component counts only if its type registered that
// method; one without type information is skipped.
bool HasDamageReceiver(const SceneObject& object) {
    for (const auto& c : object.components()) {
        if (c->Type() && c->Type()->FindMethod(kDamageMethod)) return true;
    }
    return false;
}

}  // namespace

void Projectile::Reflect(TypeBuilder<Projectile>& t) {
    t.Field("damage", &Projectile::damage)
        .Field("speed", &Projectile::speed)
        .Field("lifetime", &Projectile::lifetime)
        .Field("hitMask", &Projectile::hitMask)
        .Field("impactEffect", &Projectile::impactEffect);
}
RS_COMPONENT(Projectile)

void Projectile::Start() {
    // A launch made before Start keeps its velocity, because the default forward launch happens
    // only when none came first.
    if (!launched_) Launch(transform().forward() * speed);
}

void Projectile::Launch(Vector3 velocity) {
    // A NaN or infinite velocity becomes zero, so it cannot reach the position or the body.
    if (!velocity.IsFinite()) velocity = {};
    velocity_ = velocity;
    launched_ = true;
    // A zero velocity has no direction to look along, so the rotation is left alone.
    if (velocity.sqrMagnitude() > 0.0f) transform().SetRotation(Quaternion::LookRotation(velocity));
    // A kinematic body is not given the velocity; FixedUpdate moves the projectile in that case.
    if (auto* rb = GetComponent<Rigidbody>(); rb && !rb->isKinematic) rb->velocity = velocity;
}

bool Projectile::MovesItself() const {
    const auto* rb = GetComponent<Rigidbody>();
    return !rb || rb->isKinematic;
}

bool Projectile::IsOwnOrOwners(const SceneObject& object) const {
    if (object.transform().IsChildOf(transform())) return true;
    const SceneObject* o = owner.get();
    return o && object.transform().IsChildOf(o->transform());
}

void Projectile::FixedUpdate() {
    // Destruction waits for the end of the frame, so further steps may still arrive after a hit or
    // expiry.
    if (spent_) return;
    const float dt = world().time().deltaTime();
    age_ += dt;
    // Age is tested before moving, so the expiring step hits nothing. With a lifetime of 3 and
    // steps of 0.5, the sixth step ends it.
    if (age_ >= lifetime) {
        spent_ = true;
        world().Destroy(&gameObject());
        return;
    }
    if (!MovesItself()) return;
    const Vector3 from = transform().position();
    const Vector3 step = velocity_ * dt;
    const float length = step.magnitude();
    // Guards the division by length below; a motionless projectile casts no ray but still ages.
    if (length > 0.0f) {
        for (const RaycastHit& h : Physics::RaycastAll(world(), from, step / length, length, hitMask,
                                                       QueryTriggerInteraction::Ignore)) {
            Collider* c = h.collider.get();
            // Skipping instead of stopping lets a shot that starts among its owner's colliders
            // still hit something beyond them in the same step.
            if (!c || IsOwnOrOwners(c->gameObject())) continue;
            transform().SetPosition(h.point);
            Hit(*c, h.point);
            return;
        }
    }
    transform().SetPosition(from + step);
}

void Projectile::OnCollisionEnter(const Collision& collision) {
    if (!collision.collider) return;
    Hit(*collision.collider,
        collision.contacts.empty() ? transform().position() : collision.contacts[0].point);
}

bool Projectile::Hit(Collider& collider, Vector3 point) {
    if (spent_ || IsOwnOrOwners(collider.gameObject())) return false;
    // Set before the message goes out, so a receiver that calls back into Hit finds the projectile
    // spent and no second record is sent.
    spent_ = true;
    hit_ = true;
    SceneObject* receiver = nullptr;
    // Climbs from the collider towards the root and stops at the first receiver. Without one, the
    // effect and the destruction below still happen.
    for (Transform* t = &collider.transform(); t && !receiver; t = t->parent()) {
        if (HasDamageReceiver(t->gameObject())) receiver = &t->gameObject();
    }
    if (receiver) {
        receiver->SendMessage(kDamageMethod, RecordArg(DamageRecord{damage, owner}),
                              SendOptions::DontRequireReceiver);
    }
    if (!impactEffect.empty()) world().Instantiate(impactEffect.name, point, Quaternion::identity());
    world().Destroy(&gameObject());
    return true;
}

}  // namespace rs
