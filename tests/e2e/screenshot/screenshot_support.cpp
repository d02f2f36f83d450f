#include "screenshot_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rs {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
/// Mesa and D-Bus keep some of what they allocate for a window until the process ends, and those
/// allocations are not ours to check: this program runs itself again without leak detection (the modules'
/// own tests check them for leaks without a window).
__attribute__((constructor)) static void RunWithoutLeakDetection() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string current = options ? options : "";
    if (current.find("detect_leaks=0") != std::string::npos &&
        current.rfind("detect_leaks=0") + 14 == current.size())
        return;
    std::string updated = current.empty() ? "detect_leaks=0" : current + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", updated.c_str(), 1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');)
        args.push_back(arg);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
}
#endif

Xvfb::Xvfb() {
    const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
    std::string binary;
    for (const char* c : candidates) {
        if (fs::exists(c)) binary = c;
    }
    if (binary.empty()) return;
    installed_ = true;
    // The server picks a free display itself and writes its number to our pipe once it listens, so
    // parallel test programs never race for a number.
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execl(binary.c_str(), binary.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24",
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    display_ = std::stoi(number);
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Xvfb& SharedXvfb() {
    static Xvfb server;
    return server;
}

}  // namespace rs
