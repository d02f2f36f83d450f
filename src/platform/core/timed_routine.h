// Routines as C++20 coroutines that wait in game time. Inside a routine:
//   co_await WaitSeconds{1.5f};       // game (scaled) time
//   co_await WaitRealSeconds{0.2f};   // unscaled time
//   co_await NextFrame{};             // the next frame's update
//   co_await EndOfFrame{};            // after this frame's late update
//   co_await WaitFixedStep{};         // after the next physics step
//   co_await WaitUntil{[&] { return done; }};
//   co_await OtherRoutine();          // runs the child to its end
// Routines resume on the frame thread; the world owns and schedules them (see docs/engine.md).
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace rs {

struct WaitSeconds {
    float seconds;
};
struct WaitRealSeconds {
    float seconds;
};
struct NextFrame {};
struct EndOfFrame {};
struct WaitFixedStep {};
struct WaitUntil {
    std::function<bool()> condition;
};

/// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { None, Seconds, RealSeconds, NextFrame, EndOfFrame, FixedStep, Until, Child };
    Kind kind = Kind::None;
    double until = 0.0;       // Seconds / RealSeconds: the time to reach
    std::uint64_t frame = 0;  // the frame the wait began in
    std::function<bool()> condition;
};

class RoutineScheduler;

class TimedRoutine {
  public:
    struct promise_type {
        RoutineWait wait;
        RoutineScheduler* scheduler = nullptr;
        std::coroutine_handle<promise_type> child;

        TimedRoutine get_return_object() {
            return TimedRoutine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        struct Awaiter {
            promise_type& promise;
            RoutineWait wait;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) { promise.wait = std::move(wait); }
            void await_resume() const noexcept {}
        };
        Awaiter await_transform(WaitSeconds w);
        Awaiter await_transform(WaitRealSeconds w);
        Awaiter await_transform(NextFrame);
        Awaiter await_transform(EndOfFrame);
        Awaiter await_transform(WaitFixedStep);
        Awaiter await_transform(WaitUntil w);

        struct ChildAwaiter {
            promise_type& promise;
            std::coroutine_handle<promise_type> child;
            bool await_ready();
            void await_suspend(std::coroutine_handle<>) {}
            void await_resume() const noexcept {}
        };
        ChildAwaiter await_transform(TimedRoutine&& childRoutine);
    };
    using Handle = std::coroutine_handle<promise_type>;

    TimedRoutine() = default;
    explicit TimedRoutine(Handle h) : handle_(h) {}
    TimedRoutine(TimedRoutine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    TimedRoutine& operator=(TimedRoutine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    TimedRoutine(const TimedRoutine&) = delete;
    TimedRoutine& operator=(const TimedRoutine&) = delete;
    ~TimedRoutine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    Handle Release() { return std::exchange(handle_, {}); }

  private:
    void Reset();
    Handle handle_;
};

/// Identifies a started routine so that it can be stopped; 0 is none.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

}  // namespace rs
