// A projectile (tagged "Bullet" in its template): flies straight along its forward axis, expires after its
// lifetime, and on hitting a collider hands a DamageRecord to the nearest `ApplyDamage` receiver at or above
// the object hit, exactly once, then is destroyed at the end of that frame.
//
// Without a Rigidbody (or with a kinematic one) the projectile moves itself each physics step and sweeps a
// ray over the step, so it cannot pass through thin colliders. With a dynamic Rigidbody the body flies it
// and its collisions count as hits; other objects then see it in their own collision callbacks.
#pragma once

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class Collider;

class Projectile final : public Component {
  public:
    /// Damage handed to what it hits.
    int damage = 10;
    /// Units per second along its forward axis when launched without a launcher's muzzle velocity.
    float speed = 20.0f;
    /// Seconds of game time before it removes itself unspent.
    float lifetime = 3.0f;
    /// Layers it hits (when it moves itself).
    int hitMask = ~(1 << 2);
    /// Shown where it hits (optional effect template).
    TemplateRef impactEffect;
    /// What fired it; its own colliders are never hit. Set by the launcher.
    Ref<SceneObject> owner;

    static void Reflect(TypeBuilder<Projectile>& t);

    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;

    /// Sends it off with `velocity` (world units per second); a projectile not launched by Start flies
    /// forward at `speed`.
    void Launch(Vector3 velocity);
    Vector3 velocity() const { return velocity_; }
    bool HasHit() const { return hit_; }
    float age() const { return age_; }

    /// Hands the damage record to `collider`'s receiver and removes the projectile; only the first call
    /// counts. False when it was spent already or the collider belongs to its owner.
    bool Hit(Collider& collider, Vector3 point);

  private:
    bool MovesItself() const;
    bool IsOwnOrOwners(const SceneObject& object) const;

    Vector3 velocity_;
    float age_ = 0.0f;
    bool launched_ = false;
    bool spent_ = false;  // hit or expired: nothing more happens
    bool hit_ = false;
};

}  // namespace rs
