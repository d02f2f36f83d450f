// An enemy soldier of the tower-defence mode. Every 3 seconds it either runs towards a point close to the
// tower or stands and shoots at the tower; its animation carries it forward while it runs. When its health
// is gone it plays one of two deaths, starts the next level if it was the last enemy, and is removed
// 2 seconds later.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/weapons/damage_record.h"

namespace rs {

class Animator;
class HealthBar;
class Launcher;

class Enemy_Soldier : public Component {
  public:
    static void Reflect(TypeBuilder<Enemy_Soldier>& t);

    static constexpr float kHitAndRunInterval = 3.0f;
    /// How far from the tower's centre the running targets lie.
    static constexpr float kTargetRadius = 0.5f;
    /// Seconds a dead soldier stays before it is removed.
    static constexpr float kBodyRemovalDelay = 2.0f;

    Ref<Animator> anim;
    /// The launcher among its children.
    Ref<Launcher> weapon;
    /// The health bar among its children.
    Ref<HealthBar> hb;
    /// Where it runs to.
    Vector3 moveTarget;
    /// Set once this soldier has started the next level.
    bool newLevel = false;
    /// Distance to the tower's foot (informational).
    float dist = 0.0f;

    void Awake() override;
    void Update() override;

    /// Picks running (Speed_f 1) towards a random point 0.5 from the tower, or standing (Speed_f 0).
    void HitAndRun();
    /// Takes the record's damage off the health while there is health left.
    void ApplyDamage(DamageRecord damage);

    bool IsDying() const { return dying_; }

  private:
    bool dying_ = false;
};

}  // namespace rs
