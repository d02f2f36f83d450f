// rotorstage: the game. Runs a scene in a window, or headless with a fixed frame time.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "app_options.h"
#include "arstage/duel_state.h"
#include "autopilot/combat_autopilot.h"
#include "autopilot/duel_autopilot.h"
#include "autopilot/lobby_autopilot.h"
#include "autopilot/mission_autopilot.h"
#include "autopilot/tower_defence_autopilot.h"
#include "economy/settings_keys.h"
#include "flight/panel_controls_transformer.h"
#include "modes/missions/gameplay_b.h"
#include "modes/towerdefence/gameplay.h"
#include "netsync/generic_network_manager.h"
#include "netsync/match_info.h"
#include "platform/core/content_library.h"
#include "platform/core/world.h"
#include "platform/device/device_system.h"
#include "platform/ui/input_script.h"
#include "platform/ui/ui_system.h"
#include "transport/backend_lobby_manager.h"
#include "transport/udp_mesh_manager.h"
#include "transport/use_upnp.h"
#include "window_runner.h"

namespace {

// Recorded camera images play at a phone camera's usual rate.
constexpr float kCameraImagesPerSecond = 30.0f;

// Written by the signal handler and read once a frame by both run loops. volatile sig_atomic_t is
// the type a handler may portably write; nothing sets the flag back to 0.
volatile std::sig_atomic_t g_stopRequested = 0;
// Only raises the flag, because very little may be called from a signal handler. The frame loop
// turns it into world.Quit() at its next pass.
void OnStopSignal(int) {
    g_stopRequested = 1;
}

// The LAN options act on the scene's transport after its first frame (every component has started then).
bool StartLanSession(rs::World& world, const rs::app::AppOptions& options, float dt) {
    auto* mesh = world.Instance<rs::UdpMeshManager>();
    auto* session = world.Instance<rs::GenericNetworkManager>();
    // Checked before anything is changed; main turns the false into exit status 2.
    if (!mesh || !session) {
        std::fprintf(stderr, "rotorstage: the scene '%s' has no UDP mesh transport for a LAN session\n",
                     world.activeSceneName().c_str());
        return false;
    }
    auto& upnp = rs::DirectConnectionMatchmaking::UseUPnP::Instance(world);
    // 0 in lanPort and lanPlayers leaves the scene's own value. The port, topology and room size
    // are set before the first step, the session itself starts after it.
    if (options.lanPort) upnp.port = options.lanPort;
    if (options.lanMesh) mesh->networkType = rs::NetworkType::Mesh;
    if (options.lanPlayers) session->maxPlayersPerRoom = options.lanPlayers;
    // This step and those of the wait below run before the main frame loop, so they do not count
    // towards --frames.
    world.Step(dt);
    // A required router mapping comes first; its steps end by themselves (each bounded by upnp.timeout-ms).
    while (upnp.MappingInProgress() && !world.QuitRequested()) {
        // Sleeping one frame time between steps keeps the wait close to the wall clock instead of
        // spinning through frames.
        std::this_thread::sleep_for(std::chrono::duration<float>(dt));
        world.Step(dt);
    }
    // The parser lets at most one of --host, --join and --discover through, and main calls this
    // only when one was given, so the last branch can rely on a non-empty lanJoin.
    if (options.lanHost) {
        mesh->StartServer();
    } else if (options.lanDiscover) {
        mesh->ConnectToServer(true);
    } else {
        // Splits at the last colon: "myhost:6000" gives "myhost" and "6000". Without a colon rfind
        // returns npos, and substr(0, npos) is the whole text.
        const std::size_t colon = options.lanJoin.rfind(':');
        if (mesh->connectToIP) mesh->connectToIP->SetText(options.lanJoin.substr(0, colon));
        if (mesh->connectToPort) {
            // With no port in the option the field is emptied, so a text already in it is not used
            // with the new address.
            mesh->connectToPort->SetText(colon == std::string::npos ? "" : options.lanJoin.substr(colon + 1));
        }
        mesh->ConnectToServer(false);
    }
    return true;
}

/// A seed for a run that was given none: from the system's entropy source.
std::uint64_t FreshSeed() {
    std::random_device entropy;
    // Each draw gives 32 bits. They are widened to 64 bits first, as shifting a 32-bit value by 32
    // is undefined.
    const std::uint64_t high = entropy(), low = entropy();
    // The mask keeps 62 bits, so the largest result is 2^62 - 1. That lies within the range --seed
    // accepts, and a logged seed can always be passed back.
    return ((high << 32) | low) & ((std::uint64_t{1} << 62) - 1);
}

// --internet: the scene's lobby logs in on the game backend (whose address is a setting) and finds a match.
bool StartInternetLobby(rs::World& world, const rs::app::AppOptions& options) {
    const auto* session = world.Instance<rs::GenericNetworkManager>();
    if (!session || !session->internetMatchUI || !world.FindObjectOfType<rs::BackendLobbyManager>(true)) {
        std::fprintf(stderr, "rotorstage: the scene '%s' has no Internet lobby\n",
                     world.activeSceneName().c_str());
        return false;
    }
    if (world.services().Text("backend.host").empty()) {
        std::fprintf(stderr, "rotorstage: --internet needs the game backend's address (backend.host)\n");
        return false;
    }
    // Only attaches the autopilot, which needs the following frames to do its work. Returning true
    // says that the scene and the address setting are present, not that a login succeeded.
    rs::LobbyAutopilot::Attach(world, options.registerAccount);
    return true;
}

// Steps the world by the same dt with or without --realtime; that option only adds waiting. With
// frames at 0 the loop runs until something asks the world to quit.
int RunHeadless(rs::World& world, const rs::app::AppOptions& options) {
    auto frameStart = std::chrono::steady_clock::now();
    for (int frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
        // The stop request is passed on before the quit test, so no further frame is simulated
        // after it is seen.
        if (g_stopRequested) world.Quit();
        if (world.QuitRequested()) break;
        world.Step(options.dt);
        if (options.realtime) {
            // The deadline moves by dt from the previous deadline, not from the current time, so
            // late wake-ups do not add up. With dt 0.02 the deadlines are 20, 40 and 60 ms; a
            // first frame of 30 ms leaves 10 ms for the second.
            frameStart += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(options.dt));
            std::this_thread::sleep_until(frameStart);
        }
    }
    // Also covers the end by frame count, where nothing has told the game yet that it quits.
    world.Quit();
    return 0;
}

