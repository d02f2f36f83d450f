// Configured tweens started when the component is enabled or starts, handed to the real tween library;
// camera fades, missing targets and stopping on disable; tweens set up in scene data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/core/type_builder.h"
#include "platform/tween/tween.h"
#include "presentation/tween_animation.h"
#include "testing/test_world.h"

namespace rs {

/// Receives the values of a value tween.
class TintProbe : public Component {
  public:
    // Registering the method under its name lets the tween's onUpdate argument, which is only a
    // string, reach it.
    static void Reflect(TypeBuilder<TintProbe>& t) { t.Method("SetTint", &TintProbe::SetTint); }
    void SetTint(Color c) { tints.push_back(c); }
    // One entry per call, in call order, so both the number of updates and each value can be
    // checked.
    std::vector<Color> tints;
};
RS_COMPONENT(TintProbe)

namespace {

// An eighth of a second is exact in binary floating point, so frame times add up without rounding:
// eight frames are exactly 1 s.
constexpr float kDt = 0.125f;

// Appends a fresh argument and returns it for filling. The reference points at the separately held
// argument, not at the list's slot, so it stays valid when later calls grow the list. The kind
// must have an argument class, as GetArg returns null otherwise.
TweenArg& Add(TweenTypeEntry& entry, TypeOfArg kind) {
    entry.allArgs.push_back(entry.GetArg(kind));
    return *entry.allArgs.back();
}

// Builds a complete moveTo entry. The target goes in first because the component skips an entry
// whose first argument is not a target with an object. Linear easing keeps the distance covered
// proportional to time, which the position checks below rely on.
TweenTypeEntry MoveTo(SceneObject* target, Vector3 position, float time) {
    TweenTypeEntry entry;
    entry.tweenType = TypeOfAnimation::moveTo;
    Add(entry, TypeOfArg::target).sceneObjectValue = target;
    Add(entry, TypeOfArg::position).vector3Value = position;
    Add(entry, TypeOfArg::time).floatValue = time;
    Add(entry, TypeOfArg::easeType).easeTypeValue = EaseType::Linear;
    return entry;
}

class TweenAnimations : public ::testing::Test {
  protected:
    TweenAnimations() : world(testing::MakeWorld(testing::ProjectContent())) {}
    /// A disabled component on a new object, so the test fills it before it runs.
    TweenAnimation& Make(const std::string& name) {
        SceneObject& o = world->CreateObject(name);
        auto& anim = o.AddComponent<TweenAnimation>();
        // Disabled before any frame runs, so the start is put off until the test has filled the
        // entries and enables the component again.
        anim.SetEnabled(false);
        return anim;
    }
    std::unique_ptr<World> world;
};

TEST_F(TweenAnimations, MoveToStartsALibraryMoveOfTheTargetObject) {
    TweenAnimation& anim = Make("Host");
    SceneObject& crate = world->CreateObject("Crate");
    anim.tweenDatas.push_back(MoveTo(&crate, {4, 0, 0}, 1.0f));
    anim.playOnStart = true;
    anim.SetEnabled(true);
    world->StepFrames(5, kDt);  // the first frame starts it; four frames of linear easing follow
    // Four frames are 0.5 s of a 1 s move over 4 units, hence x = 2.
    EXPECT_NEAR(crate.transform().position().x, 2.0f, 1e-4f);
    EXPECT_EQ(anim.transform().position(), Vector3{});
    // The tween is counted on the object that moves, not on the one carrying the component.
    EXPECT_EQ(Tween::Count(crate), 1);
    EXPECT_EQ(Tween::Count(anim.gameObject()), 0);
    world->StepFrames(5, kDt);
    // Five more frames make 1.125 s, past the end of the move, so the crate must rest on its
    // target and not overshoot.
    EXPECT_NEAR(crate.transform().position().x, 4.0f, 1e-5f);
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

TEST_F(TweenAnimations, PlayOnEnableStartsOnEveryEnableAndPlayOnStartOnce) {
    struct Case {
        bool onEnable, onStart;
        int tweensAtFirst, tweensAfterReEnable;
    };
    // Each start creates two tweens, the punch and the move. With playOnEnable the second enable
    // creates two again; with playOnStart the start has already happened, so re-enabling gives 0.
    for (Case c : {Case{true, false, 2, 2}, Case{false, true, 2, 0}, Case{false, false, 0, 0}}) {
        TweenAnimation& anim = Make("Host");
        SceneObject& a = world->CreateObject("A");
        TweenTypeEntry punch;
        punch.tweenType = TypeOfAnimation::punchScale;
        Add(punch, TypeOfArg::target).sceneObjectValue = a;
        Add(punch, TypeOfArg::amountVector3).vector3Value = {1, 1, 1};
        // Ten seconds outlast the few frames of the test, so no tween ends by itself and changes
        // the count.
        Add(punch, TypeOfArg::time).floatValue = 10.0f;
        anim.tweenDatas.push_back(std::move(punch));
        anim.tweenDatas.push_back(MoveTo(&a, {0, 1, 0}, 10.0f));
        anim.playOnEnable = c.onEnable;
        anim.playOnStart = c.onStart;
        anim.SetEnabled(true);
        world->StepFrames(1, kDt);
        EXPECT_EQ(Tween::Count(a), c.tweensAtFirst) << c.onEnable << c.onStart;
        anim.SetEnabled(false);
        // Clears the first round's tweens. Otherwise leftovers could be counted as started by the
        // second enable, and the playOnStart case could show 2 instead of 0.
        Tween::Stop(a);
        anim.SetEnabled(true);
        world->StepFrames(1, kDt);
        EXPECT_EQ(Tween::Count(a), c.tweensAfterReEnable) << c.onEnable << c.onStart;
    }
}

TEST_F(TweenAnimations, ValueToHandsColoursFromAndToTheLibrary) {
    TweenAnimation& anim = Make("Banner");
    auto& probe = anim.gameObject().AddComponent<TintProbe>();
    TweenTypeEntry entry;
    entry.tweenType = TypeOfAnimation::valueTo;
    // The target is the object that carries the probe, since the onUpdate method is called there.
    Add(entry, TypeOfArg::target).sceneObjectValue = anim.gameObject();
    TweenArg& from = Add(entry, TypeOfArg::from);
    // A "from" argument begins as Float, and only the field matching the selected kind is handed
    // over, so the kind has to be switched for the colour to count.
    from.typeOfDisplay = DisplayType::Color;
    from.colorValue = Color::black();
    TweenArg& to = Add(entry, TypeOfArg::to);
    to.typeOfDisplay = DisplayType::Color;
    to.colorValue = Color{1, 0.5f, 0, 1};
    Add(entry, TypeOfArg::time).floatValue = 0.5f;
    Add(entry, TypeOfArg::easeType).easeTypeValue = EaseType::Linear;
    Add(entry, TypeOfArg::onUpdate).stringValue = "SetTint";
    anim.tweenDatas.push_back(std::move(entry));
    anim.playOnStart = true;
    anim.SetEnabled(true);
    // Eight frames are more than the tween needs; the count of five below also shows that updates
    // stop once it has ended.
    world->StepFrames(8, kDt);
    // The first frame runs it from its start value; four frames of 0.125 s follow.
    ASSERT_EQ(probe.tints.size(), 5u);
    EXPECT_EQ(probe.tints[0], Color::black());
    // Entry 2 comes 0.25 s into the 0.5 s tween, so it is halfway from black: red 0.5 and green
    // 0.25.
    EXPECT_NEAR(probe.tints[2].r, 0.5f, 1e-4f);
    EXPECT_NEAR(probe.tints[2].g, 0.25f, 1e-4f);
    EXPECT_EQ(probe.tints.back(), (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

TEST_F(TweenAnimations, CameraFadeOnlyLogsAndTheEntriesAfterItStart) {
    TweenAnimation& anim = Make("Host");
    SceneObject& crate = world->CreateObject("Crate");
    TweenTypeEntry fade;
    fade.tweenType = TypeOfAnimation::cameraFadeTo;
    Add(fade, TypeOfArg::amountF).floatValue = 1.0f;
    Add(fade, TypeOfArg::time).floatValue = 1.0f;
    anim.tweenDatas.push_back(std::move(fade));
    anim.tweenDatas.push_back(MoveTo(&crate, {1, 0, 0}, 0.5f));
    // Called directly, so the entries start although the component is still disabled and no frame
    // has run.
    anim.TweenStart();
    EXPECT_EQ(
        world->log().Count(LogLevel::Error,
                           "TweenAnimation on 'Host': entry 0 (cameraFadeTo): cameraFadeTo is no longer "
                           "supported by the tween library"),
        1u);
    EXPECT_EQ(Tween::Count(crate), 1);
    // Counting over the whole world shows that the fade left no tween on some other object either.
    EXPECT_EQ(Tween::Count(*world), 1);
}

TEST_F(TweenAnimations, EntriesThatCannotStartAreLoggedOnceAndSkipped) {
    TweenAnimation& anim = Make("Host");
    SceneObject& crate = world->CreateObject("Crate");
    // The four entries fail in different ways: no object set, target in second place, a type
    // outside the enum, and a key given twice. Their order matters, because the messages below
    // contain the entry index.
    TweenTypeEntry noTarget = MoveTo(nullptr, {1, 0, 0}, 1.0f);
    TweenTypeEntry targetSecond = MoveTo(&crate, {1, 0, 0}, 1.0f);
    // The target still has its object and only its place is wrong, so this isolates the rule that
    // it must come first.
    std::swap(targetSecond.allArgs[0], targetSecond.allArgs[1]);
    TweenTypeEntry unknown = MoveTo(&crate, {1, 0, 0}, 1.0f);
    unknown.tweenType = static_cast<TypeOfAnimation>(37);
    TweenTypeEntry repeated = MoveTo(&crate, {2, 0, 0}, 1.0f);
    // Much longer than the first time of 1 s, so the final position tells which of the two was
    // used.
    Add(repeated, TypeOfArg::time).floatValue = 50.0f;
    // Looping over pointers lets each entry be moved into the component; an initializer list of
    // the entries themselves would copy them.
    for (TweenTypeEntry* e : {&noTarget, &targetSecond, &unknown, &repeated})
        anim.tweenDatas.push_back(std::move(*e));
    anim.TweenStart();
    // The second start meets the same bad entries again, yet each message must be in the log
    // exactly once.
    anim.TweenStart();
    for (const char* line :
         {"TweenAnimation on 'Host': entry 0 (moveTo): the first argument must be the target, with an object "
          "set; "
          "skipped",
          "TweenAnimation on 'Host': entry 1 (moveTo): the first argument must be the target, with an object "
          "set; "
          "skipped",
          "TweenAnimation on 'Host': entry 2 (#37): unknown animation type #37; skipped",
          "TweenAnimation on 'Host': entry 3 (moveTo): a second argument with the key 'time'; skipped"})
        EXPECT_EQ(world->log().Count(LogLevel::Error, line), 1u) << line;
    // The last entry starts with its first "time"; its second start keeps the running one.
    world->StepFrames(1, kDt);
    EXPECT_EQ(Tween::Count(crate), 1);
    // With the starting frame not counted, eight frames are 1 s, so the crate has arrived at 2.
    // With the second time of 50 s it would be near 0.04.
    world->StepFrames(8, kDt);
    EXPECT_NEAR(crate.transform().position().x, 2.0f, 1e-5f);
}

TEST_F(TweenAnimations, DisablingStopsTheObjectsTweensWhenAsked) {
    // Each pass makes its own host and other object, so the tweens of the first pass do not enter
    // the counts of the second.
    for (bool stop : {true, false}) {
        TweenAnimation& anim = Make("Host");
        anim.tweenDatas.push_back(MoveTo(&anim.gameObject(), {0, 5, 0}, 2.0f));
        anim.stopTweensOnDisable = stop;
        anim.playOnEnable = true;
        anim.SetEnabled(true);
        // A tween that other code started on the same object, and one on another object.
        Tween::ScaleTo(anim.gameObject(), {2, 2, 2}, 2.0f);
        SceneObject& other = world->CreateObject("Other");
        Tween::ScaleTo(other, {2, 2, 2}, 2.0f);
        world->StepFrames(2, kDt);
        anim.SetEnabled(false);
        // The flag works on the object and not just on the component's own entries: the ScaleTo
        // started by the test goes as well. Without the flag both keep running.
        EXPECT_EQ(Tween::Count(anim.gameObject()), stop ? 0 : 2) << stop;
        EXPECT_EQ(Tween::Count(other), 1) << stop;
        float y = anim.transform().position().y;
        world->StepFrames(2, kDt);
        // The move lasts 2 s and at most four frames, 0.5 s, have passed, so an unstopped tween
        // must still be changing y. An exactly equal y means that it stopped.
        EXPECT_EQ(anim.transform().position().y == y, stop) << stop;
    }
}

TEST_F(TweenAnimations, SceneDataEntriesTakeTheirListsFromTheCatalogAndCopy) {
    // The library is read from the project's content folder because the scene gives no names or
    // parameter lists for its entry; those come from the animation catalog stored there.
    auto content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    content->AddScene("Tweens", nlohmann::json::parse(R"({"objects": [
        {"name": "Crate"},
        {"name": "Host", "components": [{"type": "TweenAnimation", "playOnStart": true, "tweenDatas": [
            {"tweenType": "moveTo", "allArgs": [
                {"typeOfArg": "target", "value": {"ref": "Crate"}},
                {"typeOfArg": "position", "typeOfDisplay": "Vector3", "value": [0, 3, 0]},
                {"typeOfArg": "time", "typeOfDisplay": "Double", "value": 1.5},
                {"typeOfArg": "easeType", "typeOfDisplay": "String", "value": "linear"}]}]}]}]})"));
    // Color is not a value kind that "time" accepts, so the whole scene must fail to load and not
    // merely lose the argument.
    content->AddScene("BadKind", nlohmann::json::parse(R"({"objects": [{"name": "Host", "components": [
        {"type": "TweenAnimation", "tweenDatas": [{"tweenType": "moveTo", "allArgs": [
            {"typeOfArg": "time", "typeOfDisplay": "Color"}]}]}]}]})"));
    // toColor is a valid argument kind but has no class to create, which is a different failure
    // from a wrong value kind.
    content->AddScene("Classless", nlohmann::json::parse(R"({"objects": [{"name": "Host", "components": [
        {"type": "TweenAnimation", "tweenDatas": [{"tweenType": "valueTo", "allArgs": [
            {"typeOfArg": "toColor"}]}]}]}]})"));
    auto w = testing::MakeWorld(content);
    ASSERT_TRUE(w->LoadSceneNow("Tweens"));
    auto* anim = w->Find("Host")->GetComponent<TweenAnimation>();
    const TweenTypeEntry& entry = anim->tweenDatas.at(0);
    EXPECT_EQ(entry.tweenName, "Move To");
    EXPECT_EQ(entry.basicParams,
              (std::vector{TypeOfArg::target, TypeOfArg::position, TypeOfArg::time, TypeOfArg::easeType}));
    EXPECT_GT(entry.allParams.size(), entry.basicParams.size());
    EXPECT_EQ(entry.allArgs.at(0)->sceneObjectValue.get(), w->Find("Crate"));

    // Copied before any frame has run, so the original and the copy both start in the first step.
    SceneObject* copy = w->Instantiate(*w->Find("Host"));
    ASSERT_NE(copy, nullptr);
    const TweenTypeEntry& copied = copy->GetComponent<TweenAnimation>()->tweenDatas.at(0);
    ASSERT_EQ(copied.allArgs.size(), 4u);
    EXPECT_EQ(copied.allArgs[2]->typeOfDisplay, DisplayType::Double);
    EXPECT_EQ(copied.allArgs[2]->doubleValue, 1.5);
    EXPECT_EQ(copied.allArgs[3]->stringValue, "linear");
    // The crate is not part of the copied object, so the copy's reference still leads to the same
    // crate.
    EXPECT_EQ(copied.allArgs[0]->sceneObjectValue.get(), w->Find("Crate"));

    w->StepFrames(7, kDt);  // both start in the first frame; six frames of 1.5 s follow
    // Six frames are 0.75 s, half of the 1.5 s move to a height of 3, hence 1.5. Both hosts move
    // the crate to the same place, so the second tween does not change the result.
    EXPECT_NEAR(w->Find("Crate")->transform().position().y, 1.5f, 1e-4f);

    // Further loads come after the last use of the objects and references taken from the first
    // scene.
    EXPECT_FALSE(w->LoadSceneNow("BadKind"));
    EXPECT_TRUE(w->log().Contains(LogLevel::Error, "'time' takes Float, Double, not Color"));
    EXPECT_FALSE(w->LoadSceneNow("Classless"));
    EXPECT_TRUE(w->log().Contains(LogLevel::Error, "argument kind 'toColor' has no argument class"));
}

}  // namespace
}  // namespace rs
