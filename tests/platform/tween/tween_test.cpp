// The tween runner: relative and absolute moves and turns, delays, loops, callbacks by name, value tweens,
// replacing and stopping tweens, time scale and bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/type_builder.h"
#include "platform/tween/tween.h"
#include "platform/tween/tween_system.h"
#include "testing/test_world.h"

namespace rs {

/// Receives tween callbacks by name and remembers them.
class TweenProbe : public Component {
  public:
    // Binds each method to the string that the tests pass as onstart, onupdate or oncomplete.
    // Renaming a method's string here means changing those arguments as well.
    static void Reflect(TypeBuilder<TweenProbe>& t) {
        t.Method("Started", &TweenProbe::Started)
            .Method("Done", &TweenProbe::Done)
            .Method("DoneWith", &TweenProbe::DoneWith)
            .Method("Tick", &TweenProbe::Tick)
            .Method("Tint", &TweenProbe::Tint)
            .Method("Level", &TweenProbe::Level)
            .Method("StartAnother", &TweenProbe::StartAnother);
    }
    // Stores the world's time, not a mere count, so a test can check the exact frame in which the
    // callback came.
    void Started() { starts.push_back(world().time().time()); }
    void Done() { completes.push_back(world().time().time()); }
    void DoneWith(int value) { completeParams.push_back(value); }
    void Tick() { ++ticks; }
    void Tint(Color c) { tints.push_back(c); }
    void Level(float v) { levels.push_back(v); }
    // Starts a tween from inside a callback, that is, while the runner may still be going through
    // its tweens. Two tests use it to check that the new tween is kept and belongs to this object.
    void StartAnother() { Tween::MoveBy(gameObject(), {{"amount", Vector3{0, 1, 0}}, {"time", 0.25f}}); }

    std::vector<float> starts, completes, levels;
    std::vector<int> completeParams;
    std::vector<Color> tints;
    int ticks = 0;
};
RS_COMPONENT(TweenProbe)

/// Starts a tween on another object, as gameplay code does.
class TweenStarter : public Component {
  public:
    Ref<SceneObject> other;
    // Dereferences other, so it has to be set before Start runs; the test assigns it straight
    // after adding the component and before the first step.
    void Start() override { Tween::MoveTo(*other, {{"position", Vector3{10, 0, 0}}, {"time", 2.0f}}); }
};
RS_COMPONENT(TweenStarter)

namespace {

constexpr float kDt = 0.125f;  // exact in binary, so elapsed times add up exactly
// Absolute tolerance, in the units of the value compared: positions, scales and colour channels
// alike.
constexpr float kTol = 1e-4f;

// Compares axis by axis, so a failure names the component that is off.
void ExpectNear(Vector3 a, Vector3 b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class Tweens : public ::testing::Test {
  protected:
    // Advances in frames of kDt. The tests pass multiples of 0.125, so 0.375 is exactly three
    // frames and the expected values fall on frame ends.
    void Step(float seconds) { world->StepSeconds(seconds, kDt); }
    // Must be declared before obj, whose initialiser already uses the world.
    std::unique_ptr<World> world = testing::MakeWorld();
    SceneObject& obj = world->CreateObject("Mover");
};

TEST_F(Tweens, RotateByTurnsInTheObjectsOwnAxesWithTheDefaultEase) {
    // A tilted parent and a child already turned: "by" adds the amount about the child's own axes.
    SceneObject& parent = world->CreateObject("Parent");
    parent.transform().SetRotation(Quaternion::Euler(0, 0, 30));
    obj.transform().SetParent(&parent.transform(), false);
    obj.transform().SetLocalRotation(Quaternion::Euler(0, 45, 0));
    // World rotation with the parent's tilt and the child's own 45 degrees included; the expected
    // results below are built on it.
    const Quaternion start = obj.transform().rotation();

    Tween::RotateBy(obj, {{"amount", Vector3{0, 90, 0}}, {"time", 1.0f}});
    Step(0.25f);
    // Ease-out exponential: 82.3% of the turn after a quarter of the time.
    const Quaternion quarter = start * Quaternion::Euler(0, 90 * Ease(EaseType::EaseOutExpo, 0.25f), 0);
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), quarter), 0.05f);
    Step(1.0f);
    // Multiplying on the right turns about the object's own axes. Seen from the parent, the same
    // result is a plain yaw of 45 + 90 = 135 degrees, which the next check confirms.
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), start * Quaternion::Euler(0, 90, 0)), 0.01f);
    EXPECT_LT(Quaternion::Angle(obj.transform().localRotation(), Quaternion::Euler(0, 135, 0)), 0.01f);
    // A finished tween is removed from the count without a call to Stop.
    EXPECT_EQ(Tween::Count(obj), 0);
}

