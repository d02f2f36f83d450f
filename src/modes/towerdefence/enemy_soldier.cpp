/*
 * Drives a soldier that alternates between running near the tower and shooting at it until its
 * health runs out. HitAndRun makes the choice on a timer and leaves it in the animator's Speed_f,
 * which Update reads each frame to turn, shoot or hold fire. ApplyDamage only lowers the health
 * bar; Update notices the death, plays it, may start the next level and schedules the removal.
 */
#include "modes/towerdefence/enemy_soldier.h"

#include <cmath>

#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "platform/anim/animator.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/weapons/launcher.h"

namespace rs {

namespace {

/// A random direction on the unit circle, as (u, v).
Vector2 RandomDirection(RandomSource& random) {
    Vector2 d = random.insideUnitCircle();
    // A vector this close to zero (shorter than 0.0001) has no usable direction to normalize, so
    // another is drawn.
    while (d.sqrMagnitude() < 1e-8f)
        d = random.insideUnitCircle();
    return d.normalized();
}

}  // namespace

void Enemy_Soldier::Reflect(TypeBuilder<Enemy_Soldier>& t) {
    t.Field("anim", &Enemy_Soldier::anim)
        .Field("weapon", &Enemy_Soldier::weapon)
        .Field("hb", &Enemy_Soldier::hb)
        .Field("moveTarget", &Enemy_Soldier::moveTarget)
        .Field("newLevel", &Enemy_Soldier::newLevel)
        .Field("dist", &Enemy_Soldier::dist)
        .Method("HitAndRun", &Enemy_Soldier::HitAndRun)
        .Method("ApplyDamage", &Enemy_Soldier::ApplyDamage);
}
RS_COMPONENT(Enemy_Soldier)

void Enemy_Soldier::Awake() {
    // References set in the scene are kept; only empty ones are searched for, inactive children
    // included.
    if (!anim) anim = gameObject().GetComponentInChildren<Animator>(true);
    if (!weapon) weapon = gameObject().GetComponentInChildren<Launcher>(true);
    if (!hb) hb = gameObject().GetComponentInChildren<HealthBar>(true);
    InvokeRepeating("HitAndRun", 0.0f, kHitAndRunInterval);
}

void Enemy_Soldier::HitAndRun() {
    const Gameplay* game = world().Instance<Gameplay>();
    const SceneObject* tower = game ? game->tower.get() : nullptr;
    if (!tower) return;
    RandomSource& random = world().random();
    // The upper bound is exclusive, so this draws 0 or 1: an even chance to run or stand.
    const bool run = random.Range(0, 2) == 0;
    const Vector2 d = RandomDirection(random);
    const Vector3 centre = tower->transform().position();
    // The soldier keeps its own height. With the tower at x 10, z 4 and d = (0, 1), the target is
    // x 10, z 4.5.
    moveTarget = {centre.x + kTargetRadius * d.x, transform().position().y, centre.z + kTargetRadius * d.y};
    if (anim) anim->SetFloat("Speed_f", run ? 1.0f : 0.0f);
}

void Enemy_Soldier::Update() {
    Gameplay* game = world().Instance<Gameplay>();
    const SceneObject* tower = game ? game->tower.get() : nullptr;
    Transform& t = transform();
    const Vector3 here = t.position();
    if (tower) {
        const Vector3 foot = tower->transform().position();
        // Aiming at the soldier's own height keeps it upright when the tower's foot is higher or
        // lower.
        const Vector3 aim{foot.x, here.y, foot.z};
        dist = Vector3::Distance(here, foot);
        // Without an animator the soldier counts as standing and fires.
        if (anim && anim->GetFloat("Speed_f") != 0.0f) {
            t.LookAt(moveTarget);
            anim->SetBool("Shoot_b", false);
        } else {
            t.LookAt(aim);
            if (anim) anim->SetBool("Shoot_b", true);
            if (weapon) weapon->Fire();
        }
    }

    if (!hb || hb->currHealth > 0.0f) return;
    if (anim) {
        // Repeated every frame, because HitAndRun's timer goes on during the death and may set the
        // speed to 1 again.
        anim->SetFloat("Speed_f", 0.0f);
        // Draws 1 or 2, the two deaths.
        anim->SetInteger("DeathType_int", world().random().Range(1, 3));
        anim->SetBool("Death_b", true);
    }
    const Transform* holder = game && game->enemyHolder ? &game->enemyHolder->transform() : nullptr;
    // Bodies count as children until removed, so the last soldier sees 1, not 0. If two die a
    // second apart, the later one sees 2 at first and starts the level once the other body is
    // gone; newLevel keeps it from doing so twice.
    if (holder && holder->childCount() <= 1 && !newLevel) {
        newLevel = true;
        game->StartNewLevelWrapper();
    }
    // Removed 2 seconds after the first frame of its death.
    if (!dying_) world().Destroy(&gameObject(), kBodyRemovalDelay);
    // Set after the first Destroy call, so later frames do not schedule the removal again.
    dying_ = true;
}

void Enemy_Soldier::ApplyDamage(DamageRecord damage) {
    if (hb) hb->TakeDamage(damage.Damage);
}

}  // namespace rs
