/*
 * Checks, stores and looks up settings by key. A fixed table holds each known key's type, default
 * and help text, while a map holds just the values that were set. Set is the single way into that
 * map: LoadFile and ReadEnvironment pass their values through it, so the same checks apply
 * whatever the source. A later Set replaces an earlier one, so precedence comes from the order in
 * which the caller loads the sources. Get reads the map first and the table's default second, and
 * Text, Number and Describe build on it. No lock guards the map.
 */
#include "platform/config/service_settings.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rs {

namespace {

// The size is written out: a row added without raising it doesn't compile, while a size that is
// too large leaves blank rows with an empty key. Defaults don't pass through Set, so a numeric one
// must be kept within its type's range by hand.
constexpr std::array<ServiceSettingInfo, 32> kKnown{{
    {"lan.game-key", ServiceSettingType::Secret, "rotor_duel",
     "connection key of LAN sessions before a match type sets its own"},
    {"net.max-packet-bytes", ServiceSettingType::Bytes, "65536",
     "largest network packet accepted; larger ones are dropped and logged"},
    {"stun.host", ServiceSettingType::Text, "", "STUN server asked for the public address (unset: no query)"},
    {"stun.port", ServiceSettingType::Port, "19302", "STUN server port"},
    {"directory.url", ServiceSettingType::Text, "", "base address of the match directory"},
    {"directory.secret", ServiceSettingType::Secret, "", "secret shared with the match directory"},
    {"relay.url", ServiceSettingType::Text, "",
     "address of the relay service's matchmaking, ending in relay? (a rotorstage-directory)"},
    {"config.url", ServiceSettingType::Text, "",
     "address of the server configuration page (unset: no fetch)"},
    {"config.login", ServiceSettingType::Text, "", "login name of the server configuration page"},
    {"config.password", ServiceSettingType::Secret, "", "password of the server configuration page"},
    {"config.allow-plain-http", ServiceSettingType::Text, "no",
     "'yes' lets the configuration page's credentials go over plain HTTP to a host other than loopback"},
    {"upnp.enable", ServiceSettingType::Text, "no",
     "'yes' maps the game's UDP port on the home router (UPnP) before hosting or joining"},
    {"upnp.accept-reserved-address", ServiceSettingType::Text, "no",
     "'yes' also uses a router whose external address is private or reserved (behind another NAT)"},
    {"upnp.discover-ms", ServiceSettingType::Milliseconds, "2000",
     "how long the search for a UPnP router waits (at least 1000)"},
    {"upnp.timeout-ms", ServiceSettingType::Milliseconds, "10000",
     "longest wait for the router in one port-mapping step; then the step is given up"},
    {"lan.text-port", ServiceSettingType::Port, "11000", "TCP port of the LAN text channel"},
    {"lan.discovery-port", ServiceSettingType::Port, "11001", "UDP port of the LAN text channel's discovery"},
    {"lan.max-text-bytes", ServiceSettingType::Bytes, "65536",
     "longest LAN text message; a peer sending more without an end marker is cut off"},
    {"ads.app-id", ServiceSettingType::Text, "", "application identifier issued by the ad network"},
    {"ads.rewarded-unit-id", ServiceSettingType::Text, "", "rewarded-video ad unit identifier"},
    {"ads.fill", ServiceSettingType::Percent, "100",
     "share of rewarded-video loads that get a video (local provider)"},
    {"ads.load-ms", ServiceSettingType::Milliseconds, "1000",
     "time a rewarded-video load takes (local provider)"},
    {"ads.video-ms", ServiceSettingType::Milliseconds, "5000", "length of a rewarded video (local provider)"},
    {"ads.outcome", ServiceSettingType::Text, "opened",
     "what showing a loaded video does: opened or failed (local provider)"},
    {"survey.api-key", ServiceSettingType::Secret, "", "API key of the survey-offer network"},
    {"survey.ms", ServiceSettingType::Milliseconds, "5000", "length of a survey (local provider)"},
    {"survey.outcome", ServiceSettingType::Text, "completed",
     "how a shown survey ends: completed or abandoned (local provider)"},
    {"backend.host", ServiceSettingType::Text, "",
     "host of the game backend (unset: Internet duels are off)"},
    {"backend.port", ServiceSettingType::Port, "7350", "TLS port of the game backend's client API"},
    {"backend.ca-file", ServiceSettingType::Text, "",
     "certificate authority of the game backend's certificate (unset: the system's authorities)"},
    {"backend.user", ServiceSettingType::Text, "",
     "login name that --internet logs in with (unset: the lobby's last login name)"},
    {"backend.password", ServiceSettingType::Secret, "",
     "password that --internet logs in with (unset: the one the lobby stored in the profile)", false},
}};

// 1 << 20 is 1048576 bytes.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxValueBytes = 4096;
// 16 << 20 is 16777216. Number uses this as its upper bound for every numeric type, so it must
// stay at least as large as the other ranges; a smaller value would make Number return 0 for
// settings that Set had accepted.
constexpr long long kMaxPacketBytes = 16LL << 20;
// One hour.
constexpr long long kMaxMilliseconds = 3600000;

// The result views the caller's characters, so it must not outlive them. A trailing '\r' counts as
// space, which lets files with Windows line ends load.
std::string_view Trim(std::string_view s) {
    // The cast is needed because isspace is undefined for negative values, which bytes above 0x7f
    // are where char is signed.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Accepts a decimal number only if it fills the whole text: from_chars skips no spaces and takes
// no '+', and "80x" fails because parsing stops before the 'x'. `out` may already hold the parsed
// number when the range check fails, so use it only after true.
bool ParseNumber(std::string_view text, long long min, long long max, long long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= min && out <= max;
}

}  // namespace

std::span<const ServiceSettingInfo> ServiceSettings::Known() {
    return kKnown;
}

// Matches the exact, case-sensitive key. The pointer leads into the static table and stays valid
// for the whole run.
const ServiceSettingInfo* ServiceSettings::Find(std::string_view key) {
    for (const ServiceSettingInfo& info : kKnown) {
        if (info.key == key) return &info;
    }
    return nullptr;
}

// "lan.game-key" becomes "--lan-game-key". Keys that differ only in '.' against '-' would share an
// option, and FindOption would return the first.
std::string ServiceSettings::OptionName(std::string_view key) {
    std::string option = "--" + std::string(key);
    for (char& c : option) {
        if (c == '.') c = '-';
    }
    return option;
}

// Builds each row's option and compares, since a '-' in an option can't be turned back: it may
// stand for either '.' or '-' in the key.
const ServiceSettingInfo* ServiceSettings::FindOption(std::string_view option) {
    for (const ServiceSettingInfo& info : kKnown) {
        if (info.onCommandLine && OptionName(info.key) == option) return &info;
    }
    return nullptr;
}

// "lan.game-key" becomes ROTORSTAGE_LAN_GAME_KEY.
std::string ServiceSettings::EnvironmentName(std::string_view key) {
    std::string name = "ROTORSTAGE_";
    for (char c : key)
        name.push_back(c == '.' || c == '-' ? '_'
                                            : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return name;
}

std::string ServiceSettings::Usage() {
    std::string out =
        "settings of outside services (a settings file, then the environment, then the command line):\n"
        "  --config FILE       read 'key = value' lines from FILE\n";
    for (const ServiceSettingInfo& info : kKnown) {
        const char* valueName = info.type == ServiceSettingType::Port           ? "PORT"
                                : info.type == ServiceSettingType::Bytes        ? "BYTES"
                                : info.type == ServiceSettingType::Percent      ? "PERCENT"
                                : info.type == ServiceSettingType::Milliseconds ? "MS"
                                                                                : "VALUE";
        out += "  " +
               (info.onCommandLine ? OptionName(info.key) + " " + valueName : "(file or environment only)") +
               "\n      " + std::string(info.help) + "; key " + std::string(info.key) + ", environment " +
               EnvironmentName(info.key);
        // Tested before the default, so that a secret which has a default doesn't get it printed
        // in the help.
        if (info.type == ServiceSettingType::Secret) {
            out += " (secret: never logged)";
        } else if (!info.defaultValue.empty()) {
            out += " (default " + std::string(info.defaultValue) + ")";
        }
        out += "\n";
    }
    return out;
}

// Stores only after every check has passed, so a refused value leaves the earlier one in place.
bool ServiceSettings::Set(std::string_view key, std::string_view value, std::string& outError) {
    const ServiceSettingInfo* info = Find(key);
    if (!info) {
        outError = "unknown setting '" + std::string(key) + "'";
        return false;
    }
    const bool secret = info->type == ServiceSettingType::Secret;
    // Names the key in each refusal but quotes the value only when the setting is not a secret.
    auto refuse = [&](const std::string& why) {
        outError =
            "setting " + std::string(key) + (secret ? "" : " = '" + std::string(value) + "'") + ": " + why;
        return false;
    };
    if (value.size() > kMaxValueBytes)
        return refuse("longer than " + std::to_string(kMaxValueBytes) + " bytes");
    for (char c : value) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and be refused as
        // control characters. A tab inside a value is refused too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return refuse("holds a control character");
    }
    // Needed only for the range checks; the map keeps the text, and Number parses it again.
    long long number = 0;
    // An empty value fails here as in the other numeric types, whereas Text and Secret accept it.
    if (info->type == ServiceSettingType::Port && !ParseNumber(value, 1, 65535, number)) {
        return refuse("not a port from 1 to 65535");
    }
    if (info->type == ServiceSettingType::Bytes && !ParseNumber(value, 1, kMaxPacketBytes, number)) {
        return refuse("not a byte count from 1 to " + std::to_string(kMaxPacketBytes));
    }
    if (info->type == ServiceSettingType::Percent && !ParseNumber(value, 0, 100, number)) {
        return refuse("not a whole percentage from 0 to 100");
    }
    if (info->type == ServiceSettingType::Milliseconds && !ParseNumber(value, 0, kMaxMilliseconds, number)) {
        return refuse("not milliseconds from 0 to " + std::to_string(kMaxMilliseconds));
    }
    values_[std::string(key)] = std::string(value);
    return true;
}

// Applies lines as it reads them, so after a failure the settings from the lines before the bad
// one remain set.
bool ServiceSettings::LoadFile(const std::string& path, std::string& outError) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        outError = "cannot read the settings file '" + path + "'";
        return false;
    }
    // Asks for one byte more than the limit: a file of exactly 1048576 bytes passes, and a longer
    // one shows itself by filling the extra byte without being read to its end.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, so the count of bytes read
    // is used instead of the stream's status.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        outError =
            "the settings file '" + path + "' is larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string_view s = Trim(line);
        // Only a '#' at the start of a line makes a comment; later in the line it belongs to the
        // value. Skipped lines still count towards the number in errors.
        if (s.empty() || s.front() == '#') continue;
        // Splits at the first '=', so a value may itself contain '=', as in a URL query.
        const std::size_t eq = s.find('=');
        // This text stands when the line has no '=', because Set is then not called; otherwise Set
        // replaces it with its own reason.
        std::string error = "expected 'key = value'";
        if (eq != std::string_view::npos && Set(Trim(s.substr(0, eq)), Trim(s.substr(eq + 1)), error))
            continue;
        outError = path + ":" + std::to_string(number) + ": " + error;
        return false;
    }
    return true;
}

