/*
 * Prepares a secret file, spawns the directory server on free ports and reads both ports from its
 * output before the constructor returns. The URLs are built from the port found there, so they are
 * of use only while IsRunning() is true. Stop() ends the process and clears the ports, and the
 * destructor calls it as well.
 */
#include "testing/directory_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

extern char** environ;

namespace rs::testing {

DirectoryProcess::DirectoryProcess(std::vector<std::string> extraArgs) {
    const std::string secretFile = dir_.path() + "/secret";
    { std::ofstream(secretFile) << kSecret << "\n"; }
    chmod(secretFile.c_str(), 0600);
    std::vector<std::string> args = {std::string(RS_BIN_DIR) + "/rotorstage-directory",
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--db",
                                     dir_.path() + "/directory.sqlite",
                                     "--secret-file",
                                     secretFile,
                                     "--relay-port",
                                     "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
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
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, a server that exits early ends the stream, and the read loop stops at
    // once.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return;
    }
    pid_ = pid;
    // The first lines on standard output are "listening on http://127.0.0.1:PORT/" and
    // "relay on udp://127.0.0.1:PORT/".
    std::string line;
    // Both lines are needed, and one read may bring half a line or the two together, so the
    // newlines in the collected text are counted.
    while (std::count(line.begin(), line.end(), '\n') < 2) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[128];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    const std::string relayPrefix = "relay on udp://127.0.0.1:";
    const std::size_t relayAt = line.find(relayPrefix);
    if (line.starts_with(prefix) && relayAt != std::string::npos) {
        port_ = std::atoi(line.c_str() + prefix.size());
        relayPort_ = std::atoi(line.c_str() + relayAt + relayPrefix.size());
    }
}

DirectoryProcess::~DirectoryProcess() {
    Stop();
}

std::string DirectoryProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string DirectoryProcess::DirectoryUrl() const {
    // Ends in "?" so that callers can append their query directly.
    return BaseUrl() + "matchdatabase.php?";
}

int DirectoryProcess::Stop() {
    // Covers a server that never started and one already stopped, so no signal goes to a process
    // id that is no longer ours.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    port_ = -1;
    relayPort_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DirectoryProcess::Log() const {
    return ReadTextFile(dir_.path() + "/server.log");
}

}  // namespace rs::testing
