/*
 * Runs router steps on one detached worker thread and hands their results back through a
 * completion queue. Each public request becomes a job in the shared state; the worker takes jobs
 * in order, finds the router if none is remembered, makes the blocking miniupnpc calls and posts
 * the result, which finishes the operation the caller holds. The ports asked for are recorded
 * under the state's mutex, so a blocking clean-up at exit can remove them. The state is shared
 * with the worker and can therefore outlive the client.
 */
#include "platform/upnp/upnp_client.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace rs {

namespace {

// A router lists its mappings one index at a time; a listing longer than this is not read further.
constexpr int kMaxListedMappings = 1024;
constexpr const char* kGatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
// DiscoverMs raises smaller settings to this value: a discoverMs of 500 searches for 1000 ms,
// while 2000 stays 2000.
constexpr int kShortestDiscoverMs = 1000;
// How long the destructor waits for a running router call before leaving it to end on its own.
constexpr auto kStopWait = std::chrono::milliseconds(200);

// Keeps the number beside the text, because strupnperror returns null for a code it does not know;
// such a code reads "unknown error (code)".
std::string CommandError(int code) {
    const char* text = strupnperror(code);
    return std::string(text ? text : "unknown error") + " (" + std::to_string(code) + ")";
}

// An empty string does not parse, so a zero-filled buffer that a failed call left untouched counts
// as no address.
bool IsIPv4(const char* text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text, &parsed) == 1;
}

}  // namespace

// The first ending wins: once finished_ is set, neither Abandon nor Finish changes the result.
// Abandoning stops only the waiting; the worker still carries out the step.
void UpnpOperation::Abandon(std::string why) {
    if (finished_) return;
    result_ = {};
    result_.error = std::move(why);
    finished_ = true;
}

void UpnpOperation::Finish(UpnpResult result) {
    if (finished_) return;
    result_ = std::move(result);
    finished_ = true;
}

// Everything the worker needs, kept apart from UpnpClient so that a router call still running when
// the client is destroyed has valid memory to work with.
struct UpnpClient::State {
    UpnpOptions options;
    std::shared_ptr<CompletionQueue> completions;

    // Guards jobs, stopping, workerDone, busy and made, which the worker shares with callers. It
    // is not recursive, so code holding it must not call Forget or Add.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable stopped;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool workerDone = false;
    bool busy = false;
    std::vector<int> made;

    // The worker's own: the router found last, if it still answers.
    bool haveRouter = false;
    // UPNP_GetValidIGD fills this with allocated strings, which FreeUPNPUrls must release;
    // haveRouter records whether there is something to release.
    UPNPUrls urls{};
    IGDdatas data{};
    std::string lanAddress;

    ~State() { ForgetRouter(); }

    /// miniupnpc waits whole seconds for answers, at least one.
    int DiscoverMs() const { return std::max(options.discoverMs, kShortestDiscoverMs); }

    void ForgetRouter() {
        if (haveRouter) FreeUPNPUrls(&urls);
        haveRouter = false;
    }

