// The Internet lobby screen: login and registration forms, the matchmaking and start buttons, status texts,
// the found match's details and the players-online counter. Remembers the last login name in stored settings
// and the password in the platform's secure store, and fills the login form from both when it is made, so
// that a rematch can log in again without typing.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "transport/rt_session_info.h"

namespace rs {

class BackendAnswer;
struct BackendMessage;

class BackendLobbyManager : public Component {
  public:
    static void Reflect(TypeBuilder<BackendLobbyManager>& t);
    /// The secure store's entry of the remembered password.
    static constexpr const char* kPasswordEntry = "backend.password";
    static constexpr float kOnlineCountSeconds = 300;

    Ref<Button> loginButton;
    Ref<Button> registerButton;
    Ref<Button> matchmakingButton;
    Ref<Button> startGameButton;
    Ref<InputField> userNameInput;
    Ref<InputField> passwordInput;
    Ref<InputField> regUserNameInput;
    Ref<InputField> regPasswordInput;
    Ref<InputField> regPassword2Input;
    Ref<InputField> friendName;
    Ref<InputField> matchName;
    Ref<Text> responseText;
    Ref<Text> userId;
    Ref<Text> connectionStatus;
    Ref<Text> matchDetails;
    Ref<Text> playerList;
    Ref<Text> playersOnlineCountText;

    RTSessionInfo tempRTSessionInfo;
    bool authenticated = false;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    /// Logs in with the login form (the login button and the rematch flow).
    void LogInFromForm();
    void DoMatchmaking();
    void OnAuthentication(const BackendAnswer& answer);
    void OnRegistration(const BackendAnswer& answer);
    void GetNumberOfPlayersOnline();
    void OnMatchFound(const BackendMessage& message);
    void GetLeaderboards(const std::string& leaderbrdShortCode);
    void PostScore();

  private:
    void Register();
    void StartGame();
    void RememberLogin();
    int messageListener_ = 0;
    int availabilityListener_ = 0;
};

}  // namespace rs
