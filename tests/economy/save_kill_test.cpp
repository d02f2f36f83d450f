// Real processes that save over and over are killed with SIGKILL at random moments, many times: the save
// that was last reported durable, and every stored setting, are always there afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "platform/save/auto_save.h"
#include "platform/save/auto_save_manager.h"
#include "testing/test_world.h"

namespace rs {
namespace {

/// Starts the saver, reads `lines` of its reports, waits `extraMicros` and kills it; the last number it
/// reported as saved.
int RunSaverAndKill(const std::string& profile, int lines, int extraMicros) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        execl(RS_SAVE_STRESS, RS_SAVE_STRESS, profile.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    int last = 0;
    char line[64];
    for (int i = 0; i < lines && std::fgets(line, sizeof line, out); ++i)
        std::sscanf(line, "saved %d", &last);
    std::this_thread::sleep_for(std::chrono::microseconds(extraMicros));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? last : -1;
}

TEST(SaveKill, KilledSavesNeverLoseThePreviousSaveNorAStoredSetting) {
    testing::TempDir profile;
    {
        StoredSettings settings(profile.path() + "/settings.sqlite");
        settings.Set(keys::Rated, 1);
        settings.Set(keys::Difficulty, "Medium");
    }
    std::mt19937 random(20261225);
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int lines = std::uniform_int_distribution<int>(1, 12)(random);
        const int micros = std::uniform_int_distribution<int>(0, 6000)(random);
        const int reported = RunSaverAndKill(profile.path(), lines, micros);
        ASSERT_GE(reported, 1) << "the saver did not run or was not killed";

        auto world = testing::MakeWorld(nullptr, 1, profile.path());
        AutoSaveManager& manager =
            world->CreateObject(AutoSaveManager::kObjectName).AddComponent<AutoSaveManager>();
        SceneObject& object = world->CreateObject("TimeCounter");
        object.AddComponent<AutoSave>();
        TimeCounter& tc = object.AddComponent<TimeCounter>();
        tc.s_currGameModeTime = -1;
        manager.Load();
        EXPECT_EQ(world->log().Count(LogLevel::Error), 0u) << world->log().Entries().back().message;
        EXPECT_GE(tc.s_currGameModeTime, reported);
        const int coins = world->settings().Get(keys::CurrentCoins);
        EXPECT_GE(coins, reported);
        EXPECT_EQ(world->settings().Get(keys::CurrGiftTime), coins);  // one batch: both or neither
        EXPECT_TRUE(tc.s_currGameModeTime == coins || tc.s_currGameModeTime == coins + 1);
        EXPECT_EQ(world->settings().Get(keys::Rated), 1);
        EXPECT_EQ(world->settings().Get(keys::Difficulty), "Medium");
    }
}

}  // namespace
}  // namespace rs
