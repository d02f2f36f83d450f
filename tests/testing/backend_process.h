// Starts rotorstage-backend on loopback for a test: a self-signed certificate made with openssl, a match
// configuration, a fresh SQLite file (or a given database), and stops it. BackendTestClient speaks its client
// API synchronously, the way the tests check answers and pushed messages.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/backendwire/backend_connection.h"
#include "testing/test_world.h"

namespace rs::testing {

/// Certificate, key and configuration that several server processes of one test share.
class BackendFiles {
  public:
    /// The configuration the tests run with: "containers" and "containers_quick" (the container duel's
    /// match types) for two players (search time `searchSeconds`), "trio" for two or three,
    /// "GetOnlinePlayers", "test_runningTotalEvent" adding "test_wins", and the leaderboard "test_winsBoard".
    explicit BackendFiles(double searchSeconds = 3);
    bool Ok() const { return ok_; }
    const std::string& folder() const { return dir_.path(); }
    std::string CertFile() const { return dir_.path() + "/cert.pem"; }
    std::string KeyFile() const { return dir_.path() + "/key.pem"; }
    std::string ConfigFile() const { return dir_.path() + "/backend.json"; }

  private:
    TempDir dir_;
    bool ok_ = false;
};

class BackendProcess {
  public:
    /// Starts the server with the files' certificate and configuration on `db` (default: a fresh SQLite file
    /// in its own folder) and the extra arguments; `IsRunning()` tells if it came up.
    explicit BackendProcess(const BackendFiles& files, std::string db = {},
                            std::vector<std::string> extraArgs = {});
    ~BackendProcess();
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    bool IsRunning() const { return port_ > 0; }
    int port() const { return port_; }
    int relayPort() const { return relayPort_; }
    const std::string& db() const { return db_; }
    /// Sends SIGTERM and waits; the exit status, or -1 if it did not exit normally.
    int Stop();
    /// What the server logged so far.
    std::string Log() const;
    /// Waits up to `seconds` for a log line holding `text`.
    bool WaitForLog(const std::string& text, double seconds = 10) const;

  private:
    TempDir dir_;
    std::string db_;
    int pid_ = -1;
    int port_ = -1;
    int relayPort_ = -1;
};

class BackendTestClient {
  public:
    BackendTestClient(int port, const std::string& caFile);
    ~BackendTestClient();
    /// Waits for the TLS connection; false when it failed.
    bool WaitUp(double seconds = 10);
    /// Sends `request` with the next id and waits for its answer; nullopt on a time-out or a closed
    /// connection.
    std::optional<nlohmann::json> Request(nlohmann::json request, double seconds = 15);
    /// Sends raw bytes inside one frame, without an id of the client's.
    void SendFrame(const std::string& body);
    /// Waits for a pushed message of that type ("matchFound", "matchNotFound").
    std::optional<nlohmann::json> WaitPush(const std::string& type, double seconds = 15);
    /// Waits for the answer with that id (for frames sent with SendFrame).
    std::optional<nlohmann::json> WaitAnswer(long long id, double seconds = 15);
    /// The connection went down (the server closed it).
    bool WaitDown(double seconds = 10);

    std::optional<nlohmann::json> Register(const std::string& userName, const std::string& password);
    std::optional<nlohmann::json> Login(const std::string& userName, const std::string& password);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<nlohmann::json> received_;
    int state_ = 0;  // 0 connecting, 1 up, -1 down
    long long nextId_ = 1;
    std::unique_ptr<backendwire::BackendConnection> connection_;
};

}  // namespace rs::testing
