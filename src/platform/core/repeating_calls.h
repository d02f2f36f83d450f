// The RepeatingCalls of one world: named methods of a component called after a delay and then at an interval,
// in game (scaled) time, until cancelled or the component is destroyed. Due calls run once per frame each,
// after the frame's update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/object.h"

namespace rs {

class Component;
class World;

class RepeatingCalls {
  public:
    explicit RepeatingCalls(World& world) : world_(world) {}

    /// interval <= 0 calls once.
    void Add(Component& owner, std::string_view method, float delay, float interval);
    void Cancel(const Component& owner);
    void Cancel(const Component& owner, std::string_view method);
    bool IsScheduled(const Component& owner, std::string_view method) const;
    bool IsScheduled(const Component& owner) const;
    void Tick();
    std::size_t Count() const { return calls_.size(); }

  private:
    struct Call {
        Ref<Component> owner;
        const Component* ownerKey;
        std::string method;
        double next;
        float interval;
        std::uint64_t id;
        bool cancelled = false;
    };
    /// Calls `fn` on each listed call of `owner` (const calls for a const `self`).
    template <class Self, class Fn>
    static void ForEachOf(Self& self, const Component& owner, Fn fn);

    World& world_;
    std::vector<Call> calls_;  // in id order
    std::uint64_t nextId_ = 1;
    /// Ids of each owner's listed calls, so that cancelling or asking looks at that owner's calls only.
    std::unordered_map<const Component*, std::vector<std::uint64_t>> byOwner_;
};

}  // namespace rs
