// A STUN client (RFC 3489, classic STUN): finds the NAT type and the public end point of a UDP socket by
// binding requests to a server and its second address, with and without change requests. A query runs on
// a worker thread of its own and hands its result to the frame thread through the world's completion
// queue, so the frame never waits for a server that may not answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/core/completion_queue.h"
#include "platform/net/net_end_point.h"

namespace rs {

enum class StunNatType {
    UdpBlocked,
    OpenInternet,
    SymmetricUdpFirewall,
    FullCone,
    RestrictedCone,
    PortRestrictedCone,
    Symmetric
};

const char* StunNatTypeName(StunNatType type);

struct StunQuery {
    std::string serverHost;
    int serverPort = 3478;
    /// The local address and port the query's socket is bound to (port 0: any free port).
    NetEndPoint bindAddress;
    /// Retransmission: the first wait, doubled after each send up to the longest wait, over `sends` sends
    /// (RFC 3489: 100 ms to 1.6 s, 9 sends, 9.5 s in all).
    int firstWaitMs = 100;
    int longestWaitMs = 1600;
    int sends = 9;
};

struct StunResult {
    /// Empty when the query completed; otherwise why it could not.
    std::string error;
    StunNatType natType = StunNatType::UdpBlocked;
    /// None when UDP is blocked.
    std::optional<NetEndPoint> publicEndPoint;
};

class StunClient {
  public:
    using Done = std::function<void(const StunResult&)>;

    StunClient() = default;
    /// Stops a running query (within a few milliseconds); its result is never delivered.
    ~StunClient();
    StunClient(const StunClient&) = delete;
    StunClient& operator=(const StunClient&) = delete;

    /// Runs `query` on a worker thread; `done` runs on the frame thread through `completions`. A query
    /// still running is stopped first and its result dropped.
    void Start(const StunQuery& query, std::shared_ptr<CompletionQueue> completions, Done done);
    bool IsRunning() const { return worker_.joinable() && !finished_->load(); }

    /// The query itself, on the calling thread; `cancel` ends it early (with an error).
    static StunResult Query(const StunQuery& query, const std::atomic<bool>& cancel);
    /// A STUN binding response for `transactionId`: the mapped and changed addresses it carries; false for
    /// anything else (another type, a short or inconsistent message, another transaction).
    static bool ParseBindingResponse(std::span<const std::uint8_t> message,
                                     std::span<const std::uint8_t> transactionId,
                                     std::optional<NetEndPoint>& outMapped,
                                     std::optional<NetEndPoint>& outChanged);

  private:
    void StopWorker();

    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rs