    // The worker's loop. stopping is tested before the queue, so steps still waiting at shutdown
    // are not started.
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping) break;
                job = std::move(jobs.front());
                jobs.pop_front();
                // Set under the same lock that takes the job out, so RemoveMadeMappings can't see
                // an empty queue and an idle worker while a step is about to run.
                busy = true;
            }
            // Runs unlocked: the call may block for seconds, and the jobs lock the mutex
            // themselves when they touch made.
            job();
            std::lock_guard lock(mutex);
            busy = false;
        }
        std::lock_guard lock(mutex);
        workerDone = true;
        stopped.notify_all();
    }

    // Makes urls, data and lanAddress usable, or returns false with the reason in out.error. A
    // remembered router is reused without asking it again, so a router that has gone away shows up
    // only when a later call fails.
    bool FindRouter(UpnpResult& out) {
        if (!haveRouter) {
            // Only gateways are asked for: a search for every kind of device would wait once per kind.
            int error = 0;
            UPNPDev* devices = upnpDiscoverDevice(kGatewayType, DiscoverMs(), nullptr, nullptr,
                                                  UPNP_LOCAL_PORT_ANY, 0, 2, &error);
            if (!devices) {
                out.error = "no UPnP router answered within " + std::to_string(DiscoverMs()) + " ms";
                return false;
            }
            char lan[64] = {};
            const int found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
            freeUPNPDevlist(devices);
            if (found == 0) {
                out.error = "a UPnP device answered but offers no Internet gateway";
                return false;
            }
            // Set before the rejections below, because ForgetRouter frees the URLs only while this
            // flag is true.
            haveRouter = true;
            lanAddress = lan;
            if (found == 3) {
                ForgetRouter();
                out.error = "a UPnP device answered but is not an Internet gateway";
                return false;
            }
            if (found == 2 && !options.acceptReservedAddress) {
                char external[64] = {};
                // Must come before ForgetRouter, which frees the control URL used here. The result
                // code is not needed: without an answer the buffer stays empty and the message
                // leaves the address out.
                UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external);
                ForgetRouter();
                out.error = std::string("the UPnP router reports that it is not connected") +
                            (IsIPv4(external) ? std::string(" (its external address ") + external +
                                                    " is private or reserved)"
                                              : "");
                return false;
            }
        }
        out.routerFound = true;
        out.lanAddress = lanAddress;
        return true;
    }

    /// A failed call that never reached the router makes the next step look for it again.
    void AfterCall(int code) {
        // Positive codes are the router's own replies, so it is still there; negative ones come
        // from the library. A 718 refusal keeps the router, while a failed HTTP exchange drops it.
        // Invalid arguments are turned down before anything is sent and say nothing about the
        // router.
        if (code < 0 && code != UPNPCOMMAND_INVALID_ARGS) ForgetRouter();
    }

    // Needs a router from FindRouter, and may forget it through AfterCall. An error already in out
    // is kept, so the first cause is the one reported.
    void FillExternalAddress(UpnpResult& out) {
        char external[64] = {};
        const int code = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external);
        if (code == UPNPCOMMAND_SUCCESS && IsIPv4(external)) {
            out.externalAddress = external;
        } else if (out.error.empty()) {
            out.error = code == UPNPCOMMAND_SUCCESS
                            ? "the router gave no valid external address"
                            : "the router gave no external address: " + CommandError(code);
        }
        AfterCall(code);
    }

    void Forget(int port) {
        std::lock_guard lock(mutex);
        made.erase(std::remove(made.begin(), made.end(), port), made.end());
    }

    UpnpResult Probe() {
        UpnpResult out;
        if (FindRouter(out)) FillExternalAddress(out);
        return out;
    }

    // Maps the port to the same number on this device, then tries to read the external address as
    // an extra. The port stays in made on success and also when no answer came; only a clear
    // refusal takes it out again.
    UpnpResult Add(int port) {
        UpnpResult out;
        if (!FindRouter(out)) return out;
        // Counted as made before it is asked for: a router that answers after the call gave up may still map
        // it, and removing a mapping the router does not have does no harm.
        bool known = false;
        {
            std::lock_guard lock(mutex);
            known = std::find(made.begin(), made.end(), port) != made.end();
            if (!known) made.push_back(port);
        }
        const std::string text = std::to_string(port);
        // The null remote host accepts any sender, and the lease of "0" asks for a mapping without
        // expiry, which is why mappings have to be removed explicitly.
        const int code =
            UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, text.c_str(), text.c_str(),
                                lanAddress.c_str(), options.description.c_str(), "UDP", nullptr, "0");
        AfterCall(code);
        if (code > 0) {
            // A port that was in made before this call may still be mapped from then, so a refusal
            // now must not drop it from the list.
            if (!known) Forget(port);
            out.error = "the router refused to map UDP port " + text + ": " + CommandError(code);
            return out;
        }
        if (code != UPNPCOMMAND_SUCCESS) {
            out.error =
                "the router did not answer the mapping of UDP port " + text + ": " + CommandError(code);
            return out;
        }
        if (haveRouter) FillExternalAddress(out);
        out.error.clear();  // the mapping stands even when the router keeps its address to itself
        return out;
    }

    /// Removes one mapping; a mapping the router no longer has counts as removed.
    bool RemoveOne(const std::string& port, const char* remoteHost, UpnpResult& out) {
        const int code =
            UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, port.c_str(), "UDP", remoteHost);
        AfterCall(code);
        if (code == UPNPCOMMAND_SUCCESS || code == 714) {
            // Harmless for a mapping from an earlier run: its port is not in made, and erasing
            // nothing changes nothing.
            Forget(std::atoi(port.c_str()));
            return true;
        }
        if (out.error.empty()) out.error = "the router kept UDP port " + port + ": " + CommandError(code);
        return false;
    }

    // Works in two passes. The first walks the router's list and so also finds mappings of earlier
    // runs; the second deletes by number the ports still in made, for routers that do not list
    // their mappings.
    UpnpResult Delete() {
        UpnpResult out;
        if (!FindRouter(out)) return out;
        int index = 0;
        // asked limits the number of calls, while index is the position in the list. With own,
        // foreign, own: index 0 is removed, index 0 then shows the foreign entry, index 1 the last
        // own one, and after its removal index 1 is past the end.
        for (int asked = 0; haveRouter && asked < kMaxListedMappings; ++asked) {
            char extPort[16] = {}, client[64] = {}, intPort[16] = {}, protocol[16] = {}, desc[96] = {};
            char enabled[16] = {}, remoteHost[80] = {}, duration[32] = {};
            const std::string indexText = std::to_string(index);
            const int code = UPNP_GetGenericPortMappingEntry(urls.controlURL, data.first.servicetype,
                                                             indexText.c_str(), extPort, client, intPort,
                                                             protocol, desc, enabled, remoteHost, duration);
            if (code != UPNPCOMMAND_SUCCESS) {
                AfterCall(code);
                break;  // 713: past the last entry; anything else: the router does not list its mappings
            }
            const bool own =
                lanAddress == client && options.description == desc && std::string(protocol) == "UDP";
            // The remote host is handed back as listed, since it is part of what identifies a
            // mapping. If the removal fails, index moves on, so one stubborn entry is not asked
            // for again and again.
            if (own && RemoveOne(extPort, remoteHost[0] ? remoteHost : nullptr, out)) {
                ++out.removedMappings;  // the entries after it move down by one
            } else {
                ++index;
            }
        }
        std::vector<int> left;
        {
            // Copied because RemoveOne calls Forget, which locks this mutex and erases from made
            // during the loop below.
            std::lock_guard lock(mutex);
            left = made;
        }
        for (int port : left) {
            if (haveRouter && RemoveOne(std::to_string(port), nullptr, out)) ++out.removedMappings;
        }
        return out;
    }
};

