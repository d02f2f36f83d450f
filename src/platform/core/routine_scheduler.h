// Owns the running routines of one world and resumes them at the frame's resumption points.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/core/timed_routine.h"

namespace rs {

class Component;
class World;

enum class RoutinePhase { FixedStep, Update, EndOfFrame };

class RoutineScheduler {
  public:
    explicit RoutineScheduler(World& world) : world_(world) {}
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    RoutineHandle Start(Component* owner, TimedRoutine routine);
    void Stop(Component* owner, RoutineHandle handle);
    void StopAll(Component* owner);
    /// Resumes every routine whose wait is over at this point of the frame.
    void Tick(RoutinePhase phase);
    std::size_t Count() const;

    // Read by the waits as they begin.
    double Time() const;
    double RealTime() const;
    std::uint64_t Frame() const;
    std::uint64_t FixedSteps() const { return fixedSteps_; }
    RoutinePhase CurrentPhase() const { return phase_; }
    World& world() const { return world_; }

  private:
    struct Entry {
        std::uint64_t id;
        Component* owner;
        TimedRoutine::Handle handle;
        bool running = false;
        bool cancelled = false;
    };
    bool Ready(const RoutineWait& w, RoutinePhase phase) const;
    bool Advance(TimedRoutine::Handle h, RoutinePhase phase);
    void Run(std::size_t index, RoutinePhase phase, bool first);
    void Compact();
    /// The entry with this id, if it is still listed.
    Entry* Find(std::uint64_t id);

    World& world_;
    std::vector<Entry> entries_;  // in id order
    /// Ids of each owner's listed routines, so that stopping an owner's routines looks at those only.
    std::unordered_map<const Component*, std::vector<std::uint64_t>> byOwner_;
    std::uint64_t nextId_ = 1;
    std::uint64_t fixedSteps_ = 0;
    RoutinePhase phase_ = RoutinePhase::Update;
    int ticking_ = 0;  // ticks and routine runs in progress; entries are compacted only at 0
};

/// Destroys a routine frame and the frames of the children it waits on.
void DestroyRoutineChain(TimedRoutine::Handle h);

}  // namespace rs
