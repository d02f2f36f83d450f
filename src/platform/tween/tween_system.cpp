// The tween runner: waits out delays, generates each tween's start and end values when it starts,
// applies the eased values every frame, calls the callbacks and handles loops and ping-pong.
#include "platform/tween/tween_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/tween/ease_curves.h"
#include "platform/tween/tween_kinds.h"

namespace rs {

// Runs tweens as records in tweens_, sorted by id, while byObject_ lists the ids belonging to each
// target. AfterUpdate advances them: plain moves in mid-cycle take a short path, and the rest go
// through Advance, which begins, applies, calls back and completes. Records are held by reference
// during that pass, so the list must not change length: new tweens wait in added_, stopped ones
// are only marked, and both are settled afterwards.
const char* TweenKindName(TweenKind kind) {
    switch (kind) {
        case TweenKind::Move:
            return "move";
        case TweenKind::Rotate:
            return "rotate";
        case TweenKind::Scale:
            return "scale";
        case TweenKind::PunchPosition:
        case TweenKind::PunchRotation:
        case TweenKind::PunchScale:
            return "punch";
        case TweenKind::ShakePosition:
        case TweenKind::ShakeRotation:
        case TweenKind::ShakeScale:
            return "shake";
        case TweenKind::Color:
            return "color";
        case TweenKind::Audio:
            return "audio";
        case TweenKind::Look:
            return "look";
        case TweenKind::Value:
            return "value";
        case TweenKind::Stab:
            return "stab";
    }
    return "tween";
}

void TweenSystem::Add(TweenState state) {
    state.bornFrame = static_cast<std::uint32_t>(world_.time().frameCount());
    // Ids only grow and both lists are appended to in that order, which keeps them sorted for the
    // binary searches in Find and ConflictCheck.
    state.id = nextId_++;
    // Indexed at once, even while the record waits in added_, so that stopping or pausing by
    // object reaches it too.
    byObject_[state.object].push_back(state.id);
    if (advancing_) {
        added_.push_back(std::move(state));
    } else {
        tweens_.push_back(std::move(state));
    }
}

// The common case, a straight move to a point in the middle of its cycle, without the general steps. The
// pass's clock comes in as arguments so that it stays in registers across the calls.
[[gnu::always_inline]] inline bool TweenSystem::AdvancePlainMove(TweenState& t, std::uint32_t frame, float dt,
                                                                 float unscaledDt) {
    if (!t.plainMove || !t.cycleStarted || t.paused || t.bornFrame == frame) return false;
    // Kept in a local until the short path is certain: Advance adds the frame's time itself, so
    // storing it before returning false would count it twice.
    const float elapsed = t.elapsed + (t.realTime ? unscaledDt : dt);
    if (!(elapsed >= 0.0f && elapsed < t.time)) return false;  // waiting or ending: the general steps
    if (!t.object->ActiveInHierarchy()) return true;           // an inactive object's tweens wait
    t.elapsed = elapsed;
    // The range check above implies a duration greater than 0, so this cannot divide by zero.
    const float p = elapsed / t.time;
    const float eased = easecurves::Evaluate(t.easeType, t.reverse ? 1.0f - p : p);
    const Vector3 position = Vector3::LerpUnclamped(t.from, t.to, eased);
    if (t.isLocal)
        t.transform().SetLocalPosition(position);
    else
        t.transform().SetPosition(position);
    return true;
}

void TweenSystem::AfterUpdate() {
    if (tweens_.empty()) return;
    const Time& time = world_.time();
    const auto frame = frame_ = static_cast<std::uint32_t>(time.frameCount());
    const float dt = dt_ = time.deltaTime();
    const float unscaledDt = unscaledDt_ = time.unscaledDeltaTime();
    advancing_ = true;
    // Nothing changes the list's length during the pass: tweens started now wait in `added_`, stopped ones
    // are only marked.
    TweenState* const list = tweens_.data();
    const std::size_t count = tweens_.size();
    for (std::size_t i = 0; i < count; ++i) {
        TweenState& t = list[i];
        if (!t.dead && !AdvancePlainMove(t, frame, dt, unscaledDt)) Advance(t);
    }
    advancing_ = false;
    DropDead();
    for (auto& t : added_) {
        if (t.dead)
            Unindex(t);
        else
            tweens_.push_back(std::move(t));
    }
    added_.clear();
}

void TweenSystem::DropDead() {
    if (!anyDead_) return;
    // Erasing this way keeps the remaining records in id order.
    std::erase_if(tweens_, [this](const TweenState& t) {
        if (t.dead) Unindex(t);
        return t.dead;
    });
    anyDead_ = false;
}

void TweenSystem::Unindex(const TweenState& t) {
    if (!t.object) return;  // its object's entry went with the object
    auto it = byObject_.find(t.object);
    if (it == byObject_.end()) return;
    std::erase(it->second, t.id);
    if (it->second.empty()) byObject_.erase(it);
}

TweenState* TweenSystem::Find(std::uint64_t id) {
    for (auto* list : {&tweens_, &added_}) {
        auto it = std::lower_bound(list->begin(), list->end(), id,
                                   [](const TweenState& t, std::uint64_t key) { return t.id < key; });
        if (it != list->end() && it->id == id) return &*it;
    }
    return nullptr;
}

template <class Fn>
void TweenSystem::ForEachOf(const SceneObject& target, Fn fn) {
    auto it = byObject_.find(&target);
    if (it == byObject_.end()) return;
    for (std::uint64_t id : it->second) {  // `fn` only marks tweens: the index stays as it is
        if (TweenState* t = Find(id)) fn(*t);
    }
}

void TweenSystem::OnObjectDestroyed(SceneObject& object) {
    ForEachOf(object, [&](TweenState& t) {
        Kill(t);
        // The record may outlive the object until the next DropDead; the null pointer keeps
        // Unindex from searching by an address that is no longer valid.
        t.object = nullptr;
    });
    byObject_.erase(&object);
}

int TweenSystem::StopWhere(const std::function<bool(const TweenState&)>& match) {
    int stopped = 0;
    auto visit = [&](std::vector<TweenState>& list) {
        for (auto& t : list) {
            if (!t.dead && match(t)) {
                Kill(t);
                ++stopped;
            }
        }
    };
    visit(tweens_);
    visit(added_);
    // During a pass AfterUpdate does the removal, since erasing here would shift records that are
    // still being advanced.
    if (!advancing_) DropDead();
    return stopped;
}

int TweenSystem::StopWhere(const SceneObject& target, const std::function<bool(const TweenState&)>& match) {
    int stopped = 0;
    ForEachOf(target, [&](TweenState& t) {
        if (!t.dead && match(t)) {
            Kill(t);
            ++stopped;
        }
    });
    if (!advancing_) DropDead();
    return stopped;
}

void TweenSystem::SetPaused(SceneObject& target, bool paused) {
    ForEachOf(target, [&](TweenState& t) { t.paused = paused; });
}

int TweenSystem::Count(const SceneObject* target) {
    int n = 0;
    if (target) {
        // Stopped tweens stay in the index until they are dropped, so they are filtered out here.
        ForEachOf(*target, [&](const TweenState& t) { n += !t.dead; });
        return n;
    }
    for (const auto* list : {&tweens_, &added_}) {
        for (const auto& t : *list) {
            if (!t.dead && t.object) ++n;
        }
    }
    return n;
}

void TweenSystem::Advance(TweenState& t) {
    if (t.paused || !t.object->ActiveInHierarchy()) return;
    // A tween gains no time in the frame it was added, so its first step does not include time
    // from before it existed.
    if (t.bornFrame != frame_) t.elapsed += t.realTime ? unscaledDt_ : dt_;
    // Negative elapsed time is a delay still running.
    if (t.elapsed < 0.0f) return;

    if (!t.cycleStarted) {
        // Two flags, because begin runs once per tween while Complete clears cycleStarted, so
        // onStart is called again for each cycle.
        if (!t.begun) {
            if (!tweenkinds::UnitOf(t.kind).begin(*this, t)) {
                Kill(t);
                return;
            }
            t.begun = true;
            // Decided only after begin, which is what sets hasPath.
            t.plainMove = t.kind == TweenKind::Move && t.method == TweenMethod::To && !t.hasPath &&
                          !t.hasLook && !t.hasCallbacks;
            ConflictCheck(t);
            if (t.dead) return;
        }
        t.cycleStarted = true;
        if (t.hasCallbacks) Call(t, t.extra->onStart, t.extra->onStart.params);
        if (t.dead) return;
    }

    const bool done = t.elapsed >= t.time;
    // A finished cycle uses exactly 1, so the end value is hit however far the frame ran over, and
    // a duration of 0 never divides.
    float p = done || t.time <= 0.0f ? 1.0f : t.elapsed / t.time;
    if (t.reverse) p = 1.0f - p;
    tweenkinds::UnitOf(t.kind).apply(*this, t, p);
    // Apply can run callbacks or lose its target, so the tween may be dead by now.
    if (t.dead) return;
    if (t.hasCallbacks && t.kind != TweenKind::Value) Call(t, t.extra->onUpdate, t.extra->onUpdate.params);
    if (done && !t.dead) Complete(t);
}

void TweenSystem::Complete(TweenState& t) {
    switch (t.loop) {
        case LoopType::None:
            Kill(t);
            break;
        case LoopType::Loop:
            // Goes back to the start right away, so any delay before the next cycle is spent there
            // and not at the end.
            tweenkinds::UnitOf(t.kind).apply(*this, t, 0.0f);
            // The overrun carries into the next cycle: a duration of 1, a delay of 0.5 and 1.1
            // elapsed give -0.4, so 0.4 seconds are left to wait.
            t.elapsed = t.elapsed - t.time - t.extra->delay;
            break;
        case LoopType::PingPong:
            t.reverse = !t.reverse;
            t.elapsed = t.elapsed - t.time - t.extra->delay;
            break;
    }
    t.cycleStarted = false;
    // Called after every cycle, and also for a tween just killed above, whose record stays in
    // place until the pass ends.
    if (t.hasCallbacks) Call(t, t.extra->onComplete, t.extra->onComplete.params);
}

void TweenSystem::Call(TweenState& t, TweenCallback& cb, const MethodArg& arg) {
    if (cb.method.empty()) return;
    SceneObject* receiver = cb.target ? cb.target.get() : t.object;
    if (!receiver) return;
    // The message is sent without requiring a receiver, so a missing method is looked for first
    // and reported once per callback.
    bool found = false;
    for (const auto& c : receiver->components()) {
        if (c->Type() && c->Type()->FindMethod(cb.method)) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (!cb.missingReported) {
            cb.missingReported = true;
            world_.log().Error("tween " + std::string(TweenKindName(t.kind)) + " on '" + t.object->Path() +
                               "': callback '" + cb.method + "' has no receiver on '" + receiver->Path() +
                               "'");
        }
        return;
    }
    std::string method = cb.method;  // the callback may stop this tween and free its record
    receiver->SendMessage(method, arg, SendOptions::DontRequireReceiver);
}

// Only running tweens count: those in the main list (one started during the pass waits in `added_`).
void TweenSystem::ConflictCheck(TweenState& t) {
    // Value tweens may run side by side on one object.
    if (t.kind == TweenKind::Value) return;
    auto it = byObject_.find(t.object);
    if (it == byObject_.end()) return;
    for (std::uint64_t id : it->second) {
        auto at = std::lower_bound(tweens_.begin(), tweens_.end(), id,
                                   [](const TweenState& s, std::uint64_t key) { return s.id < key; });
        if (at == tweens_.end() || at->id != id) continue;
        TweenState& other = *at;
        // A tween still in its first delay has not begun and does not conflict yet.
        if (&other == &t || other.dead || !other.begun || other.kind != t.kind || other.method != t.method)
            continue;
        if (other.extra->args.SameAs(t.extra->args)) {
            Kill(t);  // the same tween is already running: keep that one
            return;
        }
        // With different arguments the newer tween wins. Parameters held in std::any never compare
        // equal, so a repeat of such a tween replaces the running one.
        Kill(other);
    }
}

}  // namespace rs
