// An image of the interface (component "UiImage"): a sprite tinted by the colour, or a plain rectangle of
// the colour without one.
#pragma once

#include <string>

#include "platform/ui/graphic.h"

namespace rs {

class UiImage : public Graphic {
  public:
    static void Reflect(TypeBuilder<UiImage>& t);

    /// Sprite name, resolved by the renderer ("ui/button_round"); empty draws a plain rectangle.
    std::string sprite;
};

}  // namespace rs