UpnpClient::UpnpClient(UpnpOptions options, std::shared_ptr<CompletionQueue> completions)
    : options_(std::move(options)), state_(std::make_shared<State>()) {
    // Options and queue are set before the thread starts, so the worker can read them without the
    // lock.
    state_->options = options_;
    state_->completions = std::move(completions);
    std::thread([state = state_] { state->Run(); }).detach();
}

// Waiting on stopped releases the mutex, which the worker needs in order to see stopping and set
// workerDone.
UpnpClient::~UpnpClient() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
    state_->wake.notify_all();
    // A router call in progress ends by the library's own socket time-outs; the worker keeps the state alive.
    state_->stopped.wait_for(lock, kStopWait, [this] { return state_->workerDone; });
}

std::shared_ptr<UpnpOperation> UpnpClient::Queue(Step step, int port) {
    auto operation = std::make_shared<UpnpOperation>();
    // The job is stored inside the state, so a shared pointer here would make the state own itself
    // and never be freed.
    std::weak_ptr<State> weak = state_;
    auto job = [weak, step, port, operation] {
        auto state = weak.lock();
        if (!state) return;
        UpnpResult result;
        switch (step) {
            case Step::Probe:
                result = state->Probe();
                break;
            case Step::Add:
                result = state->Add(port);
                break;
            case Step::Delete:
                result = state->Delete();
                break;
            case Step::ExternalAddress:
                if (state->FindRouter(result)) state->FillExternalAddress(result);
                break;
        }
        // The operation has no lock of its own. Finish therefore runs from the completion queue,
        // not here on the worker, and can't race with the frame thread reading the result.
        state->completions->Post(
            [operation, result = std::move(result)]() mutable { operation->Finish(std::move(result)); });
    };
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    state_->wake.notify_all();
    return operation;
}

