// Routines and repeating calls in stepped time, with the time scale at 1 and at 0.
#include <gtest/gtest.h>

#include <limits>

#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

// Steps a world through short frames and checks when waiting routines resume, when repeating calls
// fire, and what stops them. Ticker supplies methods to call by name and routines that log their
// progress in events, so a test can compare order as well as counts. StartRoutine runs a routine
// up to its first wait, and the world's Step calls carry it on from there. Invoke and
// InvokeRepeating follow game time instead of suspending code. Later tests check Time itself,
// including the fixed physics step.
class Ticker : public Component {
  public:
    int ticks = 0;
    int onceCalls = 0;
    std::vector<std::string> events;
    static void Reflect(TypeBuilder<Ticker>& t) {
        // Child and Parent are not registered because the tests start them directly and not by
        // name.
        t.Method("Tick", &Ticker::Tick).Method("Once", &Ticker::Once).Method("Countdown", &Ticker::Countdown);
    }
    void Tick() { ++ticks; }
    void Once() { ++onceCalls; }
    TimedRoutine Countdown() {
        events.push_back("begin");
        co_await WaitSeconds{1.0f};
        events.push_back("after 1s");
    }
    TimedRoutine Child() {
        events.push_back("child begin");
        co_await NextFrame{};
        events.push_back("child end");
    }
    TimedRoutine Parent() {
        // The parent stays suspended until the child has run to its end, then goes on in the same
        // frame.
        co_await Child();
        events.push_back("parent resumed");
        co_await EndOfFrame{};
        events.push_back("end of frame");
    }
};
RS_COMPONENT(Ticker)

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Fixture {
    // The world must be declared before ticker, whose initialiser uses it.
    std::unique_ptr<World> world = testing::MakeWorld();
    Ticker& ticker = world->CreateObject("T").AddComponent<Ticker>();
};

TEST(Routines, WaitsInScaledAndRealTime) {
    for (float scale : {1.0f, 0.0f}) {
        SCOPED_TRACE(scale);
        Fixture f;
        f.world->time().SetTimeScale(scale);
        bool scaledDone = false, realDone = false;
        int frames = 0;
        // A coroutine lambda reads its captures from the closure object, not from its own frame.
        // The closures are therefore named locals, which outlive the stepping below; a temporary
        // would be gone by the first resume.
        auto scaled = [&]() -> TimedRoutine {
            co_await WaitSeconds{0.5f};
            scaledDone = true;
        };
        auto real = [&]() -> TimedRoutine {
            co_await WaitRealSeconds{0.5f};
            realDone = true;
        };
        auto counter = [&]() -> TimedRoutine {
            for (;;) {
                co_await NextFrame{};
                ++frames;
            }
        };
        f.ticker.StartRoutine(scaled());
        f.ticker.StartRoutine(real());
        f.ticker.StartRoutine(counter());
        // 29 frames come to 0.483 s and 31 to 0.517 s. Checking on both sides of 30 keeps rounding
        // in the summed frame times from deciding the result.
        f.world->StepFrames(29, kDt);
        EXPECT_FALSE(scaledDone);
        EXPECT_FALSE(realDone);
        f.world->StepFrames(2, kDt);
        // At scale 0 game time never reaches half a second, so only the real-time wait ends.
        EXPECT_EQ(scaledDone, scale > 0.0f);
        EXPECT_TRUE(realDone);
        EXPECT_EQ(frames, 31);  // frames run at any time scale
    }
}

TEST(Routines, RunAtOnceToTheFirstWaitAndNestChildren) {
    Fixture f;
    f.ticker.StartRoutine(f.ticker.Parent());
    // No frame has been stepped yet: starting the parent ran straight into the child, up to its
    // first wait.
    EXPECT_EQ(f.ticker.events, (std::vector<std::string>{"child begin"}));
    f.world->Step(kDt);
    // A single step covers the rest, because the end-of-frame wait begun during the frame is met
    // by the end of that same frame.
    EXPECT_EQ(f.ticker.events,
              (std::vector<std::string>{"child begin", "child end", "parent resumed", "end of frame"}));
    EXPECT_EQ(f.world->routines().Count(), 0u);
}

