#include "modes/towerdefence/health_bar.h"

#include "arstage/math_helper.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/sprite_renderer.h"

namespace rs {

namespace {

/// The main camera's transform, looked up again only when the one found stops qualifying, so that a
/// stage full of health bars does not search the scene once per bar and frame.
class MainCameraLookup final : public WorldSystem {
  public:
    explicit MainCameraLookup(World& world) : world_(world) {}

    Transform* Get() {
        Transform* t = camera_.get();
        if (!t || !t->gameObject().ActiveInHierarchy() || !t->gameObject().CompareTag("MainCamera")) {
            SceneObject* found = world_.FindWithTag("MainCamera");
            camera_ = found ? &found->transform() : nullptr;
        }
        return camera_.get();
    }

  private:
    World& world_;
    Ref<Transform> camera_;
};

}  // namespace

void HealthBar::Reflect(TypeBuilder<HealthBar>& t) {
    t.Field("bar", &HealthBar::bar)
        .Field("currHealth", &HealthBar::currHealth)
        .Field("maxHealth", &HealthBar::maxHealth)
        .Field("maxBarScale", &HealthBar::maxBarScale);
}
RS_COMPONENT(HealthBar)

float HealthBar::Map(float x, float in_min, float in_max, float out_min, float out_max) {
    // An empty input range maps to the start of the output range instead of dividing by zero.
    if (in_max == in_min) return out_min;
    return MathHelper::Map(x, in_min, in_max, out_min, out_max);
}

void HealthBar::TakeDamage(int damage) {
    if (currHealth > 0.0f && damage > 0) currHealth -= static_cast<float>(damage);
}

void HealthBar::Awake() {
    if (!bar) bar = gameObject().GetComponentInChildren<SpriteRenderer>(true);
    currHealth = maxHealth;
    if (bar) maxBarScale = bar->transform().localScale().x;
}

void HealthBar::LateUpdate() {
    // A health that is not a number would stay one through the clamp; it counts as none left.
    if (!(currHealth > 0.0f)) currHealth = 0.0f;
    if (currHealth > maxHealth) currHealth = maxHealth < 0.0f ? 0.0f : maxHealth;
    if (!bar) return;
    Transform& t = bar->transform();
    if (Transform* camera = world().System<MainCameraLookup>().Get())
        t.SetRotation(Quaternion::LookRotation(camera->forward()));
    const float width = maxHealth > 0.0f ? Map(currHealth, 0.0f, maxHealth, 0.0f, maxBarScale) : 0.0f;
    t.SetLocalScale({width, t.localScale().y, 0.0f});
}

}  // namespace rs
