/*
 * Turns the argument list into an AppOptions value and builds the settings of outside services
 * from a file, the environment and the command line. Parsing is one pass over the arguments that
 * stops at the first bad one; rules about combinations are checked after the pass, so the order of
 * options does not matter to them. Service settings met on the way are only collected as key and
 * value text, and LoadServiceSettings applies them later on top of the other two sources. Parsing
 * therefore has to come before loading, and both report failure as nullopt plus a message.
 */
#include "app_options.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace rs::app {

namespace {

// Accepts a decimal number from min to max, both included, and leaves `out` untouched on failure.
// The whole text must be used up: "7" and "+7" pass, "7x" and "7 " do not.
bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
    // strtoll reads nothing from an empty text and leaves `end` on the terminator, so without this
    // check "" would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success; a value left by an earlier
    // call would reject a good number.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseFloat(const std::string& text, float min, float max, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // The range test is written as a negation so that it also refuses "nan", which strtof accepts:
    // with v < min || v > max both comparisons would be false and NaN would pass.
    if (*end != '\0' || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}

/// The setting that option `a` would name if it were allowed on the command line; null if none.
const ServiceSettingInfo* OffCommandLineSetting(const std::string& a) {
    for (const ServiceSettingInfo& info : ServiceSettings::Known()) {
        // Settings that are allowed on the command line are skipped here; ParseAppOptions has
        // already tried those through FindOption.
        if (!info.onCommandLine && ServiceSettings::OptionName(info.key) == a) return &info;
    }
    return nullptr;
}

}  // namespace

std::string AppUsage() {
    // The options of the service settings are inserted by ServiceSettings::Usage(), so only the
    // fixed options are spelled out in this text and need a matching branch in ParseAppOptions.
    return "usage: rotorstage [options]\n"
           "\n"
           "Runs the game in a window, or without one with --headless.\n"
           "\n"
           "options:\n"
           "  --headless          run without a window (fixed frame time, as fast as possible)\n"
           "  --realtime          with --headless, pace frames to the wall clock\n"
           "  --scene NAME        start in this scene (default: the first scene of the build list)\n"
           "  --frames N          stop after N frames (default: run until the game quits)\n"
           "  --dt SECONDS        frame time with --headless (default 0.016667)\n"
           "  --seed N            seed of the random source (default: a new one every run, logged)\n"
           "  --profile DIR       keep stored settings, saves and the log under DIR\n"
           "                      (default: $XDG_DATA_HOME/rotorstage or ~/.local/share/rotorstage)\n"
           "  --content DIR       designer data folder (default: the build's content folder)\n"
           "  --screenshot FILE   write a PNG of the last frame (with --frames)\n"
           "  --input FILE        replay a script of timed input events (see docs/input.md)\n"
           "  --camera-images DIR the device camera plays the images in DIR (in name order, 30 a second)\n"
           "                      instead of the demo room's panorama\n"
           "  --width N, --height N, --fullscreen   window size and mode\n"
           "  --mission N         the mission to play in the Missions scene\n"
           "  --match N           the match type to play in a duel scene (kept as the selected one)\n"
           "  --autopilot         fly the current mode with the on-screen controls, without a person\n"
           "  --clock-offset SECONDS  move the wall clock by this many seconds (negative: back), to try the\n"
           "                      gift and unlock timers\n"
           "  --help              show this help\n"
           "\n"
           "LAN sessions (a scene with the UDP mesh transport, e.g. --scene LanLink; see "
           "docs/operations.md):\n"
           "  --host              host a session on the LAN port\n"
           "  --join ADDR[:PORT]  join the host at ADDR (port: the LAN port)\n"
           "  --discover          join the first host that answers on the local network\n"
           "  --lan-port N        the LAN port (default: the scene's, 5000)\n"
           "  --mesh              mesh topology (every player connects to every other); default "
           "server-client\n"
           "  --players N         room size, the host included (default 2)\n"
           "\n"
           "Internet duels (a duel scene's lobby on the game backend; see docs/operations.md):\n"
           "  --internet          open the Internet screen, log in and find a match of the selected type\n"
           "                      (login name: backend.user or the last one; password: backend.password,\n"
           "                      from the settings file or the environment, or the one the lobby stored)\n"
           "  --register          with --internet, register the account first (an existing one logs in)\n"
           "\n" +
           ServiceSettings::Usage() +
           "\n"
           "SIGTERM or SIGINT ends the run cleanly (the game is told it quits). Exit status: 0 when the run "
           "ends,\n"
           "2 for a bad option, an unknown or broken scene or project file, or an unusable profile folder.\n";
}

