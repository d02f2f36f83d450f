// The rotorstage command line, run as a real process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/test_world.h"

namespace rs {
namespace {

// The status stays at -1 until a run fills it in, so a result that was never set cannot pass for a
// successful exit.
struct ProcessResult {
    int status = -1;
    std::string output;
};

// The pieces are joined as they stand, so `envPrefix` must end with a space and the arguments must
// bring their own quoting.
ProcessResult RunGame(const std::string& args, const std::string& envPrefix = {}) {
    testing::CommandResult run =
        testing::RunCommand(envPrefix + std::string(RS_BIN_DIR) + "/rotorstage " + args);
    return {run.status, run.output};
}

/// A content folder of our own: an empty scene, a scene with an unknown component and one that is not JSON.
struct Content {
    testing::TempDir dir;
    Content() {
        std::filesystem::create_directories(dir.path() + "/scenes");
        // Only Idle is listed, and runs without --scene load it; Strange and Torn are reached by
        // naming them with --scene.
        Write("project.json", R"({"scenes": ["Idle"]})");
        Write("scenes/Idle.json", R"({"objects": [{"name": "Nothing"}]})");
        Write("scenes/Strange.json",
              R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})");
        Write("scenes/Torn.json", R"({"objects": [{"name": )");
    }
    void Write(const std::string& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a process reads it. Opening it also truncates, which lets a test replace a file written
        // by the constructor.
        std::ofstream(dir.path() + "/" + file) << text;
    }
};

TEST(AppCli, RunsAContentSceneHeadless) {
    testing::TempDir profile;
    // The step and seed are fixed, so the run covers 30 * 0.02 = 0.6 seconds of game time. The
    // fresh profile folder shows that the run itself creates the log and the settings store.
    ProcessResult r =
        RunGame("--headless --scene Sandbox --frames 30 --dt 0.02 --seed 7 --profile " + profile.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[INFO] loaded scene Sandbox"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(profile.path() + "/rotorstage.log"));
    EXPECT_TRUE(std::filesystem::exists(profile.path() + "/settings.sqlite"));
}

// Two devices in one duel must not play the same chances (their containers would spawn on top of each other).
TEST(AppCli, EachRunDrawsItsOwnSeedUnlessOneIsGiven) {
    Content content;
    auto seedOf = [&](const std::string& extra) {
        // Each run gets a fresh profile, so no state stored by one can influence the seed of the
        // next.
        testing::TempDir profile;
        ProcessResult r = RunGame("--headless --content " + content.dir.path() + " --frames 2 --profile " +
                                  profile.path() + extra);
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string line = "random seed: ";
        const std::size_t at = r.output.find(line);
        // Wrapped in std::string because both returns of the lambda must have the same type.
        if (at == std::string::npos) return std::string("(none logged)");
        // Takes the text up to the next space. With the 13-character label found at 10, the value
        // starts at 23; for "7 " the space is at 24, and 24 - 10 - 13 leaves a length of 1.
        return r.output.substr(at + line.size(), r.output.find(' ', at + line.size()) - at - line.size());
    };
    const std::string first = seedOf(""), second = seedOf("");
    // Tells a missing log line apart from two runs that drew the same seed, since both would make
    // the next check fail.
    EXPECT_NE(first, "(none logged)");
    EXPECT_NE(first, second);
    EXPECT_EQ(seedOf(" --seed 7"), "7");
}

// Runs the game once per table row and expects status 2 plus the row's message somewhere in the
// output. The rows share one profile folder, and their order matters for the row that uses
// `notAFolder`.
TEST(AppCli, BadInvocationsExitWithStatusTwo) {
    testing::TempDir profile;
    Content content;
    // Its row asks for a profile at "/p" below this path, which cannot be created because the
    // parent is a regular file. That holds only if an earlier row has already left the settings
    // store here, so keep that row away from the top.
    const std::string notAFolder = profile.path() + "/settings.sqlite";  // made by the first run below
    Content brokenProject;
    // Replaces the valid project file with text that ends after a comma, so parsing must fail.
    brokenProject.Write("project.json", R"({"scenes": ["Idle"],)");
    struct Case {
        std::string args;
        std::string message;
    };
    // Messages that end in ": " pin the file's path and leave the parser's own wording open.
    const Case cases[] = {
        {"--headless --scene NoSuchScene", "unknown scene 'NoSuchScene'"},
        {"--headless --frobnicate", "unknown option '--frobnicate'"},
        {"--headless --frames many", "--frames takes a whole number"},
        {"--headless --dt 0", "--dt takes seconds"},
        {"--headless --scene", "--scene needs a value"},
        {"--headless --content " + content.dir.path() + " --scene Torn", "scenes/Torn.json: "},
        {"--headless --content " + content.dir.path() + " --scene Strange",
         "[ERROR] " + content.dir.path() +
             "/scenes/Strange.json: object 'A': field 'components': unknown component"},
        {"--headless --content " + content.dir.path() + " --scene Idle --frames 5 --profile " + notAFolder +
             "/p",
         "cannot keep stored settings in the profile folder"},
        {"--headless --content " + brokenProject.dir.path(), brokenProject.dir.path() + "/project.json: "},
        {"--headless --config " + profile.path() + "/none.conf", "cannot read the settings file"},
        {"--headless --stun-port 0", "--stun-port: setting stun.port = '0': not a port"},
        {"--headless --directory-secret", "--directory-secret needs a value"},
        {"--headless --host --join 127.0.0.1",
         "--host, --join, --discover and --internet exclude each other"},
        {"--headless --join 127.0.0.1 --internet",
         "--host, --join, --discover and --internet exclude each other"},
        {"--headless --register", "--register needs --internet"},
        {"--headless --backend-password pw",
         "--backend-password: backend.password is read from the settings "
         "file or the environment only (ROTORSTAGE_BACKEND_PASSWORD)"},
        {"--headless --scene Sandbox --internet", "the scene 'Sandbox' has no Internet lobby"},
        {"--headless --scene DuelContainers --internet",
         "--internet needs the game backend's address (backend.host)"},
        {"--headless --players 1", "--players takes a whole number from 2 to 64"},
        {"--headless --scene Sandbox --host", "the scene 'Sandbox' has no UDP mesh transport"},
        {"--headless --content " + content.dir.path() + " --scene Idle --camera-images " + profile.path() +
             "/no-such-folder",
         "cannot play the camera images in"},
        {"--headless --scene Missions --mission 3 --autopilot --frames 5",
         "--mission 3: scene 'Missions' has 3 missions (0 to 2)"},
        {"--headless --scene Menu --mission 0 --frames 5", "--mission 0: scene 'Menu' has no missions"},
        {"--headless --scene DuelContainers --match 2 --frames 5",
         "--match 2: scene 'DuelContainers' has 2 match types (0 to 1)"},
        {"--headless --scene Menu --match 0 --frames 5", "--match 0: scene 'Menu' has no match types"},
        {"--headless --frames 5 --input " + content.dir.path() + "/scenes", "cannot read the input script"},
    };
    for (const Case& c : cases) {
        // The shared profile comes first so that a row can name its own later on the line; the
        // `notAFolder` row expects its second --profile to be the one that counts.
        ProcessResult r = RunGame("--profile " + profile.path() + " " + c.args);
        // EXPECT rather than ASSERT, so one failing row does not hide the results of the rows
        // after it.
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(AppCli, TheLogIsOneLevelledLinePerEntryOnStandardErrorAndInTheProfile) {
    testing::TempDir profile;
    Content content;
    // The order of the redirections matters: standard error is pointed at the pipe first, and only
    // then is standard output discarded. The other way round, both would go to /dev/null and
    // nothing would be captured.
    std::string cmd = std::string(RS_BIN_DIR) + "/rotorstage --headless --frames 5 --content " +
                      content.dir.path() + " --profile " + profile.path() + " 2>&1 >/dev/null";
    ProcessResult r;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::array<char, 4096> buf;
    // Reads to the end of the stream before pclose; a child with more to write than the pipe holds
    // would otherwise block or be cut off.
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.output.append(buf.data(), n);
    // pclose returns a wait status, from which WEXITSTATUS takes the exit code.
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
    EXPECT_NE(r.output.find("[INFO] loaded scene Idle\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[INFO] application quit\n"), std::string::npos) << r.output;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // `rfind(text, 0) == 0` is a prefix test. An entry that broke over two lines would fail
        // here, because its second line has no level in front.
        EXPECT_TRUE(line.rfind("[INFO] ", 0) == 0 || line.rfind("[WARNING] ", 0) == 0 ||
                    line.rfind("[ERROR] ", 0) == 0)
            << line;
    }
    // The captured text must appear in the file as one unbroken piece, so entries, order and
    // format have to agree. The file may hold more around it.
    EXPECT_NE(testing::ReadTextFile(profile.path() + "/rotorstage.log").find(r.output), std::string::npos);
}

// Starts the game in a child process, waits until its log shows the scene, sends the signal, and
// then expects a normal exit with status 0 and the quit entry in the log. Each signal gets its own
// profile, so the log being watched belongs to that run alone.
TEST(AppCli, TerminationSignalsEndTheRunCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        testing::TempDir profile;
        Content content;
        const std::string log = profile.path() + "/rotorstage.log";
        const std::string bin = std::string(RS_BIN_DIR) + "/rotorstage";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Keeps the child's log out of the test's output; the parent follows the log file in
            // the profile instead.
            std::freopen("/dev/null", "w", stderr);
            // No --frames is given, so the run is not bounded by a frame count and the signal is
            // what should end it.
            execl(bin.c_str(), bin.c_str(), "--headless", "--realtime", "--content",
                  content.dir.path().c_str(), "--profile", profile.path().c_str(), nullptr);
            // Reached only when execl fails. _exit ends the child without running exit handlers or
            // flushing the buffers it inherited from the test process.
            _exit(127);
        }
        // A real process: wait (bounded) until it runs its scene, then signal it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A signal sent too early would test startup rather than a running scene. On a timeout the
        // test goes on, and the checks below report the result.
        while (testing::ReadTextFile(log).find("loaded scene Idle") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, sig);
        int status = 0;
        pid_t done = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has
        // ended. The deadline is the one set above, so both waits share the same 30 seconds.
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A child that ignored the signal is killed and reaped so that it does not outlive the
        // test. Its status then shows death by SIGKILL, which makes the next assertion fail.
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // A process that dies from the signal's default action fails here; only one that handles
        // it and returns normally has an exit status to check.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The exit code alone would not show that the game went through its own shutdown.
        EXPECT_NE(testing::ReadTextFile(log).find("[INFO] application quit"), std::string::npos)
            << testing::ReadTextFile(log);
    }
}

TEST(AppCli, AWindowWithoutADisplayIsRefused) {
    testing::TempDir profile;
    // Without --headless the game needs a window, and `env -u` removes both display variables
    // together with any SDL video driver set for the tests. The dummy audio driver avoids the need
    // for a sound device, and leak detection is off because its report would change the exit
    // status.
    ProcessResult r = RunGame("--scene Sandbox --frames 3 --profile " + profile.path(),
                              "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "
                              "ASAN_OPTIONS=detect_leaks=0 ");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("no display to open a window on"), std::string::npos) << r.output;
}

TEST(AppCli, HelpDocumentsEveryOption) {
    ProcessResult r = RunGame("--help");
    EXPECT_EQ(r.status, 0);
    // Each name is searched for as plain text anywhere in the help output. A new option has to be
    // added to this list by hand, as nothing here notices one that is absent from it.
    for (const char* option : {"--headless",
                               "--realtime",
                               "--scene",
                               "--frames",
                               "--dt",
                               "--seed",
                               "--profile",
                               "--content",
                               "--screenshot",
                               "--input",
                               "--width",
                               "--height",
                               "--fullscreen",
                               "--mission",
                               "--match",
                               "--autopilot",
                               "--clock-offset",
                               "--camera-images",
                               "--help",
                               "--config",
                               "--stun-host",
                               "ROTORSTAGE_STUN_HOST",
                               "--lan-game-key",
                               "--internet",
                               "--register",
                               "--backend-user",
                               "ROTORSTAGE_BACKEND_PASSWORD"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
    EXPECT_NE(r.output.find("Exit status"), std::string::npos);
}

}  // namespace
}  // namespace rs
