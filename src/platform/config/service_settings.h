// Settings of outside services: addresses, ports, keys and secrets. Nothing of a deployment is built into
// the game; every value comes from a settings file (`--config FILE`), the environment or the command line,
// the later overriding the earlier. Every known setting is listed once, in service_settings.cpp.
//
// A setting `stun.host` is written `stun.host = VALUE` in the file, ROTORSTAGE_STUN_HOST in the environment
// and `--stun-host VALUE` on the command line. Secret values are never logged, shown or echoed in errors.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rs {

enum class ServiceSettingType { Text, Secret, Port, Bytes, Percent, Milliseconds };

struct ServiceSettingInfo {
    std::string_view key;
    ServiceSettingType type;
    /// The value used when no source sets one; empty: unset.
    std::string_view defaultValue;
    std::string_view help;
    /// False for a password that must not show in the process list: the file and the environment only.
    bool onCommandLine = true;
};

class ServiceSettings {
  public:
    /// Every known setting, in the order `--help` lists them.
    static std::span<const ServiceSettingInfo> Known();
    static const ServiceSettingInfo* Find(std::string_view key);
    /// The command-line option of a setting ("--stun-host").
    static std::string OptionName(std::string_view key);
    /// The setting of a command-line option; null if none (also for a setting kept off the command line).
    static const ServiceSettingInfo* FindOption(std::string_view option);
    static std::string EnvironmentName(std::string_view key);
    /// The `--help` lines for every setting.
    static std::string Usage();

    /// Reads `key = value` lines ('#' starts a comment line); false with `outError` naming the line.
    bool LoadFile(const std::string& path, std::string& outError);
    /// Takes every known setting present in the environment; false with `outError` at the first bad value.
    bool ReadEnvironment(std::string& outError,
                         const std::function<const char*(const char*)>& getEnvironment = {});
    /// Sets a known setting after checking its value; false with `outError` (never quoting a secret).
    bool Set(std::string_view key, std::string_view value, std::string& outError);

    /// The value that is set, or else the default; nullopt when neither.
    std::optional<std::string> Get(std::string_view key) const;
    /// Get, with "" for nothing; ports and byte counts as numbers (0 when unset).
    std::string Text(std::string_view key) const;
    long long Number(std::string_view key) const;
    /// Safe for a log line: the value, or "(set)" / "(not set)" for a secret.
    std::string Describe(std::string_view key) const;

  private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace rs