TEST(Routines, StopByHandleAndOnDeactivation) {
    Fixture f;
    int steps = 0;
    auto forever = [&]() -> TimedRoutine {
        for (;;) {
            ++steps;
            co_await NextFrame{};
        }
    };
    RoutineHandle h = f.ticker.StartRoutine(forever());
    f.world->StepFrames(3, kDt);
    // One step from the start itself and three from the frames.
    EXPECT_EQ(steps, 4);
    f.ticker.StopRoutine(h);
    f.world->StepFrames(3, kDt);
    EXPECT_EQ(steps, 4);

    f.ticker.StartRoutine(forever());
    f.ticker.SetEnabled(false);  // disabling a component leaves its routines running
    f.world->Step(kDt);
    // The second start added the fifth step at once, and the frame after disabling added the
    // sixth.
    EXPECT_EQ(steps, 6);
    f.ticker.gameObject().SetActive(false);  // deactivating the object stops them
    f.world->StepFrames(3, kDt);
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(f.world->routines().Count(), 0u);
    // Starting on an inactive object yields a handle that tests false and logs an error.
    EXPECT_FALSE(f.ticker.StartRoutine(forever()));
    EXPECT_TRUE(f.world->log().Contains(LogLevel::Error, "is inactive"));
}

TEST(Routines, ARoutineThatStopsAnEarlierOneInItsFirstRunLeavesTheOthersIntact) {
    // The first run happens outside the scheduler's tick; stopping an earlier routine there must not move
    // the running routine's entry under it.
    for (bool finishAtOnce : {true, false}) {
        SCOPED_TRACE(finishAtOnce);
        Fixture f;
        int laterSteps = 0;
        // The ten-second wait outlasts the three frames, so this routine can leave the list only
        // by being stopped.
        auto waiting = []() -> TimedRoutine { co_await WaitSeconds{10.0f}; };
        RoutineHandle first = f.ticker.StartRoutine(waiting());
        auto stopper = [&]() -> TimedRoutine {
            f.ticker.StopRoutine(first);
            if (finishAtOnce) co_return;
            co_await NextFrame{};
            ++laterSteps;
        };
        f.ticker.StartRoutine(stopper());
        auto counter = [&]() -> TimedRoutine {
            for (;;) {
                co_await NextFrame{};
                ++laterSteps;
            }
        };
        f.ticker.StartRoutine(counter());
        f.world->StepFrames(3, kDt);
        // The counter adds one in each of the three frames. The stopper adds one more only if it
        // waited for a frame instead of returning at once.
        EXPECT_EQ(laterSteps, finishAtOnce ? 3 : 4);
        // Only the counter is left: the first routine was stopped, and the stopper has finished
        // either way.
        EXPECT_EQ(f.world->routines().Count(), 1u);
        f.ticker.StopAllRoutines();
        EXPECT_EQ(f.world->routines().Count(), 0u);
    }
}

TEST(Routines, EndOfFrameWaitBegunBeforeTheFirstFrameEndsWithIt) {
    Fixture f;
    int resumed = 0;
    auto atEnd = [&]() -> TimedRoutine {
        co_await EndOfFrame{};
        ++resumed;
    };
    f.ticker.StartRoutine(atEnd());  // frame 0: nothing has stepped yet (scene start-up)
    f.world->Step(kDt);
    EXPECT_EQ(resumed, 1);
}