TEST_F(Tweens, RotateByInWorldSpaceTurnsAboutWorldAxes) {
    // Tilted by 90 degrees so that the object's own y axis no longer matches the world's;
    // otherwise both spaces would give the same answer.
    obj.transform().SetRotation(Quaternion::Euler(0, 0, 90));
    const Quaternion start = obj.transform().rotation();
    Tween::RotateBy(obj, {{"amount", Vector3{0, 60, 0}}, {"space", Space::World}, {"time", 0.5f}});
    Step(1.0f);
    // Here the turn is multiplied on the left, the reverse of the own-axes case, because it is
    // applied about the world's axes after the start rotation.
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), Quaternion::Euler(0, 60, 0) * start), 0.01f);
}

TEST_F(Tweens, LocalRotateToTiltsAndReplacesTheRunningTilt) {
    // The helicopter pitch: tilt to +8 degrees, then back to 0 before the first tilt ends.
    Tween::RotateTo(obj, {{"x", 8.0f}, {"islocal", true}, {"time", 0.5f}});
    Step(0.25f);
    // The default ease is at 1 - 2^-5 = 0.96875 at half time, so the tilt is already about 7.75 of
    // its 8 degrees.
    EXPECT_GT(obj.transform().localEulerAngles().x, 7.0f);
    Tween::RotateTo(obj, {{"x", 0.0f}, {"islocal", true}, {"time", 0.5f}});
    Step(0.125f);
    EXPECT_EQ(Tween::Count(obj), 1);  // the new tilt replaced the old one
    Step(1.0f);
    EXPECT_LT(Quaternion::Angle(obj.transform().localRotation(), Quaternion::identity()), 0.01f);
    EXPECT_EQ(Tween::Count(obj), 0);
}

TEST_F(Tweens, StartingTheSameTweenAgainKeepsTheRunningOne) {
    const TweenArgs args{{"position", Vector3{4, 0, 0}}, {"time", 1.0f}, {"easetype", "linear"}};
    Tween::MoveTo(obj, args);
    Step(0.5f);
    // Equal arguments must not restart the move. A restart from x = 2 would take a fresh second
    // for the last 2 units and stand at 2.5 after the next quarter second; the kept tween stands
    // at 3.
    Tween::MoveTo(obj, args);  // e.g. called again every frame
    Step(0.25f);
    EXPECT_NEAR(obj.transform().position().x, 3.0f, kTol);
}

TEST_F(Tweens, MoveToWaitsOutItsDelayAndStartsFromWhereTheObjectThenIs) {
    auto& probe = obj.AddComponent<TweenProbe>();
    Tween::MoveTo(obj, {{"position", Vector3{0, 0, 10}},
                        {"time", 1.0f},
                        {"delay", 0.5f},
                        {"easetype", "linear"},
                        {"onstart", "Started"},
                        {"oncomplete", "Done"}});
    // Three frames, one short of the 0.5 s delay, so neither the move nor its start callback may
    // have happened.
    Step(0.375f);
    ExpectNear(obj.transform().position(), Vector3::zero());
    EXPECT_TRUE(probe.starts.empty());
    obj.transform().SetPosition({2, 0, 0});  // moved by something else while the tween waits
    Step(0.625f);                            // 1.0 s: half of the move
    // The start point is read when the delay ends, not when MoveTo is called: x goes from 2 to 0
    // and is at 1, z goes from 0 to 10 and is at 5.
    ExpectNear(obj.transform().position(), {1, 0, 5});
    ASSERT_EQ(probe.starts.size(), 1u);
    // The start callback belongs to the end of the delay, not to the call that made the tween.
    EXPECT_FLOAT_EQ(probe.starts[0], 0.5f);
    Step(0.5f);
    ExpectNear(obj.transform().position(), {0, 0, 10});
    ASSERT_EQ(probe.completes.size(), 1u);
    // Delay plus duration, 0.5 + 1.0.
    EXPECT_FLOAT_EQ(probe.completes[0], 1.5f);
    Step(1.0f);
    // Another second of frames must not call the completion callback again.
    EXPECT_EQ(probe.completes.size(), 1u);
}

