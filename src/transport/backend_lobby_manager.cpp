/*
 * Runs the lobby screen: it sends log-in, registration and matchmaking requests to the backend and
 * writes the answers to the screen. Start wires the buttons and the service listeners, the log-in
 * answer sets authenticated and so unlocks the periodic online count, and a match message leads
 * through OnMatchFound to a real-time session. Answers arrive in callbacks that hold a Ref to the
 * component and test it before use, since the component may be gone by then. Screen elements that
 * are not set are skipped.
 */
#include "transport/backend_lobby_manager.h"

#include <cctype>
#include <cmath>

#include "economy/settings_keys.h"
#include "platform/backend/backend_service.h"
#include "platform/core/scene_object.h"
#include "platform/core/stored_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "transport/backend_manager.h"

namespace rs {

namespace {

// Text of blanks only becomes empty, which callers take as the sign for no entry. The casts are
// needed because isspace is undefined for negative char values.
std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

std::string TextOf(const Ref<InputField>& field) {
    return field ? field->text() : std::string();
}

void SetText(const Ref<Text>& widget, const std::string& text) {
    if (widget) widget->text = text;
}

void Show(const Ref<Button>& button, bool shown) {
    if (button) button->gameObject().SetActive(shown);
}

bool IsActive(const Ref<Text>& widget) {
    return widget && widget->gameObject().ActiveInHierarchy();
}

// Prints whole numbers without decimals: 3.0 gives "3", while 2.5 gives "2.500000". The checks
// come before the cast because a value outside the range of long long cannot be converted;
// infinities, NaN and very large values are left to to_string.
std::string NumberText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    return std::to_string(value);
}

}  // namespace

// Start also uses the name "GetNumberOfPlayersOnline" as text, for its repeating call; keep the
// two the same when renaming.
void BackendLobbyManager::Reflect(TypeBuilder<BackendLobbyManager>& t) {
    t.Field("loginButton", &BackendLobbyManager::loginButton)
        .Field("registerButton", &BackendLobbyManager::registerButton)
        .Field("matchmakingButton", &BackendLobbyManager::matchmakingButton)
        .Field("startGameButton", &BackendLobbyManager::startGameButton)
        .Field("userNameInput", &BackendLobbyManager::userNameInput)
        .Field("passwordInput", &BackendLobbyManager::passwordInput)
        .Field("regUserNameInput", &BackendLobbyManager::regUserNameInput)
        .Field("regPasswordInput", &BackendLobbyManager::regPasswordInput)
        .Field("regPassword2Input", &BackendLobbyManager::regPassword2Input)
        .Field("friendName", &BackendLobbyManager::friendName)
        .Field("matchName", &BackendLobbyManager::matchName)
        .Field("responseText", &BackendLobbyManager::responseText)
        .Field("userId", &BackendLobbyManager::userId)
        .Field("connectionStatus", &BackendLobbyManager::connectionStatus)
        .Field("matchDetails", &BackendLobbyManager::matchDetails)
        .Field("playerList", &BackendLobbyManager::playerList)
        .Field("playersOnlineCountText", &BackendLobbyManager::playersOnlineCountText)
        .Method("DoMatchmaking", &BackendLobbyManager::DoMatchmaking)
        .Method("GetNumberOfPlayersOnline", &BackendLobbyManager::GetNumberOfPlayersOnline)
        .Method("GetLeaderboards", &BackendLobbyManager::GetLeaderboards)
        .Method("PostScore", &BackendLobbyManager::PostScore);
}
RS_COMPONENT(BackendLobbyManager)

void BackendLobbyManager::Awake() {
    world().SetInstance(this);
}

