// The immediate-mode overlay: a tuning panel drawn every frame, clicked and slid by pointers and scripts.
#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "platform/ui/button.h"
#include "ui_fixture.h"

namespace rs {

/// A configuration overlay on the left half of the screen, drawn every frame.
class TuningPanel : public Component {
  public:
    bool showConfig = false, showLog = false;
    float turnpower = 45;
    int rowSkip = 8;
    int saves = 0;
    // Drawing and input happen in the same pass: each control call adds an item and returns its
    // result at once, and the state lives in this component. A click on Config therefore shows the
    // settings within the same Update.
    void Update() override {
        UiSystem& ui = world().System<UiSystem>();
        UiOverlay& gui = ui.overlay();
        gui.BeginArea({0, 0, ui.screenSize().x / 2, ui.screenSize().y});
        gui.BeginHorizontal();
        if (gui.Button("Config")) showConfig = !showConfig;
        for (int i = 0; i < 3; ++i)
            gui.Label(std::string(41, ' '));
        gui.EndHorizontal();
        if (showConfig) {
            // The caption is made before the slider call below it, so while the slider moves the
            // text shows the value from before this frame's change.
            gui.Label("Yaw Speed " + std::to_string(static_cast<int>(turnpower)));
            turnpower = gui.HorizontalSlider(turnpower, 1, 300);
            gui.Label("Row Skip " + std::to_string(rowSkip));
            // The slider works in floats and the cast drops the fraction; max keeps the result at
            // 1 or more.
            rowSkip = std::max(1, static_cast<int>(gui.HorizontalSlider(static_cast<float>(rowSkip), 1, 64)));
            if (gui.Button(showLog ? "Hide Log" : "Show Log")) {
                showLog = !showLog;
                // The block isn't left early, so the save button below is still drawn in this
                // frame and can take a click in it. The settings disappear from the next frame on.
                showConfig = false;
            }
            if (gui.Button("Save settings")) ++saves;
        }
        gui.EndArea();
    }
};
RS_COMPONENT(TuningPanel)

namespace {

using testing::UiFixture;
using Calls = std::vector<std::string>;

struct OverlayRig {
    UiFixture f;
    // Members are initialised in declaration order, so the panel has to stay below the fixture
    // whose world it is created in.
    TuningPanel& panel = f.world->CreateObject("Camera").AddComponent<TuningPanel>();
    // One frame has to run first, because the buttons don't exist in the overlay until Update has
    // drawn them.
    OverlayRig() { f.Frame(); }
    // A missing button is recorded as a failure and an empty item is returned, so the test goes on
    // without a null pointer. EXPECT is needed here, as the fatal ASSERT macros work only in
    // functions that return void.
    const UiOverlay::Item& Button(const char* caption) {
        const UiOverlay::Item* b = f.ui->overlay().FindButton(caption);
        EXPECT_NE(b, nullptr) << caption;
        static const UiOverlay::Item none{};
        return b ? *b : none;
    }
};

TEST(Overlay, LaysOutRowsInTheArea) {
    OverlayRig r;
    r.f.ui->ClickOverlayButton("Config");
    r.f.Frame(2);
    const auto& items = r.f.ui->overlay().items();
    // Config and three labels make up the first row; below it come two labels with their sliders
    // and then two buttons, ten items in all.
    ASSERT_EQ(items.size(), 10u);
    // The first row: a button and three labels sharing the 400 pixels of the area.
    const float w = (400 - 3 * UiOverlay::kSpacing) / 4;
    EXPECT_EQ(items[0].rect, (UiRect{0, 0, w, UiOverlay::kRowHeight}));
    EXPECT_EQ(items[3].rect, (UiRect{3 * (w + UiOverlay::kSpacing), 0, w, UiOverlay::kRowHeight}));
    // Then one full-width row each.
    const float row = UiOverlay::kRowHeight + UiOverlay::kSpacing;
    EXPECT_EQ(items[4].text, "Yaw Speed 45");
    EXPECT_EQ(items[4].rect, (UiRect{0, row, 400, UiOverlay::kRowHeight}));
    EXPECT_EQ(items[5].kind, UiOverlay::Kind::Slider);
    // The slider is in the third row, below its own label, so it is two row steps down.
    EXPECT_EQ(items[5].rect.y, 2 * row);
    EXPECT_EQ(items[9].text, "Save settings");
    // Ordinals count from 0 within a kind: Config is button 0, Show Log is 1 and Save settings is
    // 2, whatever labels and sliders lie between them.
    EXPECT_EQ(items[9].ordinal, 2);
}

TEST(Overlay, ScriptedClicksAndSliders) {
    OverlayRig r;
    r.f.ui->ClickOverlayButton("Config");
    r.f.Frame();
    EXPECT_TRUE(r.panel.showConfig);
    r.f.ui->SetOverlaySlider(0, 120);
    r.f.ui->SetOverlaySlider(1, -5);  // kept within the range
    r.f.Frame();
    EXPECT_EQ(r.panel.turnpower, 120);
    EXPECT_EQ(r.panel.rowSkip, 1);
    r.f.Frame();
    EXPECT_EQ(r.panel.turnpower, 120) << "a set value is used once, then the component's own value holds";
    // Both clicks are handled in one Update. Show Log closes the settings, but the save button is
    // still drawn in that pass, so its click counts too.
    r.f.ui->ClickOverlayButton("Save settings");
    r.f.ui->ClickOverlayButton("Show Log");
    r.f.Frame();
    EXPECT_EQ(r.panel.saves, 1);
    EXPECT_TRUE(r.panel.showLog);
    EXPECT_FALSE(r.panel.showConfig);
    r.f.ui->ClickOverlayButton("Save settings");  // still on screen, gone from the frame that gets the click
    r.f.Frame();
    EXPECT_EQ(r.panel.saves, 1);
    // The button was on screen when the click was asked for, so losing it a frame later is no
    // mistake in the script and gives no warning. The next click names a button that was already
    // gone, and that one must be reported.
    EXPECT_FALSE(r.f.world->log().Contains(LogLevel::Warning, "UI: no overlay button"));
    r.f.ui->ClickOverlayButton("Save settings");
    r.f.Frame();
    EXPECT_TRUE(
        r.f.world->log().Contains(LogLevel::Warning, "UI: no overlay button 'Save settings' to click"));
}

TEST(Overlay, PointersHitTheOverlayBeforeTheCanvases) {
    OverlayRig r;
    SceneObject& host = r.f.world->CreateObject("Host");
    CallRecorder& rec = host.AddComponent<CallRecorder>();
    // The button covers the whole 800 by 600 screen, so a pointer that the overlay lets through is
    // sure to land on it and record a Ping.
    Button& under = r.f.Widget("Under", {0, 0, 800, 600}).AddComponent<Button>();
    under.onClick.calls.push_back({&host, "", "Ping", {}});
    Vector2 config = r.Button("Config").rect.center();
    r.f.Tap(config);
    r.f.Frame();
    EXPECT_TRUE(r.panel.showConfig);
    EXPECT_TRUE(rec.Take().empty()) << "the button under the overlay gets nothing";
    // Pressing an overlay button and releasing outside it is no click.
    r.f.ui->PointerDown(0, config);
    r.f.Frame();
    EXPECT_TRUE(r.f.ui->overlay().FindButton("Config")->pressed);
    // The release point is over the canvas button, but the press began on the overlay. Neither may
    // count it as a click: the config flag stays as it was, and the final check finds no extra
    // Ping.
    r.f.ui->PointerUp(0, {config.x, 500});
    r.f.Frame(2);
    EXPECT_TRUE(r.panel.showConfig);
    // A slider follows the pointer across its width.
    const UiOverlay::Item* slider = r.f.ui->overlay().FindSlider(0);
    ASSERT_NE(slider, nullptr);
    // A quarter of the way along a slider from 1 to 300 is 1 + 299 * 0.25 = 75.75.
    Vector2 at{slider->rect.x + slider->rect.width * 0.25f, slider->rect.center().y};
    r.f.ui->PointerDown(1, at);
    r.f.Frame();
    EXPECT_NEAR(r.panel.turnpower, 1 + 299 * 0.25f, 1e-3f);
    // The pointer is now past the slider's right end. The slider keeps following the pointer that
    // pressed it and stops at its maximum of 300.
    r.f.ui->PointerMove(1, {slider->rect.xMax() + 50, at.y});
    r.f.Frame();
    EXPECT_EQ(r.panel.turnpower, 300);
    r.f.ui->PointerUp(1, {slider->rect.xMax() + 50, at.y});
    r.f.Frame();
    // Outside the overlay's controls the canvas gets the pointer.
    r.f.Tap({700, 300});
    // Exactly one Ping, from the tap at x = 700, which is outside the 400-pixel area. The earlier
    // presses and releases on the overlay must not have added others.
    EXPECT_EQ(rec.Take(), Calls{"Ping"});
}

}  // namespace
}  // namespace rs
