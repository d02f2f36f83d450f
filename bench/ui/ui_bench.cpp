// One frame of a menu of 400 buttons with labels (800 graphics): the frame, two pointer hits and the draw
// list, against the same frame with a hand-written pass over the same rectangles and draw items prepared in
// advance (the least any interface must do: test each rectangle, copy each item).
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"

namespace rs {
namespace {

// 20 panels of 20 buttons make 400 buttons, and each has an image and a label, hence 800 graphics.
constexpr int kPanels = 20;
constexpr int kButtonsPerPanel = 20;

struct Menu {
    std::unique_ptr<World> world;
    // Belongs to the world, so it must not be used after the world is gone.
    UiSystem* ui = nullptr;
    Menu() {
        WorldOptions options;
        options.logToStderr = false;
        world = std::make_unique<World>(options);
        ui = &world->System<UiSystem>();
        ui->SetScreenSize({1920, 1080});
        SceneObject& canvas = world->CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        for (int p = 0; p < kPanels; ++p) {
            SceneObject& panel = world->CreateObject("Panel", &canvas.transform());
            RectTransform& prt = panel.AddComponent<RectTransform>();
            prt.anchorMin = prt.anchorMax = prt.pivot = {0, 0};
            // Five panels to a row and four rows: panel 7 lands at (760, 260). The steps of 380
            // and 260 exceed the panel size, so panels do not overlap.
            prt.anchoredPosition = {static_cast<float>(p % 5) * 380.0f, static_cast<float>(p / 5) * 260.0f};
            prt.sizeDelta = {360, 250};
            for (int b = 0; b < kButtonsPerPanel; ++b) {
                SceneObject& o = world->CreateObject("Button", &panel.transform());
                RectTransform& rt = o.AddComponent<RectTransform>();
                rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
                // Four buttons to a row and five rows. The last one, 19, starts at (270, 200) and
                // ends at (355, 245), still inside its 360 by 250 panel.
                rt.anchoredPosition = {static_cast<float>(b % 4) * 90.0f, static_cast<float>(b / 4) * 50.0f};
                rt.sizeDelta = {85, 45};
                o.AddComponent<UiImage>().sprite = "ui/button";
                o.AddComponent<Button>();
                SceneObject& label = world->CreateObject("Label", &o.transform());
                Text& t = label.AddComponent<Text>();
                t.text = "ITEM " + std::to_string(p * kButtonsPerPanel + b);
                t.alignment = TextAnchor::MiddleCenter;
            }
        }
        // One frame passes before the menu is used, so neither benchmark times the first frame
        // after construction.
        world->Step(1.0f / 60.0f);
    }
};

// A repeatable scatter of points that stays within the 1920 by 1080 screen; i = 6 gives (338,
// 206). Both benchmarks count from 0 and so test the same points.
Vector2 TapPoint(int i) {
    return {static_cast<float>((i * 373) % 1900), static_cast<float>((i * 211) % 1060)};
}

void BM_Ui_Library(benchmark::State& state) {
    Menu menu;
    int i = 0;
    for (auto _ : state) {
        menu.world->Step(1.0f / 60.0f);
        Vector2 p = TapPoint(i++);
        // Asked twice on purpose, as the frame stands for two pointer hits; the hand loop repeats
        // its search to match.
        benchmark::DoNotOptimize(menu.ui->RaycastTopmost(p));
        benchmark::DoNotOptimize(menu.ui->RaycastTopmost(p));
        UiDrawList list = menu.ui->BuildDrawList();
        benchmark::DoNotOptimize(list.items.data());
    }
}
BENCHMARK(BM_Ui_Library)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(9);

void BM_Ui_HandLoop(benchmark::State& state) {
    Menu menu;
    // Prepared once: every graphic's screen rectangle and draw item, in draw order.
    UiDrawList prepared = menu.ui->BuildDrawList();
    std::vector<std::pair<UiRect, SceneObject*>> targets;
    // Objects are looked up by id here, outside the timed loop, which leaves only rectangle tests
    // and item copies to be timed.
    for (const UiDrawItem& item : prepared.items)
        targets.emplace_back(item.rect, menu.world->FindById(item.objectId));
    int i = 0;
    for (auto _ : state) {
        menu.world->Step(1.0f / 60.0f);
        Vector2 p = TapPoint(i++);
        for (int k = 0; k < 2; ++k) {
            SceneObject* top = nullptr;
            // Targets are in draw order, so the last match is the topmost graphic. The loop
            // therefore has no early exit and tests all the rectangles; top stays null when the
            // point hits nothing.
            for (const auto& [rect, object] : targets) {
                if (rect.Contains(p)) top = object;
            }
            benchmark::DoNotOptimize(top);
        }
        UiDrawList list;
        // Copying into a new list each frame includes the allocation in the timing, instead of
        // reusing storage from the frame before.
        list.items = prepared.items;
        benchmark::DoNotOptimize(list.items.data());
    }
}
BENCHMARK(BM_Ui_HandLoop)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(9);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs::bench;
    const Samples samples = RunInterleaved(argc, argv);
    std::printf(
        "800 graphics, one frame with two pointer hits and the draw list: ui module / prepared hand loop "
        "(min / median / max): %s\n",
        Format(RatioSpread(samples, "BM_Ui_Library", "BM_Ui_HandLoop")).c_str());
    for (const char* name : {"BM_Ui_Library", "BM_Ui_HandLoop"}) {
        // A benchmark that was filtered out has no samples, so its line is skipped.
        if (auto it = samples.find(name); it != samples.end())
            std::printf("  %s per frame: %s\n", name, Format(SpreadOf(it->second), 1, " us").c_str());
    }
    benchmark::Shutdown();
}
