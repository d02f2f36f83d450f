// The user interface of one world: input state (pointers, keys, the back key = Escape), routing of pointer
// events to the widgets, the immediate-mode overlay, the input-script player and the draw list.
//
// Input arrives through the entry points below (the window's events, scripts, tests). It is queued and
// delivered at the start of the next frame, in arrival order, before the components' Update: pointer events
// go to the overlay's controls first, then to the topmost raycast target of the canvases (see
// pointer_handlers.h); keys set the key state read during that frame; typed text goes to the focused input
// field. Reach it with `world.System<UiSystem>()`.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"
#include "platform/core/world.h"
#include "platform/ui/input_script.h"
#include "platform/ui/key_code.h"
#include "platform/ui/ui_draw_list.h"
#include "platform/ui/ui_overlay.h"
#include "platform/ui/ui_types.h"

namespace rs {

class Canvas;
class InputField;
class SpriteRenderer;
class TextMesh;
struct TypeInfo;

enum class ScreenOrientation { Portrait, LandscapeLeft };

class UiSystem final : public WorldSystem {
  public:
    static constexpr int kMousePointer = -1;
    /// Pointer ids used for presses on named widgets.
    static constexpr int kFirstWidgetPointer = 1000;

    explicit UiSystem(World& world);
    ~UiSystem() override;

    // ---- screen
    /// The window's size in pixels (headless: 1280 × 720 unless set).
    void SetScreenSize(Vector2 pixels);
    Vector2 screenSize() const { return screenSize_; }
    /// Landscape when the screen is wider than high (the window's aspect decides it on a desktop).
    ScreenOrientation orientation() const;
    /// What the game last asked for; a desktop window does not turn, so it only records the request.
    void RequestOrientation(ScreenOrientation orientation) { requestedOrientation_ = orientation; }
    std::optional<ScreenOrientation> requestedOrientation() const { return requestedOrientation_; }

    // ---- input entry points (window events, scripts, tests); delivered at the start of the next frame
    void PointerDown(int pointerId, Vector2 position);
    /// A pointer moved; while it is down this is a drag.
    void PointerMove(int pointerId, Vector2 position);
    void PointerUp(int pointerId, Vector2 position);
    void KeyDown(KeyCode key);
    void KeyUp(KeyCode key);
    /// Text typed on the keyboard (UTF-8), for the focused input field.
    void TextInput(std::string_view utf8);

    // ---- injection on named objects (by object path, "Canvas/Panel_Controls/Button_Up")
    /// A pointer goes down at the centre of the widget and is routed from the widget itself (also when
    /// something covers it). A missing or inactive object is logged as a warning when delivered.
    void PressWidget(std::string_view path);
    /// Lifts the pointer that pressed the widget, where it is now.
    void ReleaseWidget(std::string_view path);
    void ClickWidget(std::string_view path);
    /// Moves the pointer that presses the widget by `offset` pixels (a drag).
    void DragWidget(std::string_view path, Vector2 offset);
    /// Focuses the input field at `path` and types the text into it.
    void TypeInto(std::string_view path, std::string_view text);
    /// Clicks the overlay button with this caption (as drawn in the last frame).
    void ClickOverlayButton(std::string_view caption);
    /// Sets the overlay slider with this ordinal (as drawn in the last frame).
    void SetOverlaySlider(int ordinal, float value);

    // ---- input state, for components' Update
    bool GetKey(KeyCode key) const;
    /// True during the frame in which the key went down; every component that asks sees it.
    bool GetKeyDown(KeyCode key) const;
    bool GetKeyUp(KeyCode key) const;
    /// The device's back key (Escape) went down this frame.
    bool BackKeyDown() const { return GetKeyDown(KeyCode::Escape); }
    /// "Horizontal" (Left/A −1, Right/D +1) or "Vertical" (Down/S −1, Up/W +1); 0 for other names.
    float GetAxis(std::string_view axis) const;

    struct Pointer {
        int id = 0;
        Vector2 position;
        bool pressed = false;
    };
    /// Pointers known now (pressed ones and the mouse).
    const std::vector<Pointer>& pointers() const { return pointers_; }
    const Pointer* FindPointer(int id) const;
    /// The number of pressed pointers.
    int pressedPointerCount() const;

    // ---- widgets
    UiOverlay& overlay() { return overlay_; }
    const UiOverlay& overlay() const { return overlay_; }
    /// The topmost canvas object under a screen point that catches pointers; null when none.
    SceneObject* RaycastTopmost(Vector2 position) const;
    InputField* focusedInputField() const;
    /// Focuses an input field (null ends the editing of the focused one, with onEndEdit).
    void Focus(InputField* field);
    /// Everything to draw now (call after the frame).
    UiDrawList BuildDrawList() const;
    /// Active, enabled canvases in draw order.
    std::vector<Canvas*> CanvasesInOrder() const;

