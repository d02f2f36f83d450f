/*
 * Runs coroutines in steps. Start resumes a new routine at once up to its first wait; each Tick
 * then resumes those whose wait is met in the given phase. Entries stay in id order so that Find
 * can search by halves, and an entry with an empty handle has ended. Such entries remain in place
 * until ticking_ is back to 0, because running code refers to entries by index.
 */
#include "platform/core/routine_scheduler.h"

#include <algorithm>

#include "platform/core/world.h"

namespace rs {

// Allowance for rounding, so that a timed wait does not end a frame late.
static constexpr double kTimeEpsilon = 1e-6;

RoutineScheduler::~RoutineScheduler() {
    for (Entry& e : entries_) {
        if (e.handle) DestroyRoutineChain(e.handle);
    }
}

double RoutineScheduler::Time() const {
    return world_.time().timeAsDouble();
}
double RoutineScheduler::RealTime() const {
    return world_.time().unscaledTimeAsDouble();
}
std::uint64_t RoutineScheduler::Frame() const {
    return world_.time().frameCount();
}

RoutineHandle RoutineScheduler::Start(Component* owner, TimedRoutine routine) {
    if (!routine.valid()) return {};
    World::CallbackScope scope(world_);
    Entry e{nextId_++, owner, routine.Release()};
    // Set before the first resume, so the promise already points here when the body runs.
    e.handle.promise().scheduler = this;
    entries_.push_back(e);
    byOwner_[owner].push_back(e.id);
    // Made before running: a routine that finishes at once may be compacted away below, and its
    // handle then simply finds nothing.
    RoutineHandle handle{e.id};
    Run(entries_.size() - 1, phase_, true);
    // A routine may start another while it runs, so ticking_ is a depth and only the outermost
    // level compacts.
    if (ticking_ == 0) Compact();
    return handle;
}

void RoutineScheduler::Run(std::size_t index, RoutinePhase phase, bool first) {
    entries_[index].running = true;
    TimedRoutine::Handle h = entries_[index].handle;
    bool finished;
    ++ticking_;  // no compaction while a routine runs: it would move the entries under `index`
    if (first) {
        h.resume();
        finished = h.done();
    } else {
        finished = Advance(h, phase);
    }
    --ticking_;
    Entry& e = entries_[index];  // the vector may have grown while the routine ran
    e.running = false;
    // A routine stopped during its own run is destroyed here, once it has suspended and control is
    // back.
    if (finished || e.cancelled) {
        DestroyRoutineChain(e.handle);
        e.handle = {};
    }
}

// A wait is met only in its own phase and after the frame stored with it, so a routine does not
// resume twice in one frame on such waits. FixedStep compares the step counter instead, as one
// frame may hold several steps: a wait stored at step 7 is met at step 8.
bool RoutineScheduler::Ready(const RoutineWait& w, RoutinePhase phase) const {
    using K = RoutineWait::Kind;
    switch (w.kind) {
        case K::None:
            return phase == RoutinePhase::Update && Frame() > w.frame;
        case K::Seconds:
            return phase == RoutinePhase::Update && Frame() > w.frame && Time() + kTimeEpsilon >= w.until;
        case K::RealSeconds:
            return phase == RoutinePhase::Update && Frame() > w.frame && RealTime() + kTimeEpsilon >= w.until;
        case K::NextFrame:
            return phase == RoutinePhase::Update && Frame() > w.frame;
        case K::EndOfFrame:
            return phase == RoutinePhase::EndOfFrame && Frame() > w.frame;
        case K::FixedStep:
            return phase == RoutinePhase::FixedStep && fixedSteps_ > w.frame;
        case K::Until:
            // A missing condition counts as met; a present one is called only after the phase and
            // frame tests pass.
            return phase == RoutinePhase::Update && Frame() > w.frame && (!w.condition || w.condition());
        case K::Child:
            return false;
    }
    return false;
}

// Returns true when the routine has finished. A parent waiting on a child passes the step down
// first, so the innermost routine is the one tested; when the child finishes, its parent resumes
// within the same call.
bool RoutineScheduler::Advance(TimedRoutine::Handle h, RoutinePhase phase) {
    auto& p = h.promise();
    if (p.wait.kind == RoutineWait::Kind::Child) {
        if (!Advance(p.child, phase)) return false;
        DestroyRoutineChain(p.child);
        p.child = {};
    } else if (!Ready(p.wait, phase)) {
        return false;
    }
    // Cleared before resuming, because the body stores its next wait while it runs and clearing
    // later would wipe that.
    p.wait = RoutineWait{};
    h.resume();
    return h.done();
}

void RoutineScheduler::Tick(RoutinePhase phase) {
    phase_ = phase;
    // Counted before the loop, so waits stored after the previous step are met in this one.
    if (phase == RoutinePhase::FixedStep) ++fixedSteps_;
    ++ticking_;
    // The size is read on every turn, so routines started during this pass are visited too; their
    // stored frame or step decides whether they wait.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].handle || entries_[i].cancelled) continue;
        Run(i, phase, false);
    }
    --ticking_;
    phase_ = RoutinePhase::Update;
    if (ticking_ == 0) Compact();
}

// The pointer holds only until entries_ grows or is compacted.
RoutineScheduler::Entry* RoutineScheduler::Find(std::uint64_t id) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, std::uint64_t key) { return e.id < key; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

void RoutineScheduler::Stop(Component* owner, RoutineHandle handle) {
    Entry* e = Find(handle.id);
    // An unknown id, another owner's routine or one already ended is ignored.
    if (!e || e->owner != owner || !e->handle) return;
    // A coroutine must not be destroyed while it is executing, so it is marked and Run destroys it
    // afterwards.
    if (e->running) {
        e->cancelled = true;
    } else {
        DestroyRoutineChain(e->handle);
        e->handle = {};
    }
    if (ticking_ == 0) Compact();
}

void RoutineScheduler::StopAll(Component* owner) {
    auto it = byOwner_.find(owner);
    if (it == byOwner_.end()) return;
    // Destroying a routine frame runs its locals' destructors, which may start routines: work on a copy.
    const std::vector<std::uint64_t> ids = it->second;
    for (std::uint64_t id : ids) {
        // Looked up afresh each time, since destroying an earlier routine may have moved the
        // entries.
        Entry* e = Find(id);
        if (!e || !e->handle) continue;
        if (e->running) {
            e->cancelled = true;
        } else {
            DestroyRoutineChain(e->handle);
            e->handle = {};
        }
    }
    if (ticking_ == 0) Compact();
}

std::size_t RoutineScheduler::Count() const {
    // A routine stopped while running no longer counts, though its frame still exists.
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const Entry& e) { return e.handle && !e.cancelled; }));
}

// Must run only while ticking_ is 0. Erasing keeps the order of the rest, which Find relies on,
// and drops an owner from the index with its last id.
void RoutineScheduler::Compact() {
    std::erase_if(entries_, [this](const Entry& e) {
        if (e.handle) return false;
        auto it = byOwner_.find(e.owner);
        if (it != byOwner_.end()) {
            std::erase(it->second, e.id);
            if (it->second.empty()) byOwner_.erase(it);
        }
        return true;
    });
}

}  // namespace rs
