// What the interface looks like this frame, for the renderer: screen items in draw order (canvases by
// sorting order, each in hierarchy order; then the overlay on top), and the world-space sprites and 3D
// texts. Positions and sizes are screen pixels (top-left origin, y down); colours are final (the
// element's colour times the widget state tint).
#pragma once

#include <string>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/matrix4x4.h"
#include "platform/ui/ui_types.h"

namespace rs {

struct UiDrawItem {
    enum class Kind { Rect, Image, Text };
    Kind kind = Kind::Rect;
    UiRect rect;
    Color color = Color::white();
    /// Image: the sprite name.
    std::string sprite;
    /// Text: the string, its font size in screen pixels and alignment in `rect`.
    std::string text;
    float fontSize = 0.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    /// The scene object drawn (0 for overlay items), for debugging and screenshots of one element.
    int objectId = 0;
};

struct UiWorldSprite {
    Matrix4x4 localToWorld;
    std::string sprite;
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;
    int sortingOrder = 0;
};

struct UiWorldText {
    Matrix4x4 localToWorld;
    std::string text;
    Color color = Color::white();
    int fontSize = 13;
    float characterSize = 0.1f;
    TextAnchor anchor = TextAnchor::MiddleCenter;
};

struct UiDrawList {
    Vector2 screenSize;
    std::vector<UiDrawItem> items;
    std::vector<UiWorldSprite> worldSprites;
    std::vector<UiWorldText> worldTexts;
};

}  // namespace rs
