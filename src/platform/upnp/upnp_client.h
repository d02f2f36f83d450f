// Port mappings on the home router (a UPnP Internet gateway device) through miniupnpc. Every router call
// runs on the client's one worker thread, in the order asked; results reach the frame thread through the
// world's completion queue. A caller bounds its wait with `AwaitUpnp`, so a router that never answers holds
// the game for no longer than the caller's time-out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/completion_queue.h"
#include "platform/core/timed_routine.h"

namespace rs {

struct UpnpOptions {
    /// How long discovery listens for routers' answers; at least a second.
    int discoverMs = 2000;
    /// Accept a router that reports itself not connected. miniupnpc reports every router whose external
    /// address is private or reserved that way (a router behind another NAT, a test network).
    bool acceptReservedAddress = false;
    /// What a mapping is called on the router; the mappings that carry it and point at this device's
    /// address count as this device's own.
    std::string description = "rotorstage";
};

struct UpnpResult {
    /// Empty when the step succeeded; otherwise why not, for a log line.
    std::string error;
    bool routerFound = false;
    /// This device's address on the router's home network.
    std::string lanAddress;
    /// The router's address on the outside; empty when it was not asked or did not say.
    std::string externalAddress;
    /// Mappings removed by `DeleteMappings`.
    int removedMappings = 0;
};

/// One router step; read on the frame thread.
class UpnpOperation {
  public:
    bool Finished() const { return finished_; }
    const UpnpResult& result() const { return result_; }
    /// The caller stops waiting: the step ends with `why` as its error and a later answer is dropped.
    void Abandon(std::string why);

  private:
    friend class UpnpClient;
    void Finish(UpnpResult result);

    bool finished_ = false;
    UpnpResult result_;
};

class UpnpClient {
  public:
    UpnpClient(UpnpOptions options, std::shared_ptr<CompletionQueue> completions);
    /// Drops the steps not started; waits a moment for the running one and then leaves it to end alone.
    ~UpnpClient();
    UpnpClient(const UpnpClient&) = delete;
    UpnpClient& operator=(const UpnpClient&) = delete;

    /// Finds the router (discovery, then its description); later steps reuse it.
    std::shared_ptr<UpnpOperation> Probe();
    /// Maps UDP `port` of the router's outside to the same port of this device.
    std::shared_ptr<UpnpOperation> AddMapping(int port);
    /// Removes the router's mappings that are this device's own (made now or by an earlier run).
    std::shared_ptr<UpnpOperation> DeleteMappings();
    /// Asks the router for its external address.
    std::shared_ptr<UpnpOperation> ExternalAddress();

    /// Blocking, for quitting: drops the steps not started and removes the mappings this client made (after
    /// the step under way, which may still map), waiting at most `timeoutMs`. An empty text when all are
    /// gone, else why not.
    std::string RemoveMadeMappings(int timeoutMs);
    /// The ports this client has mapped and not removed.
    std::vector<int> MadeMappings() const;

    const UpnpOptions& options() const { return options_; }

  private:
    struct State;
    enum class Step { Probe, Add, Delete, ExternalAddress };
    std::shared_ptr<UpnpOperation> Queue(Step step, int port);

    UpnpOptions options_;
    std::shared_ptr<State> state_;
};

/// Waits, checking at the end of every frame, until `operation` has finished or `timeoutMs` of `clock`
/// have passed; then abandons it with an error saying how long the router was given.
TimedRoutine AwaitUpnp(std::shared_ptr<UpnpOperation> operation, const MonotonicClock& clock, int timeoutMs);

}  // namespace rs
