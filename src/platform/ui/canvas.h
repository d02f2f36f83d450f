// A screen-space canvas: the root of a tree of interface elements, drawn over the 3D view. Its rectangle is
// the whole screen; with `scaleWithScreenSize` one canvas unit is scaled so that the reference resolution
// fits the screen, blending width and height matching by `matchWidthOrHeight` (0 width, 1 height) on a
// logarithmic scale. Canvases draw (and take pointers) in `sortingOrder`, higher on top; equal orders
// draw in the order they were enabled (the later one on top).
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"

namespace rs {

class Canvas : public Component {
  public:
    static void Reflect(TypeBuilder<Canvas>& t);

    Vector2 referenceResolution{1920.0f, 1080.0f};
    float matchWidthOrHeight = 0.5f;
    bool scaleWithScreenSize = true;
    int sortingOrder = 0;

    /// Screen pixels per canvas unit for the current screen size.
    float scaleFactor() const;
    /// The canvas size in canvas units (the screen size divided by the scale factor).
    Vector2 size() const;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace rs
