/*
 * Keeps delayed and repeating method calls in one list, with an index from owner to call ids. Add
 * appends, Cancel only marks, and Tick runs what is due and then erases the marked calls and those
 * of destroyed owners. New ids always grow and go at the end, which keeps the list sorted for
 * binary search.
 */
#include "platform/core/repeating_calls.h"

#include <algorithm>

#include "platform/core/world.h"

namespace rs {

void RepeatingCalls::Add(Component& owner, std::string_view method, float delay, float interval) {
    const std::uint64_t id = nextId_++;
    // A negative delay counts as zero. The raw pointer beside the Ref is a map key, needed once
    // the Ref reads as null.
    calls_.push_back({Ref<Component>(owner), &owner, std::string(method),
                      world_.time().timeAsDouble() + std::max(0.0f, delay), interval, id});
    byOwner_[&owner].push_back(id);
}

// `fn` must not add or erase calls, since that would invalidate the iterators in use here.
template <class Self, class Fn>
void RepeatingCalls::ForEachOf(Self& self, const Component& owner, Fn fn) {
    auto it = self.byOwner_.find(&owner);
    if (it == self.byOwner_.end()) return;
    for (std::uint64_t id : it->second) {
        auto at = std::lower_bound(self.calls_.begin(), self.calls_.end(), id,
                                   [](const Call& c, std::uint64_t key) { return c.id < key; });
        if (at != self.calls_.end() && at->id == id) fn(*at);
    }
}

void RepeatingCalls::Cancel(const Component& owner) {
    // Marked, not erased, because a method called by Tick may cancel while Tick walks the list by
    // index.
    ForEachOf(*this, owner, [](Call& c) { c.cancelled = true; });
}

void RepeatingCalls::Cancel(const Component& owner, std::string_view method) {
    ForEachOf(*this, owner, [&](Call& c) {
        if (c.method == method) c.cancelled = true;
    });
}

bool RepeatingCalls::IsScheduled(const Component& owner, std::string_view method) const {
    bool scheduled = false;
    ForEachOf(*this, owner,
              [&](const Call& c) { scheduled |= !c.cancelled && c.method == method && c.owner; });
    return scheduled;
}

bool RepeatingCalls::IsScheduled(const Component& owner) const {
    bool scheduled = false;
    ForEachOf(*this, owner, [&](const Call& c) { scheduled |= !c.cancelled && c.owner; });
    return scheduled;
}

void RepeatingCalls::Tick() {
    // The small margin keeps rounding in the summed times from delaying a call by a frame.
    const double now = world_.time().timeAsDouble() + 1e-6;
    const std::size_t count = calls_.size();  // calls added by a call wait for the next frame
    for (std::size_t i = 0; i < count; ++i) {
        if (calls_[i].cancelled || calls_[i].next > now) continue;
        Component* owner = calls_[i].owner.get();
        if (!owner) {
            calls_[i].cancelled = true;
            continue;
        }
        if (calls_[i].interval > 0.0f) {
            // Counted from the due time, not from now, so lateness does not add up: due at 1.0
            // with interval 0.5 and run at 1.02, the next is 1.5. This is set before the call, so
            // a cancel made inside it stands.
            calls_[i].next += calls_[i].interval;
        } else {
            calls_[i].cancelled = true;
        }
        // The called method may add calls and so reallocate the vector; a copy of the name and
        // fresh indexing survive that.
        std::string method = calls_[i].method;
        // A false result ends the repetition.
        if (!owner->CallMethod(method)) calls_[i].cancelled = true;
    }
    std::erase_if(calls_, [this](const Call& c) {
        if (!c.cancelled && c.owner) return false;
        auto it = byOwner_.find(c.ownerKey);
        if (it != byOwner_.end()) {
            std::erase(it->second, c.id);
            if (it->second.empty()) byOwner_.erase(it);
        }
        return true;
    });
}

}  // namespace rs