std::shared_ptr<UpnpOperation> UpnpClient::Probe() {
    return Queue(Step::Probe, 0);
}

std::shared_ptr<UpnpOperation> UpnpClient::AddMapping(int port) {
    return Queue(Step::Add, port);
}

std::shared_ptr<UpnpOperation> UpnpClient::DeleteMappings() {
    return Queue(Step::Delete, 0);
}

std::shared_ptr<UpnpOperation> UpnpClient::ExternalAddress() {
    return Queue(Step::ExternalAddress, 0);
}

// Returns a copy, as the worker may change the list at any moment. Ports whose mapping is still
// being asked for, or was never answered, are included.
std::vector<int> UpnpClient::MadeMappings() const {
    std::lock_guard lock(state_->mutex);
    return state_->made;
}

std::string UpnpClient::RemoveMadeMappings(int timeoutMs) {
    // Shared for two reasons: std::function needs a copyable callable and a promise is not one,
    // and the worker may set the value after this method has timed out and returned.
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = done->get_future();
    std::weak_ptr<State> weak = state_;
    {
        // No step is wanted any more; one under way may still map, so the removal runs after it.
        std::lock_guard lock(state_->mutex);
        // Operations of the dropped steps are never finished; a routine waiting on one in
        // AwaitUpnp ends by its time-out.
        state_->jobs.clear();
        if (state_->made.empty() && !state_->busy) return {};
        state_->jobs.push_back([weak, done] {
            auto state = weak.lock();
            if (!state) return;
            UpnpResult result;
            std::vector<int> ports;
            {
                // Read when the job runs, not when it is queued, so a port added by the step that
                // was under way is removed too.
                std::lock_guard lock(state->mutex);
                ports = state->made;
            }
            if (state->FindRouter(result)) {
                for (int port : ports) {
                    if (state->haveRouter) state->RemoveOne(std::to_string(port), nullptr, result);
                }
            }
            std::lock_guard lock(state->mutex);
            if (result.error.empty() && !state->made.empty()) result.error = "the router stopped answering";
            done->set_value(result.error);
        });
        state_->wake.notify_all();
    }
    if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        return "the router did not answer within " + std::to_string(timeoutMs) + " ms";
    }
    return answer.get();
}

// The clock is held by reference and must outlive the routine; the operation is kept alive by the
// routine's own copy.
TimedRoutine AwaitUpnp(std::shared_ptr<UpnpOperation> operation, const MonotonicClock& clock, int timeoutMs) {
    const double deadline = clock.Seconds() + timeoutMs / 1000.0;
    // Finished is tested before the deadline, so an answer that arrives in the same frame as the
    // time-out still counts.
    while (!operation->Finished()) {
        if (clock.Seconds() >= deadline) {
            // An abandoned AddMapping may still reach the router later; its port is then in made,
            // where RemoveMadeMappings finds it.
            operation->Abandon("the router did not answer within " + std::to_string(timeoutMs) + " ms");
            co_return;
        }
        co_await EndOfFrame{};
    }
}

}  // namespace rs
