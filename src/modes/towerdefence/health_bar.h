// The health store and camera-facing bar of the enemies, the tower and the duel vehicles: the bar is a
// sprite whose horizontal scale shows the health left. Damage lowers `currHealth` from outside; after every
// frame's other work the bar clamps it into [0, maxHealth] and redraws.
#pragma once

#include "flight/flight_seams.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class SpriteRenderer;

class HealthBar : public Component, public VehicleHealth {
  public:
    static void Reflect(TypeBuilder<HealthBar>& t);

    /// The bar sprite; unset: the first sprite renderer at or below this object.
    Ref<SpriteRenderer> bar;
    float currHealth = 0.0f;
    float maxHealth = 100.0f;
    /// The bar's horizontal scale at creation: the scale of full health.
    float maxBarScale = 1.0f;

    /// Linear map of x from [in_min, in_max] to [out_min, out_max] (not clamped); out_min for an empty
    /// input range.
    static float Map(float x, float in_min, float in_max, float out_min, float out_max);

    /// The damage rule of every body with a bar: while health is left, `damage` is taken off it. Damage to a
    /// body at or below 0 and negative amounts change nothing.
    void TakeDamage(int damage);

    float CurrentHealth() const override { return currHealth; }
    void SetCurrentHealth(float health) override { currHealth = health; }

    /// Full health; remembers the bar's scale.
    void Awake() override;
    /// Faces the bar the way the main camera looks, clamps the health and scales the bar.
    void LateUpdate() override;
};

}  // namespace rs
