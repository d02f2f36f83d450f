// Starts rotorstage-directory on loopback for a test, with a secret file of its own, and stops it.
#pragma once

#include <string>
#include <vector>

#include "testing/test_world.h"

namespace rs::testing {

class DirectoryProcess {
  public:
    static constexpr const char* kSecret = "test-secret-4711";

    /// Starts the server with `--listen 127.0.0.1:0 --relay-port 0` and the extra arguments; `IsRunning()`
    /// tells if it came up.
    explicit DirectoryProcess(std::vector<std::string> extraArgs = {});
    ~DirectoryProcess();
    DirectoryProcess(const DirectoryProcess&) = delete;
    DirectoryProcess& operator=(const DirectoryProcess&) = delete;

    bool IsRunning() const { return port_ > 0; }
    int port() const { return port_; }
    /// The relay service's UDP port.
    int relayPort() const { return relayPort_; }
    /// "http://127.0.0.1:PORT/matchdatabase.php?"
    std::string DirectoryUrl() const;
    std::string BaseUrl() const;
    const std::string& folder() const { return dir_.path(); }
    /// Sends SIGTERM and waits; the exit status, or -1 if it did not exit normally.
    int Stop();
    /// What the server logged so far.
    std::string Log() const;

  private:
    TempDir dir_;
    int pid_ = -1;
    int port_ = -1;
    int relayPort_ = -1;
};

}  // namespace rs::testing
