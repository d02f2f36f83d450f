// Buttons, hold buttons, toggles, sliders and input fields driven through pointers and keys.
#include <gtest/gtest.h>

#include "platform/ui/active_switch.h"
#include "platform/ui/button.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/key_shortcut.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "ui_fixture.h"

namespace rs {
namespace {

using testing::UiFixture;
using Calls = std::vector<std::string>;

// Members are built in the order they are declared, and each initializer uses earlier ones: the
// world in f comes first, then the objects, then their components. Moving f or an object below its
// users would read it before it exists.
struct HoldRig {
    UiFixture f;
    SceneObject& controls = f.world->CreateObject("Controls");
    CallRecorder& rec = controls.AddComponent<CallRecorder>();
    SceneObject& up = f.Widget("Up", {100, 100, 50, 50});
    HoldButton& button = up.AddComponent<HoldButton>();
    HoldRig() {
        // The fixed argument 1 is handed to Move, which the recorder writes as "Move 1"; the
        // release binding carries no argument and gives "Stop".
        button.onPress.calls.push_back({&controls, "", "Move", MethodArg{1}});
        button.onRelease.calls.push_back({&controls, "", "Stop", {}});
    }
};

TEST(HoldButton, PressesOnDownAndReleasesOnUpWhereverThePointerIs) {
    struct Case {
        const char* name;
        Vector2 releaseAt;
    };
    for (const Case& c :
         {Case{"inside", {125, 125}}, Case{"outside", {400, 400}}, Case{"off screen", {-50, 900}}}) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so a button left held by a failed case cannot affect the next.
        HoldRig r;
        r.f.ui->PointerDown(0, {125, 125});
        r.f.Frame();
        EXPECT_EQ(r.rec.Take(), Calls{"Move 1"});
        EXPECT_TRUE(r.button.IsHeld());
        r.f.ui->PointerMove(0, c.releaseAt);
        // Three frames with the pointer already at the new place give a wrong release time to show
        // up.
        r.f.Frame(3);
        EXPECT_TRUE(r.rec.Take().empty()) << "leaving the button does not release it";
        r.f.ui->PointerUp(0, c.releaseAt);
        r.f.Frame();
        EXPECT_EQ(r.rec.Take(), Calls{"Stop"});
        EXPECT_FALSE(r.button.IsHeld());
    }
}

TEST(HoldButton, TwoFingersReleaseWhenTheLastLifts) {
    HoldRig r;
    r.f.ui->PointerDown(0, {110, 110});
    r.f.ui->PointerDown(1, {140, 140});
    r.f.Frame();
    // The second finger lands on a button that is already held, so it adds no second "Move 1".
    EXPECT_EQ(r.rec.Take(), Calls{"Move 1"});
    r.f.ui->PointerUp(0, {110, 110});
    r.f.Frame();
    // Finger 1 is still down, so lifting finger 0 must not be reported as a release.
    EXPECT_TRUE(r.rec.Take().empty());
    r.f.ui->PointerUp(1, {140, 140});
    r.f.Frame();
    EXPECT_EQ(r.rec.Take(), Calls{"Stop"});
}

TEST(HoldButton, HidingAHeldButtonReleasesIt) {
    HoldRig r;
    r.f.ui->PressWidget("Canvas/Up");
    r.f.Frame();
    EXPECT_EQ(r.rec.Take(), Calls{"Move 1"});
    r.up.SetActive(false);
    // No frame runs between SetActive and this check: the release is called from within the
    // deactivation and does not wait for queued input.
    EXPECT_EQ(r.rec.Take(), Calls{"Stop"});
    // The pointer itself is still pressed at this point. Lifting it must not call "Stop" again, as
    // the button already let go when it was hidden.
    r.f.ui->ReleaseWidget("Canvas/Up");
    r.f.Frame();
    EXPECT_TRUE(r.rec.Take().empty()) << "no second release";
}

TEST(HoldButton, AKeyShortcutHoldsItWhileTheKeyIsDown) {
    HoldRig r;
    r.up.AddComponent<KeyShortcut>().key = "W";
    r.f.Frame();
    r.f.ui->KeyDown(KeyCode::W);
    r.f.Frame(2);  // the key is seen in one frame, the press delivered at the start of the next
    EXPECT_EQ(r.rec.Take(), Calls{"Move 1"});
    // Five more frames with the key down bring no repeated press.
    r.f.Frame(5);
    EXPECT_TRUE(r.rec.Take().empty());
    r.f.ui->KeyUp(KeyCode::W);
    // The release takes the same two frames as the press.
    r.f.Frame(2);
    EXPECT_EQ(r.rec.Take(), Calls{"Stop"});
}

struct ButtonRig {
    UiFixture f;
    SceneObject& host = f.world->CreateObject("Host");
    CallRecorder& rec = host.AddComponent<CallRecorder>();
    // Adds a button whose click calls the named method on host. The method may belong to any
    // component of host that registers it, which the ActiveSwitch test relies on.
    Button& Make(const std::string& name, UiRect rect, const std::string& method = "Ping") {
        Button& b = f.Widget(name, rect).AddComponent<Button>();
        b.onClick.calls.push_back({&host, "", method, {}});
        return b;
    }
};

TEST(Button, ClicksOnlyWhenReleasedOverIt) {
    ButtonRig r;
    r.Make("Play", {10, 10, 100, 40});
    r.f.Tap({50, 30});
    EXPECT_EQ(r.rec.Take(), Calls{"Ping"});
    // Press and release are queued with the move between them, and delivered in order in one
    // frame. A click needs both ends on the same button, so the two halves of this test each break
    // one end.
    r.f.ui->PointerDown(0, {50, 30});
    r.f.ui->PointerMove(0, {300, 300});
    r.f.ui->PointerUp(0, {300, 300});
    r.f.Frame();
    EXPECT_TRUE(r.rec.Take().empty()) << "dragged off before release";
    r.f.ui->PointerDown(0, {300, 300});
    r.f.ui->PointerMove(0, {50, 30});
    r.f.ui->PointerUp(0, {50, 30});
    r.f.Frame();
    EXPECT_TRUE(r.rec.Take().empty()) << "pressed elsewhere";
}

TEST(Button, AnActiveSwitchOpensAndClosesAPanel) {
    ButtonRig r;
    SceneObject& panel = r.f.world->CreateObject("Panel");
    panel.SetActive(false);
    // The switch sits on the same host as the recorder. "Flip" and "Hide" are not methods of
    // CallRecorder, so the bindings have to find them on this component.
    ActiveSwitch& switcher = r.host.AddComponent<ActiveSwitch>();
    switcher.target = &panel;
    r.Make("Open", {10, 10, 100, 40}, "Flip");
    r.Make("Close", {10, 100, 100, 40}, "Hide");
    r.f.Tap({50, 30});
    EXPECT_TRUE(panel.ActiveSelf());
    r.f.Tap({50, 120});
    EXPECT_FALSE(panel.ActiveSelf());
    // The panel is hidden here, so one flip shows it and the next hides it again.
    r.f.Tap({50, 30});
    r.f.Tap({50, 30});
    EXPECT_FALSE(panel.ActiveSelf()) << "flipped twice";
    switcher.target = nullptr;
    r.f.Tap({50, 30});  // no target: nothing happens
}

TEST(Button, OverlappingWidgetsDeliverToTheTopmostOnly) {
    ButtonRig r;
    r.Make("Below", {0, 0, 200, 200}, "Ping");
    Button& above = r.Make("Above", {100, 100, 200, 200}, "Stop");
    // {150, 150} lies in both widgets, and Above, created later under the same parent, wins. {50,
    // 50} lies in Below alone.
    r.f.Tap({150, 150});
    EXPECT_EQ(r.rec.Take(), Calls{"Stop"});
    r.f.Tap({50, 50});
    EXPECT_EQ(r.rec.Take(), Calls{"Ping"});

    // A widget that is not interactable still covers what is below it.
    above.interactable = false;
    r.f.Tap({150, 150});
    EXPECT_TRUE(r.rec.Take().empty());
    // One that does not catch pointers lets them through.
    above.interactable = true;
    // Widget puts a UiImage on the object, and the button has taken it as its targetGraphic
    // without the test assigning it. Clearing raycastTarget takes the image out of the pointer
    // search, unlike interactable, which blocks the click but keeps the cover.
    above.targetGraphic->raycastTarget = false;
    r.f.Tap({150, 150});
    EXPECT_EQ(r.rec.Take(), Calls{"Ping"});
}

TEST(Button, AHigherCanvasIsOnTop) {
    ButtonRig r;
    SceneObject& front = r.f.world->CreateObject("Front");
    Canvas& frontCanvas = front.AddComponent<Canvas>();
    frontCanvas.scaleWithScreenSize = false;
    frontCanvas.sortingOrder = 5;
    Button& onFront = r.f.Widget("A", {0, 0, 100, 100}, &front).AddComponent<Button>();
    onFront.onClick.calls.push_back({&r.host, "", "Stop", {}});
    // B is created after A, so creation order alone would put B on top; the higher sortingOrder of
    // the front canvas has to outweigh it.
    r.Make("B", {0, 0, 100, 100}, "Ping");
    r.f.Tap({50, 50});
    EXPECT_EQ(r.rec.Take(), Calls{"Stop"});
    // Moving the canvas behind the other one takes effect at the next tap, with no need to rebuild
    // the widgets.
    frontCanvas.sortingOrder = -1;
    r.f.Tap({50, 50});
    EXPECT_EQ(r.rec.Take(), Calls{"Ping"});
}

TEST(Toggle, ClickFlipsAndPassesTheState) {
    UiFixture f;
    SceneObject& host = f.world->CreateObject("Host");
    CallRecorder& rec = host.AddComponent<CallRecorder>();
    SceneObject& box = f.Widget("AO", {0, 0, 40, 40});
    SceneObject& check = f.Widget("Check", {5, 5, 30, 30}, &box);
    Toggle& t = box.AddComponent<Toggle>();
    t.graphic = check.GetComponent<UiImage>();
    t.onValueChanged.calls.push_back({&host, "", "Flag", {}});
    // The binding is already in place, so a notification here would appear as an extra "Flag off"
    // in the first Take below. The check mark must follow the state even without one.
    t.SetIsOnWithoutNotify(false);
    EXPECT_FALSE(check.GetComponent<UiImage>()->Enabled());
    f.Tap({20, 20});  // on the check mark's parent area
    EXPECT_TRUE(t.IsOn());
    EXPECT_TRUE(check.GetComponent<UiImage>()->Enabled());
    EXPECT_EQ(rec.Take(), Calls{"Flag on"});
    t.SetIsOn(true);
    EXPECT_TRUE(rec.Take().empty()) << "no change, no call";
    f.Tap({20, 20});
    EXPECT_EQ(rec.Take(), Calls{"Flag off"});
}

TEST(Slider, WholeNumbersRound) {
    UiFixture f;
    Slider& s = f.Widget("Level", {0, 0, 100, 10}).AddComponent<Slider>();
    s.minValue = 0;
    s.maxValue = 10;
    s.wholeNumbers = true;
    struct Case {
        float set;
        float expected;
    };
    // Rounding comes with clamping to 0..10: -3 gives 0 and 12 gives 10. 2.5 gives 3, so halves go
    // up and not to the nearest even number.
    for (Case c : {Case{2.4f, 2}, {2.5f, 3}, {7.6f, 8}, {-3, 0}, {12, 10}, {9.49f, 9}}) {
        s.SetValue(c.set);
        EXPECT_EQ(s.value(), c.expected) << "set " << c.set;
    }
    s.wholeNumbers = false;
    s.SetValue(2.4f);
    EXPECT_FLOAT_EQ(s.value(), 2.4f);
}

TEST(Slider, PointerSetsTheValueAndTheBindingReceivesIt) {
    UiFixture f;
    SceneObject& host = f.world->CreateObject("Host");
    CallRecorder& rec = host.AddComponent<CallRecorder>();
    SceneObject& o = f.Widget("Contrast", {100, 0, 200, 20});
    SceneObject& fill = f.Widget("Fill", {0, 0, 0, 0}, &o);
    Slider& s = o.AddComponent<Slider>();
    s.minValue = -100;
    s.maxValue = 100;
    s.wholeNumbers = true;
    s.fillRect = fill.GetComponent<RectTransform>();
    s.onValueChanged.calls.push_back({&host, "", "Level", {}});
    // The fraction 0.7549 of the width gives -100 + 200 * 0.7549 = 50.98, which wholeNumbers
    // rounds to 51.
    f.ui->PointerDown(0, {100 + 200 * 0.7549f, 10});  // 50.98 -> 51
    f.Frame();
    EXPECT_EQ(s.value(), 51);
    // The fill follows the rounded value and not the pointer: (51 + 100) / 200 = 0.755.
    EXPECT_FLOAT_EQ(s.fillRect->anchorMax.x, 0.755f);
    f.ui->PointerMove(0, {50, 10});  // left of the slider: the minimum
    f.ui->PointerUp(0, {50, 10});
    f.Frame();
    EXPECT_EQ(s.value(), -100);
    // The release at the place of the last move changes nothing, so the minimum is reported once.
    EXPECT_EQ(rec.Take(), (Calls{"Level 51", "Level -100"}));
}

// The label is a child of the box and shows the text, while the field on the box holds it.
// Submitting passes the text of the field to the recorder.
struct FieldRig {
    UiFixture f;
    SceneObject& host = f.world->CreateObject("Host");
    CallRecorder& rec = host.AddComponent<CallRecorder>();
    SceneObject& box = f.Widget("Input", {0, 0, 300, 30});
    SceneObject& label = f.Widget("Label", {0, 0, 300, 30}, &box);
    InputField& field = box.AddComponent<InputField>();
    FieldRig() {
        label.AddComponent<Text>();
        field.textComponent = label.GetComponent<Text>();
        field.onSubmit.calls.push_back({&host, "", "Submit", {}});
    }
};

TEST(InputField, TypedTextReachesTheSubmitMethod) {
    FieldRig r;
    r.f.Tap({10, 10});
    EXPECT_TRUE(r.field.IsFocused());
    // Text and keys share one queue and keep their order: "vorx" loses its x to Backspace before
    // "te" arrives, which makes "vorte". Handling keys apart from text would remove another
    // letter.
    r.f.ui->TextInput("vorx");
    r.f.ui->KeyDown(KeyCode::Backspace);
    r.f.ui->KeyUp(KeyCode::Backspace);
    r.f.ui->TextInput("te");
    r.f.ui->KeyDown(KeyCode::Return);
    r.f.Frame();
    EXPECT_EQ(r.rec.Take(), Calls{"Submit vorte"});
    EXPECT_EQ(r.label.GetComponent<Text>()->text, "vorte");
    EXPECT_FALSE(r.field.IsFocused()) << "submitting ends the editing";
    r.f.ui->TextInput("more");
    r.f.Frame();
    EXPECT_EQ(r.field.text(), "vorte") << "typing without focus changes nothing";
}

TEST(InputField, PressingElsewhereEndsTheEditing) {
    FieldRig r;
    // Both onEndEdit and onSubmit now lead to the same recorder method, so a single entry proves
    // that just one of them was called.
    r.field.onEndEdit.calls.push_back({&r.host, "", "Submit", {}});
    // TypeInto gives the field the focus by itself; no tap comes before it.
    r.f.ui->TypeInto("Canvas/Input", "abc");
    r.f.Frame();
    EXPECT_TRUE(r.field.IsFocused());
    r.f.Tap({500, 500});
    EXPECT_FALSE(r.field.IsFocused());
    EXPECT_EQ(r.rec.Take(), Calls{"Submit abc"}) << "end of editing, not a submit";
}

TEST(InputField, TextIsCleanedForTheContentTypeAndLimit) {
    struct Case {
        InputContentType type;
        int limit;
        const char* typed;
        const char* expected;
        const char* shown;
    };
    // A limit of 0 means no limit, and a limit counts characters and not bytes: "héll" is four
    // characters in five bytes of UTF-8. Bytes that are not valid UTF-8 and control characters are
    // dropped. An integer keeps a minus sign at the front only, and a decimal keeps its first
    // point, so "3.1.4x" becomes "3.14".
    const Case cases[] = {
        {InputContentType::Standard, 0, "a\tb\nc\x7f", "abc", "abc"},
        {InputContentType::Standard, 4, "héllo wörld", "héll", "héll"},
        {InputContentType::Standard, 0, "ok\xff\xfe!", "ok!", "ok!"},
        {InputContentType::Standard, 0, "\xc0\xaf", "", ""},  // an overlong slash
        {InputContentType::IntegerNumber, 0, "-12-3a4", "-1234", "-1234"},
        {InputContentType::DecimalNumber, 0, "3.1.4x", "3.14", "3.14"},
        {InputContentType::Alphanumeric, 0, "a-b c9", "abc9", "abc9"},
        {InputContentType::Password, 0, "pässword", "pässword", "********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FieldRig r;
        r.field.contentType = c.type;
        r.field.characterLimit = c.limit;
        r.f.ui->TypeInto("Canvas/Input", c.typed);
        r.f.Frame();
        // text() keeps the real characters while the label shows one asterisk for each: "pässword"
        // takes nine bytes but shows eight.
        EXPECT_EQ(r.field.text(), c.expected);
        EXPECT_EQ(r.label.GetComponent<Text>()->text, c.shown);
    }
}

}  // namespace
}  // namespace rs
