// Direct-connection matchmaking: a host lists its match in the match directory with its public and local
// address and port and keeps the entry alive, or creates it on the relay service when it cannot take direct
// connections; a joining player pages through the directory, pings each open match and joins the first that
// answers within the target time, and searches the relay's matches the same way when the directory has none.
// All requests are HTTP GETs awaited by routines; the frame never waits for one.
//
// Request line: `sqlDatabaseUrl` + "function=" + name + "&key=value" pairs. Hashes: H = Md5Sum(name +
// secretKey); password proof P = Md5Sum(password + H); page hash = Md5Sum(decimal offset + secretKey).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/enginenet/engine_network_manager.h"
#include "platform/http/echo_ping.h"
#include "platform/http/http_client.h"
#include "transport/direct_connection_match_info.h"
#include "transport/upnp_port_mapper.h"

namespace rs {
namespace DirectConnectionMatchmaking {

class MatchmakingManager : public Component {
  public:
    static void Reflect(TypeBuilder<MatchmakingManager>& t);
    static constexpr float kContactInterval = 20.0f;
    static constexpr const char* kErrorLine = "An error occurred while searching for matches.\n";

    using Action = std::function<void()>;
    /// Joins a directory match: address, port, current and maximum player count, extra information.
    using DirectResultCallback = std::function<void(const std::string&, int, int, int, const std::string&)>;
    /// Joins a relay match by its network id.
    using RelayResultCallback = std::function<void(std::uint64_t)>;
    static constexpr int kRelayPageSize = 6;

    // ---- settings
    /// The object whose EngineNetworkManager hosts and joins.
    Ref<SceneObject> networkManager;
    /// The directory's base address, ending in "matchdatabase.php?"; a deployment setting.
    std::string sqlDatabaseUrl;
    /// The secret shared with the directory; a deployment setting, never logged.
    std::string secretKey;
    /// Longest wait for one echo ping, seconds of game time.
    int pingTimeout = 3;
    /// A match whose ping is at most this many milliseconds is joined at once.
    int targetPingTime = 30;
    /// The UDP echo port pinged where ICMP echo sockets are not allowed.
    int echoPort = EchoPingOptions::kUdpEchoPort;

    // ---- callbacks
    Action matchResultCallback;
    Action autoJoinNoResultCallback;
    Action createMatchCallback;
    DirectResultCallback autoJoinDirectResultCallback;
    RelayResultCallback autoJoinRelayResultCallback;

    /// The world's manager; when there is none, logs an error and creates one with default settings.
    static MatchmakingManager& Instance(World& world);
    static bool Initialized(const World& world);
    /// MD5 of the UTF-8 text as 32 lower-case hex digits.
    static std::string Md5Sum(const std::string& strToEncrypt);

    // ---- directory requests
    void ListDirectConnectionMatch(const std::string& name, const std::string& password,
                                   const std::string& publicIpAddress, const std::string& localIpAddress,
                                   int port, int currentPlayerCount, const std::string& extraInfo = "");
    void RelistDirectConnectionMatch(int currentPlayerCount);
    void UpdateCurrentMatchPlayerCount(int currentPlayerCount);
    void UpdateCurrentMatchContactTime(const std::string& name, const std::string& password);
    void UnlistMatch(const std::string& name, const std::string& password, bool clearMatchInfo = false,
                     Action callback = {});
    void UnlistCurrentMatch(bool clearMatchInfo = false, Action callback = {});
    void ClearCurrentMatchInfo();
    /// Publishes every listed match in `LatestDirectConnectionMatchInfo` and calls `matchResultCallback`.
    void RequestDirectConnectionMatchPage(int offset);
    void AutoRequestDirectConnectionMatch(int offset, bool searchForRelayServerMatches);

    // ---- matchmaking flow
    /// Lists the match in the directory when this device's public address is known, else (with the
    /// fallback) creates it on the relay service.
    void CreateMatch(const std::string& matchName, int maxPlayers, const std::string& extraInfo = "",
                     bool fallbackToRelayServer = true, Action matchCreatedCallback = {});
    void CancelCreateMatch();
    void CancelCreateMatchInstance();
    /// The relay service's answer to a creation: starts the host on it and runs `createMatchCallback`.
    void OnMatchCreate(bool success, const std::string& extendedInfo, const RelayMatchInfo& matchInfo);
    /// Searches the directory from offset 0, then the relay service; the default callbacks are
    /// `JoinDirectConnectionMatch` and `JoinRelayMatch`.
    void AutoJoinMatch(DirectResultCallback directResultCallback = {},
                       RelayResultCallback relayResultCallback = {}, Action noResultCallback = {},
                       bool searchForRelayServerMatches = true);
    void AutoJoinRelayServerMatch(RelayResultCallback relayResultCallback = {}, Action noResultCallback = {});
    void JoinDirectConnectionMatch(const std::string& address, int port);
    void JoinRelayMatch(std::uint64_t networkId);
    /// Lists the directory's and the relay service's matches, publishing each before calling `callback`.
    void RequestListedMatches(Action callback);
    void StopCurrentListing();
    /// Maps `port` on the router while `settingUpUpnp` is set (only with the setting `upnp.enable` = yes).
    void AddUpnpMapping(int port);
    /// Removes this device's mappings on the router, on a worker thread.
    void DeleteMappings();
    /// The first IPv4 address of this device's network interfaces other than loopback; "" when none.
    std::string LocalIPAddress() const;
    /// This device's public address as the directory sees it; "" until the first request has been answered
    /// (the first read sends it).
    const std::string& UpnpDevicePublicIpAddress();

