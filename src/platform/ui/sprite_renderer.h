// A sprite drawn in the 3D world at the object's pose (ground markers, the placement reticle), tinted by its
// colour; a colour with alpha 0 hides it.
#pragma once

#include <string>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class SpriteRenderer : public Component {
  public:
    static void Reflect(TypeBuilder<SpriteRenderer>& t);

    /// Sprite name, resolved by the renderer; empty draws a plain unit square.
    std::string sprite;
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;
    int sortingOrder = 0;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace rs