TEST_F(Tweens, FloatingBobRunsTwoLocalMovesOneAfterTheOther) {
    SceneObject& parent = world->CreateObject("Stage");
    // A parent far from the origin makes local and world positions differ by 100, so a mix-up of
    // the two cannot pass.
    parent.transform().SetPosition({100, 0, 0});
    obj.transform().SetParent(&parent.transform(), false);
    obj.transform().SetLocalPosition({1, 2, 3});
    Tween::MoveTo(obj, {{"y", 2.5f}, {"islocal", true}, {"time", 0.5f}, {"easetype", "linear"}});
    // Same kind of tween on the same object, yet the delayed one must leave the running one alone
    // while it waits. Its own start, y = 2.5, is where the first move ends.
    Tween::MoveTo(obj,
                  {{"y", 2.0f}, {"islocal", true}, {"time", 0.5f}, {"delay", 0.5f}, {"easetype", "linear"}});
    Step(0.25f);
    ExpectNear(obj.transform().localPosition(), {1, 2.25f, 3});
    Step(0.25f);
    ExpectNear(obj.transform().localPosition(), {1, 2.5f, 3});
    Step(0.25f);
    // At 0.75 s the second move is half done, from 2.5 towards 2.0. The x and z that were not
    // named stay at 1 and 3.
    ExpectNear(obj.transform().localPosition(), {1, 2.25f, 3});
    Step(0.5f);
    ExpectNear(obj.transform().localPosition(), {1, 2, 3});
}

TEST_F(Tweens, MoveAlongAPathPassesThroughItsPoints) {
    // The object already stands on the first point and both legs are 4 units long, so with a
    // linear ease half the time lands on the middle point.
    Tween::MoveTo(obj, {{"path", std::vector<Vector3>{{0, 0, 0}, {4, 0, 0}, {4, 0, 4}}},
                        {"time", 2.0f},
                        {"easetype", "linear"},
                        {"orienttopath", true}});
    Step(1.0f);
    ExpectNear(obj.transform().position(), {4, 0, 0});
    Step(1.0f);
    ExpectNear(obj.transform().position(), {4, 0, 4});
    // Facing along the last leg (+z) at the end.
    EXPECT_GT(Vector3::Dot(obj.transform().forward(), Vector3::forward()), 0.9f);
}

TEST_F(Tweens, RotateFromJumpsThenTurnsBack) {
    obj.transform().SetEulerAngles({10, 0, 0});
    Tween::RotateFrom(obj, {{"rotation", Vector3{10, 0, -30}}, {"time", 0.25f}, {"easetype", "linear"}});
    // The object takes the given rotation within the call, before a step. Its rotation from before
    // the call becomes the goal.
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), Quaternion::Euler(10, 0, -30)), 0.01f);
    Step(0.125f);
    // One frame of two: z is halfway from -30 back to 0, while x stays at 10 since both ends agree
    // on it.
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), Quaternion::Euler(10, 0, -15)), 0.01f);
    Step(0.25f);
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), Quaternion::Euler(10, 0, 0)), 0.01f);
}

TEST_F(Tweens, ValueToHandsColoursToTheNamedMethod) {
    auto& probe = obj.AddComponent<TweenProbe>();
    const Color from(1, 0, 0, 0), to(0, 0, 1, 1);
    Tween::ValueTo(
        obj, {{"from", from}, {"to", to}, {"time", 0.5f}, {"easetype", "linear"}, {"onupdate", "Tint"}});
    Step(0.25f);
    // Two frames, two values: the call to ValueTo itself does not hand one over.
    ASSERT_EQ(probe.tints.size(), 2u);
    EXPECT_NEAR(probe.tints.back().r, 0.5f, kTol);
    EXPECT_NEAR(probe.tints.back().b, 0.5f, kTol);
    EXPECT_NEAR(probe.tints.back().a, 0.5f, kTol);
    Step(1.0f);
    EXPECT_EQ(probe.tints.back(), to);
    // The 0.5 s last four frames; the later frames of the long step add nothing.
    EXPECT_EQ(probe.tints.size(), 4u);  // one value per frame, the last one exactly "to"
}

