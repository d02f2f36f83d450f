/*
 * Keeps the registered synchronisers and a hash table that leads from a key to those sharing it.
 * Add only marks the table stale; FindAfterChange rebuilds it when it is stale or was built in
 * another frame, which picks up renamed objects.
 */
#include "netsync/synchroniser_list.h"

#include <algorithm>

namespace rs {

void SynchroniserList::Add(NetworkSynchroniser& s) {
    if (std::any_of(items_.begin(), items_.end(), [&](const auto& r) { return r.get() == &s; })) return;
    items_.emplace_back(&s);
    stale_ = true;
}

const SynchroniserList::Candidates& SynchroniserList::FindAfterChange(std::string_view key,
                                                                      std::uint64_t frame) {
    const Candidates* found = stale_ ? nullptr : Lookup(key);
    if (stale_ || builtFrame_ != frame) {
        Rebuild(frame);
        found = Lookup(key);
    }
    return found ? *found : none_;
}

void SynchroniserList::Rebuild(std::uint64_t frame) {
    entries_.clear();
    std::size_t capacity = 8;
    // At least twice as many slots as items, so probing always meets a free one; a power of two
    // lets the mask wrap the index. 5 items get 16 slots.
    while (capacity < 2 * items_.size())
        capacity *= 2;
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const auto& ref : items_) {
        NetworkSynchroniser* s = ref.get();
        if (!s) continue;
        std::string key = s->Key();
        if (key.empty()) continue;
        const std::uint32_t h = Hash(key);
        std::size_t i = h & mask;
        while (slots_[i].entry != 0 && !(slots_[i].hash == h && entries_[slots_[i].entry - 1].key == key))
            i = (i + 1) & mask;
        if (slots_[i].entry == 0) {
            entries_.push_back({std::move(key), {}});
            // Stores the entry's index plus one, because 0 marks a free slot.
            slots_[i] = {h, static_cast<std::uint32_t>(entries_.size())};
        }
        entries_[slots_[i].entry - 1].synchronisers.push_back(ref);
    }
    stale_ = false;
    builtFrame_ = frame;
}

}  // namespace rs
