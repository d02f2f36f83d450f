#include "platform/core/repeating_calls.h"

#include <algorithm>

#include "platform/core/world.h"

namespace rs {

void RepeatingCalls::Add(Component& owner, std::string_view method, float delay, float interval) {
    calls_.push_back({Ref<Component>(owner), &owner, std::string(method),
                      world_.time().timeAsDouble() + std::max(0.0f, delay), interval});
}

void RepeatingCalls::Cancel(const Component& owner) {
    for (Call& c : calls_) {
        if (c.ownerKey == &owner) c.cancelled = true;
    }
}

void RepeatingCalls::Cancel(const Component& owner, std::string_view method) {
    for (Call& c : calls_) {
        if (c.ownerKey == &owner && c.method == method) c.cancelled = true;
    }
}

bool RepeatingCalls::IsScheduled(const Component& owner, std::string_view method) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) {
        return !c.cancelled && c.ownerKey == &owner && c.method == method && c.owner;
    });
}

bool RepeatingCalls::IsScheduled(const Component& owner) const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const Call& c) { return !c.cancelled && c.ownerKey == &owner && c.owner; });
}

void RepeatingCalls::Tick() {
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
            calls_[i].next += calls_[i].interval;
        } else {
            calls_[i].cancelled = true;
        }
        std::string method = calls_[i].method;
        if (!owner->CallMethod(method)) calls_[i].cancelled = true;
    }
    calls_.erase(
        std::remove_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.cancelled || !c.owner; }),
        calls_.end());
}

}  // namespace rs
