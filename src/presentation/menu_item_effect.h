// A menu item that slides in from the left while it fades in: on an interface element with a background
// image and, as its first child, an item image. It plays once when the component starts, after `delay`.
#pragma once

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"

namespace rs {

class RectTransform;
class UiImage;

class MenuItemEffect : public Component {
  public:
    static void Reflect(TypeBuilder<MenuItemEffect>& t);

    /// Where the slide starts, in canvas units, whatever `pos`.x says.
    static constexpr float kStartX = -1080.0f;
    static constexpr float kDuration = 0.5f;

    /// Tint of both images; its alpha is animated from 0 to 1.
    Color color{1.0f, 1.0f, 1.0f, 0.0f};
    /// Anchored position of the element; its x is animated, its y kept.
    Vector2 pos{kStartX, 0.0f};
    /// Seconds of game time before the effect starts.
    float delay = 0.0f;

    Ref<RectTransform> mTransform;
    Ref<UiImage> mBgImage;
    Ref<UiImage> mItemImage;

    void Start() override;

    /// The slide and fade over `duration` seconds, applied at the end of each frame until it is complete.
    TimedRoutine EffectCoroutine(float duration);

  private:
    void Apply();
};

}  // namespace rs
