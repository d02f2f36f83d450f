// Fuzz target: any bytes as an input script. Parsing either succeeds or names the bad line; a parsed script
// is replayed into a small interface, where unknown paths are warnings and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/input_script.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"

namespace {

// Puts a 100 by 40 widget on the canvas, placed from the canvas's (0, 0) corner. Callers pass x in
// steps of 120, which leaves gaps of 20, so a pointer position hits one widget at most.
rs::SceneObject& Widget(rs::World& world, rs::SceneObject& canvas, const char* name, float x) {
    rs::SceneObject& o = world.CreateObject(name, &canvas.transform());
    auto& rt = o.AddComponent<rs::RectTransform>();
    rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
    rt.anchoredPosition = {x, 10};
    rt.sizeDelta = {100, 40};
    o.AddComponent<rs::UiImage>();
    return o;
}

}  // namespace

// Text that does not parse must be refused with an error that begins with the script name given to
// Parse; text that does is played against four widgets, two of which change the scene from inside
// their own callbacks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto script =
        rs::InputScript::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", error);
    if (!script) {
        if (error.rfind("fuzz:", 0) != 0) __builtin_trap();
        return 0;
    }
    rs::WorldOptions options;
    options.logToStderr = false;
    rs::World world(options);
    rs::SceneObject& canvas = world.CreateObject("Canvas");
    canvas.AddComponent<rs::Canvas>();
    rs::SceneObject& hold = Widget(world, canvas, "Hold", 0);
    auto& button = hold.AddComponent<rs::HoldButton>();
    // Switches the button off while its own press is being handled, so the release that follows
    // finds it inactive.
    button.onPress.AddListener([&hold] { hold.SetActive(false); });
    // Removes the slider while the script is running, so later steps may name a path that no
    // longer exists.
    Widget(world, canvas, "Button", 120).AddComponent<rs::Button>().onClick.AddListener([&world] {
        world.Destroy(world.Find("Canvas/Slider"));
    });
    Widget(world, canvas, "Slider", 240).AddComponent<rs::Slider>();
    Widget(world, canvas, "Input", 360).AddComponent<rs::InputField>();
    auto& ui = world.System<rs::UiSystem>();
    ui.PlayScript(std::move(*script));
    // At most 240 frames of 0.05 s, which is 12 simulated seconds, so a script with long waits
    // cannot hold up the run.
    for (int frame = 0; frame < 240 && !ui.ScriptFinished() && !world.QuitRequested(); ++frame) {
        // The overlay is declared again in each frame, before the step, so that scripted input can
        // meet its controls as well as the canvas widgets.
        ui.overlay().BeginArea({0, 100, 300, 200});
        ui.overlay().Button("Save settings");
        ui.overlay().HorizontalSlider(0.5f, 0, 1);
        ui.overlay().EndArea();
        world.Step(0.05f);
    }
    (void)ui.BuildDrawList();
    return 0;
}