void BackendLobbyManager::Start() {
    // The first calls can come before anyone has logged in; GetNumberOfPlayersOnline returns at
    // once until authenticated is set, so the timer needs no separate start after log-in.
    InvokeRepeating("GetNumberOfPlayersOnline", 0, kOnlineCountSeconds);
    SetText(responseText, "");
    SetText(userId, "No User Logged In...");
    SetText(connectionStatus, "No Connection...");
    BackendManager* manager = BackendManager::Instance(world());
    if (userNameInput) userNameInput->SetTextWithoutNotify(world().settings().Get(keys::BackendUserName));
    if (passwordInput && manager) {
        std::string password, error;
        // A false result with an empty error is taken as nothing stored and passed over; only a
        // failure with an error text is logged.
        if (manager->secureStore().Get(kPasswordEntry, password, error)) {
            passwordInput->SetTextWithoutNotify(password);
        } else if (!error.empty()) {
            LogError("GSM| The stored password cannot be read: " + error);
        }
    }
    BackendService* service = manager ? manager->Service() : nullptr;
    if (service) {
        Ref<BackendLobbyManager> self(this);
        // Both listeners are added before Connect, so that a change reported during connecting is
        // not missed. Their ids are kept for OnDestroy.
        availabilityListener_ = service->AddAvailabilityListener([self](bool available) {
            if (self)
                SetText(self->connectionStatus, available ? "Connected to the game backend..."
                                                          : "Disconnected from the game backend...");
        });
        messageListener_ = service->AddMessageListener([self](const BackendMessage& message) {
            if (!self) return;
            // MatchNotFound is the only kind singled out; any other message is handled as a found
            // match.
            if (message.kind == BackendMessage::Kind::MatchNotFound) {
                SetText(self->playerList, "No Match Found...");
            } else {
                self->OnMatchFound(message);
            }
        });
        service->Connect();
    }
    // Matchmaking stays hidden until an answer to log-in or registration shows it.
    Show(matchmakingButton, false);
    Show(startGameButton, false);
    if (loginButton) loginButton->onClick.AddListener([this] { LogInFromForm(); }, this);
    if (registerButton) registerButton->onClick.AddListener([this] { Register(); }, this);
    if (matchmakingButton) matchmakingButton->onClick.AddListener([this] { DoMatchmaking(); }, this);
    if (startGameButton) startGameButton->onClick.AddListener([this] { StartGame(); }, this);
}

void BackendLobbyManager::Update() {
    // Acts only when the state differs, so SetActive is not called on each frame.
    if (playersOnlineCountText && playersOnlineCountText->gameObject().ActiveSelf() != authenticated)
        playersOnlineCountText->gameObject().SetActive(authenticated);
}

void BackendLobbyManager::OnDestroy() {
    if (BackendManager* manager = world().Instance<BackendManager>(); manager && manager->Service()) {
        // Undoes the registrations made in Start, so the service does not keep callbacks for a
        // destroyed component.
        manager->Service()->RemoveListener(messageListener_);
        manager->Service()->RemoveListener(availabilityListener_);
    }
    world().ClearInstance(this);
}

void BackendLobbyManager::LogInFromForm() {
    BackendManager* manager = BackendManager::Instance(world());
    if (!manager) return;
    Ref<BackendLobbyManager> self(this);
    manager->AuthenticateUser(TextOf(userNameInput), TextOf(passwordInput),
                              [self](const BackendAnswer& answer) {
                                  if (self) self->OnAuthentication(answer);
                              });
    // Runs as soon as the request has been handed over, not from the answer, so the fields are
    // stored as they stand at this moment.
    RememberLogin();
}

void BackendLobbyManager::RememberLogin() {
    // The user name goes to the ordinary settings and the password to the secure store. Without a
    // manager only the name is saved.
    world().settings().Set(keys::BackendUserName, TextOf(userNameInput));
    BackendManager* manager = world().Instance<BackendManager>();
    std::string error;
    if (manager && !manager->secureStore().Set(kPasswordEntry, TextOf(passwordInput), error))
        LogError("GSM| The password cannot be stored: " + error);
}

void BackendLobbyManager::Register() {
    BackendManager* manager = BackendManager::Instance(world());
    if (!manager) return;
    Ref<BackendLobbyManager> self(this);
    manager->RegisterUser(TextOf(regUserNameInput), TextOf(regPasswordInput), TextOf(regPassword2Input),
                          [self](const BackendAnswer& answer) {
                              if (self) self->OnRegistration(answer);
                          });
}

void BackendLobbyManager::StartGame() {
    // Uses the session data kept by the last OnMatchFound that started a match.
    if (BackendManager* manager = BackendManager::Instance(world()))
        manager->StartNewRTSession(tempRTSessionInfo);
}

void BackendLobbyManager::OnAuthentication(const BackendAnswer& answer) {
    SetText(userId, "User ID: " + answer.Text("userId"));
    SetText(connectionStatus, "User Authenticated...");
    // DoMatchmaking later compares the friend's name with this one.
    if (BackendManager* manager = BackendManager::Instance(world()))
        manager->playerName = answer.Text("displayName");
    Show(loginButton, false);
    Show(matchmakingButton, true);
    // Must be set before the call below, which does nothing while it is false.
    authenticated = true;
    GetNumberOfPlayersOnline();
}

void BackendLobbyManager::OnRegistration(const BackendAnswer& answer) {
    SetText(userId, "User ID: " + answer.Text("userId"));
    SetText(connectionStatus, "New User Registered...");
    Show(loginButton, false);
    Show(matchmakingButton, true);
}

