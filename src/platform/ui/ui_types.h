// Plain value types of the user interface: screen rectangles, text alignment and pointer events.
// Screen positions are pixels with the origin at the top-left corner of the window and y pointing down.
#pragma once

#include <span>

#include "platform/core/vector2.h"

namespace rs {

/// An axis-aligned rectangle: top-left corner and size.
struct UiRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Vector2 position() const { return {x, y}; }
    constexpr Vector2 size() const { return {width, height}; }
    constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    /// Inclusive of the top and left edges, exclusive of the bottom and right ones.
    constexpr bool Contains(Vector2 p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    constexpr bool operator==(const UiRect&) const = default;
};

/// Where a text sits in its rectangle.
enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
std::span<const char* const> EnumNames(TextAnchor*);

/// What a pointer handler receives: one pointer (mouse or touch) at one moment.
struct PointerEventData {
    /// -1 for the mouse, 0 and up for touches; widget presses from scripts use 1000 and up.
    int pointerId = 0;
    /// Screen position in pixels.
    Vector2 position;
    /// Movement since the previous event of this pointer, in pixels (zero on pointer down).
    Vector2 delta;
    /// Where this pointer went down.
    Vector2 pressPosition;
};

}  // namespace rs
