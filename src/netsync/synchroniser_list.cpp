#include "netsync/synchroniser_list.h"

#include <algorithm>

namespace rs {

void SynchroniserList::Add(NetworkSynchroniser& s) {
    if (std::any_of(items_.begin(), items_.end(), [&](const auto& r) { return r.get() == &s; })) return;
    items_.emplace_back(&s);
    stale_ = true;
}

const SynchroniserList::Candidates* SynchroniserList::Lookup(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second;
}

const SynchroniserList::Candidates& SynchroniserList::Find(std::string_view key, std::uint64_t frame) {
    const Candidates* found = stale_ ? nullptr : Lookup(key);
    const bool current = found && std::any_of(found->begin(), found->end(),
                                              [&](const auto& s) { return s && s->HasKey(key); });
    if (!current && (stale_ || builtFrame_ != frame)) {
        Rebuild(frame);
        found = Lookup(key);
    }
    return found ? *found : none_;
}

void SynchroniserList::Rebuild(std::uint64_t frame) {
    index_.clear();
    for (const auto& ref : items_) {
        if (NetworkSynchroniser* s = ref.get()) {
            std::string key = s->Key();
            if (!key.empty()) index_[std::move(key)].push_back(ref);
        }
    }
    stale_ = false;
    builtFrame_ = frame;
}

}  // namespace rs
