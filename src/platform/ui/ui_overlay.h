// The immediate-mode overlay: components that draw their own controls call it every frame from Update, and
// a button returns true in the frame after it was clicked; a slider returns its new value. The overlay lies
// over every canvas and works headless: it lays its controls out in screen pixels and keeps what it laid
// out, so pointers, scripts and tests can hit them.
//
//   UiOverlay& gui = world().System<UiSystem>().overlay();
//   gui.BeginArea({0, 0, screen.x / 2, screen.y});
//   gui.BeginHorizontal();
//   if (gui.Button("Config")) showConfig = !showConfig;
//   gui.Label("   ");
//   gui.EndHorizontal();
//   turnpower = gui.HorizontalSlider(turnpower, 1, 300);
//   gui.EndArea();
//
// Layout: controls stack top to bottom in the current area (the whole screen outside an area), one row
// each, `kRowHeight` pixels high and `kSpacing` apart, as wide as the area; the controls of a horizontal
// row share its width equally. A control is known by its kind and its place among the controls of that kind
// drawn in the frame (the third button, the first slider).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/color.h"
#include "platform/ui/ui_types.h"

namespace rs {

class UiOverlay {
  public:
    static constexpr float kRowHeight = 24.0f;
    static constexpr float kSpacing = 2.0f;

    enum class Kind { Label, Button, Slider, Box };
    /// One control as laid out in a frame.
    struct Item {
        Kind kind;
        UiRect rect;
        std::string text;              // label and button caption
        Color color = Color::white();  // label text, box fill
        float value = 0.0f;            // slider
        float minValue = 0.0f;
        float maxValue = 0.0f;
        int ordinal = 0;       // place among the controls of its kind in the frame
        bool pressed = false;  // a pointer holds it (button look)
    };

    void BeginArea(UiRect screenRect);
    void EndArea();
    void BeginHorizontal();
    void EndHorizontal();
    void Label(std::string_view text);
    void Label(std::string_view text, Color color);
    /// A filled rectangle in screen pixels behind the controls drawn after it; it takes no row.
    void Box(UiRect screenRect, Color color);
    /// True in the frame after a click on it.
    bool Button(std::string_view text);
    /// The value, or the one a pointer or script set on it since the last frame (kept within the range).
    float HorizontalSlider(float value, float minValue, float maxValue);

    /// The controls of the frame being drawn (after the frame: the ones on screen now).
    const std::vector<Item>& items() const { return items_; }
    /// The first button with this caption on screen now; null if none.
    const Item* FindButton(std::string_view caption) const;
    /// The slider with this ordinal on screen now; null if none.
    const Item* FindSlider(int ordinal) const;

  private:
    friend class UiSystem;
    struct Frame {
        UiRect rect;
        float cursorY = 0.0f;
        bool open = false;
    };
    struct Row {
        bool open = false;
        std::size_t first = 0;
        float y = 0.0f;
    };
    void SetScreen(UiRect screen) { screen_ = screen; }
    /// Starts a new frame: the controls drawn so far become the last frame's.
    void NewFrame();
    Frame& CurrentFrame();
    UiRect NextRect();
    int NextOrdinal(Kind kind) const;
    bool IsCaptured(Kind kind, int ordinal) const;
    const Item* Find(Kind kind, int ordinal) const;
    void SlideTo(const Item& slider, Vector2 position);
    /// Pointer handling, on the controls on screen now; true when a control took the pointer.
    bool PointerDown(int pointerId, Vector2 position);
    void PointerMove(int pointerId, Vector2 position);
    void PointerUp(int pointerId, Vector2 position);
    void QueueClick(int ordinal) { pendingClicks_.push_back(ordinal); }
    void QueueSlider(int ordinal, float value);
    void DropPointer(int pointerId);

    UiRect screen_{0, 0, 1280, 720};
    Frame area_;
    Frame screenFrame_{screen_, 0.0f, true};
    Row row_;
    std::vector<Item> items_;
    std::vector<int> pendingClicks_;  // button ordinals clicked, for this frame
    std::vector<std::pair<int, float>> pendingSliders_;
    struct Capture {
        int pointerId;
        Kind kind;
        int ordinal;
    };
    std::vector<Capture> captures_;
};

}  // namespace rs