TEST_F(Tweens, ValueToOnAnotherReceiverAndWrongKindsAreRefused) {
    SceneObject& other = world->CreateObject("Receiver");
    auto& probe = other.AddComponent<TweenProbe>();
    // A float and a double count as the same kind, so the pair is accepted. The probe sits on
    // another object, which onupdatetarget names; obj itself has no receiver for "Level".
    Tween::ValueTo(obj, {{"from", 0.0f},
                         {"to", 2.0},
                         {"time", 0.25f},
                         {"onupdate", "Level"},
                         {"onupdatetarget", Ref<SceneObject>(other)}});
    Step(0.5f);
    ASSERT_FALSE(probe.levels.empty());
    EXPECT_FLOAT_EQ(probe.levels.back(), 2.0f);

    // A colour and a number cannot be blended, so the call logs an error and starts nothing, as
    // the count at the end of the test shows.
    Tween::ValueTo(obj, {{"from", Color::red()}, {"to", 1.0f}, {"onupdate", "Level"}});
    EXPECT_TRUE(world->log().Contains(LogLevel::Error,
                                      "'from' and 'to' must be of the same kind, got Color and float"));
    Tween::ValueTo(obj, {{"from", 0.0f}, {"to", 1.0f}});
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "needs an 'onupdate' method"));
    EXPECT_EQ(Tween::Count(obj), 0);
}

TEST_F(Tweens, StoppingAnObjectStopsTweensOthersStarted) {
    SceneObject& starter = world->CreateObject("Starter");
    // The reference is filled in before the first step, since the component's Start uses it.
    starter.AddComponent<TweenStarter>().other = obj;
    SceneObject& child = world->CreateObject("Child", &obj.transform());
    Tween::ScaleTo(child, Vector3{2, 2, 2}, 1.0f);
    Tween::RotateBy(obj, {{"y", 90.0f}, {"delay", 5.0f}});  // still waiting out its delay
    Step(0.5f);
    // One is the move begun by the other object's component, the other is the turn still in its
    // delay; both count as tweens of obj.
    ASSERT_EQ(Tween::Count(obj), 2);
    const Vector3 stoppedAt = obj.transform().position();
    EXPECT_GT(stoppedAt.x, 0.0f);

    Tween::Stop(obj);
    EXPECT_EQ(Tween::Count(obj), 0);
    EXPECT_EQ(Tween::Count(child), 1);  // only when asked are children included
    // Longer than the 5 s delay plus the default one second, so a turn that had survived Stop
    // would have finished and would show.
    Step(6.0f);
    ExpectNear(obj.transform().position(), stoppedAt);
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), Quaternion::identity()), 0.01f);

    // The child's first scale has ended during the long step, so a fresh tween is needed to show
    // that stopping with children reaches it.
    Tween::ScaleTo(child, Vector3{3, 3, 3}, 1.0f);
    Tween::Stop(obj, true);
    EXPECT_EQ(Tween::Count(*world), 0);
}

TEST_F(Tweens, StopByNameAndByKind) {
    // Three different kinds on one object run side by side without replacing one another; two also
    // carry a name to be stopped by.
    Tween::MoveBy(obj, {{"amount", Vector3{1, 0, 0}}, {"name", "slide"}});
    Tween::ScaleTo(obj, {{"scale", Vector3{2, 2, 2}}, {"name", "grow"}});
    Tween::RotateBy(obj, {{"y", 30.0f}});
    // Searches the whole world by name, whereas stopping by kind below is limited to one object.
    Tween::StopByName(*world, "slide");
    EXPECT_EQ(Tween::Count(obj), 2);
    Tween::StopByKind(obj, "rotate");
    EXPECT_EQ(Tween::Count(obj), 1);
    Step(2.0f);
    // The slide was stopped before the first frame, so the object has not moved at all; the scale,
    // left alone, runs to its end.
    ExpectNear(obj.transform().position(), Vector3::zero());
    ExpectNear(obj.transform().localScale(), {2, 2, 2});
}

TEST_F(Tweens, LoopAndPingPong) {
    SceneObject& pong = world->CreateObject("Pong");
    auto& probe = pong.AddComponent<TweenProbe>();
    // The loop type is given as text here and as an enum value for the other object; both forms
    // are accepted.
    Tween::MoveTo(pong, {{"x", 1.0f},
                         {"time", 0.5f},
                         {"easetype", "linear"},
                         {"looptype", "pingPong"},
                         {"oncomplete", "Done"}});
    Tween::MoveTo(obj, {{"x", 1.0f}, {"time", 0.5f}, {"easetype", "linear"}, {"looptype", LoopType::Loop}});
    Step(0.375f);
    EXPECT_NEAR(pong.transform().position().x, 0.75f, kTol);
    EXPECT_NEAR(obj.transform().position().x, 0.75f, kTol);
    Step(0.375f);  // 0.75 s: a quarter into the second cycle
    // Halfway through the second cycle the ping-pong is on its way back from 1, while the plain
    // loop has jumped to 0 and is on its way out again.
    EXPECT_NEAR(pong.transform().position().x, 0.5f, kTol);
    EXPECT_NEAR(obj.transform().position().x, 0.5f, kTol);
    Step(0.5f);  // 1.25 s: into the third cycle
    EXPECT_NEAR(pong.transform().position().x, 0.5f, kTol);
    // Cycles ended at 0.5 s and 1.0 s. A looping tween reports each cycle but stays alive, hence
    // the count of one below.
    EXPECT_EQ(probe.completes.size(), 2u);  // called at the end of every cycle
    EXPECT_EQ(Tween::Count(pong), 1);
}

