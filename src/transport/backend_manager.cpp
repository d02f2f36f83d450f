/*
 * Connects the game's session manager to an Internet backend: account, matchmaking and score
 * requests go to the backend service, and game messages travel over a real-time session. A
 * request's answer arrives in a callback that writes to the log and, except for score posts, to
 * the lobby's status line. StartNewRTSession opens the real-time session, whose callbacks spawn
 * players and pass packets to the session manager of the current scene. That manager and the lobby
 * are looked up when needed, because this object outlives scenes. Peer numbers start at 1 and
 * player ids at 0, so values shift by one between the two sides.
 */
#include "transport/backend_manager.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "netsync/generic_network_manager.h"
#include "netsync/match_info.h"
#include "platform/config/service_settings.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "transport/backend_lobby_manager.h"

namespace rs {

namespace {

// An empty string counts as blank too, since all_of is true for an empty range. The unsigned char
// parameter matters: isspace is undefined for negative values, which plain char can give for
// non-ASCII bytes.
bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

void BackendManager::Reflect(TypeBuilder<BackendManager>& t) {
    t.Field("matchShortCode", &BackendManager::matchShortCode)
        .Field("playerName", &BackendManager::playerName);
}
RS_COMPONENT(BackendManager)

BackendManager* BackendManager::Instance(World& world) {
    BackendManager* manager = world.Instance<BackendManager>();
    if (!manager) world.log().Error("BackendManager is not initialised");
    return manager;
}

void BackendManager::Awake() {
    if (BackendManager* first = world().Instance<BackendManager>(); first && first != this) {
        // Destruction is deferred, so Update and OnDestroy still run on this object. Without the
        // flag, Update would make the duplicate the session manager's transport in place of the
        // first manager.
        duplicate_ = true;
        world().Destroy(&gameObject());
        return;
    }
    world().SetInstance(this);
    world().DontDestroyOnLoad(gameObject());
    // Made before the address check, so the store exists even when no backend is configured. In
    // that case service_ stays null, and each request tests for it.
    secureStore_ = std::make_unique<SecureStore>(world().profileDir());
    const ServiceSettings& services = world().services();
    const std::string host = services.Text("backend.host");
    if (host.empty()) {
        LogWarning("GSM| The backend's address is not set (backend.host); Internet duels cannot log in");
        return;
    }
    backendwire::ConnectionOptions options;
    options.host = host;
    options.port = static_cast<int>(services.Number("backend.port"));
    options.caFile = services.Text("backend.ca-file");
    service_ = std::make_unique<BackendService>(options, world().completions());
}

void BackendManager::Update() {
    if (duplicate_) return;
    // The session manager is made anew with every scene; the manager outlives them and joins each one.
    if (GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
        session && session->backendTransport() != this)
        JoinSession(*session);
}

void BackendManager::JoinSession(GenericNetworkManager& session) {
    session.SetBackendTransport(this);
    // The scene's match selection applied its stored choice before the manager joined, and the code of
    // an earlier scene's match type would match the wrong duel.
    const MatchInfo* types = session.matchInfo.get();
    const int selected = session.selectedMatchID;
    // An index outside the list, or a missing list, leaves matchShortCode as it was. With three
    // match types, 0 to 2 are accepted and -1 or 3 are ignored.
    if (types && selected >= 0 && static_cast<std::size_t>(selected) < types->matchData.size())
        matchShortCode = types->matchData[static_cast<std::size_t>(selected)].matchShortCodeOrGameKey;
}

void BackendManager::OnDestroy() {
    if (duplicate_) return;
    // Detaches only while this object is still the transport, so a transport set by someone else
    // is kept and the session manager is not left pointing at a destroyed one.
    if (GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
        session && session->backendTransport() == this)
        session->SetBackendTransport(nullptr);
    service_.reset();
    world().ClearInstance(this);
}

GenericNetworkManager* BackendManager::Session() const {
    return world().Instance<GenericNetworkManager>();
}

// Does nothing in a scene without a lobby or a response text, so a late answer can arrive after
// the lobby is gone.
void BackendManager::ShowResponse(const std::string& text) const {
    if (BackendLobbyManager* lobby = world().Instance<BackendLobbyManager>(); lobby && lobby->responseText)
        lobby->responseText->text = text;
}

// ---------------------------------------------------------------- requests

void BackendManager::AuthenticateUser(const std::string& userName, const std::string& password,
                                      AuthCallback callback) {
    // A rejected form ends here: nothing is sent and the callback does not run.
    if (Blank(userName)) {
        ShowResponse("ENTER VALID USERNAME");
        return;
    }
    if (Blank(password)) {
        ShowResponse("ENTER VALID PASSWORD");
        return;
    }
    ShowResponse("LOGGING IN.PLEASE WAIT...");
    // The answer may come after this manager is destroyed. The handler therefore holds a Ref,
    // which then tests false, instead of a bare this.
    Ref<BackendManager> self(this);
    auto onAnswer = [self, callback = std::move(callback)](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.HasErrors()) {
            self->LogWarning("GSM| Error Authenticating User \n" + answer.ErrorsJson());
            self->ShowResponse("ERROR AUTHENTICATING USER!");
            return;
        }
        self->LogInfo("Authentication Successful...");
        self->ShowResponse("AUTHENTICATION SUCCESSFUL!");
        // Runs on success only; a caller learns nothing of a failure through its callback.
        if (callback) callback(answer);
    };
    // Without a service the handler is run at once with a made-up failed answer, so the missing
    // configuration takes the same error path as a refused login, before this call returns.
    if (!service_) return onAnswer(BackendAnswer::Failed("connection", "NOT_CONFIGURED"));
    service_->Authenticate(userName, password, std::move(onAnswer));
}

void BackendManager::RegisterUser(const std::string& userName, const std::string& password,
                                  const std::string& password2, RegCallback callback) {
    // The checks run in order and the first failure alone is shown; the passwords are compared
    // only once both are filled in.
    if (userName.empty()) return ShowResponse("ENTER VALID USERNAME");
    if (password.empty()) return ShowResponse("ENTER VALID PASSWORD");
    if (password2.empty()) return ShowResponse("RENTER VALID PASSWORD");
    if (password != password2) return ShowResponse("PASSWORDS DO NOT MATCH");
    Ref<BackendManager> self(this);
    auto onAnswer = [self, callback = std::move(callback)](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.HasErrors()) {
            self->LogInfo("GSM| Registration Error...");
            self->ShowResponse("USERNAME ALREADY EXISTS!");
            return;
        }
        self->LogInfo("GSM| Registration Successful...");
        self->ShowResponse("REGISTRATION SUCCESSFUL!");
        if (callback) callback(answer);
    };
    if (!service_) return onAnswer(BackendAnswer::Failed("connection", "NOT_CONFIGURED"));
    service_->Register(userName, userName, password, std::move(onAnswer));
}

