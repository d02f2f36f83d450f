// The engine networking layer's relay matchmaking client: creates, lists, joins and closes matches on the
// relay service (rotorstage-directory's "/relay"), each request an HTTP GET whose answer is handed to its
// callback on the frame thread when `Poll` finds it done. The answer of a create or join is the ticket that
// `EngineNetworkManager::StartHost` / `StartClient` present to the relay.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/relay/relay_protocol.h"

namespace rs {

/// Where and as what a peer meets its match on the relay.
struct RelayMatchInfo {
    std::uint64_t networkId = 0;
    /// 0 for the host, 1 and up for the clients in the order they joined.
    int nodeId = 0;
    RelayToken token{};
    std::string relayAddress;
    int relayPort = 0;
};

class RelayMatchmakingClient {
  public:
    static constexpr int kMaxPageSize = 50;
    /// Success, the service's message on failure ("" on success), the match.
    using MatchCallback = std::function<void(bool, const std::string&, const RelayMatchInfo&)>;
    using ListCallback =
        std::function<void(bool, const std::string&, const std::vector<RelayMatchSnapshot>&)>;
    using DoneCallback = std::function<void(bool, const std::string&)>;

    /// `baseUrl`: the service's address ending in "relay?", whose host is also the relay's.
    explicit RelayMatchmakingClient(std::string baseUrl);

    void CreateMatch(const std::string& matchName, int matchSize, bool matchAdvertise,
                     const std::string& matchPassword, const std::string& publicClientAddress,
                     const std::string& privateClientAddress, int eloScore, int requestDomain,
                     MatchCallback callback);
    void ListMatches(int startPageNumber, int resultPageSize, const std::string& matchNameFilter,
                     bool filterOutPrivateMatches, int eloScore, int requestDomain, ListCallback callback);
    void JoinMatch(std::uint64_t networkId, const std::string& matchPassword,
                   const std::string& publicClientAddress, const std::string& privateClientAddress,
                   int eloScore, int requestDomain, MatchCallback callback);
    /// Closes a match this peer hosts (its ticket proves it).
    void DestroyMatch(const RelayMatchInfo& hostTicket, DoneCallback callback);

    /// Hands finished answers to their callbacks.
    void Poll();
    std::size_t InFlight() const { return pending_.size(); }
    const std::string& baseUrl() const { return baseUrl_; }

  private:
    struct Pending {
        std::shared_ptr<HttpRequest> request;
        std::function<void(const HttpReply&)> finish;
    };
    void Send(const std::string& function, const std::string& parameters,
              std::function<void(const HttpReply&)> finish);
    /// Why a request failed: the service's status line, else the transport's error.
    static std::string FailureText(const HttpReply& reply);

    std::string baseUrl_;
    std::string relayHost_;
    HttpClient http_;
    std::vector<Pending> pending_;
};

}  // namespace rs
