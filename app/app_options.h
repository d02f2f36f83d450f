// The rotorstage command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/config/service_settings.h"

namespace rs::app {

struct AppOptions {
    bool headless = false;
    bool realtime = false;
    std::string scene;  // empty: the scene with build index 0
    int frames = 0;     // 0: until the game quits
    float dt = 1.0f / 60.0f;
    /// Unset: every run draws its own, so that two devices in one duel do not play the same chances.
    std::optional<std::uint64_t> seed;
    std::string profileDir;
    std::string contentDir;
    std::string screenshot;
    std::string inputScript;
    std::string cameraImages;  // empty: the camera shows the demo room's panorama
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    int mission = -1;
    /// The duel's match type, stored as the selected one before the scene loads; -1: the stored choice.
    int match = -1;
    bool autopilot = false;
    /// Seconds added to the wall clock (timers that run while the game is closed).
    std::int64_t clockOffsetSeconds = 0;
    bool help = false;
    /// The settings file of outside services (`--config`), and their command-line values as key and value.
    std::string configFile;
    std::vector<std::pair<std::string, std::string>> serviceSettings;
    /// LAN session of a scene with the UDP mesh transport: host, join an address or find a host.
    bool lanHost = false;
    std::string lanJoin;  // "ADDR" or "ADDR:PORT"
    bool lanDiscover = false;
    int lanPort = 0;  // 0: the scene's port
    bool lanMesh = false;
    int lanPlayers = 0;  // 0: the session's room size
    bool LanRequested() const { return lanHost || !lanJoin.empty() || lanDiscover; }
    /// Internet duel: the duel scene's lobby logs in (registering first with `--register`) and finds a match.
    bool internet = false;
    bool registerAccount = false;
};

/// Parses the command line; on a bad option returns nullopt with `outError` set.
std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args, std::string& outError);
std::string AppUsage();
/// The settings of outside services: the file, then the environment, then the command line; nullopt with
/// `outError` on a bad file or value.
std::optional<ServiceSettings> LoadServiceSettings(const AppOptions& options, std::string& outError);
/// The user's data folder for the default profile ($XDG_DATA_HOME/rotorstage or ~/.local/share/rotorstage).
std::string DefaultProfileDir();

}  // namespace rs::app
