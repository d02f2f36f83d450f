// The manager's list of the synchronisers of one streamed kind, in registration order, with an index from
// key to synchronisers, so that a streamed message costs the same however many objects stream. Names can
// change without notice (renumbering, the first-message synchronisation, game code), so a lookup that finds
// no synchroniser holding the key rebuilds the index, at most once per frame unless the list changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "netsync/network_synchroniser.h"

namespace rs {

class SynchroniserList {
  public:
    using Candidates = std::vector<Ref<NetworkSynchroniser>>;

    /// Appends `s` unless it is in the list.
    void Add(NetworkSynchroniser& s);
    /// Removes every entry for which `remove(entry)` is true (entries of destroyed components included).
    template <class Predicate>
    void EraseIf(Predicate remove) {
        std::erase_if(items_, remove);
        stale_ = true;
    }
    void Clear() {
        items_.clear();
        stale_ = true;
    }
    /// A name that keys depend on changed: rebuild the index before the next lookup.
    void Invalidate() { stale_ = true; }

    std::size_t size() const { return items_.size(); }
    const std::vector<Ref<NetworkSynchroniser>>& items() const { return items_; }

    /// The synchronisers filed under `key`, in list order (empty when none); `frame` is the world's frame
    /// count, which limits rebuilds for keys nobody holds.
    const Candidates& Find(std::string_view key, std::uint64_t frame);

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    void Rebuild(std::uint64_t frame);
    const Candidates* Lookup(std::string_view key) const;

    std::vector<Ref<NetworkSynchroniser>> items_;
    std::unordered_map<std::string, Candidates, KeyHash, std::equal_to<>> index_;
    bool stale_ = true;
    std::uint64_t builtFrame_ = 0;
    Candidates none_;
};

}  // namespace rs
