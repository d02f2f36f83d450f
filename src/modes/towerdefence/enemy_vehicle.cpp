/*
 * Turns a repeating decision and a per-frame update into a vehicle that circles the tower until
 * its health runs out. HitAndRun writes moveTarget and moving on a timer, and Update reads them
 * each frame to drive and steer. ApplyDamage only lowers the health in the HealthBar; Update
 * notices that none is left, asks Gameplay for the next level and schedules the removal.
 */
#include "modes/towerdefence/enemy_vehicle.h"

#include <cmath>

#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/weapons/launcher.h"

namespace rs {

void Enemy_Vehicle::Reflect(TypeBuilder<Enemy_Vehicle>& t) {
    t.Field("turret", &Enemy_Vehicle::turret)
        .Field("moveSpeed", &Enemy_Vehicle::moveSpeed)
        .Field("turnSpeed", &Enemy_Vehicle::turnSpeed)
        .Field("moveTarget", &Enemy_Vehicle::moveTarget)
        .Field("moving", &Enemy_Vehicle::moving)
        .Field("hb", &Enemy_Vehicle::hb)
        .Field("weapon", &Enemy_Vehicle::weapon)
        .Field("newLevel", &Enemy_Vehicle::newLevel)
        .Method("HitAndRun", &Enemy_Vehicle::HitAndRun)
        .Method("ApplyDamage", &Enemy_Vehicle::ApplyDamage);
}
RS_COMPONENT(Enemy_Vehicle)

Vector3 Enemy_Vehicle::RotateTowards(Vector3 current, Vector3 target, float maxRadians,
                                     float maxLengthChange) {
    const float from = current.magnitude();
    const float to = target.magnitude();
    // A vector of almost no length has no direction to turn, so it moves straight to the target
    // instead.
    if (from < 1e-6f || to < 1e-6f) return Vector3::MoveTowards(current, target, maxLengthChange);
    const Vector3 a = current / from;
    const Vector3 b = target / to;
    // Rounding can push the dot product just past 1, where acos gives no number.
    const float cosine = Mathf::Clamp(Vector3::Dot(a, b), -1.0f, 1.0f);
    const float length = Mathf::MoveTowards(from, to, maxLengthChange);
    // Equal directions leave only the length to change: from (0, 90, 0) to (0, 100, 0) with a
    // length step of 2 gives (0, 92, 0).
    if (cosine > 1.0f - 1e-6f) return a * length;
    // Turn within the plane of the two directions (any plane through `a` when they are opposite).
    Vector3 axis = Vector3::Cross(a, b);
    if (axis.sqrMagnitude() < 1e-12f) {
        // Opposite directions have a zero cross product, so another axis is crossed with `a`,
        // chosen not to lie nearly along it.
        axis = Vector3::Cross(a, std::fabs(a.x) < 0.9f ? Vector3::right() : Vector3::up());
    }
    axis = axis.normalized();
    const float angle = std::min(std::acos(cosine), maxRadians);
    const Vector3 side = Vector3::Cross(axis, a);
    return (a * std::cos(angle) + side * std::sin(angle)) * length;
}

void Enemy_Vehicle::Awake() {
    if (!hb) hb = gameObject().GetComponentInChildren<HealthBar>(true);
    if (!weapon) weapon = gameObject().GetComponentInChildren<Launcher>(true);
    InvokeRepeating("HitAndRun", 0.0f, kHitAndRunInterval);
}

void Enemy_Vehicle::HitAndRun() {
    const Gameplay* game = world().Instance<Gameplay>();
    const SceneObject* tower = game ? game->tower.get() : nullptr;
    if (!tower) return;
    RandomSource& random = world().random();
    // The upper bound is exclusive, so driving and halting are equally likely. The target is
    // redrawn in both cases.
    const bool drive = random.Range(0, 2) == 0;
    const float a = random.Range(-1.0f, 1.0f);
    const float b = random.Range(-1.0f, 1.0f);
    moveTarget = tower->transform().position() + Vector3(a, 0.0f, b);
    moving = drive;
}

void Enemy_Vehicle::Update() {
    Gameplay* game = world().Instance<Gameplay>();
    const SceneObject* tower = game ? game->tower.get() : nullptr;
    Transform& t = transform();
    if (turret && tower) {
        const Vector3 foot = tower->transform().position();
        // Aiming at a point of the turret's own height keeps the barrel level.
        turret->LookAt({foot.x, turret->position().y, foot.z});
        if (weapon) weapon->Fire();
    }

    if (moving) {
        const float dt = world().time().deltaTime();
        t.SetPosition(t.position() + t.forward() * (moveSpeed * dt));
        const Vector3 here = t.position();
        const Vector3 toTarget{moveTarget.x - here.x, 0.0f, moveTarget.z - here.z};
        if (toTarget.sqrMagnitude() > 1e-12f) {
            const Vector3 wanted = Quaternion::LookRotation(toTarget).eulerAngles();
            // At 60 frames per second and turnSpeed 1 the turn limit is 120 / 60 = 2 radians.
            t.SetEulerAngles(
                RotateTowards(t.eulerAngles(), wanted, turnSpeed * 120.0f * dt, kMaxEulerChangePerFrame));
        }
    }

    if (!hb || hb->currHealth > 0.0f) return;
    const Transform* holder = game && game->enemyHolder ? &game->enemyHolder->transform() : nullptr;
    // The dying vehicle is still a child of the holder, so a count of 1 means it is the last. This
    // is tested again each frame until its body goes.
    if (holder && holder->childCount() <= 1 && !newLevel) {
        newLevel = true;
        game->StartNewLevelWrapper();
    }
    // Update keeps running during the delay; dying_ makes sure the removal is scheduled once.
    if (!dying_) world().Destroy(&gameObject(), kBodyRemovalDelay);
    dying_ = true;
}

void Enemy_Vehicle::ApplyDamage(DamageRecord damage) {
    if (hb) hb->TakeDamage(damage.Damage);
}

}  // namespace rs
