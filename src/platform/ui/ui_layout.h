// Internal: the layout walk shared by rectangle queries, pointer routing and the draw list.
#pragma once

#include "platform/core/scene_object.h"
#include "platform/ui/ui_types.h"

namespace rs {

class Canvas;
class RectTransform;

namespace detail {

/// Maps an element's local units to screen pixels: screen = offset + scale × local.
struct UiMapping {
    Vector2 offset;
    Vector2 scale{1.0f, 1.0f};
    UiRect Apply(UiRect r) const {
        return {offset.x + r.x * scale.x, offset.y + r.y * scale.y, r.width * scale.x, r.height * scale.y};
    }
};

/// The layout of a canvas's own object: its whole rectangle and mapping.
void LayoutCanvas(const Canvas& canvas, UiRect& outRect, UiMapping& outMap);
/// The layout of `child` inside its parent's rectangle and mapping.
void LayoutChild(const SceneObject& child, UiRect parentRect, const UiMapping& parentMap, UiRect& outRect,
                 UiMapping& outMap);
/// The same with the child's RectTransform already found (null: it fills the parent).
void LayoutChild(const RectTransform* rt, const SceneObject& child, UiRect parentRect,
                 const UiMapping& parentMap, UiRect& outRect, UiMapping& outMap);
/// The layout of any object, walking up to its canvas; false when it is not under an active canvas.
bool LayoutOf(const SceneObject& object, UiRect& outRect, UiMapping& outMap);

}  // namespace detail
}  // namespace rs
