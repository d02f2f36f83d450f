// A weapon launcher: each time it is asked to shoot, it fires one projectile template from its muzzle if
// its rate of fire allows (at most `fireRate` shots per second of game time; asks in between are ignored).
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/core/template_ref.h"
#include "platform/core/transform.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Launcher final : public Component {
  public:
    /// The projectile template ("Prefabs/Bullet"); a Projectile on it gets owner and velocity.
    TemplateRef projectile;
    /// Where shots leave, facing their direction; unset: the launcher's own transform.
    Ref<Transform> muzzle;
    /// Shots per second; 0 or less never fires.
    float fireRate = 5.0f;
    /// Launch speed along the muzzle's forward axis; 0 keeps the projectile template's own speed.
    float muzzleVelocity = 0.0f;
    /// Credited with the damage; unset: the nearest object at or above the launcher with a Rigidbody,
    /// else the launcher's own object.
    Ref<SceneObject> owner;

    static void Reflect(TypeBuilder<Launcher>& t);

    /// Fires one projectile if the rate allows; the projectile, or null when none was fired.
    SceneObject* Fire();
    /// Fire() for named calls: true when a shot left.
    bool Shoot() { return Fire() != nullptr; }
    bool ReadyToFire() const;
    int shotsFired() const { return shotsFired_; }
    SceneObject* Owner() const;

  private:
    double nextShotTime_ = -1.0;
    int shotsFired_ = 0;
    bool missingLogged_ = false;
};

}  // namespace rs