    // ---- state
    bool MatchCurrentlyListed() const { return matchCurrentlyListed; }
    bool UsingDirectConnection() const { return usingDirectConnection; }
    bool UsingRelayServer() const { return usingRelayServer; }
    bool UpnpDeviceFound() const { return upnpDeviceFound; }
    bool UpnpMappingActive() const { return upnpMappingActive; }
    bool SettingUpUpnp() const { return settingUpUpnp; }
    bool FindingPort() const { return findingPort; }
    const std::optional<DirectConnectionMatchInfo>& LatestDirectConnectionMatchInfo() const {
        return latestDirectConnectionMatchInfo;
    }
    const std::optional<RelayMatchSnapshot>& LatestRelayMatchInfo() const { return latestRelayMatchInfo; }
    const std::string& HostMatchName() const { return hostMatchName; }
    const std::string& HostMatchPassword() const { return hostMatchPassword; }
    int HostPort() const { return hostPort; }
    float LastMatchContactTime() const { return lastMatchContactTime; }
    bool CreatingMatch() const { return static_cast<bool>(currentCreateMatchRoutine); }
    /// Requests sent and not yet answered (the relay service's too).
    std::size_t RequestsInFlight() const;

    void Awake() override;
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

  private:
    struct Listing {
        std::string name, password, publicIpAddress, localIpAddress, extraInfo;
        int port = -1;
        int currentPlayerCount = 0;
    };

    std::shared_ptr<HttpRequest> Send(const std::string& function, const std::string& parameters);
    std::string EntryParameters(const Listing& l, std::optional<int> capacity) const;
    std::string ProofParameters(const std::string& name, const std::string& password) const;
    EngineNetworkManager* Network() const;
    void LogError(const HttpReply& reply);
    void NoMatchListResult();
    void NoDirectResult();
    void RequestRelayAutoJoinPage(int page);
    void RequestRelayListPage();
    /// The networking layer's relay matchmaking client, started if it was not; null without a network.
    RelayMatchmakingClient* MatchMaker();

    TimedRoutine ListRoutine(Listing listing, int maxPlayerCount);
    TimedRoutine CountUpdateRoutine(int currentPlayerCount);
    TimedRoutine ContactRoutine(std::string name, std::string password);
    TimedRoutine UnlistRoutine(std::string name, std::string password, bool clearMatchInfo, Action callback);
    TimedRoutine PageRoutine(int offset);
    TimedRoutine AutoJoinRoutine(int offset);
    TimedRoutine ProbeRoutine(DirectConnectionMatchInfo entry);
    TimedRoutine CreateMatchRoutine(std::string name, std::string extraInfo, bool fallbackToRelayServer);
    TimedRoutine PublicAddressRoutine();
    TimedRoutine RelayCreateRoutine(std::string name, int creation);
    TimedRoutine RelayAutoJoinRoutine(std::vector<RelayMatchSnapshot> matches, int page);
    TimedRoutine RelayProbeRoutine(RelayMatchSnapshot match);
    TimedRoutine RelayListRoutine();
    /// Starts an echo ping to the address, or gives null when there is none to ping.
    std::shared_ptr<EchoPing> StartPing(const std::string& address);

    HttpClient http_;
    std::unique_ptr<EchoPinger> pinger_;
    std::shared_ptr<HttpRequest> publicAddressRequest_;
    std::unique_ptr<UpnpPortMapper> upnpMapper_;
    RoutineHandle mappingRoutine_;
    bool deletingUpnp_ = false;

    // process-wide state of the original design, held per world
    bool settingUpUpnp = false, findingPort = false, upnpDeviceFound = false, upnpMappingActive = false;
    int foundPort = 0;
    std::string upnpDevicePublicIpAddress;
    bool matchCurrentlyListed = false;
    bool usingDirectConnection = false;
    bool usingRelayServer = false;
    std::optional<DirectConnectionMatchInfo> latestDirectConnectionMatchInfo;
    std::optional<RelayMatchSnapshot> latestRelayMatchInfo;

    // working state
    bool cancelOperation = false;
    RoutineHandle currentCreateMatchRoutine;
    RoutineHandle relayCreateRoutine_;
    int creation_ = 0;  // counts creations and cancellations
    std::string hostMatchName, hostMatchPassword, hostPublicIpAddress, hostLocalIpAddress, hostExtraInfo;
    int hostPort = -1;
    float lastMatchContactTime = 0.0f;
    int maxPlayers = 0;
    std::string currentBestDirectResult;
    int currentBestPort = -1, currentResultPlayerCount = 0, currentResultMaxPlayerCount = 0;
    std::string currentResultExtraInfo;
    float currentBestPing = std::numeric_limits<float>::infinity();
    std::optional<RelayMatchSnapshot> currentBestRelayResult;
    int currentRelayServerPageNumber = 0;
    int pingsWaiting = 0;
    bool matchFound = false;
    bool searchForRelayServerMatches_ = true;
    int currentPage = 0;
    bool running = false;
    bool restart = false;
    // Relay answers arrive through the networking layer's client; they find out here whether this is gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace DirectConnectionMatchmaking
}  // namespace rs
