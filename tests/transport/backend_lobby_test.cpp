// The Internet lobby of "DuelContainers" against a real rotorstage-backend on loopback: each player is an
// engine world in this process with its own profile; the lobby's buttons are pressed as a player would, and
// the texts, the stored login, the match found and the real-time session carrying the framework's messages
// are checked.
#include "transport/backend_lobby_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "economy/settings_keys.h"
#include "netsync/generic_network_manager.h"
#include "platform/config/service_settings.h"
#include "platform/core/log.h"
#include "testing/backend_process.h"
#include "transport/backend_manager.h"

namespace rs {
namespace {

using testing::BackendFiles;
using testing::BackendProcess;

// One player: a world with its own profile folder, configured for the test's server. The
// constructor loads the scene, opens the Internet match UI and runs one frame before it looks up
// the lobby and the manager. The three raw pointers refer to objects of the world, so they are
// used only while it lives.
struct Device {
    Device(const BackendProcess& server, const BackendFiles& files, std::string profile)
        : profileDir(std::move(profile)) {
        auto services = std::make_shared<ServiceSettings>();
        std::string error;
        EXPECT_TRUE(services->Set("backend.host", "127.0.0.1", error)) << error;
        EXPECT_TRUE(services->Set("backend.port", std::to_string(server.port()), error)) << error;
        // The server's own certificate file is named as the authority, so the client can verify a
        // server that no public authority vouches for.
        EXPECT_TRUE(services->Set("backend.ca-file", files.CertFile(), error)) << error;
        WorldOptions options;
        options.content = testing::ProjectContent();
        options.logToStderr = false;
        options.profileDir = profileDir;
        options.services = services;
        world = std::make_unique<World>(std::move(options));
        // A scene that fails to load reports the whole world log as test failures, which shows the
        // reason.
        if (!world->LoadSceneNow("DuelContainers")) {
            for (const LogEntry& e : world->log().Entries())
                ADD_FAILURE() << e.message;
        }
        session = world->Instance<GenericNetworkManager>();
        session->ShowInternetMatchUI();
        world->Step(1.0f / 60.0f);
        lobby = world->Instance<BackendLobbyManager>();
        manager = world->Instance<BackendManager>();
    }
    // Invokes the click handlers directly, without pointer input, so their immediate effects can
    // be checked on the next line.
    void Press(const Ref<Button>& button) { button->onClick.Invoke(); }
    bool Logged(std::string_view text) const { return world->log().Contains(text); }