void BackendManager::FindPlayers(const std::string& matchGroup) {
    LogInfo("GSM| Attempting Matchmaking...");
    Ref<BackendManager> self(this);
    // Success is passed over in silence, because an accepted request is not yet a match; the found
    // match reaches the lobby separately as a message.
    auto onAnswer = [self](const BackendAnswer& answer) {
        if (!self || !answer.HasErrors()) return;
        self->LogError("GSM| MatchMaking Error \n" + answer.ErrorsJson());
        self->ShowResponse("NO MATCH FOUND!");
    };
    if (!service_) return onAnswer(BackendAnswer::Failed("connection", "NOT_CONFIGURED"));
    // matchShortCode is read at this moment, so a match type has to be chosen before the call. A
    // group made only of spaces is sent as an empty one.
    service_->Matchmaking(matchShortCode, 0, Blank(matchGroup) ? "" : matchGroup, std::move(onAnswer));
}

void BackendManager::PostToLeaderboard(const std::string& eventName, const std::string& attribute) {
    Ref<BackendManager> self(this);
    // The outcome goes to the log only and leaves the lobby's status line alone.
    auto onAnswer = [self](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.HasErrors()) {
            self->LogError("Error Saving Player Data...");
        } else {
            self->LogInfo("GSM| Player data saved on the backend");
        }
    };
    if (!service_) return onAnswer(BackendAnswer::Failed("connection", "NOT_CONFIGURED"));
    service_->LogEvent(eventName, attribute, 1, std::move(onAnswer));
}

// ---------------------------------------------------------------- the real-time session

void BackendManager::StartNewRTSession(const RTSessionInfo& info) {
    LogInfo("GSM| Creating New RT Session Instance...");
    // Kept as a copy because SessionPlayerDisplayName reads the participants from it for as long
    // as the match lasts.
    sessionInfo = info;
    if (RTSession* old = rtSession_.get()) {
        // Destroying is deferred, so the old session is disconnected first to end its traffic
        // before the new one starts.
        old->Disconnect();
        world().Destroy(old);
    }
    RTSession& session = gameObject().AddComponent<RTSession>();
    rtSession_ = &session;
    Ref<BackendManager> self(this);
    RTSession::Handlers handlers;
    handlers.onPlayerConnected = [self](int peerId) {
        if (self) self->OnPlayerConnectedToGame(peerId);
    };
    handlers.onPlayerDisconnected = [self](int peerId) {
        if (self) self->OnPlayerDisconnected(peerId);
    };
    handlers.onReady = [self](bool ready) {
        if (self) self->OnRTReady(ready);
    };
    handlers.onPacket = [self](const RTPacket& packet) {
        if (self) self->OnPacketReceived(packet);
    };
    // Handlers are installed before connecting, so that no early event is lost.
    session.Configure(info.portID, info.hostURL, info.acccessToken, std::move(handlers));
    session.Connect();
}