void BackendLobbyManager::GetNumberOfPlayersOnline() {
    if (!authenticated) return;
    BackendManager* manager = BackendManager::Instance(world());
    if (!manager || !manager->Service()) return;
    Ref<BackendLobbyManager> self(this);
    // The answer is handled in the callback; on errors the previous count stays on screen.
    manager->Service()->LogEvent("GetOnlinePlayers", "", 0, [self](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.HasErrors()) {
            self->LogWarning("GSM| The online count could not be read \n" + answer.ErrorsJson());
            return;
        }
        const std::string count = answer.ScriptText("OnlinePlayers");
        self->LogInfo("Players Online : " + count);
        SetText(self->playersOnlineCountText, "PLAYERS ONLINE : " + count);
    });
}

void BackendLobbyManager::DoMatchmaking() {
    BackendManager* manager = BackendManager::Instance(world());
    if (!manager) return;
    const std::string friendText = Trim(TextOf(friendName));
    // Refuses a search for oneself, ignoring blanks at the ends. The test for an empty entry comes
    // first because playerName may be empty too, and a search without a friend must go through.
    if (!friendText.empty() && friendText == Trim(manager->playerName)) {
        LogInfo("Do not enter your own name");
        return;
    }
    // Only starts the search: the result arrives through the message listener added in Start,
    // which can then replace the text in playerList.
    manager->FindPlayers(TextOf(matchName));
    SetText(playerList, "Searching For Players...");
    SetText(responseText, "FINDING MATCH...");
}

void BackendLobbyManager::OnMatchFound(const BackendMessage& message) {
    LogInfo("Match Found!...");
    const std::string friendText = Trim(TextOf(friendName));
    bool start = true;
    // A friend match needs both a friend's name and a match name; if either is blank, the match
    // starts with whoever was found.
    if (friendText.empty() || Trim(TextOf(matchName)).empty()) {
        LogInfo("Normal match started");
    } else {
        LogInfo("Friend match started");
        // The match starts only if a participant's displayName equals the trimmed friend's name
        // exactly, including case. With "p2" entered and participants "p1" and "p3", start stays
        // false: no session is opened, but the details below can still be shown.
        start = false;
        for (const BackendParticipant& p : message.participants)
            start = start || p.displayName == friendText;
    }
    if (start) {
        RTSessionInfo info;
        info.portID = message.port;
        info.hostURL = message.host;
        info.acccessToken = message.accessToken;
        info.matchID = message.matchId;
        for (const BackendParticipant& p : message.participants)
            info.playerList.emplace_back(p.displayName, p.id, p.peerId);
        // Kept even when there is no manager, so that StartGame can use the same data later.
        tempRTSessionInfo = info;
        if (BackendManager* manager = BackendManager::Instance(world())) manager->StartNewRTSession(info);
        Show(matchmakingButton, false);
        Show(startGameButton, false);
    }
    // The access token is a credential: it is not shown.
    if (IsActive(matchDetails)) {
        SetText(matchDetails, "Match Found...\nHost URL:" + message.host +
                                  "\nPort:" + std::to_string(message.port) + "\nMatchId:" + message.matchId +
                                  "\nOpponents:" + std::to_string(message.participants.size()) +
                                  "\n_________________\n");
    }
    if (IsActive(playerList)) {
        std::string lines;
        for (const BackendParticipant& p : message.participants) {
            // The break goes before each line but the first, so two players give two lines with no
            // blank one at the end.
            if (!lines.empty()) lines += "\n";
            lines += "Player:" + std::to_string(p.peerId) + " User Name:" + p.displayName;
        }
        SetText(playerList, lines);
    }
}

void BackendLobbyManager::GetLeaderboards(const std::string& leaderbrdShortCode) {
    BackendManager* manager = BackendManager::Instance(world());
    if (!manager || !manager->Service()) return;
    Ref<BackendLobbyManager> self(this);
    manager->Service()->AroundMe(5, 10, 5, leaderbrdShortCode, [self](const BackendAnswer& answer) {
        if (!self) return;
        if (answer.HasErrors()) {
            self->LogWarning("GSM| The leaderboard could not be read \n" + answer.ErrorsJson());
            return;
        }
        for (const BackendLeaderboardEntry& e : answer.LeaderboardEntries()) {
            // An entry without this number is logged with an empty wins value, which keeps it
            // distinct from a count of 0.
            auto wins = e.numbers.find("COUNT-test_wins");
            self->LogInfo("Rank : " + std::to_string(e.rank) + " || Name : " + e.userName + " || Wins : " +
                          (wins == e.numbers.end() ? std::string() : NumberText(wins->second)));
        }
    });
}

void BackendLobbyManager::PostScore() {
    // The name "test_wins" is also part of the key GetLeaderboards looks up, so keep the two in
    // step.
    if (BackendManager* manager = BackendManager::Instance(world()))
        manager->PostToLeaderboard("test_runningTotalEvent", "test_wins");
}

}  // namespace rs
