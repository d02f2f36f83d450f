// A rotorstage process for end-to-end tests: run headless with its own profile folder, its log read while it
// runs, waited on by the lines it logs, stopped as Ctrl-C stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/test_world.h"

namespace rs::testing {

/// The lines of `log` that contain `text`.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text);

class GameProcess {
  public:
    /// How long a step of a session may take on a loaded machine before a test gives up on it.
    static constexpr std::chrono::seconds kPatience{60};

    /// Makes the profile folder; the process starts with Start.
    GameProcess() = default;
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    /// Runs `prefix` (e.g. "ip netns exec DEV"), then rotorstage --headless --profile PROFILE and `args`.
    void Start(std::vector<std::string> prefix, const std::vector<std::string>& args);
    const std::string& profile() const { return profile_.path(); }
    /// Waits until the log holds at least `count` lines with `text`; false when the process ended first or
    /// after `patience`.
    bool WaitForLog(const std::string& text, std::size_t count = 1,
                    std::chrono::steady_clock::duration patience = kPatience);
    /// Asks the process to quit, as Ctrl-C does: it leaves its session and ends.
    void Stop();
    /// Stops the process and waits for its end; the exit status (-1 when it did not exit normally).
    int StopAndWait();
    /// Waits for the process to end by itself; the exit status.
    int Wait();
    bool Running();
    std::string Log() const { return ReadTextFile(profile_.path() + "/rotorstage.log"); }
    std::string Output() const { return ReadTextFile(profile_.path() + "/out.txt"); }

  private:
    static constexpr int kRunning = -1000;
    TempDir profile_;
    pid_t pid_ = -1;
    int exit_ = kRunning;
};

}  // namespace rs::testing