void BackendManager::SpawnAndAnnounce(int playerId, int networkId) const {
    if (GenericNetworkManager* session = Session()) {
        session->SpawnPlayerPrefab(playerId);
        // Looked up again because spawning may run code that removes or replaces the session
        // manager.
        if (GenericNetworkManager* still = Session()) still->SendNetworkSpawnPlayer(playerId, networkId);
    }
}

void BackendManager::OnRTReady(bool isReady) {
    const int activePeers = PeerCount();
    GenericNetworkManager* session = Session();
    if (isReady) {
        LogInfo("GSM| RT Session Connected...");
        if (session && session->allowPlayerSpawning) {
            if (GenericNetworkManager* s = Session()) s->SpawnPlayerPrefab(0);
            // At least one announcement is sent, even if no peer is counted yet. With two active
            // peers, player 0 is spawned once here and the pairs (0, 0) and (1, 1) are announced.
            for (int i = 0; i < std::max(1, activePeers); ++i) {
                if (GenericNetworkManager* s = Session()) s->SendNetworkSpawnPlayer(i, i);
            }
        }
    }
    LogInfo("RT ready active peer count : " + std::to_string(activePeers));
    if (GenericNetworkManager* s = Session()) {
        s->OnPeerConnected(activePeers);
        if (GenericNetworkManager* after = Session()) after->startedAs = StartedAs::Internet;
    }
}

void BackendManager::OnPlayerConnectedToGame(int peerId) {
    LogInfo("GSM| Player Connected, " + std::to_string(peerId));
    if (GenericNetworkManager* session = Session(); session && session->allowPlayerSpawning) {
        SpawnAndAnnounce(0, 0);
        // When peer 2 joins as the second peer, the calls are (0, 0) and then (1, 1). Without a
        // session PeerCount is 0 and the loop does not run.
        for (int id = 1; id < PeerCount(); ++id)
            SpawnAndAnnounce(id, peerId - 1);
    }
    LogInfo("OnPlayerConnected active peer count : " + std::to_string(PeerCount()));
    if (GenericNetworkManager* s = Session()) {
        s->OnPeerConnected(peerId - 1);
        if (GenericNetworkManager* after = Session()) after->startedAs = StartedAs::Internet;
    }
}

void BackendManager::OnPlayerDisconnected(int peerId) {
    LogInfo("GSM| Player Disconnected, " + std::to_string(peerId));
    if (GenericNetworkManager* session = Session()) session->OnPeerDisconnected(peerId - 1);
}

void BackendManager::OnPacketReceived(const RTPacket& packet) {
    // The relay stamps every packet with its sender's peer number.
    if (GenericNetworkManager* session = Session())
        session->HandleIncomingMessageHelper(packet.data, NetSender::Player(packet.sender - 1));
}

// ---------------------------------------------------------------- NetTransport

void BackendManager::SendToAll(std::string_view message, bool reliable) {
    // A message sent while there is no session is dropped without an error.
    if (RTSession* session = rtSession_.get())
        session->SendData(kFrameworkOpCode, reliable ? RTDelivery::Reliable : RTDelivery::Unreliable,
                          message);
}

void BackendManager::SendToPlayer(int playerId, std::string_view message, bool reliable) {
    // Player ids become peer numbers here: player 0 is addressed as peer 1.
    const std::array<int, 1> target{playerId + 1};
    if (RTSession* session = rtSession_.get())
        session->SendData(kFrameworkOpCode, reliable ? RTDelivery::Reliable : RTDelivery::Unreliable, message,
                          target);
}

// Returns the peer number unshifted, starting at 1, or -1 without a session.
int BackendManager::OwnPeerNumber() const {
    RTSession* session = rtSession_.get();
    return session ? session->PeerId() : -1;
}

int BackendManager::PeerCount() const {
    RTSession* session = rtSession_.get();
    return session ? static_cast<int>(session->ActivePeers().size()) : 0;
}

bool BackendManager::SessionPlayerDisplayName(int index, std::string& outName) const {
    // Matches by peer number, not list position, so the list may be in any order. Index 0 finds
    // peer 1; on false, outName is unchanged.
    for (const RTPlayer& player : sessionInfo.playerList) {
        if (player.peerId == index + 1) {
            outName = player.displayName;
            return true;
        }
    }
    return false;
}

void BackendManager::Leave() {
    // The session component and sessionInfo stay in place; the next StartNewRTSession replaces
    // them.
    if (RTSession* session = rtSession_.get()) session->Disconnect();
}

void BackendManager::Authenticate() {
    if (BackendLobbyManager* lobby = world().Instance<BackendLobbyManager>()) lobby->LogInFromForm();
}

bool BackendManager::Authenticated() const {
    // The login flag lives in the lobby, so the answer is false in a scene without one.
    BackendLobbyManager* lobby = world().Instance<BackendLobbyManager>();
    return lobby && lobby->authenticated;
}

void BackendManager::StartMatchmaking() {
    if (BackendLobbyManager* lobby = world().Instance<BackendLobbyManager>()) lobby->DoMatchmaking();
}

}  // namespace rs
