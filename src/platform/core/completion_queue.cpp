/*
 * Collects callbacks under a mutex and runs them in batches outside it.
 */
#include "platform/core/completion_queue.h"

#include <utility>

namespace rs {

void CompletionQueue::Post(Completion completion) {
    if (!completion) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queued_.push_back(std::move(completion));
}

std::size_t CompletionQueue::RunPending() {
    std::vector<Completion> batch;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole batch and unlocks before running it, so a completion may call Post
        // without deadlocking.
        batch.swap(queued_);
    }
    for (Completion& completion : batch)
        completion();
    return batch.size();
}

std::size_t CompletionQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queued_.size();
}

void CompletionQueue::Close() {
    // Declared before the lock so that it's destroyed after unlocking; the callbacks' destructors
    // then run without the mutex held.
    std::vector<Completion> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queued_);
}

}  // namespace rs