// Like LoadFile, keeps the values taken before the one that failed.
bool ServiceSettings::ReadEnvironment(std::string& outError,
                                      const std::function<const char*(const char*)>& getEnvironment) {
    for (const ServiceSettingInfo& info : kKnown) {
        const std::string name = EnvironmentName(info.key);
        const char* value = getEnvironment ? getEnvironment(name.c_str()) : std::getenv(name.c_str());
        // Only a missing variable is skipped. One that exists but is empty goes to Set, which
        // refuses it for a numeric type.
        if (!value) continue;
        std::string error;
        if (!Set(info.key, value, error)) {
            outError = name + ": " + error;
            return false;
        }
    }
    return true;
}

// A stored empty string counts as set and hides the default. An unknown key gives nullopt, the
// same as a known one with neither value nor default.
std::optional<std::string> ServiceSettings::Get(std::string_view key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (const ServiceSettingInfo* info = Find(key); info && !info->defaultValue.empty()) {
        return std::string(info->defaultValue);
    }
    return std::nullopt;
}

std::string ServiceSettings::Text(std::string_view key) const {
    return Get(key).value_or("");
}

// Returns 0 for text that isn't a number as well, so a setting of 0 can't be told from an unset
// one here.
long long ServiceSettings::Number(std::string_view key) const {
    long long n = 0;
    const std::string text = Text(key);
    return ParseNumber(text, 0, kMaxPacketBytes, n) ? n : 0;
}

std::string ServiceSettings::Describe(std::string_view key) const {
    const ServiceSettingInfo* info = Find(key);
    const std::optional<std::string> value = Get(key);
    // A secret's default also counts as "(set)", because Get returns it.
    if (info && info->type == ServiceSettingType::Secret) return value ? "(set)" : "(not set)";
    return value.value_or("(not set)");
}

}  // namespace rs
