/*
 * Writes a certificate, key and configuration to a folder, spawns the server on them and gives
 * tests a client whose calls block. The server is asked for port 0, so the system picks free
 * ports, and the constructor learns them from the first output line before it returns. In the
 * client, the connection's callbacks fill a queue and a state under one mutex, and the waiting
 * methods take their message out of that queue. Answers and pushes can therefore arrive in any
 * order, or before a test starts to wait for them.
 */
#include "testing/backend_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace rs::testing {

BackendFiles::BackendFiles(double searchSeconds) {
    const std::string d = dir_.path();
    ok_ = RunCommand(
              "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
              "subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
              d + "/key.pem' -out '" + d + "/cert.pem' 2>&1")
              .status == 0;
    // nlohmann::json makes an object of a braced list whose elements are all pairs starting with a
    // string, and an array of other lists. The extra pair of braces therefore keeps "leaderboards"
    // an array, even with a single entry.
    nlohmann::json config = {
        {"matchTypes",
         {{{"shortCode", "containers"},
           {"minPlayers", 2},
           {"maxPlayers", 2},
           {"searchSeconds", searchSeconds}},
          {{"shortCode", "containers_quick"},
           {"minPlayers", 2},
           {"maxPlayers", 2},
           {"searchSeconds", searchSeconds}},
          {{"shortCode", "trio"}, {"minPlayers", 2}, {"maxPlayers", 3}, {"searchSeconds", searchSeconds}}}},
        {"events",
         {{{"key", "GetOnlinePlayers"}, {"script", "onlinePlayers"}},
          {{"key", "test_runningTotalEvent"}, {"script", "runningTotal"}, {"attributes", {"test_wins"}}}}},
        {"leaderboards", {{{"shortCode", "test_winsBoard"}, {"attribute", "test_wins"}}}},
    };
    // The temporary stream closes at the end of this statement, so the file is written out before
    // a server is started on it.
    std::ofstream(ConfigFile()) << config.dump(2);
}

// db_ may use dir_ here because dir_ is declared before it and so is built first. On an early
// return port_ stays -1, which IsRunning() reports as false.
BackendProcess::BackendProcess(const BackendFiles& files, std::string db, std::vector<std::string> extraArgs)
    : db_(db.empty() ? "sqlite:" + dir_.path() + "/backend.sqlite" : std::move(db)) {
    std::vector<std::string> args = {std::string(RS_BIN_DIR) + "/rotorstage-backend",
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--rt-listen",
                                     "127.0.0.1:0",
                                     "--db",
                                     db_,
                                     "--config",
                                     files.ConfigFile(),
                                     "--tls-cert",
                                     files.CertFile(),
                                     "--tls-key",
                                     files.KeyFile()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The pointers refer to the strings inside args, so args must not change between this loop and
    // the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string logFile = dir_.path() + "/server.log";
    // Standard error goes to the file that Log() reads, which keeps it apart from the line with
    // the ports.
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end. Otherwise read() would not report the end
    // of the stream when the server dies early, and the loop below would sit out its time limit.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return;
    }
    // Stored before the ports are known, so the destructor also stops a server that never reports
    // them.
    pid_ = pid;
    // The first line on standard output is "listening on 127.0.0.1:PORT relay 127.0.0.1:PORT".
    std::string line;
    // The line can arrive in pieces. Each piece may take up to 20 seconds; a time-out, the end of
    // the stream or an error ends the loop.
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[128];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    const std::size_t relay = line.find(" relay 127.0.0.1:");
    if (line.starts_with(prefix) && relay != std::string::npos) {
        port_ = std::atoi(line.c_str() + prefix.size());
        relayPort_ = std::atoi(line.c_str() + relay + 17);
    }
}

BackendProcess::~BackendProcess() {
    Stop();
}

// Clearing pid_ makes a second call return -1 without a signal, so the destructor can follow an
// explicit Stop(). The wait has no time limit and relies on the server ending on SIGTERM.
int BackendProcess::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    port_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackendProcess::Log() const {
    return ReadTextFile(dir_.path() + "/server.log");
}

// Searches the whole log each time, so text logged before the call counts too.
bool BackendProcess::WaitForLog(const std::string& text, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (Log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

BackendTestClient::BackendTestClient(int port, const std::string& caFile) {
    backendwire::ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    options.caFile = caFile;
    connection_ = std::make_unique<backendwire::BackendConnection>(
        options,
        [this](std::string body) {
            std::lock_guard lock(mutex_);
            // With exceptions turned off, a body that is not JSON becomes a discarded value. It is
            // no object, so the waiting methods pass over it.
            received_.push_back(nlohmann::json::parse(body, nullptr, false));
            changed_.notify_all();
        },
        [this](bool up, const std::string&) {
            std::lock_guard lock(mutex_);
            state_ = up ? 1 : -1;
            changed_.notify_all();
        });
    connection_->Start();
}

BackendTestClient::~BackendTestClient() {
    // Ends the connection while the mutex, queue and condition variable its callbacks use still
    // exist.
    connection_.reset();
}

bool BackendTestClient::WaitUp(double seconds) {
    std::unique_lock lock(mutex_);
    // Also wakes on a failed connection, so that case returns false without using up the time.
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_ != 0; });
    return state_ == 1;
}

bool BackendTestClient::WaitDown(double seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_ == -1; });
}

void BackendTestClient::SendFrame(const std::string& body) {
    connection_->Send(body);
}

// Replaces any "id" the caller has set. The lock is released before sending because WaitAnswer()
// takes the same mutex.
std::optional<nlohmann::json> BackendTestClient::Request(nlohmann::json request, double seconds) {
    long long id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    request["id"] = id;
    connection_->Send(request.dump());
    return WaitAnswer(id, seconds);
}

// The queue is searched before the state, so an answer that came in before the connection closed
// is still returned. Messages that do not match stay for other waits: with a push and then the
// answer 2 queued, waiting for 2 leaves the push in place. The default of -2 keeps messages
// without an id from matching the ids that Request() hands out, which start at 1.
std::optional<nlohmann::json> BackendTestClient::WaitAnswer(long long id, double seconds) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        for (auto it = received_.begin(); it != received_.end(); ++it) {
            if (it->is_object() && it->value("id", -2LL) == id) {
                found = *it;
                received_.erase(it);
                return true;
            }
        }
        return state_ == -1;
    });
    return found;
}

// Takes the oldest push of the type, so two of the same type need two calls and come out in order
// of arrival.
std::optional<nlohmann::json> BackendTestClient::WaitPush(const std::string& type, double seconds) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        for (auto it = received_.begin(); it != received_.end(); ++it) {
            if (it->is_object() && it->value("push", "") == type) {
                found = *it;
                received_.erase(it);
                return true;
            }
        }
        return state_ == -1;
    });
    return found;
}

std::optional<nlohmann::json> BackendTestClient::Register(const std::string& userName,
                                                          const std::string& password) {
    return Request(
        {{"type", "register"}, {"displayName", userName}, {"userName", userName}, {"password", password}});
}

std::optional<nlohmann::json> BackendTestClient::Login(const std::string& userName,
                                                       const std::string& password) {
    return Request({{"type", "login"}, {"userName", userName}, {"password", password}});
}

}  // namespace rs::testing
