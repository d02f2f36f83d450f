// The animator: cross-fade handover, root motion to the object or to OnAnimatorMove, play at a time, speed,
// parameter-driven transitions of the soldier controller, missing states and malformed controllers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/anim/animator.h"
#include "platform/anim/animator_system.h"
#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

/// Moves its object itself from the animator's root motion, as the walking robot does.
class RootMotionReceiver : public Component {
  public:
    // The new position comes from the current one plus this frame's delta, and the new forward
    // from the delta rotation applied on the left of the old forward, so both deltas are taken as
    // world-space steps. The tests count on this being the only place that moves the object while
    // this component is attached.
    void OnAnimatorMove() override {
        auto* anim = GetComponent<Animator>();
        ++calls;
        transform().SetPosition(transform().position() + anim->deltaPosition());
        transform().SetForward(anim->deltaRotation() * transform().forward());
    }
    // Goes up once per callback, so a test can compare it with the number of frames stepped.
    int calls = 0;
};
RS_COMPONENT(RootMotionReceiver)

namespace {

// Clip lengths and step times in these tests are whole multiples of an eighth of a second, so a
// fade or exit time falls exactly on a frame. Changing this value shifts the frame counts and
// per-frame deltas expected below.
constexpr float kDt = 0.125f;  // exact in binary

// A is 2 s long, so its normalized time runs at half the clock, while B at 1 s matches it. Only B
// names its clip differently from its state, which lets a test tell the two names apart. Walk,
// Turn and Lunge carry root motion; A and Jump are linked by a trigger one way and an exit time
// the other.
nlohmann::json TestController() {
    return nlohmann::json::parse(R"({
      "parameters": [{"name": "Go", "type": "trigger"}],
      "layers": [{
        "defaultState": "A",
        "states": [
          {"name": "A", "clip": {"length": 2.0, "loop": true}},
          {"name": "B", "clip": {"name": "B_clip", "length": 1.0, "loop": true}},
          {"name": "Walk", "clip": {"length": 1.0, "loop": true, "rootMotion": {"position": [0, 0, 2]}}},
          {"name": "Turn", "clip": {"length": 1.0, "loop": true, "rootMotion": {"rotation": [0, 90, 0]}}},
          {"name": "Lunge", "clip": {"length": 0.5, "loop": false, "rootMotion": {"position": [0, 0, 1]}}},
          {"name": "Jump", "clip": {"length": 1.0}}
        ],
        "transitions": [
          {"from": "A", "to": "Jump", "duration": 0, "conditions": [{"parameter": "Go", "mode": "if"}]},
          {"from": "Jump", "to": "A", "exitTime": 1.0, "duration": 0}
        ]
      }]
    })");
}

class Animators : public ::testing::Test {
  protected:
    // The document goes in under "animators/Test" but is loaded as plain "Test", and it must be in
    // the library before LoadController asks for it. The load result is not checked here, so a
    // broken test controller shows up as failures in the tests themselves.
    Animators() {
        auto content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
        content->AddDocument("animators/Test", TestController());
        world = testing::MakeWorld(content);
        anim = &obj().AddComponent<Animator>();
        anim->LoadController("Test");
    }
    // Creates the object on first use and returns the same one afterwards. The name "Unit" is part
    // of an error message expected below.
    SceneObject& obj() {
        if (!object) object = &world->CreateObject("Unit");
        return *object;
    }
    void Step(float seconds) { world->StepSeconds(seconds, kDt); }

    // The world comes from MakeWorld and is held here; the two raw pointers below refer to things
    // created through it and are never deleted by the fixture.
    std::unique_ptr<World> world;
    SceneObject* object = nullptr;
    Animator* anim = nullptr;
};

