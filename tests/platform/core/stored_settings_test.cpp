// Stored settings: typed keys with defaults, and durability across a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/stored_settings.h"
#include "testing/test_world.h"

namespace rs {
namespace {

TEST(StoredSettings, TypedKeysWithDefaults) {
    testing::TempDir dir;
    StoredSettings s(dir.path() + "/settings.sqlite");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.GetInt("CurrentCoins", 150), 150);
    EXPECT_FALSE(s.HasKey("CurrentCoins"));
    s.SetInt("CurrentCoins", 75);
    s.SetFloat("Brightness", 0.25f);
    s.SetString("PlayerName", "it's \"quoted\"; DROP TABLE settings;");
    EXPECT_EQ(s.GetInt("CurrentCoins", 150), 75);
    EXPECT_FLOAT_EQ(s.GetFloat("Brightness"), 0.25f);
    EXPECT_EQ(s.GetString("PlayerName"), "it's \"quoted\"; DROP TABLE settings;");
    EXPECT_TRUE(s.HasKey("Brightness"));
    s.DeleteKey("Brightness");
    EXPECT_FALSE(s.HasKey("Brightness"));
    s.SetInt("CurrentCoins", -2147483647 - 1);
    EXPECT_EQ(s.GetInt("CurrentCoins"), -2147483647 - 1);
    s.DeleteAll();
    EXPECT_FALSE(s.HasKey("PlayerName"));
}

TEST(StoredSettings, KeptPerProfileAcrossWorlds) {
    testing::TempDir dir;
    {
        auto world = testing::MakeWorld(nullptr, 1, dir.path());
        world->settings().SetInt("OpenMissions", 3);
    }
    auto world = testing::MakeWorld(nullptr, 1, dir.path());
    EXPECT_EQ(world->settings().GetInt("OpenMissions"), 3);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/rotorstage.log"));
}

/// Runs the settings writer with `args`, waits for its one line, kills it with SIGKILL and returns the line.
std::string RunWriterAndKill(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(RS_SETTINGS_WRITER)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(RS_SETTINGS_WRITER, argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) return "not killed";
    return n > 0 ? std::string(buf) : std::string();
}

TEST(StoredSettings, KilledWritersKeepWhatWasCommittedAndNothingOfAnOpenBatch) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/settings.sqlite";
    // One value written just before the kill survives.
    ASSERT_EQ(RunWriterAndKill({path, "CurrentCoins", "4321"}), "written\n");
    // A batch of several keys is durable as a whole once it has ended.
    ASSERT_EQ(RunWriterAndKill({path, "CurrGiftTime", "17", "VideoCoinTime", "99", "CurrentCoins", "500"}),
              "written\n");
    // A batch still open when the process dies leaves every key as it was.
    ASSERT_EQ(RunWriterAndKill({path, "--hold", "CurrGiftTime", "1", "CurrentCoins", "2"}), "held\n");
    StoredSettings s(path);
    EXPECT_EQ(s.GetInt("CurrentCoins"), 500);
    EXPECT_EQ(s.GetInt("CurrGiftTime"), 17);
    EXPECT_EQ(s.GetInt("VideoCoinTime"), 99);
}

TEST(StoredSettings, BatchesNestAndCommitAtTheOutermostEnd) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/settings.sqlite";
    StoredSettings s(path);
    {
        StoredSettings::Batch outer(s);
        s.SetInt("CurrentCoins", 1);
        {
            StoredSettings::Batch inner(s);
            s.SetString("Difficulty", "Hard");
        }
        StoredSettings reader(path);  // another connection sees nothing before the outer batch ends
        EXPECT_FALSE(reader.HasKey("Difficulty"));
        EXPECT_EQ(s.GetString("Difficulty"), "Hard");
    }
    StoredSettings reader(path);
    EXPECT_EQ(reader.GetInt("CurrentCoins"), 1);
    EXPECT_EQ(reader.GetString("Difficulty"), "Hard");
}

TEST(StoredSettings, AKeyOfAnotherTypeReadsItsDefaultAndIsLoggedOnce) {
    Log log;
    log.SetEchoToStderr(false);
    StoredSettings s({}, &log);
    s.SetInt("Difficulty", 3);
    s.SetString("CurrentCoins", "lots");
    const StringSetting difficulty{"Difficulty", "Easy"};
    EXPECT_EQ(s.Get(difficulty), "Easy");
    EXPECT_EQ(s.Get(difficulty), "Easy");
    EXPECT_EQ(s.GetInt("CurrentCoins", 7), 7);
    EXPECT_EQ(
        log.Count(LogLevel::Error,
                  "stored settings: 'Difficulty' is stored as an int, not a string; its default is used"),
        1u);
    EXPECT_EQ(
        log.Count(LogLevel::Error,
                  "stored settings: 'CurrentCoins' is stored as a string, not an int; its default is used"),
        1u);
    EXPECT_EQ(s.GetInt("Difficulty"), 3);
}

}  // namespace
}  // namespace rs