    // ---- input scripts
    /// Plays the script from now on: each event is delivered in the first frame whose unscaled time has
    /// reached the event's time (counted from this call).
    void PlayScript(InputScript script);
    bool ScriptFinished() const { return scriptNext_ >= script_.events().size(); }

    // ---- used by the widgets
    void AddCanvas(Canvas& canvas);
    void RemoveCanvas(Canvas& canvas);
    void AddWorldSprite(SpriteRenderer& sprite);
    void RemoveWorldSprite(SpriteRenderer& sprite);
    void AddWorldText(TextMesh& text);
    void RemoveWorldText(TextMesh& text);
    /// Forgets the focus of a field that goes away, without onEndEdit.
    void DropFocus(InputField& field);
    /// What a component is to the interface (kRole... bits), cached per class.
    static constexpr unsigned kRoleGraphic = 1, kRoleImage = 2, kRoleText = 4, kRoleSelectable = 8,
                              kRoleCanvas = 16, kRoleRect = 32;
    unsigned RolesOf(const Component& c) const;
    /// Logs a binding problem as an error, once per world for the same text.
    void ReportBindingProblem(const std::string& message);

    void BeforeUpdate() override;
    void AfterLateUpdate() override;
    void OnObjectDestroyed(SceneObject& object) override;

  private:
    struct PointerEvent {
        enum class Phase { Down, Move, Up } phase;
        int pointerId;
        Vector2 position;
    };
    struct WidgetEvent {
        enum class Action { Press, Release, Drag, Type } action;
        std::string path;
        Vector2 offset;
        std::string text;
    };
    struct KeyEvent {
        KeyCode key;
        bool down;
    };
    struct TextEvent {
        std::string text;
    };
    struct OverlayEvent {
        std::string caption;  // empty for a slider
        int ordinal = 0;
        float value = 0.0f;
    };
    using Event = std::variant<PointerEvent, WidgetEvent, KeyEvent, TextEvent, OverlayEvent>;

    struct Press {
        int pointerId;
        Vector2 position;
        Vector2 pressPosition;
        bool overlay = false;
        bool routed = false;           // pressed on a named widget, not found under the pointer
        Ref<SceneObject> pressTarget;  // the down handler's object
        Ref<SceneObject> dragTarget;
        Ref<SceneObject> clickTarget;
        std::string widgetPath;  // presses on named widgets
    };

    /// One laid-out object of a canvas, in draw order.
    struct LaidOut {
        SceneObject* object;
        UiRect screen;
        float scaleY;
    };
    struct CanvasLayout {
        Canvas* canvas;
        std::vector<LaidOut> objects;
    };
    /// The layout of the active canvases in draw order, worked out when first asked for after the frame's
    /// updates and kept for the draw list and the next frame's input until an input event's handlers ran,
    /// an object was destroyed or the screen changed size.
    const std::vector<CanvasLayout>& Layout() const;
    void InvalidateLayout() { layoutValid_ = false; }

    void FeedScript();
    void Deliver(const Event& e);
    void DeliverPointer(const PointerEvent& e, SceneObject* routeFrom);
    void DeliverWidget(const WidgetEvent& e);
    void DeliverKey(const KeyEvent& e);
    Press* FindPress(int pointerId);
    Pointer& TouchPointer(int id);
    int WidgetPointerId(std::string_view path) const;
    void ForgetPointer(int pointerId);

    World& world_;
    Vector2 screenSize_{1280.0f, 720.0f};
    std::optional<ScreenOrientation> requestedOrientation_;
    std::vector<Event> queue_;
    std::vector<Pointer> pointers_;
    std::vector<Press> presses_;
    std::vector<bool> keyHeld_, keyDown_, keyUp_;
    UiOverlay overlay_;
    std::vector<Ref<Canvas>> canvases_;
    std::vector<Ref<SpriteRenderer>> worldSprites_;
    std::vector<Ref<TextMesh>> worldTexts_;
    Ref<InputField> focused_;
    std::set<std::string> reportedProblems_;
    mutable std::vector<std::pair<const TypeInfo*, unsigned>> roles_;  // a handful of classes
    mutable std::vector<CanvasLayout> layout_;
    mutable bool layoutValid_ = false;
    InputScript script_;
    std::size_t scriptNext_ = 0;
    double scriptStart_ = 0.0;
    int nextWidgetPointer_ = kFirstWidgetPointer;
};

}  // namespace rs
