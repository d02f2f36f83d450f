// Settings of outside services: where each value comes from, what is refused, and that secrets stay hidden.
#include "platform/config/service_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "testing/test_world.h"

namespace rs {
namespace {

// The stream is a temporary that is closed at the end of its statement, so the text is on disk
// before the path is returned. Each call in the same directory overwrites the previous file.
std::string WriteFile(const testing::TempDir& dir, const std::string& text) {
    const std::string path = dir.path() + "/services.conf";
    std::ofstream(path) << text;
    return path;
}

TEST(ServiceSettings, TheCommandLineOverridesTheEnvironmentWhichOverridesTheFile) {
    testing::TempDir dir;
    // Also covers the file syntax: a comment, a blank line, spaces around a line, and '=' with and
    // without spaces.
    const std::string path = WriteFile(dir,
                                       "# a deployment\n"
                                       "\n"
                                       "stun.host = stun.file.test\n"
                                       "  stun.port=3478  \n"
                                       "directory.url = http://file.test/matchdatabase.php?\n");
    ServiceSettings s;
    std::string error;
    // Sources are applied from weakest to strongest. The host is set by file and command line, the
    // port by file and environment, so each step has a value to override.
    ASSERT_TRUE(s.LoadFile(path, error)) << error;
    const std::map<std::string, std::string> environment = {{"ROTORSTAGE_STUN_PORT", "3479"},
                                                            {"ROTORSTAGE_DIRECTORY_SECRET", "from env"}};
    // The lookup function stands in for the process environment, so real variables cannot affect
    // the test. A null result means the variable is not set.
    ASSERT_TRUE(s.ReadEnvironment(error, [&](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    })) << error;
    ASSERT_TRUE(s.Set("stun.host", "stun.cli.test", error)) << error;

    EXPECT_EQ(s.Text("stun.host"), "stun.cli.test");
    EXPECT_EQ(s.Number("stun.port"), 3479);
    EXPECT_EQ(s.Text("directory.url"), "http://file.test/matchdatabase.php?");
    EXPECT_EQ(s.Text("directory.secret"), "from env");
    EXPECT_EQ(s.Number("net.max-packet-bytes"), 65536) << "the default where nothing sets it";
    EXPECT_EQ(s.Text("lan.game-key"), "rotor_duel");
    // A fresh object is used, since the host has been set on the one above.
    EXPECT_EQ(ServiceSettings().Get("stun.host"), std::nullopt) << "no address is built in";
    EXPECT_EQ(ServiceSettings().Number("stun.port"), 19302);
}

TEST(ServiceSettings, BadValuesAreRefusedWithTheReasonAndNeverQuoteASecret) {
    struct Case {
        std::string key, value, message;
    };
    // The numbers sit just outside the allowed ranges, such as 0 and 65536 for a port, or 16777217
    // for a byte count. "80x" checks that trailing text is refused and not cut off.
    const Case cases[] = {
        {"stun.hots", "x", "unknown setting 'stun.hots'"},
        {"stun.port", "0", "setting stun.port = '0': not a port from 1 to 65535"},
        {"stun.port", "65536", "not a port"},
        {"stun.port", "80x", "not a port"},
        {"net.max-packet-bytes", "-1", "not a byte count from 1 to 16777216"},
        {"net.max-packet-bytes", "16777217", "not a byte count"},
        {"stun.host", "a\x01b", "holds a control character"},
        {"directory.secret", std::string(5000, 's'), "setting directory.secret: longer than 4096 bytes"},
        {"lan.game-key", "hunter\t2", "setting lan.game-key: holds a control character"},
    };
    for (const Case& c : cases) {
        ServiceSettings s;
        std::string error;
        EXPECT_FALSE(s.Set(c.key, c.value, error)) << c.key;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Find gives null for the misspelt key, so it is tested before its type is read.
        if (ServiceSettings::Find(c.key) &&
            ServiceSettings::Find(c.key)->type == ServiceSettingType::Secret) {
            // Looks for the first three characters only, so an error quoting a shortened secret,
            // such as "hun", fails as well.
            EXPECT_EQ(error.find(c.value.substr(0, 3)), std::string::npos) << error;
        }
        EXPECT_EQ(s.Get(c.key), ServiceSettings().Get(c.key)) << "a refused value changes nothing";
    }
}

TEST(ServiceSettings, ABadFileNamesTheLineAndBadEnvironmentTheVariable) {
    testing::TempDir dir;
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"stun.port = 3478\nstun.host\n", "services.conf:2: expected 'key = value'"},
        {"\n\nstun.port = big\n", "services.conf:3: setting stun.port = 'big': not a port"},
        {"# ok\nlan.game-key = hunter2\nno.such = 1\n", "services.conf:3: unknown setting 'no.such'"},
        {std::string((1 << 20) + 1, '#'), "is larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        ServiceSettings s;
        std::string error;
        EXPECT_FALSE(s.LoadFile(WriteFile(dir, c.text), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
    ServiceSettings s;
    std::string error;
    EXPECT_FALSE(s.LoadFile(dir.path() + "/missing.conf", error));
    EXPECT_NE(error.find("cannot read the settings file"), std::string::npos) << error;
    // Only this one variable is present, so the error must name it, along with the setting it
    // feeds.
    EXPECT_FALSE(s.ReadEnvironment(error, [](const char* name) -> const char* {
        return std::string(name) == "ROTORSTAGE_STUN_PORT" ? "none" : nullptr;
    }));
    EXPECT_NE(error.find("ROTORSTAGE_STUN_PORT: setting stun.port = 'none'"), std::string::npos) << error;
}

TEST(ServiceSettings, UsageListsEverySettingAndDescribeHidesSecrets) {
    const std::string usage = ServiceSettings::Usage();
    EXPECT_NE(usage.find("--config FILE"), std::string::npos);
    for (const ServiceSettingInfo& info : ServiceSettings::Known()) {
        EXPECT_NE(usage.find(ServiceSettings::EnvironmentName(info.key)), std::string::npos) << info.key;
        // Settings kept off the command line still need their environment name in the usage text,
        // so that check comes before this skip.
        if (!info.onCommandLine) continue;
        EXPECT_NE(usage.find(ServiceSettings::OptionName(info.key)), std::string::npos) << info.key;
        // Compares addresses, so FindOption must return the entry in the known list itself. The
        // loop has to bind by reference; a copy would have another address.
        EXPECT_EQ(ServiceSettings::FindOption(ServiceSettings::OptionName(info.key)), &info);
    }
    // The backend's password never goes on a command line, where every user of the machine can read it.
    EXPECT_EQ(ServiceSettings::FindOption("--backend-password"), nullptr);
    EXPECT_EQ(usage.find("--backend-password"), std::string::npos);
    EXPECT_NE(usage.find("ROTORSTAGE_BACKEND_PASSWORD"), std::string::npos);
    // An option turns dots into hyphens after a leading "--". A variable turns both dots and
    // hyphens into underscores, in capitals after ROTORSTAGE_.
    EXPECT_EQ(ServiceSettings::OptionName("net.max-packet-bytes"), "--net-max-packet-bytes");
    EXPECT_EQ(ServiceSettings::EnvironmentName("net.max-packet-bytes"), "ROTORSTAGE_NET_MAX_PACKET_BYTES");
    EXPECT_EQ(usage.find("rotor_duel"), std::string::npos) << "a secret's default is not shown";
    EXPECT_NE(usage.find("(default 19302)"), std::string::npos);

    ServiceSettings s;
    std::string error;
    EXPECT_EQ(s.Describe("directory.secret"), "(not set)");
    ASSERT_TRUE(s.Set("directory.secret", "hunter2", error));
    ASSERT_TRUE(s.Set("stun.host", "stun.test", error));
    EXPECT_EQ(s.Describe("directory.secret"), "(set)");
    // Never set in this test: its built-in default alone makes it count as set, and the default
    // itself stays hidden.
    EXPECT_EQ(s.Describe("lan.game-key"), "(set)");
    EXPECT_EQ(s.Describe("stun.host"), "stun.test");
    EXPECT_EQ(s.Describe("directory.url"), "(not set)");
}

}  // namespace
}  // namespace rs
