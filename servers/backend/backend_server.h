// The backend's client API over TLS: framed JSON requests and answers, and pushed messages (match found,
// match not found). Accounts, login sessions, matchmaking, scripted events and leaderboards live here; the
// match maker and the delivery of pushed messages run on timers. Password hashing runs on a pool of its own
// so that a login never holds up other players' requests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "backend_config.h"
#include "backend_store.h"
#include "credentials.h"

namespace rs::backend {

struct ServerSettings {
    BackendConfig config;
    std::string certFile;
    std::string keyFile;
    /// This instance's name in the store (random per start).
    std::string instance;
    /// The relay's host and port as match-found messages give them to players.
    std::string relayHost;
    int relayPort = 0;
    int hashThreads = 2;
    std::size_t maxConnections = 10000;
};

class BackendServer {
  public:
    using LogSink = std::function<void(const std::string&)>;
    using WallClock = std::function<double()>;
    static constexpr double kMatchmakingSeconds = 0.1;
    static constexpr double kHeartbeatSeconds = 5;
    static constexpr double kStaleInstanceSeconds = 30;

    BackendServer(ServerSettings settings, BackendStore& store, WallClock clock, LogSink log);
    ~BackendServer();
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    /// Loads the certificate and key and binds; the port (0 picks one), or -1 with `outError`.
    int Bind(const std::string& host, int port, std::string& outError);
    /// Serves until `Stop`.
    void Run();
    /// Any thread.
    void Stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rs::backend
