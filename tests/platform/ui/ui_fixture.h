// A small interface for the ui tests: one unscaled canvas (canvas units are screen pixels) and helpers that
// put widgets at exact rectangles, plus a component that records the named calls it receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/type_builder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {

/// Receives widget bindings and writes each call into `calls`.
class CallRecorder : public Component {
  public:
    static void Reflect(TypeBuilder<CallRecorder>& t);
    std::vector<std::string> calls;
    void Ping() { calls.push_back("Ping"); }
    void Move(int dir) { calls.push_back("Move " + std::to_string(dir)); }
    void Stop() { calls.push_back("Stop"); }
    void Level(float v);
    void Flag(bool on) { calls.push_back(on ? "Flag on" : "Flag off"); }
    void Submit(std::string text) { calls.push_back("Submit " + text); }
    void OnApplicationPause(bool paused) override { calls.push_back(paused ? "Paused" : "Resumed"); }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

namespace testing {

struct UiFixture {
    std::unique_ptr<World> world;
    UiSystem* ui = nullptr;
    SceneObject* canvas = nullptr;

    explicit UiFixture(std::shared_ptr<const ContentLibrary> content = nullptr)
        : world(MakeWorld(std::move(content))) {
        ui = &world->System<UiSystem>();
        ui->SetScreenSize({800, 600});
        canvas = &world->CreateObject("Canvas");
        Canvas& c = canvas->AddComponent<Canvas>();
        c.scaleWithScreenSize = false;
    }

    /// An object with a RectTransform at `rect` (top-left corner and size, in the parent's units) and an
    /// Image, under `parent` (the canvas when null).
    SceneObject& Widget(const std::string& name, UiRect rect, SceneObject* parent = nullptr) {
        SceneObject& o = world->CreateObject(name, &(parent ? *parent : *canvas).transform());
        RectTransform& rt = o.AddComponent<RectTransform>();
        rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
        rt.anchoredPosition = rect.position();
        rt.sizeDelta = rect.size();
        o.AddComponent<UiImage>();
        return o;
    }

    /// One frame of 1/60 s: queued input is delivered at its start.
    void Frame(int n = 1) { world->StepFrames(n, 1.0f / 60.0f); }
    void Tap(Vector2 p, int pointer = 0) {
        ui->PointerDown(pointer, p);
        ui->PointerUp(pointer, p);
        Frame();
    }
};

}  // namespace testing
}  // namespace rs