// Writes each option straight into a local AppOptions, which is dropped on the first error. A
// repeated option overwrites its earlier value. --help does not end the pass, so a bad option
// after it is still an error.
std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args, std::string& outError) {
    AppOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and advances `i`, so the loop does not read that argument as an
        // option. It is taken whatever it looks like, which lets "--clock-offset -3600" work. `a`
        // was bound before the advance and still names the option in later messages.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                outError = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--autopilot") {
            o.autopilot = true;
        } else if (a == "--scene") {
            if (!value(o.scene)) return std::nullopt;
        } else if (a == "--profile") {
            if (!value(o.profileDir)) return std::nullopt;
        } else if (a == "--content") {
            if (!value(o.contentDir)) return std::nullopt;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return std::nullopt;
        } else if (a == "--input") {
            if (!value(o.inputScript)) return std::nullopt;
        } else if (a == "--host") {
            o.lanHost = true;
        } else if (a == "--discover") {
            o.lanDiscover = true;
        } else if (a == "--mesh") {
            o.lanMesh = true;
        } else if (a == "--internet") {
            o.internet = true;
        } else if (a == "--register") {
            o.registerAccount = true;
        } else if (a == "--join") {
            if (!value(o.lanJoin)) return std::nullopt;
        } else if (a == "--lan-port" || a == "--players") {
            if (!value(v)) return std::nullopt;
            // Neither range includes 0, so 0 in lanPort and lanPlayers keeps meaning "not given",
            // which is what StartLanSession tests.
            const long long min = a == "--players" ? 2 : 1, max = a == "--players" ? 64 : 65535;
            if (!ParseInt(v, min, max, n)) {
                outError = a + " takes a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", got '" + v + "'";
                return std::nullopt;
            }
            (a == "--players" ? o.lanPlayers : o.lanPort) = static_cast<int>(n);
        } else if (a == "--config") {
            if (!value(o.configFile)) return std::nullopt;
        } else if (const ServiceSettingInfo* setting = ServiceSettings::FindOption(a)) {
            if (!value(v)) return std::nullopt;
            // The value is kept as raw text and first checked by Set in LoadServiceSettings. A key
            // given twice is stored twice, in command-line order.
            o.serviceSettings.emplace_back(setting->key, v);
        } else if (a == "--camera-images") {
            if (!value(o.cameraImages)) return std::nullopt;
        } else if (a == "--frames" || a == "--width" || a == "--height" || a == "--mission" ||
                   a == "--match" || a == "--seed") {
            if (!value(v)) return std::nullopt;
            // The limit of one billion fits a 32-bit int, so the casts below lose nothing. Only
            // the seed may be larger, and it goes into a 64-bit field.
            long long max = a == "--seed" ? (1LL << 62) : 1000000000LL;
            // Window sides start at 16 and the rest at 0. As "--mission -1" is refused here, the
            // default -1 of mission and match can only mean that the option was not given.
            long long min = a == "--mission" || a == "--match" || a == "--frames" || a == "--seed" ? 0 : 16;
            if (!ParseInt(v, min, max, n)) {
                outError = a + " takes a whole number from " + std::to_string(min) + ", got '" + v + "'";
                return std::nullopt;
            }
            if (a == "--frames") o.frames = static_cast<int>(n);
            if (a == "--width") o.width = static_cast<int>(n);
            if (a == "--height") o.height = static_cast<int>(n);
            if (a == "--mission") o.mission = static_cast<int>(n);
            if (a == "--match") o.match = static_cast<int>(n);
            // Assigning the optional marks the seed as given, so "--seed 0" is a real seed and not
            // a request for a random one.
            if (a == "--seed") o.seed = static_cast<std::uint64_t>(n);
        } else if (a == "--clock-offset") {
            if (!value(v)) return std::nullopt;
            // 100 years of 365.25 days: 36525 * 86400 = 3155760000 seconds, which is too large for
            // a 32-bit int.
            constexpr long long kHundredYears = 3155760000LL;
            if (!ParseInt(v, -kHundredYears, kHundredYears, n)) {
                outError = "--clock-offset takes whole seconds from -" + std::to_string(kHundredYears) +
                           " to " + std::to_string(kHundredYears) + ", got '" + v + "'";
                return std::nullopt;
            }
            o.clockOffsetSeconds = n;
        } else if (a == "--dt") {
            if (!value(v)) return std::nullopt;
            // The lower bound keeps dt above zero, so each fixed step moves time forward. On
            // failure o.dt keeps its default.
            if (!ParseFloat(v, 0.0001f, 1.0f, o.dt)) {
                outError = "--dt takes seconds between 0.0001 and 1, got '" + v + "'";
                return std::nullopt;
            }
        } else if (const ServiceSettingInfo* offLine = OffCommandLineSetting(a)) {
            // Reached only when no other branch knew the option. The message names the environment
            // variable to use instead, and repeats the option but not the value typed after it.
            outError = a + ": " + std::string(offLine->key) +
                       " is read from the settings file or the environment only (" +
                       ServiceSettings::EnvironmentName(offLine->key) + "), never from the command line";
            return std::nullopt;
        } else {
            outError = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    // Adds one for each way of starting a session: --host with --discover gives 2 and is refused,
    // while --host given twice is still 1.
    if (int(o.lanHost) + int(!o.lanJoin.empty()) + int(o.lanDiscover) + int(o.internet) > 1) {
        outError = "--host, --join, --discover and --internet exclude each other";
        return std::nullopt;
    }
    if (o.registerAccount && !o.internet) {
        outError = "--register needs --internet";
        return std::nullopt;
    }
    return o;
}

// Applies the three sources in a fixed order, the command line last. A failure in any of them
// drops the whole object, so the caller gets complete settings or none.
std::optional<ServiceSettings> LoadServiceSettings(const AppOptions& options, std::string& outError) {
    ServiceSettings settings;
    // Without --config this step is skipped; no default file is tried here.
    if (!options.configFile.empty() && !settings.LoadFile(options.configFile, outError)) return std::nullopt;
    if (!settings.ReadEnvironment(outError)) return std::nullopt;
    for (const auto& [key, value] : options.serviceSettings) {
        if (!settings.Set(key, value, outError)) {
            // Only the key was stored while parsing, so the option's name is rebuilt from it and
            // put in front of the reason from Set.
            outError = ServiceSettings::OptionName(key) + ": " + outError;
            return std::nullopt;
        }
    }
    return settings;
}

std::string DefaultProfileDir() {
    // An empty variable counts as unset; otherwise the result would be the relative path
    // "rotorstage". With XDG_DATA_HOME=/data it is /data/rotorstage.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return (std::filesystem::path(xdg) / "rotorstage").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (std::filesystem::path(home) / ".local" / "share" / "rotorstage").string();
    }
    // With neither variable set the profile lands in a folder relative to the working directory,
    // so it changes with the place the game is started from.
    return "rotorstage-profile";
}

}  // namespace rs::app