TEST_F(Tweens, ALoopWaitsItsDelayBeforeEveryCycle) {
    // A full cycle is 0.75 s: wait until 0.25, move until 0.75, wait until 1.0, move until 1.5. If
    // the delay applied just once, x would be at 0.25 rather than 0 at 0.875 s.
    Tween::MoveTo(obj, {{"x", 1.0f},
                        {"time", 0.5f},
                        {"delay", 0.25f},
                        {"easetype", "linear"},
                        {"looptype", LoopType::Loop}});
    Step(0.5f);  // a quarter second into the first cycle
    EXPECT_NEAR(obj.transform().position().x, 0.5f, kTol);
    Step(0.375f);  // the first cycle ended at 0.75 s: back at the start, waiting again
    EXPECT_NEAR(obj.transform().position().x, 0.0f, kTol);
    Step(0.375f);  // 1.25 s: a quarter second into the second cycle
    EXPECT_NEAR(obj.transform().position().x, 0.5f, kTol);
}

TEST_F(Tweens, CallbacksReachTheirTargetWithParameters) {
    auto& probe = obj.AddComponent<TweenProbe>();
    // ScaleBy multiplies: a scale of one with the amount (2, 3, 4) becomes (2, 3, 4), where adding
    // would give (3, 4, 5).
    Tween::ScaleBy(obj, {{"amount", Vector3{2, 3, 4}},
                         {"time", 0.25f},
                         {"onupdate", "Tick"},
                         {"oncomplete", "DoneWith"},
                         {"oncompleteparams", 7}});
    Step(0.5f);
    ExpectNear(obj.transform().localScale(), {2, 3, 4});
    // A duration of 0.25 s is two frames, and the two frames after completion bring no further
    // updates.
    EXPECT_EQ(probe.ticks, 2);
    // The bare 7 is passed on as the single argument of DoneWith.
    EXPECT_EQ(probe.completeParams, std::vector<int>{7});

    // A callback that starts another tween on the same object.
    Tween::MoveTo(obj, {{"x", 1.0f}, {"time", 0.125f}, {"oncomplete", "StartAnother"}});
    Step(0.5f);
    // The first move ends after 0.125 s and its callback's move needs 0.25 s more, so both fit
    // into the half second: x from the first, y from the second.
    ExpectNear(obj.transform().position(), {1, 1, 0});

    Tween::MoveBy(obj, {{"x", 1.0f}, {"time", 0.125f}, {"oncomplete", "NoSuchMethod"}});
    Step(0.5f);
    // An unknown method name is reported when the callback falls due, once, and the frames that
    // follow do not repeat it.
    EXPECT_EQ(world->log().Count(LogLevel::Error, "callback 'NoSuchMethod' has no receiver"), 1u);
}

TEST_F(Tweens, GameTimeUnlessIgnoringTheTimeScale) {
    SceneObject& real = world->CreateObject("Real");
    // A scale of zero stops game time altogether, so a tween on game time cannot leave its start
    // however long the world is stepped.
    world->time().SetTimeScale(0.0f);
    Tween::MoveTo(obj, {{"x", 1.0f}, {"time", 0.5f}});
    Tween::MoveTo(real, {{"x", 1.0f}, {"time", 0.5f}, {"ignoretimescale", true}});
    Step(1.0f);
    EXPECT_FLOAT_EQ(obj.transform().position().x, 0.0f);
    EXPECT_FLOAT_EQ(real.transform().position().x, 1.0f);
}

