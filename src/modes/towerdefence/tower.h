// The defended tower of the tower-defence mode: it takes the enemies' damage into its health bar and,
// when the health is gone, shows the game-over label and returns to the menu 1.4 seconds later.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/weapons/damage_record.h"

namespace rs {

class HealthBar;

class Tower : public Component {
  public:
    static void Reflect(TypeBuilder<Tower>& t);

    /// Seconds between the fall of the tower and the menu load.
    static constexpr float kMenuDelay = 1.4f;
    static constexpr float kLabelFadeTime = 0.4f;

    /// The health bar among the tower's children.
    Ref<HealthBar> hb;
    /// Set once the game-over routine has started; it never starts twice.
    bool gameOver = false;
    /// The scene loaded after the game is over.
    std::string menuSceneName = "Menu";

    void Awake() override;
    void Update() override;

    /// Takes the record's damage off the health while there is health left; a negative amount is ignored.
    void ApplyDamage(DamageRecord damage);
    /// The game-over routine: Gameplay's game-over label fades in, then the menu scene is loaded.
    TimedRoutine GameOver();
};

}  // namespace rs
