// Hands work finished on worker threads (sockets, HTTP, STUN) to the frame thread: a worker posts a
// completion, and the frame loop runs every posted completion once per frame, at the start of the frame,
// in posting order. Nothing else of the engine may be touched from a worker thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace rs {

class CompletionQueue {
  public:
    using Completion = std::function<void()>;

    /// Any thread: queues `completion` for the frame thread; dropped once the queue is closed.
    void Post(Completion completion);
    /// Frame thread: runs the completions posted before this call, oldest first. Completions posted while
    /// they run wait for the next call, so a completion that posts again cannot hold the frame.
    std::size_t RunPending();
    std::size_t pending() const;
    /// The owner goes away: later posts are dropped and waiting completions are freed without running.
    void Close();

  private:
    mutable std::mutex mutex_;
    std::vector<Completion> queued_;
    bool closed_ = false;
};

}  // namespace rs
