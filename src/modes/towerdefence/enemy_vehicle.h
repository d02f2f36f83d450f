// An enemy vehicle of the tower-defence mode. Every 3 seconds it picks a point near the tower and either
// drives there, steering its Euler angles a little each frame, or halts; its turret keeps aiming at the
// tower and firing. When its health is gone it starts the next level if it was the last enemy and is
// removed 2 seconds later, still driving and firing until then.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/weapons/damage_record.h"

namespace rs {

class HealthBar;
class Launcher;

class Enemy_Vehicle : public Component {
  public:
    static void Reflect(TypeBuilder<Enemy_Vehicle>& t);

    static constexpr float kHitAndRunInterval = 3.0f;
    /// Degrees per frame (not scaled by the frame time) by which the steering may change the length of the
    /// Euler-angle vector.
    static constexpr float kMaxEulerChangePerFrame = 2.0f;
    static constexpr float kBodyRemovalDelay = 2.0f;

    /// Aims at the tower and fires; without one the vehicle never fires.
    Ref<Transform> turret;
    /// Units per second along its forward axis while moving.
    float moveSpeed = 1.0f;
    /// Scales how far the steering may turn the Euler-angle vector each frame (120 × frame time radians).
    float turnSpeed = 1.0f;
    Vector3 moveTarget;
    bool moving = false;
    Ref<HealthBar> hb;
    Ref<Launcher> weapon;
    bool newLevel = false;

    void Awake() override;
    void Update() override;

    /// Picks a point within 1 unit (per axis) of the tower and whether to drive there.
    void HitAndRun();
    /// Takes the record's damage off the health while there is health left.
    void ApplyDamage(DamageRecord damage);

    /// `current` turned towards `target` by at most `maxRadians`, its length moved towards the target's by
    /// at most `maxLengthChange` (the vector form of rotate-towards).
    static Vector3 RotateTowards(Vector3 current, Vector3 target, float maxRadians, float maxLengthChange);

    bool IsDying() const { return dying_; }

  private:
    bool dying_ = false;
};

}  // namespace rs