TEST_F(Tweens, PunchAndShakeReturnToTheStart) {
    // Away from the origin, so that returning to the start can be told apart from resetting to
    // zero.
    obj.transform().SetPosition({1, 2, 3});
    Tween::PunchPosition(obj, {{"amount", Vector3{0, 1, 0}}, {"time", 1.0f}});
    Tween::ShakeRotation(obj, {{"amount", Vector3{0, 20, 0}}, {"time", 1.0f}});
    // Position, rotation and scale are three separate targets, so the three effects can run on one
    // object together.
    Tween::PunchScale(obj, {{"amount", Vector3{0.5f, 0.5f, 0.5f}}, {"time", 1.0f}});
    Step(0.125f);
    // The first frame must already show a clear swing, otherwise the return to the start would
    // prove nothing.
    EXPECT_GT(obj.transform().position().y, 2.1f);
    EXPECT_GT(obj.transform().localScale().x, 1.1f);
    Step(1.0f);
    // After 1.125 s the one-second effects are over and must leave no offset behind.
    ExpectNear(obj.transform().position(), {1, 2, 3});
    ExpectNear(obj.transform().localScale(), Vector3::one());
    EXPECT_LT(Quaternion::Angle(obj.transform().rotation(), Quaternion::identity()), 0.01f);
}

TEST_F(Tweens, UpdateOperationsTakeOneDampedStepTowardsTheGoal) {
    std::vector<float> xs;
    for (int i = 0; i < 40; ++i) {
        world->Step(1.0f / 60.0f);
        // Called once after each frame, unlike the other operations, which are started once and
        // then run by themselves. One call moves the object part of the way.
        Tween::MoveUpdate(obj, {{"position", Vector3{10, 0, 0}}, {"time", 1.0f}});
        xs.push_back(obj.transform().position().x);
    }
    // Strictly rising values, together with the upper bound below, rule out both a stall and an
    // overshoot. The 40 frames cover two thirds of a second.
    for (std::size_t i = 1; i < xs.size(); ++i)
        EXPECT_GT(xs[i], xs[i - 1]);
    EXPECT_LT(xs.back(), 10.0f);
    EXPECT_GT(xs.back(), 9.9f);
    EXPECT_EQ(Tween::Count(obj), 0);  // no tween is left behind
}

TEST_F(Tweens, InactiveObjectsWaitAndDestroyedOnesDropTheirTweens) {
    Tween::MoveTo(obj, {{"x", 1.0f}, {"time", 1.0f}, {"easetype", "linear"}});
    Step(0.25f);
    obj.SetActive(false);
    Step(1.0f);
    // Time spent inactive is not counted: the object stays where the first quarter second left it,
    // though more than the tween's whole duration has passed.
    EXPECT_NEAR(obj.transform().position().x, 0.25f, kTol);
    obj.SetActive(true);
    Step(0.25f);
    // Carries on from 0.25 with no jump; had the inactive second counted, x would already be 1.
    EXPECT_NEAR(obj.transform().position().x, 0.5f, kTol);
    world->Destroy(&obj);
    Step(0.125f);
    // Asks the world for the count, since obj must not be used after it is destroyed.
    EXPECT_EQ(Tween::Count(*world), 0);
}

// Among many objects' tweens, stopping, pausing, counting and destroying reach exactly one object's tweens,
// also a tween its callback started during the frame's pass, and no others.
TEST_F(Tweens, EachObjectsTweensAreTheOnesReached) {
    std::vector<SceneObject*> movers;
    for (int i = 0; i < 12; ++i) {
        SceneObject& m = world->CreateObject("Mover" + std::to_string(i));
        Tween::MoveBy(m, {{"amount", Vector3{1, 0, 0}}, {"time", 1.0f}, {"easetype", "linear"}});
        movers.push_back(&m);
    }
    obj.AddComponent<TweenProbe>();
    // One frame long, so that its completion callback starts the second tween in the very next
    // step.
    Tween::ScaleTo(obj, {{"scale", Vector3{2, 2, 2}}, {"time", 0.125f}, {"oncomplete", "StartAnother"}});
    Step(0.125f);  // the scale ends and its callback starts a move during the pass
    EXPECT_EQ(Tween::Count(obj), 1);
    world->Destroy(movers[3]);
    world->Destroy(&obj);  // with the move its callback started
    Tween::Stop(*movers[5]);
    Tween::Pause(*movers[7]);
    Step(0.125f);
    // Twelve movers minus the destroyed one and the stopped one; the tween of obj has gone with
    // its object.
    EXPECT_EQ(Tween::Count(*world), 10);  // a paused tween still counts
    EXPECT_EQ(Tween::Count(*movers[7]), 1);
    Step(0.25f);
    // Four frames have passed since the start, 0.5 s in all. The stopped and the paused mover
    // halted after the first frame, at 0.125.
    EXPECT_NEAR(movers[0]->transform().position().x, 0.5f, kTol);
    EXPECT_NEAR(movers[5]->transform().position().x, 0.125f, kTol);
    EXPECT_NEAR(movers[7]->transform().position().x, 0.125f, kTol);
    Tween::Resume(*movers[7]);
    Step(1.0f);
    EXPECT_EQ(Tween::Count(*world), 0);
    // The resumed tween had 0.875 s left and gets a full second, so it still covers its whole
    // distance; the pause costs time, not movement.
    EXPECT_NEAR(movers[7]->transform().position().x, 1.0f, kTol);
}

