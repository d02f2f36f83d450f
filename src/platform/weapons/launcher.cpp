// Launcher: rate-limited firing of a projectile template from the muzzle.
#include "platform/weapons/launcher.h"

#include "platform/core/content_library.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"
#include "platform/weapons/projectile.h"

namespace rs {

namespace {
// Frame times add up in binary fractions; a shot due within this much of now is due now.
constexpr double kTimeSlack = 1e-6;
}  // namespace

void Launcher::Reflect(TypeBuilder<Launcher>& t) {
    t.Field("projectile", &Launcher::projectile)
        .Field("muzzle", &Launcher::muzzle)
        .Field("fireRate", &Launcher::fireRate)
        .Field("muzzleVelocity", &Launcher::muzzleVelocity)
        .Field("owner", &Launcher::owner)
        .Method("Shoot", &Launcher::Shoot);
}
RS_COMPONENT(Launcher)

bool Launcher::ReadyToFire() const {
    return fireRate > 0.0f && world().time().timeAsDouble() + kTimeSlack >= nextShotTime_;
}

SceneObject* Launcher::Owner() const {
    if (SceneObject* o = owner.get()) return o;
    for (Transform* t = &transform(); t; t = t->parent()) {
        if (t->gameObject().GetComponent<Rigidbody>()) return &t->gameObject();
    }
    return &gameObject();
}

SceneObject* Launcher::Fire() {
    if (!ReadyToFire()) return nullptr;
    if (projectile.empty() || !world().content().HasTemplate(projectile.name)) {
        if (!missingLogged_) {
            LogError(gameObject().Path() + ": Launcher has no projectile template '" + projectile.name + "'");
            missingLogged_ = true;
        }
        return nullptr;
    }
    const Transform& from = muzzle ? *muzzle : transform();
    SceneObject* shot = world().Instantiate(projectile.name, from.position(), from.rotation());
    if (!shot) return nullptr;
    // Keep the average rate when asked every frame; after a pause the next shot waits a full interval.
    const double now = world().time().timeAsDouble();
    const double interval = 1.0 / static_cast<double>(fireRate);
    nextShotTime_ =
        (nextShotTime_ >= 0.0 && now - nextShotTime_ < interval) ? nextShotTime_ + interval : now + interval;
    ++shotsFired_;
    if (auto* p = shot->GetComponent<Projectile>()) {
        p->owner = Owner();
        p->Launch(from.forward() * (muzzleVelocity > 0.0f ? muzzleVelocity : p->speed));
    } else if (auto* rb = shot->GetComponent<Rigidbody>(); rb && muzzleVelocity > 0.0f) {
        rb->velocity = from.forward() * muzzleVelocity;
    }
    return shot;
}

}  // namespace rs