/// Why `--mission` cannot be played in the loaded scene ("" when it can, or was not given). A refused
/// number is not left behind in the stored settings.
std::string MissionRefusal(rs::World& world, const rs::app::AppOptions& options,
                           std::optional<int> previous) {
    if (options.mission < 0) return {};
    const rs::GameplayB* controller = world.Instance<rs::GameplayB>();
    // A scene without the mission controller counts as having 0 missions, so even --mission 0 is
    // refused there.
    const int count = controller ? static_cast<int>(controller->missions.size()) : 0;
    // With 3 missions, 2 passes and 3 is refused with the hint "0 to 2".
    if (options.mission < count) return {};
    // main has stored the number before loading the scene. The old value is put back, or the key
    // removed if there was none, so that the next run does not start from the refused number.
    if (previous) {
        world.settings().Set(rs::keys::CurrMission, *previous);
    } else {
        world.settings().DeleteKey(rs::keys::CurrMission.name);
    }
    const std::string asked = "--mission " + std::to_string(options.mission) + ": ";
    if (count == 0) return asked + "scene '" + world.activeSceneName() + "' has no missions";
    return asked + "scene '" + world.activeSceneName() + "' has " + std::to_string(count) +
           " missions (0 to " + std::to_string(count - 1) + ")";
}

