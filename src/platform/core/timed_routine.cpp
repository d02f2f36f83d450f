/*
 * Turns each co_await in a routine into a RoutineWait stored in its promise, which tells the
 * scheduler when the routine may go on. Timed waits become absolute deadlines, and frame and
 * physics waits become counter values to be passed. Awaiting another routine runs it at once and,
 * if it has to wait, links it to its parent through promise.child. Destroying a routine follows
 * those links and frees the whole chain.
 */
#include "platform/core/timed_routine.h"

#include <exception>
#include <stdexcept>

#include "platform/core/log.h"
#include "platform/core/routine_scheduler.h"
#include "platform/core/world.h"

namespace rs {

void TimedRoutine::promise_type::unhandled_exception() {
    std::string what = "unknown exception";
    try {
        // Rethrows the exception being handled just to read its text. It goes no further: the
        // routine then reaches its final suspend and counts as done.
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    if (scheduler) scheduler->world().log().Error("routine ended by an exception: " + what);
}

static RoutineWait BeginWait(RoutineScheduler* s, RoutineWait::Kind kind) {
    RoutineWait w;
    w.kind = kind;
    if (!s) return w;
    // `frame` is chosen so that "current frame > w.frame" means the resumption point lies after the wait
    // began.
    std::uint64_t frame = s->Frame();
    switch (kind) {
        // A wait begun in the update of frame 5 stores 4, so the end of frame 5 satisfies it; one
        // begun in the end-of-frame phase of frame 5 stores 5 and waits for frame 6.
        case RoutineWait::Kind::EndOfFrame:
            // Before the first frame (frame 0) the coming end of frame is the first one.
            w.frame = s->CurrentPhase() == RoutinePhase::EndOfFrame || frame == 0 ? frame : frame - 1;
            break;
        case RoutineWait::Kind::FixedStep:
            // Counts physics steps, not frames, since a frame may hold several steps or none.
            w.frame = s->FixedSteps();
            break;
        default:
            w.frame = frame;
            break;
    }
    return w;
}

TimedRoutine::promise_type::Awaiter TimedRoutine::promise_type::await_transform(WaitSeconds ws) {
    RoutineWait w = BeginWait(scheduler, RoutineWait::Kind::Seconds);
    // The deadline is fixed when the wait begins: 1.5 seconds awaited at time 10 gives 11.5.
    w.until = (scheduler ? scheduler->Time() : 0.0) + ws.seconds;
    return {*this, std::move(w)};
}
TimedRoutine::promise_type::Awaiter TimedRoutine::promise_type::await_transform(WaitRealSeconds ws) {
    RoutineWait w = BeginWait(scheduler, RoutineWait::Kind::RealSeconds);
    w.until = (scheduler ? scheduler->RealTime() : 0.0) + ws.seconds;
    return {*this, std::move(w)};
}
TimedRoutine::promise_type::Awaiter TimedRoutine::promise_type::await_transform(NextFrame) {
    return {*this, BeginWait(scheduler, RoutineWait::Kind::NextFrame)};
}
TimedRoutine::promise_type::Awaiter TimedRoutine::promise_type::await_transform(EndOfFrame) {
    return {*this, BeginWait(scheduler, RoutineWait::Kind::EndOfFrame)};
}
TimedRoutine::promise_type::Awaiter TimedRoutine::promise_type::await_transform(WaitFixedStep) {
    return {*this, BeginWait(scheduler, RoutineWait::Kind::FixedStep)};
}
TimedRoutine::promise_type::Awaiter TimedRoutine::promise_type::await_transform(WaitUntil wu) {
    RoutineWait w = BeginWait(scheduler, RoutineWait::Kind::Until);
    w.condition = std::move(wu.condition);
    return {*this, std::move(w)};
}

TimedRoutine::promise_type::ChildAwaiter TimedRoutine::promise_type::await_transform(
    TimedRoutine&& childRoutine) {
    // Release empties the awaited TimedRoutine, so its destructor does not free a child that now
    // belongs to the chain.
    return {*this, childRoutine.Release()};
}

bool TimedRoutine::promise_type::ChildAwaiter::await_ready() {
    if (!child) return true;
    // Set before the first resume, because the child's own waits read the clock and frame from it.
    child.promise().scheduler = promise.scheduler;
    child.resume();
    // Run the child's own children chain until it first waits.
    if (child.done()) {
        DestroyRoutineChain(child);
        child = {};
        return true;
    }
    promise.child = child;
    // A fresh wait also drops the condition of an earlier WaitUntil, with whatever it captured.
    promise.wait = RoutineWait{};
    promise.wait.kind = RoutineWait::Kind::Child;
    return false;
}

void TimedRoutine::Reset() {
    if (handle_) DestroyRoutineChain(handle_);
    handle_ = {};
}

void DestroyRoutineChain(TimedRoutine::Handle h) {
    while (h) {
        // Read before the destroy, since the promise holding the link dies with the frame. Parents
        // go before their children.
        TimedRoutine::Handle child = h.promise().child;
        h.destroy();
        h = child;
    }
}

}  // namespace rs