TEST(Routines, ARoutineThatEndsItselfOrItsOwnerWhileRunningIsNotResumed) {
    enum class End { StopAll, Deactivate, DestroyObject, DestroyComponent, StopFromChild };
    for (End end :
         {End::StopAll, End::Deactivate, End::DestroyObject, End::DestroyComponent, End::StopFromChild}) {
        // On the first run the ending happens inside StartRoutine; otherwise it happens while the
        // scheduler is resuming the routine during a frame.
        for (bool firstRun : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << static_cast<int>(end) << (firstRun ? " first run" : " in a frame"));
            Fixture f;
            int resumedAfterEnd = 0;
            Ticker& t = f.ticker;
            // Ends the routine from within its own body, so control returns into a coroutine that
            // has already been stopped.
            auto finish = [&] {
                switch (end) {
                    case End::StopAll:
                    case End::StopFromChild:
                        t.StopAllRoutines();
                        break;
                    case End::Deactivate:
                        t.gameObject().SetActive(false);
                        break;
                    case End::DestroyObject:
                        t.world().Destroy(&t.gameObject());
                        break;
                    case End::DestroyComponent:
                        t.world().Destroy(&t);
                        break;
                }
            };
            // Stops the routines one level down, while the parent is suspended waiting for this
            // child; neither may resume afterwards.
            auto child = [&]() -> TimedRoutine {
                finish();
                co_await NextFrame{};
                ++resumedAfterEnd;
            };
            auto routine = [&]() -> TimedRoutine {
                if (!firstRun) co_await NextFrame{};
                if (end == End::StopFromChild) {
                    co_await child();
                } else {
                    finish();
                }
                // Writing a local after the stop needs the coroutine frame's memory, so the frame
                // may be released only once the routine suspends.
                std::string local = "still running";  // the frame is alive until it suspends
                co_await NextFrame{};
                ++resumedAfterEnd;
                local.clear();
            };
            f.ticker.StartRoutine(routine());
            // The ticker may be destroyed by now, so the remaining checks go through the world
            // alone.
            f.world->StepFrames(4, kDt);
            EXPECT_EQ(resumedAfterEnd, 0);
            EXPECT_EQ(f.world->routines().Count(), 0u);
        }
    }
}

TEST(Routines, MethodReturningARoutineStartsItWhenCalledByName) {
    Fixture f;
    f.ticker.CallMethod("Countdown");
    EXPECT_EQ(f.ticker.events, (std::vector<std::string>{"begin"}));
    // 61 frames are 1.017 s, one frame past the wait, so rounding at exactly 60 does not matter.
    f.world->StepFrames(61, kDt);
    EXPECT_EQ(f.ticker.events, (std::vector<std::string>{"begin", "after 1s"}));
}

TEST(Time, NonFiniteFrameTimesAndTimeScalesLeaveTimeFinite) {
    Fixture f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Time& time = f.world->time();
    time.SetTimeScale(0.5f);
    for (float bad : {nan, inf})
        time.SetTimeScale(bad);
    EXPECT_EQ(time.timeScale(), 0.5f);  // a bad scale is ignored
    // Unlike NaN and infinity, a negative scale is not ignored but clamped to 0.
    time.SetTimeScale(-2.0f);
    EXPECT_EQ(time.timeScale(), 0.0f);
    time.SetTimeScale(1.0f);
    for (float bad : {nan, inf, -inf, -1.0f})
        f.world->Step(bad);  // a frame of no time
    // The four bad steps still count as frames, though they add no time.
    EXPECT_EQ(time.frameCount(), 4u);
    EXPECT_EQ(time.time(), 0.0f);
    EXPECT_EQ(time.unscaledTime(), 0.0f);
    // A frame length of zero could never add up to a second, so no frame is run at all.
    f.world->StepSeconds(1.0f, 0.0f);
    EXPECT_EQ(time.frameCount(), 4u);
    f.world->StepSeconds(0.5f, 0.1f);
    EXPECT_NEAR(time.time(), 0.5f, 1e-5f);
    f.ticker.InvokeRepeating("Tick", 0.0f, 0.1f);
    f.world->StepSeconds(1.0f, 0.1f);
    // Ten frames of a tenth at an interval of a tenth give ten calls, so scheduling still works
    // after the bad input.
    EXPECT_EQ(f.ticker.ticks, 10);
}

class StepCounter : public Component {
  public:
    int steps = 0;
    // The -1 lies outside any game time reached here, so it means that no step has run.
    float seenDelta = 0, seenTime = -1;
    void FixedUpdate() override {
        ++steps;
        seenDelta = world().time().deltaTime();
        seenTime = world().time().time();
    }
};

TEST(Time, PhysicsStepsOfAFiftiethOfGameTime) {
    struct Case {
        float scale;
        int stepsPerSecond;
    };
    // The steps follow game time: at scale 0.5, ten real seconds are five game seconds, and 5 /
    // 0.02 is 250 steps.
    for (Case c : {Case{1.0f, 50}, Case{0.5f, 25}, Case{2.0f, 100}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.scale);
        auto world = testing::MakeWorld();
        StepCounter& counter = world->CreateObject("C").AddComponent<StepCounter>();
        world->time().SetTimeScale(c.scale);
        world->StepFrames(600, kDt);  // ten seconds of frames
        // An exact count: rounding over 600 added frame times must neither lose a step nor add
        // one.
        EXPECT_EQ(counter.steps, 10 * c.stepsPerSecond);
        EXPECT_NEAR(world->time().time(), 10.0f * c.scale, 1e-4f);
        EXPECT_NEAR(world->time().unscaledTime(), 10.0f, 1e-4f);
        // At scale 0 no step runs, so the seen values still hold their initial ones.
        if (c.scale > 0) {
            EXPECT_FLOAT_EQ(counter.seenDelta, 0.02f);  // a step sees the fixed step and its own time
            EXPECT_NEAR(counter.seenTime, 0.02f * static_cast<float>(counter.steps), 1e-4f);
        }
    }
}