TEST_F(Animators, CrossFadeHandsOverAfterItsFractionOfTheCurrentStatesLength) {
    Step(0.5f);
    EXPECT_NEAR(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-5f);
    // The duration is a fraction of the current state's length, not seconds and not a fraction of
    // B's length.
    anim->CrossFade("B", 0.25f);  // a quarter of A's 2 s: 0.5 s
    Step(0.25f);
    EXPECT_TRUE(anim->IsInTransition(0));
    EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("A"));
    EXPECT_TRUE(anim->GetNextAnimatorStateInfo(0).IsName("B"));
    // B's clock runs from the start of the fade: 0.25 s of its 1 s clip gives 0.25.
    EXPECT_NEAR(anim->GetNextAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-5f);
    // During a fade the clip name still comes from the state being left. A's clip has no name of
    // its own, so the state name stands in.
    EXPECT_EQ(anim->CurrentClipName(0), "A");
    // Now 0.375 s of the 0.5 s fade have passed, so one frame remains.
    Step(0.125f);
    EXPECT_TRUE(anim->IsInTransition(0));
    Step(0.125f);
    EXPECT_FALSE(anim->IsInTransition(0));
    const AnimatorStateInfo info = anim->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("B"));
    // The handover keeps the time B gathered while fading in: four frames of 0.125 s make 0.5. A
    // restart at the handover would give 0.
    EXPECT_NEAR(info.normalizedTime, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(info.length, 1.0f);
    EXPECT_EQ(anim->CurrentClipName(0), "B_clip");
    // Asking again for the state already playing changes nothing.
    anim->CrossFade("B", 0.5f);
    EXPECT_FALSE(anim->IsInTransition(0));
    // A third state asked for during a fade: the state being faded to takes over and fades out.
    anim->CrossFade("A", 0.5f);
    // This fade lasts half of B's 1 s, so after one frame it is still under way when Jump is asked
    // for.
    Step(0.125f);
    anim->CrossFade("Jump", 0.5f);
    // No frame is stepped between the request and these checks: A becomes the current state within
    // the CrossFade call.
    EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("A"));
    EXPECT_TRUE(anim->GetNextAnimatorStateInfo(0).IsName("Jump"));
    // Jump's clip is also 1 s long and has an exit to A at normalized time 1.0, so a longer step
    // here could already leave Jump again.
    Step(1.0f);  // half of A's 2 s
    EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
}

TEST_F(Animators, RootMotionMovesTheObjectByTheClipsMotion) {
    anim->applyRootMotion = true;
    obj().transform().SetRotation(Quaternion::Euler(0, 90, 0));  // forward is +x
    anim->Play("Walk");
    // One and a half loops at 2 units each give 3 units. The clip moves along its own z, and the
    // object's 90 degree yaw turns that into world x.
    Step(1.5f);
    EXPECT_NEAR(obj().transform().position().x, 3.0f, 1e-4f);
    EXPECT_NEAR(obj().transform().position().z, 0.0f, 1e-4f);

    anim->Play("Turn");
    // Half of a 90 degree loop adds 45 to the 90 degrees the object already has, hence 135.
    Step(0.5f);
    EXPECT_NEAR(Quaternion::Angle(obj().transform().rotation(), Quaternion::Euler(0, 135, 0)), 0.0f, 0.05f);

    // A non-looping clip carries the object through its own motion only.
    obj().transform().SetPositionAndRotation({}, Quaternion::identity());
    anim->Play("Lunge");
    // Four times the clip's 0.5 s length. If motion went on past the end, z would reach 4 instead
    // of 1.
    Step(2.0f);
    EXPECT_NEAR(obj().transform().position().z, 1.0f, 1e-4f);
}

TEST_F(Animators, OnAnimatorMoveHandlersTakeTheRootMotionInstead) {
    auto& receiver = obj().AddComponent<RootMotionReceiver>();
    // The flag stays on although a handler is present, so this test covers the case where both
    // could move the object.
    anim->applyRootMotion = true;
    anim->Play("Walk");
    // Four frames of 0.125 s, hence four calls. Walk covers 2 units a second, so the object should
    // end at 1; a second application by the animator would make it 2.
    Step(0.5f);
    EXPECT_EQ(receiver.calls, 4);
    EXPECT_NEAR(obj().transform().position().z, 1.0f, 1e-4f);  // moved once, by the handler
    // The delta covers the last frame only: 2 units times 0.125 s, not the whole distance so far.
    EXPECT_NEAR(anim->deltaPosition().z, 0.25f, 1e-5f);

    anim->Play("Turn");
    // Eight frames of 11.25 degrees each bring forward from +z round to +x.
    Step(1.0f);
    EXPECT_NEAR(Vector3::Angle(obj().transform().forward(), Vector3::right()), 0.0f, 0.05f);
}

