/*
 * Lists, finds, joins and creates matches, reached either directly through a web directory or
 * through a relay service. The longer operations are coroutines that wait for HTTP replies, pings
 * and UPnP steps, while Update polls the requests. Browsing hands over one match at a time in the
 * latest-match fields and then runs matchResultCallback. Auto-join probes a page of matches in
 * parallel and counts them in pingsWaiting, with matchFound ending the search. Creation settles
 * the port, tries a UPnP mapping, then lists in the directory or falls back to the relay. This
 * progress lives in shared members, so two searches of a kind must not overlap.
 */
#include "transport/matchmaking_manager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "platform/config/service_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/http/digest.h"

namespace rs::DirectConnectionMatchmaking {
namespace {

auto Done(const std::shared_ptr<HttpRequest>& request) {
    // The condition holds its own reference to the request, which keeps it alive for the wait. It
    // turns true on failure as well, so callers check reply().ok afterwards.
    return WaitUntil{[request] { return request->done(); }};
}

}  // namespace

void MatchmakingManager::Reflect(TypeBuilder<MatchmakingManager>& t) {
    t.Field("networkManager", &MatchmakingManager::networkManager)
        .Field("sqlDatabaseUrl", &MatchmakingManager::sqlDatabaseUrl)
        .Field("secretKey", &MatchmakingManager::secretKey)
        .Field("pingTimeout", &MatchmakingManager::pingTimeout)
        .Field("targetPingTime", &MatchmakingManager::targetPingTime)
        .Field("echoPort", &MatchmakingManager::echoPort);
}
RS_COMPONENT(MatchmakingManager)

MatchmakingManager& MatchmakingManager::Instance(World& world) {
    // A manager created here has no networkManager assigned, so joining through it logs an error
    // until one is set.
    if (auto* existing = world.Instance<MatchmakingManager>()) return *existing;
    world.log().Error("No MatchmakingManager instance exists. Creating default instance.");
    return world.CreateObject("MatchmakingManager").AddComponent<MatchmakingManager>();
}

bool MatchmakingManager::Initialized(const World& world) {
    // Asks without creating, unlike Instance.
    return world.Instance<MatchmakingManager>() != nullptr;
}

std::string MatchmakingManager::Md5Sum(const std::string& strToEncrypt) {
    return Md5Hex(strToEncrypt);
}

void MatchmakingManager::Awake() {
    // A second manager removes its own object and returns before registering, so the first stays
    // in place. Its upnpMapper_ remains null, which is why later methods test for that.
    if (world().Instance<MatchmakingManager>() && world().Instance<MatchmakingManager>() != this) {
        world().Destroy(&gameObject());
        return;
    }
    world().SetInstance(this);
    // A manager below another object shares its parent's lifetime; one at the root is kept across
    // scene loads.
    if (!gameObject().transform().parent()) world().DontDestroyOnLoad(gameObject());
    // The directory's address and secret are deployment settings unless the scene sets them.
    if (sqlDatabaseUrl.empty()) sqlDatabaseUrl = world().services().Text("directory.url");
    if (secretKey.empty()) secretKey = world().services().Text("directory.secret");
    upnpMapper_ = std::make_unique<UpnpPortMapper>(world());
}

void MatchmakingManager::OnApplicationQuit() {
    if (upnpMapper_) upnpMapper_->RemoveMadeMappings();
}

void MatchmakingManager::OnDestroy() {
    // Port mappings live in the router and would outlast the program, so they are taken down here
    // as well as on quitting.
    if (upnpMapper_) upnpMapper_->RemoveMadeMappings();
    world().ClearInstance(this);
}

EngineNetworkManager* MatchmakingManager::Network() const {
    // Null when no object is assigned or it lacks the component; callers have to check.
    return networkManager ? networkManager->GetComponent<EngineNetworkManager>() : nullptr;
}

std::size_t MatchmakingManager::RequestsInFlight() const {
    const EngineNetworkManager* network = Network();
    // Reads the relay client directly, because MatchMaker() would start one just to count its
    // requests.
    const RelayMatchmakingClient* relay = network ? network->matchMaker() : nullptr;
    return http_.InFlight() + (relay ? relay->InFlight() : 0);
}

RelayMatchmakingClient* MatchmakingManager::MatchMaker() {
    EngineNetworkManager* network = Network();
    if (!network) return nullptr;
    // Started on every call, so callers need no separate set-up step. Null comes back when there
    // is no network to start it on.
    network->StartMatchMaker();
    return network->matchMaker();
}

void MatchmakingManager::Update() {
    http_.Poll();
    if (pinger_) pinger_->Poll();
    // Unscaled time keeps the listing alive while the game is paused or slowed down.
    if (matchCurrentlyListed && world().time().unscaledTime() - lastMatchContactTime > kContactInterval) {
        world().log().Info("Contacting match.");
        UpdateCurrentMatchContactTime(hostMatchName, hostMatchPassword);
        // Taken when the contact is sent and not when it is answered, so a slow or failed reply
        // does not cause another request on every frame.
        lastMatchContactTime = world().time().unscaledTime();
    }
}

std::shared_ptr<HttpRequest> MatchmakingManager::Send(const std::string& function,
                                                      const std::string& parameters) {
    // The parameter is appended directly, so the configured URL has to end where a query parameter
    // may begin, for instance with "?". The parameters argument brings its own leading "&" and is
    // already escaped.
    return http_.Get(sqlDatabaseUrl + "function=" + HttpClient::EscapeQuery(function) + parameters);
}

void MatchmakingManager::LogError(const HttpReply& reply) {
    world().log().Error(std::string(kErrorLine) + reply.body);
}

std::string MatchmakingManager::ProofParameters(const std::string& name, const std::string& password) const {
    // The password is sent as md5(password + md5(name + secret)). The same name and password give
    // the same value each time, so adding, contacting and closing one listing carry matching
    // proofs.
    const std::string h = Md5Sum(name + secretKey);
    return "&name=" + HttpClient::EscapeQuery(name) +
           "&password=" + HttpClient::EscapeQuery(Md5Sum(password + h));
}

std::string MatchmakingManager::EntryParameters(const Listing& l, std::optional<int> capacity) const {
    std::string p = ProofParameters(l.name, l.password) +
                    "&publicipaddress=" + HttpClient::EscapeQuery(l.publicIpAddress) +
                    "&localipaddress=" + HttpClient::EscapeQuery(l.localIpAddress) +
                    "&port=" + HttpClient::EscapeQuery(std::to_string(l.port)) +
                    "&currentplayercount=" + HttpClient::EscapeQuery(std::to_string(l.currentPlayerCount));
    // Left out when the capacity is not given, as in a player count update.
    if (capacity) p += "&maxplayercount=" + HttpClient::EscapeQuery(std::to_string(*capacity));
    return p + "&extrainfo=" + HttpClient::EscapeQuery(l.extraInfo) + "&hash=" + Md5Sum(l.name + secretKey);
}

// ---- listing, keep-alive, closing

void MatchmakingManager::ListDirectConnectionMatch(const std::string& name, const std::string& password,
                                                   const std::string& publicIpAddress,
                                                   const std::string& localIpAddress, int port,
                                                   int currentPlayerCount, const std::string& extraInfo) {
    usingDirectConnection = true;
    // The braces follow the field order of Listing, where extraInfo comes before the port, unlike
    // the parameter order above. The capacity is the maxPlayers that CreateMatch stored.
    StartRoutine(ListRoutine(
        {name, password, publicIpAddress, localIpAddress, extraInfo, port, currentPlayerCount}, maxPlayers));
}

TimedRoutine MatchmakingManager::ListRoutine(Listing listing, int maxPlayerCount) {
    world().log().Info("Starting direct connection match list.");
    // The listing was taken by value: the routine goes on after its caller has returned, and a
    // reference could dangle by the time the reply is here.
    auto request = Send("addmatch", EntryParameters(listing, maxPlayerCount));
    co_await Done(request);
    const HttpReply& reply = request->reply();
    if (!reply.ok) {
        LogError(reply);
        co_return;
    }
    // A reply that arrived but lacks "Success" leaves the host stopped and the saved match
    // unchanged.
    if (reply.body.find("Success") == std::string::npos) co_return;
    world().log().Info("Match succsessfully listed.");
    // A host that is already running gets here when it relists, and must not be started a second
    // time.
    if (EngineNetworkManager* network = Network(); network && !network->IsNetworkActive())
        network->StartHost();
    // Saved after the directory has accepted the match, so these fields describe a real listing.
    // Keep-alive, relisting, count updates and closing all read them.
    hostMatchName = listing.name;
    hostMatchPassword = listing.password;
    hostPublicIpAddress = listing.publicIpAddress;
    hostLocalIpAddress = listing.localIpAddress;
    hostPort = listing.port;
    hostExtraInfo = listing.extraInfo;
    // Set before the flag, so the first contact comes one full interval after listing and not on
    // the next Update.
    lastMatchContactTime = world().time().unscaledTime();
    matchCurrentlyListed = true;
    if (createMatchCallback) createMatchCallback();
}

void MatchmakingManager::RelistDirectConnectionMatch(int currentPlayerCount) {
    world().log().Info("Relisting match on SQL server.");
    // Goes through ListRoutine like a new match, so it updates the directory with the saved
    // details and a fresh player count.
    ListDirectConnectionMatch(hostMatchName, hostMatchPassword, hostPublicIpAddress, hostLocalIpAddress,
                              hostPort, currentPlayerCount, hostExtraInfo);
}

void MatchmakingManager::UpdateCurrentMatchPlayerCount(int currentPlayerCount) {
    world().log().Info("Updating match player count.");
    StartRoutine(CountUpdateRoutine(currentPlayerCount));
}

TimedRoutine MatchmakingManager::CountUpdateRoutine(int currentPlayerCount) {
    // The saved match is read at the end of the frame, so changes made to it later in the calling
    // frame are included.
    co_await EndOfFrame{};
    const Listing listing{hostMatchName, hostMatchPassword, hostPublicIpAddress, hostLocalIpAddress,
                          hostExtraInfo, hostPort,          currentPlayerCount};
    auto request = Send("addmatch", EntryParameters(listing, std::nullopt));
    co_await Done(request);
    if (!request->reply().ok) LogError(request->reply());
}

void MatchmakingManager::UpdateCurrentMatchContactTime(const std::string& name, const std::string& password) {
    StartRoutine(ContactRoutine(name, password));
}

TimedRoutine MatchmakingManager::ContactRoutine(std::string name, std::string password) {
    // Name and password are this routine's own copies; the saved ones may be cleared while the
    // request is under way.
    auto request =
        Send("contactmatch", ProofParameters(name, password) + "&hash=" + Md5Sum(name + secretKey));
    co_await Done(request);
    if (!request->reply().ok) {
        LogError(request->reply());
    } else {
        world().log().Info("Match succsessfully contacted.");
    }
}

void MatchmakingManager::UnlistMatch(const std::string& name, const std::string& password,
                                     bool clearMatchInfo, Action callback) {
    usingDirectConnection = false;
    StartRoutine(UnlistRoutine(name, password, clearMatchInfo, std::move(callback)));
}

void MatchmakingManager::UnlistCurrentMatch(bool clearMatchInfo, Action callback) {
    world().log().Info("Unlisting current match from SQL server.");
    // The saved strings are passed by reference, but UnlistRoutine copies them before
    // ClearCurrentMatchInfo can empty them.
    UnlistMatch(hostMatchName, hostMatchPassword, clearMatchInfo, std::move(callback));
}

TimedRoutine MatchmakingManager::UnlistRoutine(std::string name, std::string password, bool clearMatchInfo,
                                               Action callback) {
    auto request = Send("closematch", ProofParameters(name, password) + "&hash=" + Md5Sum(name + secretKey));
    co_await Done(request);
    // Cleared even when the request failed, which stops the keep-alive in Update. The callback
    // below needs a "Success" reply and, if clearing was asked for, finds the saved fields already
    // empty.
    matchCurrentlyListed = false;
    if (clearMatchInfo) ClearCurrentMatchInfo();
    const HttpReply& reply = request->reply();
    if (!reply.ok) {
        LogError(reply);
    } else if (reply.body.find("Success") != std::string::npos && callback) {
        callback();
    }
}

void MatchmakingManager::ClearCurrentMatchInfo() {
    world().log().Info("Clearing saved match info.");
    matchCurrentlyListed = false;
    hostMatchName.clear();
    hostMatchPassword.clear();
    hostPublicIpAddress.clear();
    hostLocalIpAddress.clear();
    hostExtraInfo.clear();
    // -1 stands for no port, as 0 or more could be taken for a real one.
    hostPort = -1;
}

// ---- listing pages for a browser

void MatchmakingManager::RequestDirectConnectionMatchPage(int offset) {
    StartRoutine(PageRoutine(offset));
}

TimedRoutine MatchmakingManager::PageRoutine(int offset) {
    const std::string o = std::to_string(offset);
    // One string serves both as the offset and as the hashed text, so the two cannot differ.
    auto request = Send("requestmatches", "&offset=" + o + "&hash=" + Md5Sum(o + secretKey));
    co_await Done(request);
    if (!request->reply().ok) {
        LogError(request->reply());
        co_return;
    }
    const MatchListPage page = ParseMatchListPage(request->reply().body);
    // Malformed lines are counted and passed over, and the rest of the page is still delivered.
    if (page.skippedLines > 0)
        world().log().Warning("Skipped " + std::to_string(page.skippedLines) +
                              " malformed match list line(s).");
    for (const DirectConnectionMatchInfo& entry : page.entries) {
        latestRelayMatchInfo.reset();  // a callback reads whichever record is set
        latestDirectConnectionMatchInfo = entry;
        if (matchResultCallback) matchResultCallback();
    }
    // Pages are chained by the number of entries: 20 at offset 0 lead to a request at offset 20.
    // An empty page ends the chain, and counts as "no matches" when it is the first one.
    if (!page.entries.empty()) {
        RequestDirectConnectionMatchPage(offset + static_cast<int>(page.entries.size()));
    } else if (offset == 0) {
        NoMatchListResult();
    }
}

void MatchmakingManager::NoMatchListResult() {
    world().log().Info("No match list results.");
    // Both records empty is the signal for no results that the callback has to test for.
    latestDirectConnectionMatchInfo.reset();
    latestRelayMatchInfo.reset();
    if (matchResultCallback) matchResultCallback();
}

void MatchmakingManager::RequestListedMatches(Action callback) {
    matchResultCallback = std::move(callback);
    // Stopping the routines does not recall a relay request already sent. The flag makes its
    // answer get discarded when it comes.
    if (running) restart = true;
    StopAllRoutines();
    // The creation routine was stopped along with the others, so its handle must not make
    // CreateMatch believe one is still active.
    currentCreateMatchRoutine = {};
    RequestDirectConnectionMatchPage(0);
    StartRoutine(RelayListRoutine());
}

TimedRoutine MatchmakingManager::RelayListRoutine() {
    // Waits until an earlier relay listing has finished or been discarded, so that two chains of
    // pages do not mix in currentPage and the callback.
    co_await WaitUntil{[this] { return !running; }};
    world().log().Info("Requesting list of matches to join.");
    currentPage = 0;
    RequestRelayListPage();
}

void MatchmakingManager::RequestRelayListPage() {
    RelayMatchmakingClient* relay = MatchMaker();
    if (!relay) return;
    // Stays true over the whole chain of pages, until an empty page, an error or a restart ends
    // it.
    running = true;
    latestRelayMatchInfo.reset();
    // The answer may arrive after this manager is gone. The weak pointer expires with lifetime_,
    // and it is tested before any member is touched.
    std::weak_ptr<int> alive = lifetime_;
    relay->ListMatches(
        currentPage, kRelayPageSize, "", true, 0, 0,
        [this, alive](bool success, const std::string& info, const std::vector<RelayMatchSnapshot>& matches) {
            if (alive.expired()) return;
            // An answer to a replaced listing is dropped. Clearing both flags releases the
            // RelayListRoutine waiting for its turn.
            if (restart) {
                running = restart = false;
                return;
            }
            if (!success) {
                world().log().Error("An error occurred while listing matches. " + info);
                running = false;
                return;
            }
            // The empty page is the normal end here and runs no callback; the report of no matches
            // comes from the directory's side.
            if (matches.empty()) {
                running = false;
                currentPage = 0;
                return;
            }
            for (const RelayMatchSnapshot& match : matches) {
                // Clears the other kind first, because the callback looks at which record is set.
                latestDirectConnectionMatchInfo.reset();
                latestRelayMatchInfo = match;
                if (matchResultCallback) matchResultCallback();
            }
            ++currentPage;
            RequestRelayListPage();
        });
}

void MatchmakingManager::StopCurrentListing() {
    world().log().Info("Stopping match list operation.");
    StopAllRoutines();
    currentCreateMatchRoutine = {};
    restart = true;
}

// ---- auto-join

void MatchmakingManager::AutoJoinMatch(DirectResultCallback directResultCallback,
                                       RelayResultCallback relayResultCallback, Action noResultCallback,
                                       bool searchForRelayServerMatches) {
    // Without a callback the search joins what it finds. The default ignores the player counts and
    // the extra text, which serve callers that decide for themselves.
    autoJoinDirectResultCallback =
        directResultCallback ? std::move(directResultCallback)
                             : [this](const std::string& address, int port, int, int, const std::string&) {
                                   JoinDirectConnectionMatch(address, port);
                               };
    autoJoinRelayResultCallback = relayResultCallback ? std::move(relayResultCallback)
                                                      : [this](std::uint64_t id) { JoinRelayMatch(id); };
    autoJoinNoResultCallback = std::move(noResultCallback);
    currentBestDirectResult.clear();
    // A port of -1 and an infinite ping mean that no candidate is known yet. Any finite ping is
    // better, and NoDirectResult tests the port.
    currentBestPort = -1;
    currentResultPlayerCount = currentResultMaxPlayerCount = 0;
    currentResultExtraInfo.clear();
    currentBestPing = std::numeric_limits<float>::infinity();
    AutoRequestDirectConnectionMatch(0, searchForRelayServerMatches);
}

void MatchmakingManager::AutoRequestDirectConnectionMatch(int offset, bool searchForRelayServerMatches) {
    // Kept in a member because NoDirectResult needs it several pages later.
    searchForRelayServerMatches_ = searchForRelayServerMatches;
    StartRoutine(AutoJoinRoutine(offset));
}

TimedRoutine MatchmakingManager::AutoJoinRoutine(int offset) {
    world().log().Info("Searching for direct connection matches to join.");
    const std::string o = std::to_string(offset);
    auto request = Send("requestmatches", "&offset=" + o + "&hash=" + Md5Sum(o + secretKey));
    co_await Done(request);
    if (!request->reply().ok) {
        LogError(request->reply());
        co_return;
    }
    const MatchListPage page = ParseMatchListPage(request->reply().body);
    if (page.valid && !page.entries.empty()) {
        // Reset before the probes start, since they all report through these two members.
        pingsWaiting = 0;
        matchFound = false;
        for (const DirectConnectionMatchInfo& entry : page.entries) {
            // Full matches are not probed, yet they count towards the next page's offset.
            if (entry.playerCount >= entry.maxPlayerCount) continue;
            // Counted before the probe starts, so a probe that ends at once cannot bring the count
            // below zero.
            ++pingsWaiting;
            StartRoutine(ProbeRoutine(entry));
        }
        // Goes on with the first good match or after the last probe. With only full matches the
        // count is 0 and the next page follows immediately.
        co_await WaitUntil{[this] { return pingsWaiting <= 0 || matchFound; }};
        // The best slow candidate stays in the members, so it competes with those on the following
        // pages.
        if (!matchFound)
            AutoRequestDirectConnectionMatch(offset + static_cast<int>(page.entries.size()),
                                             searchForRelayServerMatches_);
        co_return;
    }
    // An empty or invalid page means the directory has no more to offer.
    NoDirectResult();
}

void MatchmakingManager::NoDirectResult() {
    // No match met the target ping, so the fastest of the slower ones is used. With a target of
    // 100 ms and a best of 180 ms, that match is chosen once all pages have been searched.
    if (currentBestPort >= 0) {
        autoJoinDirectResultCallback(currentBestDirectResult, currentBestPort, currentResultPlayerCount,
                                     currentResultMaxPlayerCount, currentResultExtraInfo);
        return;
    }
    world().log().Info("No direct connection match results.");
    if (searchForRelayServerMatches_) {
        // The callbacks are passed by value, because the called method assigns to these same
        // members.
        AutoJoinRelayServerMatch(autoJoinRelayResultCallback, autoJoinNoResultCallback);
    } else if (autoJoinNoResultCallback) {
        world().log().Info("Running callback: autoJoinNoResultCallback");
        autoJoinNoResultCallback();
    }
}

// ---- auto-join on the relay service

void MatchmakingManager::AutoJoinRelayServerMatch(RelayResultCallback relayResultCallback,
                                                  Action noResultCallback) {
    world().log().Info("Searching for relay server matches to join.");
    autoJoinRelayResultCallback = relayResultCallback ? std::move(relayResultCallback)
                                                      : [this](std::uint64_t id) { JoinRelayMatch(id); };
    autoJoinNoResultCallback = std::move(noResultCallback);
    currentBestRelayResult.reset();
    // The direct search uses the same member; a value left from it would rule out slower relay
    // matches.
    currentBestPing = std::numeric_limits<float>::infinity();
    RequestRelayAutoJoinPage(0);
}

void MatchmakingManager::RequestRelayAutoJoinPage(int page) {
    currentRelayServerPageNumber = page;
    RelayMatchmakingClient* relay = MatchMaker();
    if (!relay) {
        world().log().Error("MatchmakingManager has no networkManager to search the relay service with.");
        return;
    }
    std::weak_ptr<int> alive = lifetime_;
    relay->ListMatches(page, kRelayPageSize, "", true, 0, 0,
                       [this, alive, page](bool success, const std::string& info,
                                           const std::vector<RelayMatchSnapshot>& matches) {
                           if (alive.expired()) return;
                           if (!success) {
                               world().log().Error("Error recieving match list: " + info);
                               return;
                           }
                           // Probing needs to wait, which this callback cannot do, so a routine
                           // takes over with its own copy of the matches.
                           StartRoutine(RelayAutoJoinRoutine(matches, page));
                       });
}

TimedRoutine MatchmakingManager::RelayAutoJoinRoutine(std::vector<RelayMatchSnapshot> matches, int page) {
    // An empty page ends the relay listing: the best candidate so far is taken, or else the relay
    // client is stopped and the caller is told that nothing was found.
    if (matches.empty()) {
        if (currentBestRelayResult) {
            autoJoinRelayResultCallback(currentBestRelayResult->networkId);
        } else {
            if (EngineNetworkManager* network = Network()) network->StopMatchMaker();
            if (autoJoinNoResultCallback) {
                world().log().Info("Running callback: autoJoinNoResultCallback");
                autoJoinNoResultCallback();
            }
        }
        co_return;
    }
    matchFound = false;
    pingsWaiting = 0;
    for (const RelayMatchSnapshot& match : matches) {
        if (match.currentSize >= match.maxSize) continue;
        // Raised before the start for the same reason as in AutoJoinRoutine.
        ++pingsWaiting;
        StartRoutine(RelayProbeRoutine(match));
    }
    co_await WaitUntil{[this] { return pingsWaiting <= 0 || matchFound; }};
    if (!matchFound) RequestRelayAutoJoinPage(page + 1);
}

TimedRoutine MatchmakingManager::RelayProbeRoutine(RelayMatchSnapshot match) {
    // The host's public address stands in for the relayed path; a match without one cannot be pinged and is
    // joined only when nothing better is found.
    const std::shared_ptr<EchoPing> ping =
        match.directConnectInfos.empty() ? nullptr : StartPing(match.directConnectInfos[0].publicAddress);
    // The time-out is in seconds. Without a ping the condition below holds at once, and the match
    // counts as infinitely slow.
    const double giveUp = world().time().timeAsDouble() + pingTimeout;
    WaitUntil answered{
        [this, ping, giveUp] { return !ping || ping->done() || world().time().timeAsDouble() >= giveUp; }};
    co_await std::move(answered);
    const float pingMs = ping ? ping->roundTripMs() : std::numeric_limits<float>::infinity();
    if (pingMs <= static_cast<float>(targetPingTime)) {
        autoJoinRelayResultCallback(match.networkId);
        matchFound = true;
    } else if (pingMs < currentBestPing || !currentBestRelayResult) {
        currentBestPing = pingMs;
        currentBestRelayResult = match;
    }
    // Reached on every path, since the page routine waits for this count.
    --pingsWaiting;
}

std::shared_ptr<EchoPing> MatchmakingManager::StartPing(const std::string& address) {
    // Created on first use with the port and time-out of that moment; changing those fields later
    // has no effect on it.
    if (!pinger_) {
        EchoPingOptions options;
        options.udpEchoPort = static_cast<std::uint16_t>(echoPort);
        // Converts seconds to milliseconds and adds one second, so the probe gives up first: a
        // pingTimeout of 2 gives 3000 ms here against a 2-second wait in the probes.
        options.timeoutMs = pingTimeout * 1000 + 1000;
        pinger_ = std::make_unique<EchoPinger>(options);
    }
    return pinger_->Start(address);
}

TimedRoutine MatchmakingManager::ProbeRoutine(DirectConnectionMatchInfo entry) {
    auto own = Send("requestpublicipaddress", "");
    co_await Done(own);
    // The host shares this device's network: join at its local address, no ping needed.
    const bool sameNetwork = own->reply().ok && own->reply().body == entry.publicIpAddress;
    // Leaves the pointer null on a shared network, which ends the wait below at once.
    const std::shared_ptr<EchoPing> ping = sameNetwork ? nullptr : StartPing(entry.publicIpAddress);
    // The wait is built outside the branch: GCC 12 destroys a co_await temporary of a nested block twice.
    const double giveUp = world().time().timeAsDouble() + pingTimeout;
    WaitUntil answered{
        [this, ping, giveUp] { return !ping || ping->done() || world().time().timeAsDouble() >= giveUp; }};
    co_await std::move(answered);
    const float pingMs = ping ? ping->roundTripMs() : 0.0f;
    // Stays empty when the match is reachable but slower than the target, and then it is merely
    // remembered as a candidate.
    std::string address;
    if (sameNetwork) {
        address = entry.localIpAddress;
    } else if (pingMs <= static_cast<float>(targetPingTime)) {
        address = entry.publicIpAddress;
    }
    if (!address.empty()) {
        autoJoinDirectResultCallback(address, entry.port, entry.playerCount, entry.maxPlayerCount,
                                     entry.extraInfo);
        matchFound = true;
    } else if (pingMs < currentBestPing) {
        // All fields are replaced together, so they describe a single match when NoDirectResult
        // passes them on.
        currentBestPing = pingMs;
        currentBestDirectResult = entry.publicIpAddress;
        currentBestPort = entry.port;
        currentResultPlayerCount = entry.playerCount;
        currentResultMaxPlayerCount = entry.maxPlayerCount;
        currentResultExtraInfo = entry.extraInfo;
    }
    // Comes last, after the result is recorded, because the waiting routine may move on once the
    // count reaches 0.
    --pingsWaiting;
}

void MatchmakingManager::JoinDirectConnectionMatch(const std::string& address, int port) {
    world().log().Info("Joining direct connection match.");
    EngineNetworkManager* network = Network();
    if (!network) {
        world().log().Error("MatchmakingManager has no networkManager to join with.");
        return;
    }
    // Address and port have to be in place before the client starts.
    network->networkAddress = address;
    network->networkPort = port;
    network->StartClient();
}

void MatchmakingManager::JoinRelayMatch(std::uint64_t networkId) {
    world().log().Info("Joining relay server match.");
    RelayMatchmakingClient* relay = MatchMaker();
    if (!relay) {
        world().log().Error("MatchmakingManager has no networkManager to join with.");
        return;
    }
    // Not null here, because MatchMaker() would have returned null without a network.
    EngineNetworkManager* network = Network();
    std::weak_ptr<int> alive = lifetime_;
    relay->JoinMatch(networkId, "", "", "", 0, 0,
                     [network, alive](bool success, const std::string& info, const RelayMatchInfo& match) {
                         if (!alive.expired()) network->OnMatchJoined(success, info, match);
                     });
}

// ---- creating a match

void MatchmakingManager::CreateMatch(const std::string& matchName, int maxPlayerCount,
                                     const std::string& extraInfo, bool fallbackToRelayServer,
                                     Action matchCreatedCallback) {
    createMatchCallback = std::move(matchCreatedCallback);
    world().log().Info("Creating new match.");
    // Has to come before the next line: cancelling sets cancelOperation, which would otherwise end
    // the new creation too.
    if (currentCreateMatchRoutine) CancelCreateMatchInstance();
    cancelOperation = false;
    // Raised even when nothing was cancelled. A relay request can still be open after its routine
    // has ended, and its late answer now carries an outdated number.
    ++creation_;
    maxPlayers = maxPlayerCount;
    currentCreateMatchRoutine = StartRoutine(CreateMatchRoutine(matchName, extraInfo, fallbackToRelayServer));
}

TimedRoutine MatchmakingManager::CreateMatchRoutine(std::string name, std::string extraInfo,
                                                    bool fallbackToRelayServer) {
    // Suspending first means that CreateMatch has stored the handle before this routine can clear
    // it at its end.
    co_await EndOfFrame{};
    const std::string local = LocalIPAddress();
    co_await WaitUntil{[this] { return !findingPort; }};
    EngineNetworkManager* network = Network();
    // A port that was found replaces the network's own; otherwise the network's setting stands,
    // and without a network foundPort is used as it is.
    if (foundPort > 0 && network) network->networkPort = foundPort;
    const int port = network ? network->networkPort : foundPort;
    world().log().Info("Using port: " + std::to_string(port));
    AddUpnpMapping(port);
    // AddUpnpMapping raises the flag before it returns, so this wait cannot slip through ahead of
    // the mapping.
    co_await WaitUntil{[this] { return !settingUpUpnp; }};
    usingRelayServer = !upnpDeviceFound;
    // The waits above span several frames, in which the creation may have been cancelled.
    if (cancelOperation) {
        cancelOperation = false;
        currentCreateMatchRoutine = {};
        co_return;
    }
    // A direct listing needs a public address that others can connect to. The match starts with a
    // count of 1, the host itself, and a random password that is saved for later contact and close
    // requests.
    if (!upnpDevicePublicIpAddress.empty()) {
        const int password = world().random().Range(-9999, 9999);
        ListDirectConnectionMatch(name, std::to_string(password), upnpDevicePublicIpAddress, local, port, 1,
                                  extraInfo);
    } else if (fallbackToRelayServer) {
        // Awaited in a routine of its own: GCC 12 destroys a co_await temporary of a nested block twice.
        relayCreateRoutine_ = StartRoutine(RelayCreateRoutine(name, creation_));
    } else {
        world().log().Info("No UPnP device found and the fallback to the relay server is disabled.");
    }
    currentCreateMatchRoutine = {};
}

TimedRoutine MatchmakingManager::RelayCreateRoutine(std::string name, int creation) {
    auto reply = Send("requestpublicipaddress", "");
    co_await Done(reply);
    if (cancelOperation) co_return;
    // Not fatal: the match is created with an empty address, and others searching then cannot ping
    // it.
    if (!reply->reply().ok) LogError(reply->reply());
    RelayMatchmakingClient* relay = MatchMaker();
    if (!relay) {
        world().log().Error("MatchmakingManager has no networkManager to create a relay match with.");
        co_return;
    }
    // MatchMaker() succeeded above, so the network exists.
    Network()->matchName = name;
    std::weak_ptr<int> alive = lifetime_;
    relay->CreateMatch(
        name, maxPlayers, true, "", reply->reply().ok ? reply->reply().body : "", "", 0, 0,
        [this, alive, creation](bool success, const std::string& info, const RelayMatchInfo& match) {
            // The answer to a creation that was cancelled or started again is not this one's.
            if (!alive.expired() && creation == creation_) OnMatchCreate(success, info, match);
        });
}

void MatchmakingManager::OnMatchCreate(bool success, const std::string& extendedInfo,
                                       const RelayMatchInfo& matchInfo) {
    if (!success) {
        world().log().Error("An error occurred while creating match. " + extendedInfo);
        return;
    }
    // Cancelling may have happened while the answer was on its way, and the host must then not
    // start.
    if (cancelOperation) return;
    EngineNetworkManager* network = Network();
    if (!network) return;
    // The match information routes the host through the relay; without it the host listens
    // directly.
    if (usingRelayServer) {
        network->StartHost(matchInfo);
    } else {
        network->StartHost();
    }
    if (createMatchCallback) createMatchCallback();
}

void MatchmakingManager::CancelCreateMatch() {
    world().log().Info("Cancelling match creation.");
    CancelCreateMatchInstance();
}

void MatchmakingManager::CancelCreateMatchInstance() {
    // Three measures cover the stages of a creation: the flag for steps that test it, the new
    // number for relay answers still to come, and stopping the routines that are waiting.
    cancelOperation = true;
    ++creation_;
    if (currentCreateMatchRoutine) StopRoutine(currentCreateMatchRoutine);
    if (relayCreateRoutine_) StopRoutine(relayCreateRoutine_);
    currentCreateMatchRoutine = {};
    relayCreateRoutine_ = {};
}

void MatchmakingManager::AddUpnpMapping(int port) {
    // Cleared before the early return, so a disabled mapper counts as no device found and the
    // creation sees usingRelayServer as true.
    upnpDeviceFound = false;
    if (!upnpMapper_ || !upnpMapper_->Enabled()) return;
    // A creation that starts again maps again; the earlier step's answer must not end the new wait.
    if (mappingRoutine_) StopRoutine(mappingRoutine_);
    // Raised before the mapping starts, because CreateMatchRoutine tests it straight after this
    // call. The mapper reports back through the members passed to it.
    settingUpUpnp = true;
    mappingRoutine_ = StartRoutine(
        upnpMapper_->Map(port, settingUpUpnp, upnpDeviceFound, upnpMappingActive, upnpDevicePublicIpAddress));
}

void MatchmakingManager::DeleteMappings() {
    world().log().Info("Deleting UPnP mapping from device.");
    if (!upnpMapper_ || !upnpMapper_->Enabled()) return;
    // Cleared before the removal has finished, so a caller that checks the flag does not ask for
    // it a second time.
    upnpMappingActive = false;
    StartRoutine(upnpMapper_->RemoveEarlierMappings(deletingUpnp_));
}

// ---- addresses

const std::string& MatchmakingManager::UpnpDevicePublicIpAddress() {
    // Returns what is known now, which may be empty, and fetches the address in the background;
    // callers ask again later. A pending request prevents a second one.
    if (upnpDevicePublicIpAddress.empty() && !publicAddressRequest_) StartRoutine(PublicAddressRoutine());
    return upnpDevicePublicIpAddress;
}

TimedRoutine MatchmakingManager::PublicAddressRoutine() {
    if (!publicAddressRequest_) publicAddressRequest_ = Send("requestpublicipaddress", "");
    // The local reference keeps the request alive and shows after the wait whether the member
    // still holds the same one.
    auto request = publicAddressRequest_;
    co_await Done(request);
    // Released whatever the outcome, so a later call can try again after a failure.
    if (publicAddressRequest_ == request) publicAddressRequest_.reset();
    if (request->reply().ok) {
        upnpDevicePublicIpAddress = request->reply().body;
    } else {
        LogError(request->reply());
    }
}

std::string MatchmakingManager::LocalIPAddress() const {
    ifaddrs* list = nullptr;
    // An empty result also means that no suitable interface was found.
    if (getifaddrs(&list) != 0) return "";
    std::string address;
    // Stops at the first IPv4 address that is not loopback, in the order the system lists its
    // interfaces.
    for (ifaddrs* a = list; a && address.empty(); a = a->ifa_next) {
        // Interfaces without an address appear with a null pointer, so that is tested before the
        // family.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        // Loopback addresses have 127 as their top byte. The conversion to host order is what puts
        // that byte on top: 0x7F000001 shifted right by 24 is 127.
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) address = text;
    }
    // The list is released after the address has been copied into a string, on success and on
    // failure alike.
    freeifaddrs(list);
    return address;
}

}  // namespace rs::DirectConnectionMatchmaking
