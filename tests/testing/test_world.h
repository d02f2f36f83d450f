// Helpers for tests that run engine worlds: quiet logs, the project's content, in-memory documents.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/content_library.h"
#include "platform/core/world.h"

namespace rs::testing {

/// The project's content folder, loaded once per test program.
std::shared_ptr<const ContentLibrary> ProjectContent();

/// A world that does not echo its log to standard error (tests read `world.log()` instead).
std::unique_ptr<World> MakeWorld(std::shared_ptr<const ContentLibrary> content = nullptr,
                                 std::uint64_t seed = 1, std::string profileDir = {});

/// What a finished command printed (standard output and error together) and its exit status (-1 if it did
/// not exit normally).
struct CommandResult {
    int status = -1;
    std::string output;
};
/// Runs a shell command to its end.
CommandResult RunCommand(const std::string& command);
/// The whole text of a file, or "" when it cannot be read.
std::string ReadTextFile(const std::string& path);

/// A fresh temporary folder, removed when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace rs::testing
