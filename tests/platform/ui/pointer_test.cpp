// Pointer routing to components that handle pointers themselves, several pointers, keys and the back key.
#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "platform/ui/pointer_handlers.h"
#include "ui_fixture.h"

namespace rs {

/// A swipe pad: adds up the drag deltas of each press.
class TestPad : public Component, public IPointerDownHandler, public IDragHandler, public IPointerUpHandler {
  public:
    // downAt and travel describe the latest press, while the three counters run on across presses
    // until the test ends. Pointer ids are ignored here, so a test with several fingers gives each
    // finger its own pad.
    Vector2 downAt, upAt, travel;
    int downs = 0, drags = 0, ups = 0;
    void OnPointerDown(const PointerEventData& e) override {
        ++downs;
        downAt = e.position;
        travel = {};
    }
    void OnDrag(const PointerEventData& e) override {
        ++drags;
        travel += e.delta;
        // The press position must stay fixed while position moves on; it is compared with the
        // point stored at the last OnPointerDown.
        EXPECT_EQ(e.pressPosition, downAt);
    }
    void OnPointerUp(const PointerEventData& e) override {
        ++ups;
        upAt = e.position;
    }
};
RS_COMPONENT(TestPad)

/// Asks for the back key every frame, as a settings panel and a settings button do.
class BackListener : public Component {
  public:
    int backPresses = 0;
    void Update() override {
        // Asking must not use the press up: several listeners ask in the same frame and each has
        // to get the same answer.
        if (world().System<UiSystem>().BackKeyDown()) ++backPresses;
    }
};
RS_COMPONENT(BackListener)

namespace {

using testing::UiFixture;

TEST(Pointer, DragDeltasAddUpToThePointersTravel) {
    UiFixture f;
    TestPad& pad = f.Widget("Pad", {0, 0, 400, 300}).AddComponent<TestPad>();
    // The repeated {150, 80} is a move of zero length, and the last point is never sent as a move,
    // just as the place of the release.
    const Vector2 path[] = {{100, 100}, {103.5f, 99}, {150, 80}, {150, 80}, {420, 500}, {260.25f, 120.5f}};
    f.ui->PointerDown(0, path[0]);
    f.Frame();
    for (std::size_t i = 1; i + 1 < std::size(path); ++i) {
        f.ui->PointerMove(0, path[i]);
        // Frames run after the moves to path[2] and path[4], so path[1] and path[2] are delivered
        // together and must still arrive as two drags.
        if (i % 2 == 0) f.Frame();  // some moves share a frame
    }
    // Lifted somewhere the last move did not report: the final stretch still arrives as a drag.
    f.ui->PointerUp(0, path[std::size(path) - 1]);
    f.Frame();
    EXPECT_EQ(pad.downs, 1);
    EXPECT_EQ(pad.ups, 1);
    // Drags come from path[1], path[2], path[4] and the final stretch to path[5]; path[3] repeats
    // path[2] and adds none.
    EXPECT_EQ(pad.drags, 4) << "no event for a move that does not move";
    // From {100, 100} to {260.25, 120.5} this is {160.25, 20.5}, whatever detour the moves took in
    // between.
    Vector2 expected = path[std::size(path) - 1] - path[0];
    EXPECT_FLOAT_EQ(pad.travel.x, expected.x);
    EXPECT_FLOAT_EQ(pad.travel.y, expected.y);
    EXPECT_EQ(pad.upAt, path[std::size(path) - 1]);
}

TEST(Pointer, EachTouchKeepsItsOwnTargetAndDeltas) {
    UiFixture f;
    TestPad& left = f.Widget("Left", {0, 0, 400, 600}).AddComponent<TestPad>();
    TestPad& right = f.Widget("Right", {400, 0, 400, 600}).AddComponent<TestPad>();
    // Ids 3 and 7 are neither zero-based nor adjacent, so pointers have to be told apart by id and
    // not by position in a list.
    f.ui->PointerDown(3, {100, 100});
    f.ui->PointerDown(7, {500, 100});
    f.ui->PointerMove(3, {600, 150});  // crosses into the right pad: still the left pad's drag
    f.ui->PointerMove(7, {480, 300});
    f.Frame();
    EXPECT_EQ(f.ui->pressedPointerCount(), 2);
    f.ui->PointerUp(7, {450, 320});
    f.ui->PointerUp(3, {610, 150});
    f.Frame();
    // Pointer 3 goes from {100, 100} to {610, 150} and pointer 7 from {500, 100} to {450, 320}.
    // The last part of both journeys comes with the release, as no move reported it.
    EXPECT_EQ(left.travel, (Vector2{510, 50}));
    EXPECT_EQ(right.travel, (Vector2{-50, 220}));
    EXPECT_EQ(left.ups, 1);
    EXPECT_EQ(right.ups, 1);
    EXPECT_EQ(f.ui->pressedPointerCount(), 0);
}

TEST(Pointer, TheMouseStaysKnownButNotPressedAfterARelease) {
    UiFixture f;
    TestPad& pad = f.Widget("Pad", {0, 0, 400, 600}).AddComponent<TestPad>();
    f.ui->PointerDown(UiSystem::kMousePointer, {100, 100});
    f.Frame();
    EXPECT_EQ(f.ui->pressedPointerCount(), 1);
    f.ui->PointerUp(UiSystem::kMousePointer, {120, 100});
    f.Frame();
    EXPECT_EQ(pad.ups, 1);
    // The mouse keeps its record after the release, so FindPointer still returns it; whether it is
    // down has to be read from pressed, not from the record being there.
    const UiSystem::Pointer* mouse = f.ui->FindPointer(UiSystem::kMousePointer);
    ASSERT_NE(mouse, nullptr);
    EXPECT_FALSE(mouse->pressed);
    EXPECT_EQ(f.ui->pressedPointerCount(), 0);
}

TEST(Pointer, EventsClimbToTheFirstParentThatHandlesThem) {
    UiFixture f;
    SceneObject& area = f.Widget("Area", {0, 0, 300, 300});
    TestPad& pad = area.AddComponent<TestPad>();
    SceneObject& icon = f.Widget("Icon", {10, 10, 50, 50}, &area);
    // Neither Icon nor Badge has a pointer handler, so the event passes up the parents until it
    // meets the pad on Area.
    f.Widget("Badge", {20, 20, 10, 10}, &icon);
    f.ui->PointerDown(0, {25, 25});  // on the badge, inside the icon
    f.ui->PointerMove(0, {35, 45});
    f.ui->PointerUp(0, {35, 45});
    f.Frame();
    EXPECT_EQ(pad.downs, 1);
    EXPECT_EQ(pad.travel, (Vector2{10, 20}));
    // A disabled handler is passed over.
    pad.SetEnabled(false);
    // downs stays at the 1 counted before SetEnabled, since no other handler sits above the
    // disabled pad.
    f.Tap({25, 25});
    EXPECT_EQ(pad.downs, 1);
}

TEST(Pointer, PressOnANamedWidgetAndDragIt) {
    UiFixture f;
    TestPad& pad = f.Widget("Pad", {100, 100, 200, 100}).AddComponent<TestPad>();
    f.Widget("Cover", {0, 0, 800, 600});  // covers the pad: a named press still reaches it
    // A named press lands at the centre of the widget: 100 + 200 / 2 and 100 + 100 / 2 give the
    // {200, 150} expected in downAt.
    f.ui->PressWidget("Canvas/Pad");
    f.ui->DragWidget("Canvas/Pad", {30, -5});
    // Drag offsets are relative to where the pointer already is, so two of {30, -5} add up to {60,
    // -10}.
    f.ui->DragWidget("Canvas/Pad", {30, -5});
    f.ui->ReleaseWidget("Canvas/Pad");
    f.Frame();
    EXPECT_EQ(pad.downAt, (Vector2{200, 150}));
    EXPECT_EQ(pad.travel, (Vector2{60, -10}));
    EXPECT_EQ(pad.ups, 1);
    // The pad was already released, so this second release logs a warning and leaves ups at 1. An
    // unknown path is likewise a warning and not a failure.
    f.ui->ReleaseWidget("Canvas/Pad");
    f.ui->PressWidget("Canvas/Nothing");
    f.Frame();
    EXPECT_TRUE(f.world->log().Contains(LogLevel::Warning, "UI: 'Canvas/Pad' is not pressed"));
    EXPECT_TRUE(f.world->log().Contains(LogLevel::Warning, "UI: no active object 'Canvas/Nothing' to press"));
}

TEST(Keys, TheBackKeyReachesEveryListenerForOneFrame) {
    UiFixture f;
    BackListener& a = f.world->CreateObject("SettingsButton").AddComponent<BackListener>();
    BackListener& b = f.world->CreateObject("SettingsPanel").AddComponent<BackListener>();
    BackListener& c = f.world->CreateObject("Other").AddComponent<BackListener>();
    f.Frame();
    f.ui->KeyDown(KeyCode::Escape);
    // The key stays down for all three frames, but BackKeyDown reports the change from up to down,
    // so each listener counts 1. GetKey reports the state and is still true afterwards.
    f.Frame(3);  // held for three frames: one press
    EXPECT_EQ(a.backPresses, 1);
    EXPECT_EQ(b.backPresses, 1);
    EXPECT_EQ(c.backPresses, 1);
    EXPECT_TRUE(f.ui->GetKey(KeyCode::Escape));
    f.ui->KeyUp(KeyCode::Escape);
    f.Frame();
    EXPECT_TRUE(f.ui->GetKeyUp(KeyCode::Escape));
    f.Frame();
    // GetKeyUp also lasts a single frame: true in the frame that delivers the release, false in
    // the next.
    EXPECT_FALSE(f.ui->GetKeyUp(KeyCode::Escape));
    // A tap between two frames (down and up before the frame) still counts.
    f.ui->KeyDown(KeyCode::Escape);
    f.ui->KeyUp(KeyCode::Escape);
    f.Frame();
    EXPECT_EQ(a.backPresses, 2);
    EXPECT_EQ(b.backPresses, 2);
    EXPECT_EQ(c.backPresses, 2);
    // The press was counted although the key is already up again by the end of the frame that
    // delivered both events.
    EXPECT_FALSE(f.ui->GetKey(KeyCode::Escape));
}

TEST(Keys, AxesFromArrowsAndLetters) {
    UiFixture f;
    struct Case {
        std::vector<KeyCode> held;
        float horizontal, vertical;
    };
    // Opposite keys cancel to 0, and two keys for the same direction give 1, not 2. Up and W are
    // positive on the vertical axis.
    const Case cases[] = {
        {{}, 0, 0},
        {{KeyCode::RightArrow}, 1, 0},
        {{KeyCode::A}, -1, 0},
        {{KeyCode::A, KeyCode::D}, 0, 0},
        {{KeyCode::W, KeyCode::UpArrow}, 0, 1},
        {{KeyCode::S, KeyCode::LeftArrow}, -1, -1},
    };
    for (const Case& c : cases) {
        for (KeyCode k : c.held)
            f.ui->KeyDown(k);
        f.Frame();
        EXPECT_EQ(f.ui->GetAxis("Horizontal"), c.horizontal);
        EXPECT_EQ(f.ui->GetAxis("Vertical"), c.vertical);
        for (KeyCode k : c.held)
            f.ui->KeyUp(k);
        // This frame delivers the releases, so the next case does not start with keys still held.
        f.Frame();
    }
    EXPECT_EQ(f.ui->GetAxis("Mouse X"), 0);
}

TEST(Keys, NamesRoundTrip) {
    // Runs from 1 up to but not including Count, so value 0 is left out of the round trip.
    for (int i = 1; i < static_cast<int>(KeyCode::Count); ++i) {
        auto k = static_cast<KeyCode>(i);
        EXPECT_EQ(KeyCodeFromName(KeyName(k)), k) << KeyName(k);
    }
    EXPECT_EQ(KeyCodeFromName("escape"), KeyCode::Escape);
    // Lower case is accepted, but an abbreviation is not: an unknown name gives None.
    EXPECT_EQ(KeyCodeFromName("Esc"), KeyCode::None);
}

}  // namespace
}  // namespace rs