TEST(RepeatingCalls, DelayIntervalCancelAndTimeScale) {
    Fixture f;
    f.ticker.InvokeRepeating("Tick", 1.0f, 1.0f);
    f.ticker.Invoke("Once", 0.5f);
    EXPECT_TRUE(f.ticker.IsInvoking("Tick"));
    // Just short of the first tick at 1 s, but past the single call at 0.5 s.
    f.world->StepSeconds(0.99f, 0.01f);
    EXPECT_EQ(f.ticker.ticks, 0);
    EXPECT_EQ(f.ticker.onceCalls, 1);
    // Brings the total to 4.01 s, just past the fourth tick.
    f.world->StepSeconds(3.02f, 0.01f);
    EXPECT_EQ(f.ticker.ticks, 4);  // at 1, 2, 3 and 4 seconds
    EXPECT_FALSE(f.ticker.IsInvoking("Once"));

    f.world->time().SetTimeScale(0.0f);
    f.world->StepSeconds(5.0f, 0.01f);
    EXPECT_EQ(f.ticker.ticks, 4);  // game time stands still
    f.world->time().SetTimeScale(1.0f);
    f.world->StepSeconds(1.0f, 0.01f);
    // The pause moved nothing: game time goes on from 4.01 to 5.01 s, and the fifth tick falls at
    // 5 s.
    EXPECT_EQ(f.ticker.ticks, 5);

    f.ticker.CancelInvoke("Tick");
    f.world->StepSeconds(3.0f, 0.01f);
    EXPECT_EQ(f.ticker.ticks, 5);
    // Without a name the question covers every pending call of the component.
    EXPECT_FALSE(f.ticker.IsInvoking());
}

TEST(RepeatingCalls, KeepRunningWhileDisabledOrInactiveAndEndWithTheComponent) {
    Fixture f;
    f.ticker.InvokeRepeating("Tick", 0.1f, 0.1f);
    f.ticker.SetEnabled(false);
    f.world->StepSeconds(0.5f, 0.01f);
    EXPECT_EQ(f.ticker.ticks, 5);
    // Deactivating the object stops routines, but repeating calls carry on and add five more
    // ticks.
    f.ticker.gameObject().SetActive(false);
    f.world->StepSeconds(0.5f, 0.01f);
    EXPECT_EQ(f.ticker.ticks, 10);
    EXPECT_TRUE(f.ticker.IsInvoking("Tick"));
    // Destroys the component and not its object; its repeating call must go with it.
    f.world->Destroy(&f.ticker);
    f.world->StepSeconds(0.5f, 0.01f);
    EXPECT_EQ(f.world->repeatingCalls().Count(), 0u);
}

TEST(RepeatingCalls, UnknownMethodIsLoggedAndDropped) {
    Fixture f;
    f.ticker.InvokeRepeating("Missing", 0.0f, 0.1f);
    f.world->StepSeconds(1.0f, 0.01f);
    // At this interval the call would come due many times within the second. A single error shows
    // that it was dropped at the first failure.
    EXPECT_EQ(f.world->log().Count(LogLevel::Error, "has no method 'Missing'"), 1u);
    EXPECT_FALSE(f.ticker.IsInvoking("Missing"));
}

TEST(RepeatingCalls, EndWithTheirComponent) {
    Fixture f;
    f.ticker.InvokeRepeating("Tick", 0.0f, 0.1f);
    // Here the whole object is destroyed before the first tick, and the pending call must go too.
    f.world->Destroy(&f.ticker.gameObject());
    f.world->StepSeconds(1.0f, 0.01f);
    EXPECT_EQ(f.world->repeatingCalls().Count(), 0u);
}

}  // namespace
}  // namespace rs
