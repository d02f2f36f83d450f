// Widget bindings as scene data: named methods with fixed or widget arguments, checked once at load.
#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/slider.h"
#include "ui_fixture.h"

namespace rs {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// Anchors and pivot are all zero, so x and y measure straight from the parent's top-left corner to
// the widget's own top-left corner and w and h are its full size. Rect(0, 0, 50, 50) therefore
// contains the point (25, 25) that the hold button test presses.
json Rect(float x, float y, float w, float h) {
    return {{"type", "RectTransform"}, {"anchorMin", {0, 0}},        {"anchorMax", {0, 0}},
            {"pivot", {0, 0}},         {"anchoredPosition", {x, y}}, {"sizeDelta", {w, h}}};
}

// A null arg leaves the "arg" key out altogether. Such a binding passes on the widget's own value
// if it has one, as the slider does, while a given arg is fixed data that replaces it.
json Call(const std::string& method, json arg = nullptr, const std::string& target = "Controls") {
    json b = {{"target", {{"ref", target}}}, {"method", method}};
    if (!arg.is_null()) b["arg"] = arg;
    return b;
}

// The component order matters: the rectangle is at index 0, the image at 1 and the widget at 2.
// The malformed-data test reaches the button through components[2], so inserting a component
// before it breaks that test.
json WidgetObject(const std::string& name, float x, json widget) {
    return {{"name", name}, {"components", {Rect(x, 0, 50, 50), {{"type", "UiImage"}}, widget}}};
}

// The scene mixes good and bad bindings, and several tests rely on there being exactly four bad
// ones: the unknown method "Mvoe", the string "fast" for Move, the component "Nope", and Submit on
// a slider that yields a float. Adding another bad binding here changes the expected error totals
// of the tests that load it.
json FlightScene() {
    json children = json::array({
        WidgetObject("Button_Up", 0,
                     {{"type", "HoldButton"}, {"onPress", {Call("Move", 1)}}, {"onRelease", {Call("Stop")}}}),
        WidgetObject("Button_Bad", 100, {{"type", "Button"}, {"onClick", {Call("Mvoe"), Call("Ping")}}}),
        WidgetObject("Button_Arg", 200, {{"type", "Button"}, {"onClick", {Call("Move", "fast")}}}),
        WidgetObject(
            "Button_Class", 300,
            {{"type", "Button"},
             {"onClick", {{{"target", {{"ref", "Controls"}}}, {"component", "Nope"}, {"method", "Ping"}}}}}),
        WidgetObject("Speed", 400,
                     {{"type", "Slider"},
                      {"maxValue", 10},
                      {"wholeNumbers", true},
                      {"onValueChanged", {Call("Move"), Call("Submit")}}}),
    });
    // Controls comes first and Canvas second, because tests edit the canvas children through
    // objects[1]. Scaling is off, so the widget positions are plain screen pixels.
    return {{"objects",
             {{{"name", "Controls"}, {"components", {{{"type", "CallRecorder"}}}}},
              {{"name", "Canvas"},
               {"components", {{{"type", "Canvas"}, {"scaleWithScreenSize", false}}}},
               {"children", children}}}}};
}

// Holds what a scene needs to run. Construction registers the content but doesn't load it, so a
// test can first assert whether Load succeeds. The ui pointer refers to a system owned by world
// and is valid as long as world is.
struct LoadedScene {
    std::shared_ptr<ContentLibrary> content = std::make_shared<ContentLibrary>();
    std::unique_ptr<World> world;
    UiSystem* ui = nullptr;
    // The template is registered before the load, since a scene may refer to it by name while
    // loading. A null popup means that the test has no template.
    explicit LoadedScene(json scene, json popup = nullptr) {
        content->AddScene("Flight", std::move(scene));
        if (!popup.is_null()) content->AddTemplate("Popup", std::move(popup));
        world = testing::MakeWorld(content);
        ui = &world->System<UiSystem>();
        ui->SetScreenSize({800, 600});
    }
    bool Load() { return world->LoadSceneNow("Flight"); }
    // Needs a successful Load first: the result of Find is dereferenced without a check, and
    // "Controls" comes from the scene data.
    CallRecorder& recorder() { return *world->Find("Controls")->GetComponent<CallRecorder>(); }
    void Frame() { world->Step(1.0f / 60.0f); }
};

TEST(Bindings, HoldButtonFromSceneDataCallsPressAndReleaseMethods) {
    LoadedScene s(FlightScene());
    ASSERT_TRUE(s.Load());
    s.ui->PointerDown(0, {25, 25});
    s.Frame();
    EXPECT_EQ(s.recorder().Take(), Calls{"Move 1"});
    // The pointer leaves the 50 by 50 button before it is released. Stop is still expected, so the
    // release belongs to the widget that was pressed and not to whatever lies under the pointer.
    s.ui->PointerMove(0, {700, 500});
    s.ui->PointerUp(0, {700, 500});
    s.Frame();
    EXPECT_EQ(s.recorder().Take(), Calls{"Stop"});
}

TEST(Bindings, ABadBindingIsReportedOnceAtLoadAndTheWidgetStaysUsable) {
    LoadedScene s(FlightScene());
    ASSERT_TRUE(s.Load());
    // A reference to the live log, so the count at the end of the test also sees what the clicks
    // might have added.
    const Log& log = s.world->log();
    EXPECT_EQ(log.Count(LogLevel::Error, "UI binding: 'Controls' has no method 'Mvoe'"), 1u);
    EXPECT_EQ(log.Count(LogLevel::Error,
                        "UI binding: 'Controls': method 'Move' takes int, the binding gives string"),
              1u);
    EXPECT_EQ(log.Count(LogLevel::Error, "UI binding: 'Controls' has no component 'Nope' for method 'Ping'"),
              1u);
    // This binding has no "arg", so the check compares the parameter of Submit with the type of
    // the slider's value. Move on the same slider passes the check, because a float may be given
    // to an int method.
    EXPECT_EQ(
        log.Count(
            LogLevel::Error,
            "UI binding: 'Controls': method 'Submit' takes string, the binding gives the widget's float"),
        1u);
    EXPECT_EQ(log.Count(LogLevel::Error), 4u) << "the good bindings are not reported";

    // Using the widgets twice would show a message repeated on each use. Button_Arg and
    // Button_Class have nothing but a bad binding and so record no call; the two Pings come from
    // the second binding of Button_Bad, one per round.
    for (int i = 0; i < 2; ++i) {
        s.ui->ClickWidget("Canvas/Button_Bad");
        s.ui->ClickWidget("Canvas/Button_Arg");
        s.ui->ClickWidget("Canvas/Button_Class");
        s.Frame();
    }
    EXPECT_EQ(s.recorder().Take(), (Calls{"Ping", "Ping"}))
        << "the good binding of the same button still runs";
    EXPECT_EQ(log.Count(LogLevel::Error), 4u) << "nothing more is logged when the widgets are used";
}

TEST(Bindings, TheWidgetValueIsPassedInTheMethodsForm) {
    LoadedScene s(FlightScene());
    ASSERT_TRUE(s.Load());
    Slider& speed = *s.world->Find("Canvas/Speed")->GetComponent<Slider>();
    // The calls are recorded within SetValue, with no frame in between. The slider has
    // wholeNumbers set, and the value is rounded to the nearest integer, not truncated: 3.4
    // arrives as 3, but 6.6 arrives as 7 and not 6. The slider's bad Submit binding adds nothing
    // to the list.
    speed.SetValue(3.4f);
    speed.SetValue(6.6f);
    EXPECT_EQ(s.recorder().Take(), (Calls{"Move 3", "Move 7"})) << "float value to an int method";
}

TEST(Bindings, ATemplateWithABadBindingIsReportedOnceHoweverOftenItIsMade) {
    // The popup carries its own CallRecorder, so the component exists in the template and the
    // misspelt method is the sole mistake.
    json popup = {{"name", "Popup"},
                  {"components", {{{"type", "CallRecorder"}}, Rect(0, 0, 100, 100), {{"type", "UiImage"}}}},
                  {"children",
                   {{{"name", "Close"},
                     {"components",
                      {Rect(0, 0, 20, 20),
                       {{"type", "UiImage"}},
                       {{"type", "Button"}, {"onClick", {Call("Clsoe", nullptr, "")}}}}}}}}};
    LoadedScene s(FlightScene(), popup);
    ASSERT_TRUE(s.Load());
    Transform* canvas = &s.world->Find("Canvas")->transform();
    // Two instances come from one template, and a check made per instance would log the same
    // message twice.
    ASSERT_NE(s.world->Instantiate("Popup", canvas), nullptr);
    ASSERT_NE(s.world->Instantiate("Popup", canvas), nullptr);
    EXPECT_EQ(s.world->log().Count(LogLevel::Error, "UI binding: 'Popup' has no method 'Clsoe'"), 1u);
}

TEST(Bindings, OverriddenTemplateBindingsAndCopiesKeepWorking) {
    // The template's own binding targets a child called "Missing" that exists but has no
    // components, so Move can't be found on it. The reference itself resolves; checking this
    // binding would log a message with that name, which the test looks for below.
    json popup = {{"name", "Popup"},
                  {"components",
                   {Rect(0, 0, 100, 100),
                    {{"type", "UiImage"}},
                    {{"type", "Button"}, {"onClick", {Call("Move", 5, "Missing")}}}}},
                  {"children", {{{"name", "Missing"}}}}};
    json scene = FlightScene();
    // The "set" entry replaces the whole onClick list of the instance instead of adding to it. If
    // the lists were merged, the template's Move binding would still be there and would be
    // reported.
    scene["objects"][1]["children"].push_back({{"name", "Popup"},
                                               {"template", "Popup"},
                                               {"set", {{":Button.onClick", {Call("Ping"), Call("Stop")}}}}});
    LoadedScene s(scene, popup);
    ASSERT_TRUE(s.Load()) << s.world->log().Entries().back().message;
    EXPECT_FALSE(s.world->log().Contains("Missing")) << "the replaced bindings are not checked";
    EXPECT_EQ(s.world->log().Count(LogLevel::Error), 4u) << "only the scene's own bad bindings";
    s.ui->ClickWidget("Canvas/Popup");
    s.Frame();
    EXPECT_EQ(s.recorder().Take(), (Calls{"Ping", "Stop"}));

    // A copy of a live widget keeps its bindings to objects outside the copy.
    SceneObject* copy =
        s.world->Instantiate(*s.world->Find("Canvas/Button_Up"), &s.world->Find("Canvas")->transform());
    ASSERT_NE(copy, nullptr);
    // Invoke is called on the copy's own event, without a pointer or a frame, so the recorded call
    // can come from no other widget's bindings.
    copy->GetComponent<HoldButton>()->onPress.Invoke();
    EXPECT_EQ(s.recorder().Take(), Calls{"Move 1"});
}

// Malformed data is treated more strictly than a wrong method name. A misspelt method logs an
// error and the scene still loads, whereas here Load must return false and the log must name the
// object, the field with its index, and the reason.
TEST(Bindings, MalformedBindingDataFailsTheLoadNamingTheField) {
    struct Case {
        json binding;
        const char* error;
    };
    const Case cases[] = {
        {{{"target", {{"ref", "Controls"}}}}, "a binding needs a \"method\""},
        {{{"method", "Ping"}}, "a binding needs a \"target\""},
        {{{"target", {{"ref", "Controls"}}}, {"method", "Ping"}, {"arg", {{"x", 1}}}}, "\"arg\" must be"},
        {{{"target", {{"ref", "Controls"}}}, {"method", "Ping"}, {"when", 1}}, "unknown binding key 'when'"},
        {{{"target", {{"ref", "Nowhere"}}}, {"method", "Ping"}}, "dangling reference 'Nowhere'"},
        {"Ping", "a binding is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        json scene = FlightScene();
        // The path leads to Canvas, then Button_Bad, then its Button component. The explicit
        // json::array makes a list of one binding, which is why the message below must name
        // onClick[0].
        scene["objects"][1]["children"][1]["components"][2]["onClick"] = json::array({c.binding});
        LoadedScene s(scene);
        EXPECT_FALSE(s.Load());
        EXPECT_TRUE(s.world->log().Contains(LogLevel::Error, "object 'Canvas/Button_Bad'"));
        EXPECT_TRUE(s.world->log().Contains(LogLevel::Error, "Button.onClick[0]"));
        EXPECT_TRUE(s.world->log().Contains(LogLevel::Error, c.error));
    }
}

TEST(Bindings, CodeListenersRunAfterTheBindingsAndStopWithTheirOwner) {
    testing::UiFixture f;
    SceneObject& host = f.world->CreateObject("Host");
    CallRecorder& rec = host.AddComponent<CallRecorder>();
    Button& b = f.Widget("B", {0, 0, 10, 10}).AddComponent<Button>();
    b.onClick.calls.push_back({&host, "", "Ping", {}});
    SceneObject& owner = f.world->CreateObject("Lobby");
    b.onClick.AddListener([&rec] { rec.calls.push_back("listener"); }, &owner);
    // Added without an owner, so this listener has to be removed by the returned id, while the one
    // before it ends with its owner object.
    int id = b.onClick.AddListener([&rec] { rec.calls.push_back("second"); });
    b.onClick.Invoke();
    // Scene bindings run first, then the code listeners in the order they were added.
    EXPECT_EQ(rec.Take(), (Calls{"Ping", "listener", "second"}));
    b.onClick.RemoveListener(id);
    f.world->Destroy(&owner);
    // A frame runs after Destroy, so the test doesn't require the owner's listener to stop within
    // the frame that destroys it.
    f.Frame();
    b.onClick.Invoke();
    EXPECT_EQ(rec.Take(), Calls{"Ping"});
}

}  // namespace
}  // namespace rs
