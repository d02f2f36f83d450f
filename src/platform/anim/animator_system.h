// The per-world driver of the animators: advances every enabled animator once per frame after the
// components' updates, hands out root motion, and loads controllers from content/animators/ (each file
// once per world).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/core/world.h"

namespace rs {

class Animator;

class AnimatorSystem final : public WorldSystem {
  public:
    explicit AnimatorSystem(World& world) : world_(world) {}

    void AfterUpdate() override;

    void Register(Animator& animator);
    void Unregister(Animator& animator);

    /// The controller "animators/NAME"; null (with one logged error per name) when missing or malformed.
    std::shared_ptr<const AnimatorController> LoadController(std::string_view name);

  private:
    World& world_;
    std::vector<Ref<Animator>> animators_;
    bool dirty_ = false;
    std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> cache_;
};

}  // namespace rs
