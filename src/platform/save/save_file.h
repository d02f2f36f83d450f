// One save file in the profile: a header line with the body's size and checksum, then a JSON body. Written
// atomically (a new file, synced, renamed over the old one, the folder synced), so a crash during a save
// leaves the previous save readable; a file that fails its checks is moved aside, not overwritten.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace rs {

class Log;

class SaveFile {
  public:
    /// The damaged copy of `path` is kept at `path` + kDamagedSuffix until the next good save.
    static constexpr const char* kDamagedSuffix = ".damaged";

    explicit SaveFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    /// Writes `body` atomically, creating the folder; false with `error` set when it cannot.
    bool Write(const nlohmann::json& body, std::string& error) const;

    enum class ReadStatus { Missing, Ok, Damaged };
    /// Reads the body into `out`. A damaged file (truncated, wrong checksum, not JSON) is reported once as
    /// an error in `log`, moved aside to the damaged copy, and read as Damaged.
    ReadStatus Read(nlohmann::json& out, Log& log) const;

    /// The file's text for a body (header line and JSON), as Write stores it.
    static std::string Encode(const nlohmann::json& body);

  private:
    std::string path_;
};

}  // namespace rs
