// Stored settings: typed keys with defaults, and durability across a killed process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    ASSERT_TRUE(s.Ok());
    // Reading a missing key returns the caller's default without storing it, as the HasKey check
    // on the next line confirms.
    EXPECT_EQ(s.GetInt("CurrentCoins", 150), 150);
    EXPECT_FALSE(s.HasKey("CurrentCoins"));
    s.SetInt("CurrentCoins", 75);
    s.SetFloat("Brightness", 0.25f);
    // Text with quotes and statement-like content must come back character for character, which
    // requires it to be handled as a value and not as part of a query.
    s.SetString("PlayerName", "it's \"quoted\"; DROP TABLE settings;");
    EXPECT_EQ(s.GetInt("CurrentCoins", 150), 75);
    EXPECT_FLOAT_EQ(s.GetFloat("Brightness"), 0.25f);
    EXPECT_EQ(s.GetString("PlayerName"), "it's \"quoted\"; DROP TABLE settings;");
    EXPECT_TRUE(s.HasKey("Brightness"));
    s.DeleteKey("Brightness");
    EXPECT_FALSE(s.HasKey("Brightness"));
    // The smallest int, written as a subtraction because the literal 2147483648 does not fit an
    // int. It checks that the full negative range survives storage.
    s.SetInt("CurrentCoins", -2147483647 - 1);
    EXPECT_EQ(s.GetInt("CurrentCoins"), -2147483647 - 1);
    s.DeleteAll();
    EXPECT_FALSE(s.HasKey("PlayerName"));
}

TEST(StoredSettings, KeptPerProfileAcrossWorlds) {
    testing::TempDir dir;
    {
        // The inner scope destroys the first world before the second one opens the same profile
        // directory, so the value must come from disk.
        auto world = testing::MakeWorld(nullptr, 1, dir.path());
        world->settings().SetInt("OpenMissions", 3);
    }
    auto world = testing::MakeWorld(nullptr, 1, dir.path());
    EXPECT_EQ(world->settings().GetInt("OpenMissions"), 3);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/rotorstage.log"));
}

TEST(StoredSettings, ADamagedFileIsMovedAsideOnceAndTheGameStartsOnDefaultsSayingSo) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/settings.sqlite";
    {
        StoredSettings s(path);
        // Fifty notes of 200 characters make 10,000 characters, more than one 4096-byte page can
        // hold, so the table is spread over several pages.
        for (int i = 0; i < 50; ++i)
            s.SetString("Note" + std::to_string(i), std::string(200, 'n'));
        s.SetInt("CurrentCoins", 500);
    }
    // Garbage over the settings table's root page (page 2; the file's header and schema on page 1 stay).
    auto damage = [&path] {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // With 4096-byte pages, offset 4096 is the first byte of page 2. Opening for both reading
        // and writing keeps the rest of the file, where writing alone would truncate it.
        file.seekp(4096);
        const std::string garbage(4096, '\xAB');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        return testing::ReadTextFile(path);
    };
    // The second round damages the fresh store created by the first. The name ".damaged" is then
    // taken, so the file must go to ".damaged-2" instead of overwriting the earlier one.
    for (const std::string& aside : {path + ".damaged", path + ".damaged-2"}) {
        SCOPED_TRACE(aside);
        const std::string damaged = damage();
        Log log;
        log.SetEchoToStderr(false);
        // Opening is what detects the damage, moves the file and starts a new one. The log is
        // declared first so that it outlives the store that holds a pointer to it.
        StoredSettings s(path, &log);
        ASSERT_TRUE(s.Ok());
        ASSERT_EQ(log.Count(LogLevel::Error), 1u);
        const std::string line = log.Entries().back().message;
        // Only the start and the end of the line are compared; the cause inside the parentheses is
        // left open.
        EXPECT_EQ(line.rfind("stored settings: '" + path + "' is damaged (", 0), 0u) << line;
        const std::string tail = "); moved it to '" + aside + "' and started with default settings";
        // The min keeps the subtraction from wrapping around when the line is shorter than the
        // expected ending.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
        EXPECT_EQ(testing::ReadTextFile(aside), damaged) << "kept as it was, for repair";
        EXPECT_EQ(s.GetInt("CurrentCoins", 150), 150);
        // The fresh store keeps what is saved from now on, without further complaint.
        s.SetInt("CurrentCoins", 25);
        EXPECT_EQ(s.GetInt("CurrentCoins"), 25);
        EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    }
    Log log;
    StoredSettings again(path, &log);
    // The 25 was saved in the second round after the move, so finding it here shows that the
    // replacement store is durable and opens without complaint.
    EXPECT_EQ(again.GetInt("CurrentCoins"), 25);
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

/// Runs the settings writer with `args`, waits for its one line, kills it with SIGKILL and returns the line.
std::string RunWriterAndKill(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // execv takes non-const pointers, hence the casts. The strings belong to args, which stays
        // alive until the process image is replaced.
        std::vector<char*> argv{const_cast<char*>(RS_SETTINGS_WRITER)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(RS_SETTINGS_WRITER, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test process; the parent then finds a normal exit and returns
        // "not killed".
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would wait forever if the
    // child ended without printing.
    close(fds[1]);
    char buf[16] = {};
    // Blocks until the writer has printed, so the kill cannot come before the state that the line
    // announces. Reading one byte less than the zeroed buffer keeps the text terminated.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The writer waits endlessly after its line, so an end by any other cause than a signal means
    // it failed to run as intended.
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
    // The 500 and 17 come from the second run, which replaced the 4321 of the first. The 2 and 1
    // of the held batch must not appear.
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
            // The end of this inner batch commits nothing by itself; its write waits for the outer
            // one.
            StoredSettings::Batch inner(s);
            s.SetString("Difficulty", "Hard");
        }
        StoredSettings reader(path);  // another connection sees nothing before the outer batch ends
        EXPECT_FALSE(reader.HasKey("Difficulty"));
        // The connection that owns the batch does see its own uncommitted writes.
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
    // Read twice on purpose: both reads must fall back to the default, while the log count below
    // must stay at one for the key.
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
    // A read with the wrong type leaves the stored value alone, so the int is still there for a
    // caller that asks for an int.
    EXPECT_EQ(s.GetInt("Difficulty"), 3);
}

}  // namespace
}  // namespace rs
