// The secure store in a profile folder: values come back in another process's store, the key file is the
// user's only, nothing is readable in the clear, and a tampered or moved value does not open.
#include "platform/securestore/secure_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/test_world.h"

namespace rs {
namespace {

// Stores values through one SecureStore, opens a second on the same folder to read them back, and
// then rewrites the data file by hand to see what is refused. Calls return a bool and explain a
// failure in the error string; a Get that fails with an empty error just means that nothing is
// stored under the name. The key and the sealed values are in separate files, so the tests can
// change either one alone. A store given an empty folder name works in memory.
TEST(SecureStore, KeepsValuesEncryptedUnderAKeyOnlyTheUserReads) {
    testing::TempDir dir;
    const std::string folder = dir.path() + "/profile";
    std::string value, error;
    {
        SecureStore store(folder);
        EXPECT_FALSE(store.Get("backend.password", value, error));
        EXPECT_EQ(error, "") << "nothing stored is not an error";
        ASSERT_TRUE(store.Set("backend.password", "hunter2-but-longer", error)) << error;
        ASSERT_TRUE(store.Set("other", "second value", error)) << error;
    }
    struct stat st {};
    ASSERT_EQ(stat((folder + "/secure.key").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string data = testing::ReadTextFile(folder + "/secure.dat");
    EXPECT_EQ(data.find("hunter2"), std::string::npos) << "the value is stored in the clear";

    SecureStore again(folder);
    ASSERT_TRUE(again.Get("backend.password", value, error)) << error;
    EXPECT_EQ(value, "hunter2-but-longer");
    ASSERT_TRUE(again.Remove("other", error));
    EXPECT_FALSE(again.Get("other", value, error));

    // A sealed value moved under another name does not open: the name is part of what is authenticated.
    const std::size_t tab = data.find('\t');
    // A line is a name, a tab and the sealed value, so this takes the first line's value: the text
    // between the first tab and the first line break.
    const std::string sealed = data.substr(tab + 1, data.find('\n') - tab - 1);
    {
        std::ofstream(folder + "/secure.dat")
            << "backend.password\t" << sealed << "\nmoved\t" << sealed << "\n";
    }
    SecureStore tampered(folder);
    EXPECT_FALSE(tampered.Get("moved", value, error));
    EXPECT_EQ(error, "the stored moved does not open with this profile's key");
    std::string flipped = sealed;
    // Swaps the last character for one that is sure to differ, and keeps the length.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    { std::ofstream(folder + "/secure.dat") << "backend.password\t" << flipped << "\n"; }
    // The same store object sees the rewritten file, so Get works from the file as it is now and
    // not from an earlier copy.
    EXPECT_FALSE(tampered.Get("backend.password", value, error));
    EXPECT_EQ(error, "the stored backend.password does not open with this profile's key");
    { std::ofstream(folder + "/secure.dat") << "no tab here\n"; }
    EXPECT_FALSE(tampered.Get("backend.password", value, error));
    // A line without a tab cannot be split into name and value, so the error is about the whole
    // file and not about one name.
    EXPECT_EQ(error, folder + "/secure.dat is damaged");
}

TEST(SecureStore, NarrowsAKeyFileOthersCouldReadAndKeepsMemoryStoresApart) {
    testing::TempDir dir;
    std::string value, error;
    {
        SecureStore store(dir.path());
        ASSERT_TRUE(store.Set("p", "v", error));
    }
    // 0644 lets the group and others read the key.
    chmod((dir.path() + "/secure.key").c_str(), 0644);
    SecureStore store(dir.path());
    // A key file that is too open does not block the read: the value still opens, the mode is
    // narrowed and a warning is kept for TakeWarnings.
    ASSERT_TRUE(store.Get("p", value, error)) << error;
    struct stat st {};
    stat((dir.path() + "/secure.key").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto warnings = store.TakeWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              dir.path() + "/secure.key could be read by other users; it is now the user's only");

    // Uses the same name "p" as the store on disk, and gets back its own value, not "v".
    SecureStore memory("");
    ASSERT_TRUE(memory.Set("p", "in memory", error));
    ASSERT_TRUE(memory.Get("p", value, error));
    EXPECT_EQ(value, "in memory");
    // Refused for the space and the exclamation mark in the name; the next call is refused for the
    // length of its value.
    EXPECT_FALSE(memory.Set("bad name!", "x", error));
    EXPECT_FALSE(memory.Set("p", std::string(5000, 'x'), error));
}

}  // namespace
}  // namespace rs
