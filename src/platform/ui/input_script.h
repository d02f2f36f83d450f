// A script of timed input events for replaying a session headless (`rotorstage --input FILE`); the format
// is described in docs/input.md. One event per line: a time in seconds of real (unscaled) time since the
// run started, a command and its arguments; "#" starts a comment. Times never go backwards.
//
//   0.5  press   Canvas/Panel_Controls/Button_Up
//   1.5  release Canvas/Panel_Controls/Button_Up
//   2    down 640 360          # pointer 0 at (640, 360); "down X Y ID" for another pointer
//   2.1  move 700 360
//   2.2  up 700 360
//   3    key Escape            # keydown + keyup; also "keydown KEY", "keyup KEY"
//   4    accel 0 -1 0
//   5    type Canvas/Console/Input "vorte"
//   6    pause                 # the app goes to the background; "resume" brings it back
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vector2.h"
#include "platform/core/vector3.h"
#include "platform/ui/key_code.h"

namespace rs {

struct InputScriptEvent {
    enum class Kind {
        Press,          // path: press the widget (a pointer goes down on it)
        Release,        // path: lift the pointer that pressed it
        Click,          // path: press and release
        DragWidget,     // path, position (offset): move the pointer that presses the widget by an offset
        PointerDown,    // position, pointerId
        PointerMove,    // position, pointerId
        PointerUp,      // position, pointerId
        KeyDown,        // key
        KeyUp,          // key
        KeyTap,         // key: down and up
        Accelerometer,  // vector: held by the simulated device (DeviceSystem::SetAcceleration)
        Type,           // path, text: focus the input field and type the text
        OverlayButton,  // text: click the overlay button with this caption
        OverlaySlider,  // pointerId (the slider's ordinal), value
        Pause,          // the application is paused (focus lost, minimised)
        Resume,         // the application is resumed
        Quit,
    };
    double time = 0.0;
    Kind kind = Kind::Quit;
    std::string path;
    std::string text;
    Vector2 position;
    int pointerId = 0;
    KeyCode key = KeyCode::None;
    Vector3 vector;
    float value = 0.0f;
    int line = 0;
};

class InputScript {
  public:
    /// Parses a script; on the first malformed line returns nullopt with
    /// `outError` = "SOURCE:LINE: what is wrong".
    static std::optional<InputScript> Parse(std::string_view text, std::string_view sourceName,
                                            std::string& outError);
    /// Reads and parses a file; a missing or unreadable file is an error too.
    static std::optional<InputScript> Load(const std::string& path, std::string& outError);

    const std::vector<InputScriptEvent>& events() const { return events_; }

  private:
    std::vector<InputScriptEvent> events_;
};

}  // namespace rs
