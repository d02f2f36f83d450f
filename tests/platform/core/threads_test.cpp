// The two things worker threads may touch: the log, written and read from several threads at once, and the
// completion queue that hands their results to the frame thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

// Records, in its Update, what the frame's completions have delivered so far.
class CompletionWatcher : public Component {
  public:
    // Registers no fields; the component only needs to exist as a type that can be added to an
    // object.
    static void Reflect(TypeBuilder<CompletionWatcher>&) {}
    std::vector<int> delivered;
    std::vector<std::size_t> seenInUpdate;
    // Stores how many values had arrived when Update ran. Completions run before Update in the
    // same frame make the newest entry equal to the full count.
    void Update() override { seenInUpdate.push_back(delivered.size()); }
};
RS_COMPONENT(CompletionWatcher)

namespace {

TEST(Threads, LogEntriesFromManyThreadsArriveWholeAndCounted) {
    auto world = testing::MakeWorld();
    Log& log = world->log();
    constexpr int kThreads = 6, kPerThread = 400;
    // A starting gate: the threads spin until it opens, so they write at the same time instead of
    // one after another as they are created.
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them through the joins below.
        writers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            // Each line is 49 characters long: 7 for "worker ", one digit, a space and 40 letters.
            // A torn or mixed entry would show up as another length, which holds only while thread
            // numbers have one digit.
            const std::string line = "worker " + std::to_string(t) + " " + std::string(40, 'a' + t);
            for (int i = 0; i < kPerThread; ++i)
                t % 2 ? log.Error(line) : log.Info(line);
        });
    }
    go = true;
    std::size_t brokenWhileWriting = 0;  // the frame thread reads while they write
    for (int i = 0; i < 100; ++i) {
        for (const LogEntry& e : log.Entries())
            brokenWhileWriting += e.message.size() != 49u;
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(brokenWhileWriting, 0u);
    const auto entries = log.Entries();
    // Six threads with 400 lines each make 2400 entries, and none may be lost or added.
    ASSERT_EQ(entries.size(), std::size_t{kThreads * kPerThread});
    for (int t = 0; t < kThreads; ++t) {
        const std::string line = "worker " + std::to_string(t) + " " + std::string(40, 'a' + t);
        EXPECT_EQ(log.Count(t % 2 ? LogLevel::Error : LogLevel::Info, line), std::size_t{kPerThread}) << t;
    }
    for (const LogEntry& e : entries)
        ASSERT_EQ(e.message.size(), 49u) << e.message;
}

TEST(Threads, CompletionsRunOnTheFrameThreadBeforeUpdateInPostingOrder) {
    auto world = testing::MakeWorld();
    auto& watcher = world->CreateObject("W").AddComponent<CompletionWatcher>();
    world->Step(1.0f / 60.0f);
    // Taken on the test's own thread, which is also the one that calls Step.
    const auto frameThread = std::this_thread::get_id();
    std::atomic<int> wrongThread{0};
    auto queue = world->completions();
    constexpr int kThreads = 4, kPerThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t, queue] {
            for (int i = 0; i < kPerThread; ++i) {
                // The value encodes sender and position: post 5 of worker 2 is 2005, and dividing
                // by 1000 gives the worker back. This needs fewer than 1000 posts per worker.
                queue->Post([&, value = t * 1000 + i] {
                    if (std::this_thread::get_id() != frameThread) ++wrongThread;
                    // The plain vector needs no lock because the completions run on the frame
                    // thread and not on the workers that post them.
                    watcher.delivered.push_back(value);
                });
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_TRUE(watcher.delivered.empty()) << "nothing runs between frames";
    EXPECT_EQ(queue->pending(), std::size_t{kThreads * kPerThread});
    world->Step(1.0f / 60.0f);
    EXPECT_EQ(wrongThread, 0);
    ASSERT_EQ(watcher.delivered.size(), std::size_t{kThreads * kPerThread});
    EXPECT_EQ(watcher.seenInUpdate.back(), std::size_t{kThreads * kPerThread}) << "completions run first";
    for (int t = 0; t < kThreads; ++t) {  // each worker's posts keep their order
        int last = -1;
        for (int v : watcher.delivered) {
            if (v / 1000 != t) continue;
            // A worker's first value must be t * 1000 and each later one exactly one higher, so
            // loss, repetition and reordering all fail. The interleaving between workers is left
            // open.
            EXPECT_EQ(v, last == -1 ? t * 1000 : last + 1);
            last = v;
        }
    }
    EXPECT_EQ(queue->pending(), 0u);
}

TEST(Threads, ACompletionPostedByACompletionWaitsForTheNextFrame) {
    auto world = testing::MakeWorld();
    auto queue = world->completions();
    int runs = 0;
    // Posts itself again each time it runs. If a frame kept draining the queue until it was empty,
    // Step would not return; instead each Step must run it once.
    std::function<void()> again = [&] {
        ++runs;
        queue->Post(again);
    };
    queue->Post(again);
    world->Step(1.0f / 60.0f);
    EXPECT_EQ(runs, 1);
    world->Step(1.0f / 60.0f);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(queue->pending(), 1u);
}

TEST(Threads, PostsAfterTheWorldHasGoneAreDroppedAndFreed) {
    auto world = testing::MakeWorld();
    auto queue = world->completions();
    // The two shared integers serve as lifetime markers: each is captured by a completion, and a
    // weak pointer tells when the last holder has let go.
    auto waiting = std::make_shared<int>(1);
    auto late = std::make_shared<int>(2);
    bool ran = false;
    queue->Post([&ran, waiting] { ran = true; });
    std::weak_ptr<int> waitingAlive = waiting, lateAlive = late;
    // Drops the test's own share, so that only the queued completion keeps the value alive.
    waiting.reset();
    // The world goes while this test still holds the queue, as a slow worker would, so posting
    // afterwards must remain possible.
    world.reset();
    EXPECT_TRUE(waitingAlive.expired()) << "a completion still waiting when the world goes is freed";
    // The marker is moved into the thread so that no share stays behind in the test. The lambda is
    // mutable because it resets its captured pointer after posting.
    std::thread([queue, &ran, late = std::move(late)]() mutable {
        queue->Post([&ran, late] { ran = true; });
        late.reset();
    }).join();
    EXPECT_TRUE(lateAlive.expired());
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_EQ(queue->RunPending(), 0u);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace rs