/// Why `--match` cannot be played in the loaded scene ("" when it can, or was not given). A refused
/// number is not left behind in the stored settings.
std::string MatchRefusal(rs::World& world, const rs::app::AppOptions& options, std::optional<int> previous) {
    if (options.match < 0) return {};
    const rs::GenericNetworkManager* session = world.Instance<rs::GenericNetworkManager>();
    // A missing session object and a session without match data both count as 0 match types.
    const int count =
        session && session->matchInfo ? static_cast<int>(session->matchInfo->matchData.size()) : 0;
    // An accepted number stays in the stored settings and remains the selection for later runs.
    if (options.match < count) return {};
    if (previous) {
        world.settings().Set(rs::keys::SelectedMatchID, *previous);
    } else {
        world.settings().DeleteKey(rs::keys::SelectedMatchID.name);
    }
    const std::string asked = "--match " + std::to_string(options.match) + ": ";
    if (count == 0) return asked + "scene '" + world.activeSceneName() + "' has no match types";
    return asked + "scene '" + world.activeSceneName() + "' has " + std::to_string(count) +
           " match types (0 to " + std::to_string(count - 1) + ")";
}

}  // namespace

// Checks the options, content, scene, service settings and input script before it builds the
// World, so mistakes in those end the run before the profile's settings are opened. After that the
// order matters: stored choices, scene load, their check against the scene, autopilot, network
// session, frame loop. Each setup failure returns 2.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto parsed = rs::app::ParseAppOptions(args, error);
    if (!parsed) {
        std::fprintf(stderr, "rotorstage: %s\n\n%s", error.c_str(), rs::app::AppUsage().c_str());
        return 2;
    }
    // A copy that can be changed, because the network modes below switch realtime on.
    rs::app::AppOptions options = *parsed;
    if (options.help) {
        std::fputs(rs::app::AppUsage().c_str(), stdout);
        return 0;
    }

    std::string contentDir = options.contentDir.empty() ? RS_DEFAULT_CONTENT_DIR : options.contentDir;
    if (!std::filesystem::is_directory(contentDir)) {
        std::fprintf(stderr, "rotorstage: content folder '%s' does not exist\n", contentDir.c_str());
        return 2;
    }
    auto content = std::make_shared<rs::ContentLibrary>(contentDir);
    std::string scene = options.scene;
    if (scene.empty()) {
        // The list is empty either because the project file cannot be read or because it names no
        // scene. Asking for the document again fetches the error text that tells the two apart.
        if (content->SceneList().empty()) {
            std::string projectError;
            content->Document("project", &projectError);
            std::fprintf(
                stderr, "rotorstage: %s\n",
                projectError.empty() ? "the content has no scene list (project.json)" : projectError.c_str());
            return 2;
        }
        scene = content->SceneList().front();
    }
    std::string sceneError;  // a scene file that is not valid JSON names the file and the place
    if (!content->Scene(scene, &sceneError)) {
        // An empty message after a failed lookup means that there is no such scene, not that its
        // file is broken.
        if (sceneError.empty()) sceneError = "unknown scene '" + scene + "'";
        std::fprintf(stderr, "rotorstage: %s\n", sceneError.c_str());
        return 2;
    }
    // Frames are drawn only by RunWindow; RunHeadless has no picture to save.
    if (options.headless && !options.screenshot.empty()) {
        std::fprintf(stderr,
                     "rotorstage: --screenshot needs a window (run without --headless, under Xvfb without a "
                     "display)\n");
        return 2;
    }

    auto services = rs::app::LoadServiceSettings(options, error);
    if (!services) {
        std::fprintf(stderr, "rotorstage: %s\n", error.c_str());
        return 2;
    }

    std::optional<rs::InputScript> inputScript;
    if (!options.inputScript.empty()) {
        // Loaded early so that a bad script fails before the world exists; playback starts further
        // down, once the interface has its size.
        inputScript = rs::InputScript::Load(options.inputScript, error);
        if (!inputScript) {
            std::fprintf(stderr, "rotorstage: %s\n", error.c_str());
            return 2;
        }
    }

    rs::WorldOptions worldOptions;
    worldOptions.content = content;
    worldOptions.profileDir = options.profileDir.empty() ? rs::app::DefaultProfileDir() : options.profileDir;
    worldOptions.seed = options.seed ? *options.seed : FreshSeed();
    // Moves the settings out of `services`, which must not be read after this. The world shares
    // them as const.
    worldOptions.services = std::make_shared<const rs::ServiceSettings>(std::move(*services));
    if (options.clockOffsetSeconds != 0)
        worldOptions.wallClock = std::make_shared<rs::OffsetWallClock>(options.clockOffsetSeconds);
    rs::World world(worldOptions);
    if (!world.settings().Ok()) {
        std::fprintf(stderr, "rotorstage: cannot keep stored settings in the profile folder '%s'\n",
                     worldOptions.profileDir.c_str());
        return 2;
    }
    if (!options.cameraImages.empty() &&
        !world.System<rs::DeviceSystem>().UseRecordedImages(options.cameraImages, kCameraImagesPerSecond)) {
        std::fprintf(stderr, "rotorstage: cannot play the camera images in '%s'\n",
                     options.cameraImages.c_str());
        return 2;
    }
    // Logs the seed in use whether it was given or drawn, so that any run can be repeated.
    world.log().Info("random seed: " + std::to_string(worldOptions.seed) + " (--seed replays it)");
    // Until here a signal has its default effect and ends the process; from here on it asks the
    // frame loop for an orderly quit.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // The mission scene plays the mission stored under "currMission" (the menu's choice).
    const std::optional<int> previousMission =
        world.settings().HasKey(rs::keys::CurrMission.name)
            ? std::optional<int>(world.settings().Get(rs::keys::CurrMission))
            : std::nullopt;
    // Must be stored before the scene loads, because the scene takes its mission from there.
    // Whether the number exists is known only after the load, from the scene's controller, which
    // is why the previous value is kept for MissionRefusal.
    if (options.mission >= 0) world.settings().Set(rs::keys::CurrMission, options.mission);
    // A duel scene plays the match type stored under "SelectedMatchID" (the selector's last choice).
    const std::optional<int> previousMatch =
        world.settings().HasKey(rs::keys::SelectedMatchID.name)
            ? std::optional<int>(world.settings().Get(rs::keys::SelectedMatchID))
            : std::nullopt;
    if (options.match >= 0) world.settings().Set(rs::keys::SelectedMatchID, options.match);
    if (!world.LoadSceneNow(scene)) return 2;
    if (std::string missionError = MissionRefusal(world, options, previousMission); !missionError.empty()) {
        std::fprintf(stderr, "rotorstage: %s\n", missionError.c_str());
        return 2;
    }
    if (std::string matchError = MatchRefusal(world, options, previousMatch); !matchError.empty()) {
        std::fprintf(stderr, "rotorstage: %s\n", matchError.c_str());
        return 2;
    }
    // Needs the loaded scene, as the choice depends on the objects in it. The combat duel must be
    // tested before the plain duel: both have the multiplayer flag set, so the wider test would
    // catch both.
    if (options.autopilot) {
        // A tower-defence scene has its level controller, a duel scene its multiplayer flag (and the combat
        // duel its robot controls); every other scene gets the mission autopilot.
        if (world.Instance<rs::Gameplay>()) {
            rs::TowerDefenceAutopilot::Attach(world);
        } else if (rs::DuelState::Read(world).multiplayer &&
                   world.FindObjectOfType<rs::Panel_Controls_Transformer>()) {
            rs::CombatAutopilot::Attach(world);
        } else if (rs::DuelState::Read(world).multiplayer) {
            rs::DuelAutopilot::Attach(world);
        } else {
            rs::MissionAutopilot::Attach(world);
        }
    }
    rs::UiSystem& ui = world.System<rs::UiSystem>();
    // Set before the script plays and before a LAN session takes its first step; RunHeadless sets
    // no size of its own.
    ui.SetScreenSize({static_cast<float>(options.width), static_cast<float>(options.height)});
    if (inputScript) ui.PlayScript(std::move(*inputScript));
    if (options.LanRequested()) {
        // Only RunHeadless reads this flag. The window loop goes by --frames instead: with a frame
        // count it uses the fixed dt, without one the measured time.
        options.realtime = true;  // a network session runs on the wall clock, as its peers do
        if (!StartLanSession(world, options, options.dt)) return 2;
    }
    if (options.internet) {
        options.realtime = true;
        if (!StartInternetLobby(world, options)) return 2;
    }
    // The lambda hands the window loop the stop flag, which is not visible outside this source
    // file.
    if (!options.headless) return rs::app::RunWindow(world, options, [] { return g_stopRequested != 0; });
    return RunHeadless(world, options);
}
