// Stored settings: typed keys with defaults, and durability across a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
    EXPECT_EQ(s.GetFloat("CurrentCoins", -1.0f), -1.0f);  // another type reads as missing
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

TEST(StoredSettings, ValueWrittenJustBeforeAKillSurvives) {
    testing::TempDir dir;
    std::string path = dir.path() + "/settings.sqlite";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execl(RS_SETTINGS_WRITER, RS_SETTINGS_WRITER, path.c_str(), "CurrentCoins", "4321", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);  // the writer says "written" once SetInt returned
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf, "written\n");
    EXPECT_TRUE(WIFSIGNALED(status));
    StoredSettings s(path);
    EXPECT_EQ(s.GetInt("CurrentCoins"), 4321);
}

}  // namespace
}  // namespace rs
