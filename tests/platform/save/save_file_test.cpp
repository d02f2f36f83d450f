// Save files: what is written reads back; a damaged file is reported once, moved aside and kept until the
// next good save; an interrupted write leaves the previous save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/save/save_file.h"
#include "testing/test_world.h"

namespace rs {
namespace {

namespace fs = std::filesystem;

// Calls SaveFile's Read and Write directly on files that the tests plant or spoil with WriteText.
// Read answers with a status, fills the body and reports damage to the log, while Write returns
// false and explains itself in an error string. The two are linked through the files beside the
// save: Read moves a damaged file aside, and the next successful Write removes that copy.
// WriteText writes in binary so the bytes stay exact, and its stream is closed by the time it
// returns.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SaveFile, WrittenBodiesReadBackAndAnInterruptedWriteLeavesThePreviousOne) {
    testing::TempDir dir;
    Log log;
    log.SetEchoToStderr(false);
    SaveFile file(dir.path() + "/saves/autosave.json");
    nlohmann::json body;
    // A save that does not exist yet is an ordinary state: it has its own status and, as the count
    // further down shows, logs no error.
    EXPECT_EQ(file.Read(body, log), SaveFile::ReadStatus::Missing);
    std::string error;
    ASSERT_TRUE(file.Write({{"objects", {{"A", 1}}}}, error)) << error;
    ASSERT_TRUE(file.Write({{"objects", {{"A", 2}}}}, error)) << error;
    // A crash after writing the new file but before renaming it leaves a stray new file behind.
    WriteText(file.path() + ".new", "rotorstage-save 1 9999 00");
    // Read looks only at the real path, so the stray file neither replaces the value 2 nor counts
    // as damage.
    EXPECT_EQ(file.Read(body, log), SaveFile::ReadStatus::Ok);
    EXPECT_EQ(body["objects"]["A"], 2);
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    ASSERT_TRUE(file.Write({{"objects", {{"A", 3}}}}, error)) << error;
    // The next write reuses the same temporary name and renames it into place, so the stray file
    // does not pile up.
    EXPECT_FALSE(fs::exists(file.path() + ".new"));
}

TEST(SaveFile, ADamagedFileIsReportedOnceAndKeptAsideUntilTheNextGoodSave) {
    const std::string good = SaveFile::Encode({{"objects", {{"TimeCounter", {{"s_x", 5}}}}}});
    std::string flipped = good;
    // Flips one bit and keeps the length, so the length alone cannot show the damage and the
    // checksum has to.
    flipped[flipped.size() - 3] ^= 0x01;
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // Each text fails at a different check. The last one has a header that matches its one-byte
    // body, so reading gets as far as parsing the JSON.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 4), "truncated ("},
        {"one byte changed", flipped, "checksum mismatch"},
        {"empty", "", "no header line"},
        {"another file", "{\"objects\": {}}\n", "not a save file"},
        {"newer version", "rotorstage-save 7 2 0\n{}", "unknown version 7"},
        {"not json", "rotorstage-save 1 1 44bda0d473cdbe68\n{", "the body is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        Log log;
        log.SetEchoToStderr(false);
        SaveFile file(dir.path() + "/autosave.json");
        WriteText(file.path(), c.text);
        // Starts with old content to show that a damaged read leaves an empty object behind, not
        // what the caller had before.
        nlohmann::json body{{"stale", true}};
        EXPECT_EQ(file.Read(body, log), SaveFile::ReadStatus::Damaged);
        EXPECT_EQ(body, nlohmann::json::object());
        ASSERT_EQ(log.Count(LogLevel::Error), 1u);
        const std::string line = log.Entries().back().message;
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // line begins with the text.
        EXPECT_EQ(line.rfind("save: '" + file.path() + "' is damaged (", 0), 0u) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(line.find("kept as '" + file.path() + ".damaged' until the next good save"),
                  std::string::npos);
        const std::string aside = file.path() + SaveFile::kDamagedSuffix;
        // The copy holds the damaged bytes unchanged, even when there are none.
        EXPECT_EQ(testing::ReadTextFile(aside), c.text);
        // The file was moved away by the first read, so the second finds nothing at the path and
        // has nothing to report.
        EXPECT_EQ(file.Read(body, log), SaveFile::ReadStatus::Missing);  // reported once
        EXPECT_EQ(log.Count(LogLevel::Error), 1u);
        std::string error;
        ASSERT_TRUE(file.Write({{"objects", nlohmann::json::object()}}, error));
        EXPECT_FALSE(fs::exists(aside));
    }
}

TEST(SaveFile, AFolderThatCannotHoldTheSaveIsAnError) {
    testing::TempDir dir;
    // A regular file already has the folder's name, so the folder cannot be made. The write then
    // fails at its first file, the one ending in .new, which is why the error names that one.
    WriteText(dir.path() + "/saves", "a file where the folder should be");
    SaveFile file(dir.path() + "/saves/autosave.json");
    std::string error;
    EXPECT_FALSE(file.Write({{"objects", nlohmann::json::object()}}, error));
    EXPECT_NE(error.find("cannot create '" + file.path() + ".new'"), std::string::npos) << error;
}

}  // namespace
}  // namespace rs
