// The manager's list of the synchronisers of one streamed kind, in registration order, with an index from
// key to synchronisers, so that a streamed message costs the same however many objects stream. Names can
// change without notice (renumbering, the first-message synchronisation, game code), so a lookup that finds
// no synchroniser holding the key rebuilds the index, at most once per frame unless the list changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    const Candidates& Find(std::string_view key, std::uint64_t frame) {
        // Found and still holding the key (names change without notice): the usual case, kept inline.
        if (const Candidates* found = stale_ ? nullptr : Lookup(key); found && AnyHolds(*found, key))
            return *found;
        return FindAfterChange(key, frame);
    }

  private:
    // The index: the keys with their synchronisers, and an open-addressed table of slots (a power of two,
    // at most half full) that holds each key's hash and place; 0 marks a free slot.
    struct Entry {
        std::string key;
        Candidates synchronisers;
    };
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;  // place in entries_ plus one
    };
    static std::uint32_t Hash(std::string_view key) {
        // FNV-1a over the short names, then mixed so that the low bits, which pick the slot, depend on
        // every bit of the key.
        std::uint32_t h = 2166136261u;
        for (const char c : key)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        return h;
    }
    const Candidates* Lookup(std::string_view key) const {
        if (slots_.empty()) return nullptr;
        const std::uint32_t h = Hash(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0) return nullptr;
            const Entry& entry = entries_[slot.entry - 1];
            if (slot.hash == h && SameName(entry.key, key)) return &entry.synchronisers;
        }
    }
    static bool AnyHolds(const Candidates& found, std::string_view key) {
        for (const auto& ref : found) {
            if (const NetworkSynchroniser* s = ref.get(); s && s->HasKey(key)) return true;
        }
        return false;
    }
    /// A lookup that found nobody holding the key: rebuilds the index where that may help.
    const Candidates& FindAfterChange(std::string_view key, std::uint64_t frame);
    void Rebuild(std::uint64_t frame);

    std::vector<Ref<NetworkSynchroniser>> items_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    bool stale_ = true;
    std::uint64_t builtFrame_ = 0;
    Candidates none_;
};

}  // namespace rs