TEST_F(Animators, PlayAtANormalizedTimeAndSpeed) {
    // The start time is a fraction of the clip and takes effect at once, before any frame is
    // stepped.
    anim->Play("B", 0, 0.75f);
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.75f);
    Step(0.125f);
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.875f);
    anim->speed = 2.0f;
    Step(0.25f);
    // At double speed 0.25 s adds 0.5 to 0.875. The value goes on past 1 on a looping clip rather
    // than wrapping to 0.375.
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.375f);
    anim->speed = 0.0f;
    Step(1.0f);
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.375f);
    // Playing the state already playing without a time keeps its time.
    anim->Play("B");
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.375f);
    // An explicit time restarts even the state that is already playing, unlike the call above
    // without one.
    anim->Play("B", 0, 0.0f);
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.0f);
}

TEST_F(Animators, AMissingStateIsLoggedAndChangesNothing) {
    Step(0.25f);
    // A fade is started first so that the failing calls have something to disturb. It would last 1
    // s, and no frame is stepped after it, so it must still be running at the checks.
    anim->CrossFade("B", 0.5f);
    anim->Play("Fly");
    anim->CrossFade("Fly", 0.1f);
    // State B exists, but the test controller has only layer 0, so this reaches the layer error
    // and not the missing-state one.
    anim->Play("B", 3, 0.0f);
    EXPECT_TRUE(world->log().Contains(
        LogLevel::Error, "Animator on 'Unit': Play: state 'Fly' could not be found in controller 'Test'"));
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "Play 'B': no layer 3"));
    EXPECT_TRUE(anim->IsInTransition(0));
    EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("A"));
    EXPECT_TRUE(anim->GetNextAnimatorStateInfo(0).IsName("B"));
}

TEST_F(Animators, TriggersAndExitTimesDriveTransitions) {
    anim->SetTrigger("Go");
    // One frame is enough, because the transition has a duration of 0 and so no fade to wait for.
    Step(0.125f);
    EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
    EXPECT_FALSE(anim->GetBool("Go"));  // used up by the transition
    // Jump has no looping set and leaves at exit time 1.0, the end of its 1 s clip, without any
    // condition.
    Step(1.0f);
    EXPECT_TRUE(anim->GetCurrentAnimatorStateInfo(0).IsName("A"));
    anim->SetFloat("Missing", 1.0f);
    // A second call with another value must not log again: the count below expects one error for
    // the name.
    anim->SetFloat("Missing", 2.0f);
    EXPECT_EQ(world->log().Count(LogLevel::Error, "parameter 'Missing' does not exist"), 1u);
}

TEST_F(Animators, PlaybackModeFreezesAndStopPlaybackOutsideItChangesNothing) {
    anim->StopPlayback();
    Step(0.25f);
    // 0.25 s of A's 2 s clip is 0.125, so the stray StopPlayback neither froze nor reset the
    // clock.
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.125f);
    anim->StartPlayback();
    // Outside playback mode these 0.5 s would have raised the time to 0.375.
    Step(0.5f);
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.125f);
    anim->StopPlayback();
    Step(0.25f);
    // Time goes on from where it froze: 0.125 plus 0.25 s of 2 s. The frozen stretch is not made
    // up.
    EXPECT_FLOAT_EQ(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f);
}

TEST(SoldierController, ParametersRunShootAndDie) {
    auto world = testing::MakeWorld(testing::ProjectContent());
    SceneObject& soldier = world->CreateObject("Soldier");
    auto& anim = soldier.AddComponent<Animator>();
    // The rest of the test reads this controller's states and parameters, so a failed load ends it
    // here.
    ASSERT_TRUE(anim.LoadController("Soldier"));
    anim.applyRootMotion = true;
    for (const char* p : {"Speed_f", "Shoot_b", "DeathType_int", "Death_b"})
        EXPECT_TRUE(anim.HasParameter(p)) << p;

    anim.SetFloat("Speed_f", 1.0f);
    world->StepSeconds(1.0f, kDt);
    EXPECT_TRUE(anim.GetCurrentAnimatorStateInfo(0).IsName("Run"));
    EXPECT_GT(soldier.transform().position().z, 0.5f);  // the running state carries the body forward

    anim.SetFloat("Speed_f", 0.0f);
    anim.SetBool("Shoot_b", true);
    world->StepSeconds(0.5f, kDt);
    EXPECT_TRUE(anim.GetCurrentAnimatorStateInfo(0).IsName("Shoot"));
    // Taken only after half a second, when Shoot is already the current state, so that movement
    // left over from Run does not count against it.
    const float stoodAt = soldier.transform().position().z;
    world->StepSeconds(0.5f, kDt);
    EXPECT_FLOAT_EQ(soldier.transform().position().z, stoodAt);

    // Both values are set before the next step, so the first frame that sees Death_b also sees
    // type 2, which selects Death_02.
    anim.SetInteger("DeathType_int", 2);
    anim.SetBool("Death_b", true);
    world->StepSeconds(0.5f, kDt);
    EXPECT_TRUE(anim.GetCurrentAnimatorStateInfo(0).IsName("Death_02"));
    // Death_b is still true here, so a controller that chose again from any state would switch
    // deaths.
    anim.SetInteger("DeathType_int", 1);  // drawn anew every frame: the soldier stays in its death
    world->StepSeconds(0.5f, kDt);
    EXPECT_TRUE(anim.GetCurrentAnimatorStateInfo(0).IsName("Death_02"));
}