    std::string profileDir;
    std::unique_ptr<World> world;
    GenericNetworkManager* session = nullptr;
    BackendLobbyManager* lobby = nullptr;
    BackendManager* manager = nullptr;
};

// Runs the given worlds in turn, one frame each, until the condition holds or 15 seconds of real
// time pass. A world that is not in the list stands still, so both players must be listed whenever
// they have to talk to each other. The condition is tested first: if it holds already, no frame
// runs.
bool StepUntil(std::initializer_list<Device*> devices, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        for (Device* d : devices)
            d->world->Step(1.0f / 60.0f);
        // The pause leaves time for the server process and the network. Each turn still counts as
        // 1/60 second in the worlds, so their clocks do not follow real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Follows two players through one long session: registration, login, matching, messages over the
// relay, leaving, and the score. Each stage builds on the state left by the one before, such as
// ann's login and the order in which the two enter the queue, so stages cannot be reordered
// freely.
TEST(BackendLobby, RegistersLogsInMatchesAndCarriesTheDuelsMessages) {
    BackendFiles files;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    testing::TempDir profiles;
    // Declared after the server and the profile folder, so both worlds are destroyed first, while
    // the server still runs and their folders still exist.
    Device ann(server, files, profiles.path() + "/ann"), bob(server, files, profiles.path() + "/bob");
    ASSERT_TRUE(ann.lobby && ann.manager) << "the lobby and the manager are in the scene";
    BackendLobbyManager& lobby = *ann.lobby;
    EXPECT_EQ(lobby.userId->text, "No User Logged In...");
    EXPECT_FALSE(lobby.matchmakingButton->gameObject().ActiveSelf());
    EXPECT_FALSE(lobby.startGameButton->gameObject().ActiveSelf());
    EXPECT_FALSE(lobby.playersOnlineCountText->gameObject().ActiveSelf()) << "hidden until logged in";
    ASSERT_TRUE(StepUntil(
        {&ann}, [&] { return lobby.connectionStatus->text == "Connected to the game backend..."; }));

    // Each faulty form shows its line and sends nothing.
    const struct {
        // reg chooses the registration form; password2 matters only there. Two rows also fix the
        // order of the checks: an empty password beside "pw", and "pw" beside an empty repeat,
        // differ as well, yet each must show its own line and not the mismatch. The last row shows
        // that the comparison heeds case.
        const char *user, *password, *password2;
        bool reg;
        const char* shown;
    } forms[] = {
        {"   ", "pw", "", false, "ENTER VALID USERNAME"}, {"ann", " ", "", false, "ENTER VALID PASSWORD"},
        {"", "pw", "pw", true, "ENTER VALID USERNAME"},   {"ann", "", "pw", true, "ENTER VALID PASSWORD"},
        {"ann", "pw", "", true, "RENTER VALID PASSWORD"}, {"ann", "pw", "pW", true, "PASSWORDS DO NOT MATCH"},
    };
    for (const auto& f : forms) {
        (f.reg ? lobby.regUserNameInput : lobby.userNameInput)->SetText(f.user);
        (f.reg ? lobby.regPasswordInput : lobby.passwordInput)->SetText(f.password);
        lobby.regPassword2Input->SetText(f.password2);
        ann.Press(f.reg ? lobby.registerButton : lobby.loginButton);
        // Read with no frame in between: the form is judged during the press itself.
        EXPECT_EQ(lobby.responseText->text, f.shown) << f.user << "/" << f.password << "/" << f.password2;
    }
    // A frame gives a request made by mistake the chance to leave before the server's log is
    // watched.
    ann.world->Step(0.1f);
    EXPECT_FALSE(server.WaitForLog("registered user", 0.2)) << "no request went out";

    lobby.regUserNameInput->SetText("ann");
    lobby.regPasswordInput->SetText("pw-ann");
    lobby.regPassword2Input->SetText("pw-ann");
    ann.Press(lobby.registerButton);
    ASSERT_TRUE(StepUntil({&ann}, [&] { return lobby.responseText->text == "REGISTRATION SUCCESSFUL!"; }));
    EXPECT_TRUE(ann.Logged("GSM| Registration Successful..."));
    EXPECT_EQ(lobby.connectionStatus->text, "New User Registered...");
    EXPECT_TRUE(lobby.userId->text.starts_with("User ID: ")) << lobby.userId->text;
    EXPECT_TRUE(lobby.matchmakingButton->gameObject().ActiveSelf());
    // Registering opens matchmaking but does not count as a login; only the login below sets this
    // flag.
    EXPECT_FALSE(lobby.authenticated);
    bob.lobby->regUserNameInput->SetText("ann");
    bob.lobby->regPasswordInput->SetText("x");
    bob.lobby->regPassword2Input->SetText("x");
    bob.Press(bob.lobby->registerButton);
    // The password differs from ann's, so it is the name alone that is refused.
    ASSERT_TRUE(
        StepUntil({&bob}, [&] { return bob.lobby->responseText->text == "USERNAME ALREADY EXISTS!"; }));
    EXPECT_TRUE(bob.Logged("GSM| Registration Error..."));

    lobby.userNameInput->SetText("ann");
    lobby.passwordInput->SetText("wrong");
    ann.Press(lobby.loginButton);
    // Shown by the press itself; the server's answer replaces it in a later frame.
    EXPECT_EQ(lobby.responseText->text, "LOGGING IN.PLEASE WAIT...");
    ASSERT_TRUE(StepUntil({&ann}, [&] { return lobby.responseText->text == "ERROR AUTHENTICATING USER!"; }));
    // The log keeps each entry on one line: the line break before the errors reads as a space.
    EXPECT_TRUE(ann.Logged("GSM| Error Authenticating User  {\"DETAILS\":\"UNRECOGNISED\"}"));
    lobby.passwordInput->SetText("pw-ann");
    // The name field still holds "ann" from the failed attempt, so only the password is entered
    // again.
    ann.Press(lobby.loginButton);
    ASSERT_TRUE(StepUntil({&ann}, [&] { return lobby.authenticated; }));
    EXPECT_EQ(lobby.responseText->text, "AUTHENTICATION SUCCESSFUL!");
    EXPECT_EQ(ann.manager->playerName, "ann");
    EXPECT_FALSE(lobby.loginButton->gameObject().ActiveSelf());
    ASSERT_TRUE(
        StepUntil({&ann}, [&] { return lobby.playersOnlineCountText->text == "PLAYERS ONLINE : 1"; }));
    EXPECT_TRUE(lobby.playersOnlineCountText->gameObject().ActiveSelf());
    EXPECT_TRUE(ann.Logged("Players Online : 1"));

    // Bob registers but never presses the login button in this test, and is matched all the same:
    // registration is enough to enter the queue.
    bob.lobby->regUserNameInput->SetText("bob");
    bob.lobby->regPasswordInput->SetText("pw-bob");
    bob.lobby->regPassword2Input->SetText("pw-bob");
    bob.Press(bob.lobby->registerButton);
    ASSERT_TRUE(
        StepUntil({&bob}, [&] { return bob.lobby->responseText->text == "REGISTRATION SUCCESSFUL!"; }));

    // Asking to be matched with oneself goes nowhere.
    lobby.friendName->SetText("  ann ");
    // The name was entered with spaces around it, so it must be trimmed before it is compared with
    // ann's own.
    ann.Press(lobby.matchmakingButton);
    EXPECT_TRUE(ann.Logged("Do not enter your own name"));
    EXPECT_FALSE(server.WaitForLog("user ann is looking for a match", 0.3));
    lobby.friendName->SetText("");

    EXPECT_EQ(ann.manager->matchShortCode, "containers") << "the scene's selected match type's code";
    ann.Press(lobby.matchmakingButton);
    EXPECT_EQ(lobby.responseText->text, "FINDING MATCH...");
    EXPECT_EQ(lobby.playerList->text, "Searching For Players...");
    // Ann is in the queue before bob asks, so she is the match's first participant (peer number 1).
    ASSERT_TRUE(StepUntil(
        {&ann}, [&] { return server.Log().find("user ann is looking for a match") != std::string::npos; }));
    bob.Press(bob.lobby->matchmakingButton);
    // Waits for both sides, since each world learns of the session in its own frames. A peer count
    // of 2 includes the player itself, as only two take part.
    ASSERT_TRUE(StepUntil({&ann, &bob}, [&] {
        return ann.Logged("RT ready active peer count : ") && bob.Logged("RT ready active peer count : ") &&
               ann.manager->PeerCount() == 2 && bob.manager->PeerCount() == 2;
    })) << server.Log();
    EXPECT_TRUE(ann.Logged("Match Found!..."));
    EXPECT_TRUE(ann.Logged("Normal match started"));
    EXPECT_TRUE(ann.Logged("GSM| RT Session Connected..."));
    // The list is in order of peer number: index 0 is ann with peer 1, index 1 is bob with peer 2.
    const RTSessionInfo& info = bob.manager->GetSessionInfo();
    ASSERT_EQ(info.GetPlayerList().size(), 2u);
    EXPECT_EQ(info.GetPlayerList()[0].displayName, "ann");
    EXPECT_EQ(info.GetPlayerList()[1].peerId, 2);
    EXPECT_EQ(bob.manager->OwnPeerNumber(), 2);
    // Name tags read the participants' display names by player id (peer number - 1).
    std::string name;
    EXPECT_TRUE(bob.manager->SessionPlayerDisplayName(0, name) && name == "ann") << name;
    EXPECT_TRUE(ann.manager->SessionPlayerDisplayName(1, name) && name == "bob") << name;
    // Ids 2 and -1 lie just outside the two players 0 and 1, so the lookup must return false.
    EXPECT_FALSE(ann.manager->SessionPlayerDisplayName(2, name));
    EXPECT_FALSE(ann.manager->SessionPlayerDisplayName(-1, name));
    EXPECT_EQ(bob.session->startedAs, StartedAs::Internet);
    EXPECT_EQ(lobby.playerList->text, "Player:1 User Name:ann\nPlayer:2 User Name:bob");
    // The port shown is the relay's, not the one the devices were configured with.
    EXPECT_EQ(lobby.matchDetails->text,
              "Match Found...\nHost URL:127.0.0.1\nPort:" + std::to_string(server.relayPort()) +
                  "\nMatchId:" + info.GetMatchID() + "\nOpponents:2\n_________________\n");
    // Bob's spawn messages reached ann over the relay as framework messages.
    ASSERT_TRUE(StepUntil({&ann, &bob}, [&] { return ann.Logged("player network spawn : 0|"); }))
        << "framework messages travel as op-code 1 packets";
    // A message to one player goes to its peer number (player id + 1).
    ann.manager->SendToPlayer(1, "0|5|5", true);
    // Player id 1 is peer 2, which is bob. The values 5|5 tell this message from the spawn
    // messages of the session itself.
    ASSERT_TRUE(StepUntil({&ann, &bob}, [&] { return bob.Logged("player network spawn : 0|5|5"); }));
    // The relay names each packet's sender: bob may not remove ann's player.
    bob.manager->SendToPlayer(0, "5|0", true);
    // The message "5|0" asks for the removal of player 0, but it comes from peer 2, player 1.
    // Waiting for the refusal in the log proves that the message arrived and was turned down,
    // which a mere absence of effects would not.
    ASSERT_TRUE(StepUntil({&ann, &bob}, [&] {
        return ann.Logged(
            "Ignored network message of kind 5 from player 1: only the host or player 0 itself "
            "removes player 0");
    }));
    const std::string token = info.GetAccessToken();
    // An empty token would be found at position 0 of every text, and the checks below would then
    // report it as logged.
    ASSERT_FALSE(token.empty());
    for (Device* d : {&ann, &bob}) {
        for (const LogEntry& e : d->world->log().Entries())
            EXPECT_EQ(e.message.find(token), std::string::npos)
                << "the access token was logged: " << e.message;
        EXPECT_EQ(d->lobby->matchDetails->text.find(token), std::string::npos);
    }

    // A player who leaves is reported to the session manager as its player id.
    bob.session->ForceDisconnectMatch();
    // The same departure appears under two numbers: peer 2 in this line, player id 1 in the next
    // one.
    ASSERT_TRUE(StepUntil({&ann, &bob}, [&] { return ann.Logged("GSM| Player Disconnected, 2"); }));
    EXPECT_TRUE(ann.Logged("Generic peer disconnected : 1"));

    ann.lobby->PostScore();
    // The save is awaited before the leaderboard is requested, so the answer can contain the win
    // just posted.
    ASSERT_TRUE(StepUntil({&ann}, [&] { return ann.Logged("GSM| Player data saved on the backend"); }));
    ann.lobby->GetLeaderboards("test_winsBoard");
    ASSERT_TRUE(StepUntil({&ann}, [&] { return ann.Logged("Rank : 1 || Name : ann || Wins : 1"); }));
}

// Needs no server: one world loads two scenes in turn, and each must set the manager's code from
// its own match types. The selected index stays 1 throughout, so a code left over from
// DuelContainers would show up in DuelCombat.
TEST(BackendLobby, TheManagerMatchesForTheMatchTypeSelectedInEachScene) {
    testing::TempDir profile;
    WorldOptions options;
    options.content = testing::ProjectContent();
    options.logToStderr = false;
    options.profileDir = profile.path();
    World world(std::move(options));
    // Stored before the first scene loads, so that scene already starts with match type 1
    // selected.
    world.settings().Set(keys::SelectedMatchID, 1);
    const struct {
        const char* scene;
        const char* code;
    } scenes[] = {{"DuelContainers", "containers_quick"}, {"DuelCombat", "combat_quick"}};
    for (const auto& s : scenes) {
        ASSERT_TRUE(world.LoadSceneNow(s.scene));
        world.Step(1.0f / 60.0f);
        BackendManager* manager = world.Instance<BackendManager>();
        ASSERT_NE(manager, nullptr) << s.scene;
        EXPECT_EQ(manager->matchShortCode, s.code)
            << "the manager kept from the scene before joins " << s.scene;
    }
}

// Covers two things in turn: a friend's name that does not fit the player found, and a login that
// outlives its world. The second part reuses the profile folder that the first one filled.
TEST(BackendLobby, AFriendMatchStartsOnlyWithTheFriendAndTheLoginIsRemembered) {
    BackendFiles files;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    testing::TempDir profiles;
    {
        // The inner block destroys both worlds at its end, so cara's profile is no longer in use
        // when the last device opens it.
        Device cara(server, files, profiles.path() + "/cara"), dan(server, files, profiles.path() + "/dan");
        // Each player registers and logs in completely before the next one begins, so only that
        // player's world has to be stepped.
        for (auto [d, name] : {std::pair{&cara, "cara"}, std::pair{&dan, "dan"}}) {
            d->lobby->regUserNameInput->SetText(name);
            d->lobby->regPasswordInput->SetText(std::string("pw-") + name);
            d->lobby->regPassword2Input->SetText(std::string("pw-") + name);
            d->Press(d->lobby->registerButton);
            ASSERT_TRUE(
                StepUntil({d}, [&] { return d->lobby->responseText->text == "REGISTRATION SUCCESSFUL!"; }));
            d->lobby->userNameInput->SetText(name);
            d->lobby->passwordInput->SetText(std::string("pw-") + name);
            d->Press(d->lobby->loginButton);
            ASSERT_TRUE(StepUntil({d}, [&] { return d->lobby->authenticated; }));
        }
        // Cara waits for her friend "erin" in group "g"; dan is in the same group and is matched with her, so
        // the match is found but no session starts on her side.
        cara.lobby->friendName->SetText(" erin ");
        // The group name brings the two together; the friend's name does not keep cara from being
        // matched with dan.
        cara.lobby->matchName->SetText("g");
        dan.lobby->matchName->SetText("g");
        cara.Press(cara.lobby->matchmakingButton);
        dan.Press(dan.lobby->matchmakingButton);
        ASSERT_TRUE(StepUntil({&cara, &dan}, [&] {
            return cara.Logged("Match Found!...") && dan.Logged("Match Found!...");
        })) << server.Log();
        EXPECT_TRUE(cara.Logged("Friend match started"));
        // The outcome differs by side: the same match stays without a session for cara, who named
        // erin, and counts as a normal one for dan.
        EXPECT_FALSE(cara.Logged("GSM| Creating New RT Session Instance..."));
        EXPECT_EQ(cara.manager->GetRTSession(), nullptr);
        EXPECT_TRUE(cara.lobby->matchDetails->text.starts_with("Match Found..."))
            << "the details are still shown";
        EXPECT_TRUE(dan.Logged("Normal match started")) << "dan named no friend";
    }
    // The next lobby of that profile fills its login form: the name from stored settings, the password from
    // the secure store (never in the clear on disk).
    Device again(server, files, profiles.path() + "/cara");
    // Nothing was typed or pressed on this device, so the texts can only come from the profile.
    EXPECT_EQ(again.lobby->userNameInput->text(), "cara");
    EXPECT_EQ(again.lobby->passwordInput->text(), "pw-cara");
    const std::string onDisk = testing::ReadTextFile(profiles.path() + "/cara/secure.dat");
    // The file must have content first; a missing one reads as "", and the search for the password
    // would then pass without proving anything.
    EXPECT_FALSE(onDisk.empty());
    EXPECT_EQ(onDisk.find("pw-cara"), std::string::npos);
}

}  // namespace
}  // namespace rs
