/*
 * Runs the game as a forked child with its output in a file in the profile folder, and lets a test
 * follow that log. Running() collects the exit status without blocking and keeps it in exit_,
 * which the other methods build on.
 */
#include "testing/game_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <thread>

namespace rs::testing {

std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
}

GameProcess::~GameProcess() {
    // SIGKILL cannot be ignored, so the wait after it ends and leaves no zombie.
    if (Running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void GameProcess::Start(std::vector<std::string> prefix, const std::vector<std::string>& args) {
    std::vector<std::string> argv = std::move(prefix);
    argv.push_back(std::string(RS_BIN_DIR) + "/rotorstage");
    argv.push_back("--headless");
    argv.push_back("--profile");
    argv.push_back(profile_.path());
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = profile_.path() + "/out.txt";
    pid_ = fork();
    if (pid_ == 0) {
        // _exit() leaves the child without running the exit handlers or flushing the buffers
        // copied from the test process.
        if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        // Looks the program up in PATH, so a prefix can name a wrapper command that then receives
        // the game's path as an argument.
        execvp(raw[0], raw.data());
        _exit(127);
    }
}

bool GameProcess::Running() {
    if (pid_ <= 0 || exit_ != kRunning) return false;
    int status = 0;
    // A child can be collected only once, so its status must be kept here for Wait().
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

bool GameProcess::WaitForLog(const std::string& text, std::size_t count,
                             std::chrono::steady_clock::duration patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        // Asked before the log is read: text written just before the exit is then still found by
        // the last search.
        const bool running = Running();
        if (LinesWith(Log(), text).size() >= count) return true;
        if (!running) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void GameProcess::Stop() {
    if (Running()) kill(pid_, SIGTERM);
}

int GameProcess::StopAndWait() {
    Stop();
    return Wait();
}

int GameProcess::Wait() {
    if (Running()) {
        int status = 0;
        waitpid(pid_, &status, 0);
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_;
}

}  // namespace rs::testing