TEST_F(Tweens, ArgumentsOfTheWrongKindAreLoggedAndIgnored) {
    // One good argument among three bad ones: bad entries are dropped singly, and the move to x =
    // 2 still runs on the defaults.
    Tween::MoveTo(obj, {{"x", 2.0f}, {"time", "fast"}, {"easetype", "wobbly"}, {"delay", -1.0f}});
    EXPECT_TRUE(world->log().Contains(LogLevel::Error,
                                      "Tween.MoveTo on 'Mover': 'time' takes a number, got string; ignored"));
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "unknown ease type 'wobbly'"));
    SceneObject& other = world->CreateObject("Other");
    // A NaN that reached the transform would spread through later arithmetic, so the value has to
    // be turned away before the tween uses it.
    Tween::MoveTo(other, {{"position", Vector3{std::nanf(""), 0, 0}}, {"time", 0.5f}});
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "'position' is not a finite value; ignored"));
    Step(0.5f);
    // Defaults: one second, ease-out exponential, no delay.
    EXPECT_NEAR(obj.transform().position().x, 2.0f * Ease(EaseType::EaseOutExpo, 0.5f), kTol);
    Step(0.5f);
    // The end is compared more strictly than the halfway point, as the last frame sets the goal
    // itself.
    EXPECT_FLOAT_EQ(obj.transform().position().x, 2.0f);
    EXPECT_TRUE(other.transform().position().IsFinite());
}

TEST_F(Tweens, EveryDesignerKeyTakesItsValueKinds) {
    SceneObject& helper = world->CreateObject("Helper");
    auto& probe = helper.AddComponent<TweenProbe>();
    // Number keys are listed with float and double, some with int as well, because designers'
    // literals come in these types. Where a key takes a point or an object reference, both forms
    // appear.
    const std::vector<std::pair<const char*, std::vector<TweenValue>>> accepted = {
        {"a", {0.5f, 0.5}},
        {"alpha", {0.5f}},
        {"amount", {1.0f, 1.0, Vector3{1, 0, 0}}},
        {"audioclip", {std::string("gun")}},
        {"audiosource", {Ref<Component>(&probe)}},
        {"axis", {std::string("y")}},
        {"b", {0.5f, 0.5}},
        {"color", {Color::red()}},
        {"delay", {0.0f, 0.0}},
        {"easetype", {EaseType::Linear, std::string("easeInQuad")}},
        {"from", {1.0f, 1.0, Vector3{}, Vector2{}, Color{}, UiRect{}}},
        {"g", {0.5f, 0.5}},
        {"ignoretimescale", {true}},
        {"includechildren", {false}},
        {"islocal", {true}},
        {"lookahead", {0.1f, 0.1}},
        {"looktarget", {Vector3{}, Ref<Transform>(&helper.transform())}},
        {"looktime", {0.1f, 0.1}},
        {"looptype", {LoopType::None, std::string("loop")}},
        {"movetopath", {true}},
        {"name", {std::string("n")}},
        {"namedcolorvalue", {NamedValueColor::Color, std::string("_Color")}},
        {"oncomplete", {std::string("Done")}},
        {"oncompleteparams", {TweenParams{7}, 3, std::string("s")}},
        {"oncompletetarget", {Ref<SceneObject>(helper)}},
        {"onstart", {std::string("Started")}},
        {"onstartparams", {TweenParams{}}},
        {"onstarttarget", {Ref<SceneObject>(helper)}},
        {"onupdate", {std::string("Tick")}},
        {"onupdateparams", {TweenParams{}}},
        {"onupdatetarget", {Ref<SceneObject>(helper)}},
        {"orienttopath", {false}},
        {"path",
         {std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}}, std::vector<Ref<Transform>>{&helper.transform()}}},
        {"pitch", {1.0f, 1.0}},
        {"position", {Vector3{}, Ref<Transform>(&helper.transform())}},
        {"r", {0.5f, 0.5}},
        {"rotation", {Vector3{}, Ref<Transform>(&helper.transform())}},
        {"scale", {Vector3{1, 1, 1}, Ref<Transform>(&helper.transform())}},
        {"space", {Space::World}},
        {"speed", {1.0f, 1.0}},
        {"time", {1.0f, 1.0, 1}},
        {"to", {1.0f, 1.0, Vector3{}, Vector2{}, Color{}, UiRect{}}},
        {"volume", {1.0f, 1.0}},
        {"x", {1.0f, 1.0, 1}},
        {"y", {1.0f, 1.0}},
        {"z", {1.0f, 1.0}},
    };
    for (const auto& [key, values] : accepted) {
        for (const TweenValue& v : values) {
            // Clearing per value ties the error count to the one key and kind under test.
            world->log().Clear();
            // ScaleBy stands in for the other operations: a key it has no use for, such as
            // "pitch", must still pass the check of its kind.
            Tween::ScaleBy(obj, {{key, v}});
            EXPECT_EQ(world->log().Count(LogLevel::Error), 0u) << key << " as " << TweenValueKindName(v);
            // Removes this round's tween so the next value starts on an object without tweens.
            Tween::Stop(obj);
        }
    }
    // No conversions are made: the text "1" is not a number and 1.0f is not a truth value.
    // "bouncy" has the right kind but names no ease type, and is refused as well.
    const std::pair<const char*, TweenValue> refused[] = {{"time", std::string("1")},
                                                          {"islocal", 1.0f},
                                                          {"position", 3.0f},
                                                          {"from", true},
                                                          {"easetype", std::string("bouncy")},
                                                          {"onstarttarget", Vector3{}},
                                                          {"looptype", 2.0f}};
    for (const auto& [key, v] : refused) {
        world->log().Clear();
        Tween::ScaleBy(obj, {{key, v}});
        // Exactly one error, so a bad value is neither passed over in silence nor reported twice.
        EXPECT_EQ(world->log().Count(LogLevel::Error), 1u) << key;
        Tween::Stop(obj);
    }
}

