/*
 * Works an Internet lobby as a small state machine that takes at most one step per update. Each
 * phase first performs its action and sets pressed_, then on later updates reads the lobby's
 * answer text or state until it can call Enter for the next phase. The login name and password are
 * read once, on the way out of OpenScreen, and kept for the later phases. A found match and a
 * failed run both end in Phase::Done, so IsDone() alone does not tell them apart.
 */
#include "autopilot/lobby_autopilot.h"

#include "netsync/generic_network_manager.h"
#include "platform/config/service_settings.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"
#include "transport/backend_lobby_manager.h"
#include "transport/backend_manager.h"

namespace rs {

namespace {

// An unassigned widget reads as empty text, so callers test for a missing field and an empty one
// in the same way.
std::string TextOf(const Ref<InputField>& field) {
    return field ? field->text() : std::string();
}

std::string TextOf(const Ref<Text>& widget) {
    return widget ? widget->text : std::string();
}

void Fill(const Ref<InputField>& field, const std::string& text) {
    if (field) field->SetText(text);
}

// True for an empty string as well, since the search then finds no other character either.
bool Blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

void LobbyAutopilot::Reflect(TypeBuilder<LobbyAutopilot>& t) {
    t.Field("answerPatience", &LobbyAutopilot::answerPatience)
        .Field("registerFirst", &LobbyAutopilot::registerFirst);
}
RS_COMPONENT(LobbyAutopilot)

LobbyAutopilot& LobbyAutopilot::Attach(World& world, bool registerFirst) {
    // An autopilot already in the world is reused: a second call only changes registerFirst and
    // leaves the running phase alone.
    LobbyAutopilot* autopilot = world.FindObjectOfType<LobbyAutopilot>(true);
    if (!autopilot) autopilot = &world.CreateObject("LobbyAutopilot").AddComponent<LobbyAutopilot>();
    autopilot->registerFirst = registerFirst;
    return *autopilot;
}

// Clearing pressed_ makes the next update perform the phase's action, so entering the current
// phase again repeats it. The clock is the unscaled one, which keeps answerPatience in real
// seconds.
void LobbyAutopilot::Enter(Phase phase) {
    phase_ = phase;
    pressed_ = false;
    phaseTime_ = world().time().unscaledTimeAsDouble();
}

// Later updates return at once in Phase::Done, so one failure is logged once. The caller still has
// to return by itself.
void LobbyAutopilot::Fail(const std::string& why) {
    LogError("Autopilot: " + why);
    phase_ = Phase::Done;
    world().Quit();
}

// Counts from the last Enter, not from the press: with the default patience of 90, an answer is
// still awaited at 90.0 s and the run fails at the first update after that.
bool LobbyAutopilot::Waited(const std::string& forWhat) {
    if (world().time().unscaledTimeAsDouble() - phaseTime_ <= answerPatience) return true;
    Fail("the game backend did not answer " + forWhat + " within " +
         std::to_string(static_cast<int>(answerPatience)) + " s");
    return false;
}

// A button that is missing or hidden ends the run instead of being waited for. pressed_ is set
// only after a real click.
void LobbyAutopilot::Click(const Button* button) {
    if (!button || !button->gameObject().ActiveInHierarchy()) {
        Fail("the lobby does not show the button it needs ('" +
             (button ? button->gameObject().Path() : std::string("unset")) + "')");
        return;
    }
    world().System<UiSystem>().ClickWidget(button->gameObject().Path());
    pressed_ = true;
}

void LobbyAutopilot::Update() {
    if (phase_ == Phase::Done) return;
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) {
        Fail("scene '" + world().activeSceneName() + "' has no session manager for an Internet duel");
        return;
    }
    // In this phase pressed_ means that the screen has been opened. The lobby lookups below are
    // first reached one update later.
    if (phase_ == Phase::OpenScreen && !pressed_) {
        // The lobby wakes with the screen and starts before the next update.
        session->ShowInternetMatchUI();
        pressed_ = true;
        return;
    }
    BackendLobbyManager* lobby = world().Instance<BackendLobbyManager>();
    BackendManager* manager = world().Instance<BackendManager>();
    if (!lobby || !manager) {
        Fail("scene '" + world().activeSceneName() + "' has no Internet lobby");
        return;
    }
    const std::string answer = TextOf(lobby->responseText);
    switch (phase_) {
        case Phase::OpenScreen: {
            const ServiceSettings& services = world().services();
            // The settings win over the form, separately for each value, so the name may come from
            // the settings and the password from what the form holds.
            userName_ = services.Text("backend.user");
            if (userName_.empty()) userName_ = TextOf(lobby->userNameInput);
            password_ = services.Text("backend.password");
            if (password_.empty()) password_ = TextOf(lobby->passwordInput);
            if (Blank(userName_)) {
                Fail("no login name: set backend.user (--backend-user) or log in once in the lobby");
            } else if (password_.empty()) {
                Fail(
                    "no password: set backend.password in the settings file or the environment "
                    "(ROTORSTAGE_BACKEND_PASSWORD), or log in once in the lobby");
            } else {
                Enter(registerFirst ? Phase::Register : Phase::LogIn);
            }
            return;
        }
        case Phase::Register:
            if (!pressed_) {
                Fill(lobby->regUserNameInput, userName_);
                Fill(lobby->regPasswordInput, password_);
                Fill(lobby->regPassword2Input, password_);
                Click(lobby->registerButton.get());
            } else if (answer == "REGISTRATION SUCCESSFUL!") {
                LogInfo("Autopilot: registered " + userName_);
                Enter(Phase::LogIn);
            } else if (answer == "USERNAME ALREADY EXISTS!") {
                LogInfo("Autopilot: the user name " + userName_ + " is taken; logging in with it");
                Enter(Phase::LogIn);
            } else {
                // Any other text, even an unknown one, counts as no answer yet and ends the run
                // only through the time limit.
                Waited("the registration");
            }
            return;
        case Phase::LogIn:
            if (!pressed_) {
                Fill(lobby->userNameInput, userName_);
                Fill(lobby->passwordInput, password_);
                // A registration hides the login button; the form logs in as the rematch flow does.
                if (lobby->loginButton && lobby->loginButton->gameObject().ActiveInHierarchy()) {
                    Click(lobby->loginButton.get());
                } else {
                    // This path bypasses Click, so pressed_ has to be set here or the login would
                    // be sent again on every update.
                    lobby->LogInFromForm();
                    pressed_ = true;
                }
            } else if (lobby->authenticated) {
                LogInfo("Autopilot: logged in as " + userName_);
                Enter(Phase::FindMatch);
            } else if (answer == "ERROR AUTHENTICATING USER!") {
                Fail("the game backend refused the login of " + userName_);
            } else {
                Waited("the login");
            }
            return;
        case Phase::FindMatch:
            if (!pressed_) {
                Click(lobby->matchmakingButton.get());
            } else if (manager->GetRTSession()) {
                LogInfo("Autopilot: a match of " + manager->matchShortCode +
                        " was found; its session starts");
                Enter(Phase::Done);
            } else if (answer == "NO MATCH FOUND!") {
                Fail("the game backend refused to look for a match of '" + manager->matchShortCode + "'");
            } else if (TextOf(lobby->playerList) == "No Match Found...") {
                // The search time ran out before anybody else asked: ask again, as a player would.
                LogInfo("Autopilot: no match was found; searching again");
                // Re-entering the phase clears pressed_, so the next update clicks again. Searches
                // may repeat without limit, because answerPatience is not applied in this phase.
                Enter(Phase::FindMatch);
            }
            return;
        case Phase::Done:
            return;
    }
}

}  // namespace rs