TEST(AnimatorContent, EveryControllerLoads) {
    auto world = testing::MakeWorld(testing::ProjectContent());
    const auto names = testing::ProjectContent()->List("animators");
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(names.empty());
    for (const auto& name : names)
        EXPECT_NE(world->System<AnimatorSystem>().LoadController(name), nullptr) << name;
    auto robot = world->System<AnimatorSystem>().LoadController("Robot");
    ASSERT_NE(robot, nullptr);
    for (const char* state : {"Idle",
                              "Walk",
                              "Walk_Back",
                              "Turn_45deg_R",
                              "Turn_45deg_L",
                              "Walk_Turn_R",
                              "Walk_Turn_L",
                              "Walk_Turn_R_Back",
                              "Walk_Turn_L_Back",
                              "Strafe_L",
                              "Strafe_R",
                              "Transform_to_Roller",
                              "Transform_to_Spider",
                              "Roller_Idle",
                              "Roller_Roll",
                              "Roller_Roll_Back",
                              "Roller_Roll_Turn_R",
                              "Roller_Roll_Turn_L",
                              "Roller_Roll_Turn_R_Back",
                              "Roller_Roll_Turn_L_Back"}) {
        // FindState gives an index that is negative when the name is missing, so it has to be
        // checked before it is used on the states list.
        const int s = robot->layers[0].FindState(state);
        ASSERT_GE(s, 0) << state;
        EXPECT_EQ(robot->layers[0].states[s].clip.name,
                  state);  // synchronised states share their clip's name
    }
}

TEST(AnimatorControllerFile, MalformedDocumentsAreRefusedWithTheirFault) {
    // Each pair holds a document and a piece of the error it must cause. An empty clip is
    // accepted, which is why the transition cases can use one and still reach the fault they are
    // about.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "'layers' must be a list"},
        {R"({"layers": [{"states": []}]})", "layer 0: needs at least one state"},
        {R"({"layers": [{"states": [{"name": "A", "clip": {"length": 0}}]}]})",
         "layer 0 state 0 clip: 'length' must be above 0"},
        {R"({"layers": [{"states": [{"name": "A", "clip": {}}], "transitions": [{"to": "B", "exitTime": 1}]}]})",
         "transition 0: unknown state 'B'"},
        {R"({"layers": [{"states": [{"name": "A", "clip": {}}], "transitions": [{"to": "A", "conditions": [{"parameter": "P", "mode": "if"}]}]}]})",
         "condition 0: unknown parameter 'P'"},
        {R"({"parameters": [{"name": "P", "type": "vector"}], "layers": []})",
         "unknown parameter type 'vector'"},
        {R"({"layers": [{"states": [{"name": "A", "clip": {"rootMotion": {"position": [1, 2]}}}]}]})",
         "'position' must be three numbers"},
        {R"([1, 2])", "must be an object"},
    };
    for (const auto& [text, fault] : cases) {
        std::string error;
        EXPECT_EQ(AnimatorController::Parse(nlohmann::json::parse(text), "Bad", error), nullptr) << text;
        EXPECT_NE(error.find(fault), std::string::npos) << error;
        // The error also has to carry the name handed to Parse, so that a fault can be traced to
        // its document.
        EXPECT_NE(error.find("animator controller 'Bad'"), std::string::npos) << error;
    }
    auto world = testing::MakeWorld();
    SceneObject& o = world->CreateObject("Nobody");
    auto& anim = o.AddComponent<Animator>();
    EXPECT_FALSE(anim.LoadController("Absent"));
    // After a failed load the animator has no controller; Play must then log an error and return.
    anim.Play("Idle");
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "animator controller 'Absent' not found"));
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "the animator has no controller"));
}

}  // namespace
}  // namespace rs
