// The rotorstage command line, run as a real process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/test_world.h"

namespace rs {
namespace {

struct ProcessResult {
    int status = -1;
    std::string output;
};

ProcessResult RunGame(const std::string& args) {
    std::string cmd = std::string(RS_BIN_DIR) + "/rotorstage " + args + " 2>&1";
    ProcessResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.output.append(buf.data(), n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(AppCli, RunsAContentSceneHeadless) {
    testing::TempDir profile;
    ProcessResult r =
        RunGame("--headless --scene Sandbox --frames 30 --dt 0.02 --seed 7 --profile " + profile.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[INFO] loaded scene Sandbox"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(profile.path() + "/rotorstage.log"));
    EXPECT_TRUE(std::filesystem::exists(profile.path() + "/settings.sqlite"));
}

TEST(AppCli, BadInvocationsExitWithStatusTwo) {
    testing::TempDir profile;
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"--headless --scene NoSuchScene", "unknown scene 'NoSuchScene'"},
        {"--headless --frobnicate", "unknown option '--frobnicate'"},
        {"--headless --frames many", "--frames takes a whole number"},
        {"--headless --dt 0", "--dt takes seconds"},
        {"--headless --scene", "--scene needs a value"},
    };
    for (const Case& c : cases) {
        ProcessResult r = RunGame("--profile " + profile.path() + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(AppCli, HelpDocumentsEveryOption) {
    ProcessResult r = RunGame("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--headless", "--scene", "--frames", "--dt", "--seed", "--profile", "--screenshot", "--input",
          "--width", "--fullscreen", "--mission", "--autopilot"}) {
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace rs
