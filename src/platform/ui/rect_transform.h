// The rectangle of an interface element, laid out inside its parent's rectangle (or the canvas) by anchors,
// pivot, anchored position and size, in canvas units (reference pixels). The canvas scales them to the
// screen.
//
// Layout: with the parent rectangle P (top-left origin, y down), the anchor corners are
// P.position + anchorMin × P.size and P.position + anchorMax × P.size; the size is the anchor span plus
// `sizeDelta`; the pivot point sits at the anchor span's point `pivot`, moved by `anchoredPosition`.
// Anchors and pivot run from (0, 0) at the top-left to (1, 1) at the bottom-right. The object's
// Transform local scale (x, y) scales the rectangle and its children about the pivot; the Transform's
// position and rotation do not move interface elements. An object under a canvas without a RectTransform
// fills its parent's rectangle.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"
#include "platform/ui/ui_types.h"

namespace rs {

class Canvas;

class RectTransform : public Component {
  public:
    static void Reflect(TypeBuilder<RectTransform>& t);

    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 anchoredPosition;
    Vector2 sizeDelta{100.0f, 100.0f};

    /// The rectangle in its parent's units (canvas units, before scales), as laid out now.
    UiRect rect() const;
    /// The rectangle on the screen in pixels, as laid out now; empty when not under an active canvas.
    UiRect screenRect() const;
    /// The canvas this element is laid out in (the nearest one above it, or on it).
    Canvas* canvas() const;
};

/// Screen rectangle of any object under a canvas (its own RectTransform, or its parent's rectangle).
UiRect ScreenRectOf(const SceneObject& object);

}  // namespace rs