TEST_F(Tweens, LookToTurnsTowardsATargetAboutOneAxisAndSpeedSetsTheTime) {
    // The target lies 5 units up, which would tilt the object; limiting the turn to y leaves the
    // pure yaw of 90 degrees from +z to +x.
    Tween::LookTo(obj,
                  {{"looktarget", Vector3{10, 5, 0}}, {"axis", "y"}, {"time", 0.5f}, {"easetype", "linear"}});
    Step(0.25f);
    // Half of those 90 degrees at half the time, as the ease is linear.
    EXPECT_NEAR(obj.transform().eulerAngles().y, 45.0f, 0.01f);
    Step(0.5f);
    EXPECT_NEAR(Vector3::Angle(obj.transform().forward(), Vector3::right()), 0.0f, 0.01f);  // no pitch up

    // 4 units at 2 units per second take 2 seconds.
    SceneObject& walker = world->CreateObject("Walker");
    Tween::MoveTo(walker, {{"position", Vector3{0, 0, 4}}, {"speed", 2.0f}, {"easetype", "linear"}});
    Step(1.0f);
    // With speed given instead of time, halfway is reached after one second; the default duration
    // would already be over.
    EXPECT_NEAR(walker.transform().position().z, 2.0f, kTol);
    Step(1.0f);
    EXPECT_NEAR(walker.transform().position().z, 4.0f, kTol);
    EXPECT_EQ(Tween::Count(walker), 0);
}

TEST_F(Tweens, WorldsRunTheirOwnTweens) {
    auto other = testing::MakeWorld();
    SceneObject& far = other->CreateObject("Far");
    // Both tweens are started through the same static calls; the object passed in decides which
    // world runs them.
    Tween::MoveTo(obj, Vector3{1, 0, 0}, 0.5f);
    Tween::MoveTo(far, Vector3{0, 1, 0}, 0.5f);
    Step(1.0f);
    ExpectNear(obj.transform().position(), {1, 0, 0});
    // Stepping one world must leave the other's tween at its start until that world is stepped
    // itself.
    ExpectNear(far.transform().position(), Vector3::zero());
    other->StepSeconds(1.0f, kDt);
    ExpectNear(far.transform().position(), {0, 1, 0});
}

}  // namespace
}  // namespace rs
