// What the local ad and survey provider shows while its "video" or survey runs: a full-screen panel over
// every canvas with a caption and the seconds left.
#pragma once

#include <string>

#include "platform/core/object.h"

namespace rs {

class SceneObject;
class Text;
class World;

class VideoPlaceholder {
  public:
    /// Shows the panel with `caption` and `seconds` left.
    void Show(World& world, const std::string& caption, float seconds);
    /// Counts down `dt` seconds; true when the time is up (the panel is then gone).
    bool Advance(float dt);
    void Hide();
    bool showing() const { return showing_; }
    float secondsLeft() const { return left_; }

  private:
    void WriteLabel();
    World* world_ = nullptr;
    Ref<SceneObject> panel_;
    Ref<Text> label_;
    std::string caption_;
    float left_ = 0.0f;
    bool showing_ = false;
};

}  // namespace rs
