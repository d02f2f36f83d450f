#include "modes/towerdefence/tower.h"

#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/tween/tween.h"
#include "platform/ui/text.h"

namespace rs {

void Tower::Reflect(TypeBuilder<Tower>& t) {
    t.Field("hb", &Tower::hb)
        .Field("gameOver", &Tower::gameOver)
        .Field("menuSceneName", &Tower::menuSceneName)
        .Method("ApplyDamage", &Tower::ApplyDamage)
        .Method("GameOver", &Tower::GameOver);
}
RS_COMPONENT(Tower)

void Tower::Awake() {
    if (!hb) hb = gameObject().GetComponentInChildren<HealthBar>(true);
    if (!hb)
        LogError("Tower '" + gameObject().Path() + "' has no HealthBar among its children; it cannot fall");
}

void Tower::ApplyDamage(DamageRecord damage) {
    if (hb) hb->TakeDamage(damage.Damage);
}

void Tower::Update() {
    if (!hb || hb->currHealth > 0.0f || gameOver) return;
    // Run by the level controller where there is one: hiding the stage (and the tower with it) during the
    // wait must not cancel the return to the menu.
    Component* runner = world().Instance<Gameplay>();
    (runner ? runner : this)->StartRoutine(GameOver());
}

TimedRoutine Tower::GameOver() {
    if (gameOver) co_return;
    gameOver = true;
    LogInfo("Tower defence: the tower has fallen, game over; back to '" + menuSceneName + "' in 1.4 s");
    const Gameplay* game = world().Instance<Gameplay>();
    if (SceneObject* label = game ? game->gameOverText.get() : nullptr) {
        if (Text* text = label->GetComponentInChildren<Text>(true)) text->color.a = 0.0f;
        label->SetActive(true);
        Tween::FadeTo(*label, {{"alpha", 1.0f}, {"time", kLabelFadeTime}, {"easetype", EaseType::Linear}});
    }
    // Nothing of the tower is read after the wait.
    World& w = world();
    const std::string menu = menuSceneName;
    co_await WaitSeconds{kMenuDelay};
    w.LoadScene(menu);
}

}  // namespace rs
