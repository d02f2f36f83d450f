// The server configuration page fetched from rotorstage-directory on loopback with Basic authentication:
// which values land in which field, CRLF pages, repeated and missing labels, refused credentials, and the
// rule that credentials never travel over plain HTTP to a host other than loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/config/service_settings.h"
#include "testing/directory_process.h"
#include "transport/web_rtc_server_config.h"

namespace rs::testing {
namespace {

constexpr const char* kLogin = "stage-op";
// The colon is deliberate test data: Basic authentication joins login and password with a colon,
// so the receiver must split at the first one and keep the rest as password.
constexpr const char* kPassword = "pa:ss w0rd";

// The temporary stream is closed at the end of the statement, so the text is on disk when this
// returns. Binary mode keeps CRLF and LF exactly as written, and truncation replaces the previous
// page.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class ConfigPageTest : public ::testing::Test {
  protected:
    // The lambda runs while the directory member is being initialised, so both files exist before
    // the process is started with their paths. It uses files and page, which works because they
    // are declared, and therefore constructed, earlier.
    ConfigPageTest()
        : page(files.path() + "/servers.txt"), directory([this] {
              WriteFile(files.path() + "/credentials", std::string(kLogin) + ":" + kPassword + "\n");
              WriteFile(page, "");
              return std::vector<std::string>{"--config-page", page, "--config-credentials",
                                              files.path() + "/credentials"};
          }()) {}

    std::string Url() const { return directory.BaseUrl() + "config"; }

    /// A world whose config component starts on the next step with these credentials.
    std::unique_ptr<World> Fetch(const std::string& login, const std::string& password,
                                 WebRTCServerConfig*& config) {
        // The component belongs to the returned world; the pointer handed back through config is
        // valid only while the caller keeps that world.
        auto world = MakeWorld();
        SceneObject& object = world->CreateObject("ServerConfig");
        config = &object.AddComponent<WebRTCServerConfig>();
        config->serverConfigUrl = Url();
        config->serverLoginName = login;
        config->serverPassword = password;
        // Recognisable starting values let a test tell a field that was left alone from one that
        // was set to an empty string.
        config->webRTCSignalingUrl = "unchanged-signaling";
        config->webRTCIceServer2Url = "unchanged-ice";
        config->matchUpServerUrl = "unchanged-matchup";
        config->matchUpIpSourceUrl = "unchanged-source";
        bool started = false;
        // Waits for two things in turn: a request seen in flight, then none in flight. Testing the
        // count alone would end the loop before the first step, when it is still zero. At 1 ms or
        // more per round, 5000 rounds give at least five seconds before giving up.
        for (int i = 0; i < 5000 && (!started || config->RequestsInFlight() > 0); ++i) {
            world->Step(1.0f / 60.0f);
            started = started || config->RequestsInFlight() > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(started);
        world->Step(1.0f / 60.0f);
        return world;
    }

    // Keep this order: construction of the directory needs the two members above it, and
    // destruction in reverse ends the directory object before its temporary files go.
    TempDir files;
    std::string page;
    DirectoryProcess directory;
};

TEST_F(ConfigPageTest, ValuesFollowTheirLabels) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    struct Case {
        const char* name;
        std::string page;
        std::array<std::string, 4> expected;  // signaling, ice 2, match-up server, ip source
    };
    // A value is the line straight after its label; lines such as "note" that are neither are
    // passed over. The last two cases differ in where the empty line stands: followed by further
    // lines it is the value and clears the field, but when only the page's closing line ends come
    // after the label, the field keeps its value.
    const std::vector<Case> cases = {
        {"any order, with comments",
         "# servers\nMatchUp Ip Source Url\nhttps://ip.example.test/\nWebRTC Signaling "
         "Url\nwss://sig.test:8443\n"
         "note\nMatchUp Server Url\nmatch.test:7000\nWebRTC Ice Server 2 Url\nturn:ice.test\n",
         {"wss://sig.test:8443", "turn:ice.test", "match.test:7000", "https://ip.example.test/"}},
        {"CRLF line ends",
         "WebRTC Signaling Url\r\nwss://a\r\nWebRTC Ice Server 2 Url\r\nturn:b\r\nMatchUp Server Url\r\n"
         "c:1\r\nMatchUp Ip Source Url\r\nhttp://d/\r\n",
         {"wss://a", "turn:b", "c:1", "http://d/"}},
        {"a repeated label takes its first value",
         "WebRTC Signaling Url\nfirst\nWebRTC Signaling Url\nsecond\n",
         {"first", "unchanged-ice", "unchanged-matchup", "unchanged-source"}},
        {"a label on the last line and a missing label leave their fields",
         "  \nMatchUp Server Url\nm\nWebRTC Ice Server 2 Url\n\n",
         {"unchanged-signaling", "unchanged-ice", "m", "unchanged-source"}},
        {"an empty line after a label is its value",
         "WebRTC Signaling Url\n\nMatchUp Server Url\nm\n",
         {"", "unchanged-ice", "m", "unchanged-source"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten while the directory is already running, so the cases rely on it serving the
        // file's current content.
        WriteFile(page, c.page);
        WebRTCServerConfig* config = nullptr;
        auto world = Fetch(kLogin, kPassword, config);
        EXPECT_EQ(config->webRTCSignalingUrl, c.expected[0]);
        EXPECT_EQ(config->webRTCIceServer2Url, c.expected[1]);
        EXPECT_EQ(config->matchUpServerUrl, c.expected[2]);
        EXPECT_EQ(config->matchUpIpSourceUrl, c.expected[3]);
        // Cuts the page at its first CR or LF and expects that line in the log, for example "#
        // servers" in the first case and two spaces in the fourth.
        EXPECT_TRUE(world->log().Contains(LogLevel::Info, c.page.substr(0, c.page.find_first_of("\r\n"))));
        EXPECT_EQ(WebRTCServerConfig::Instance(*world), config);
    }
}

TEST_F(ConfigPageTest, WrongCredentialsLeaveEveryField) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    // The page holds a valid label and value, so a changed field would reveal that the fetch got
    // through despite the refusal.
    WriteFile(page, "WebRTC Signaling Url\nwss://secret-host\n");
    // Covers a wrong password for a known login, the right password for an unknown login, and no
    // credentials.
    for (const auto& [login, password] : std::vector<std::pair<std::string, std::string>>{
             {kLogin, "wrong"}, {"someone", kPassword}, {"", ""}}) {
        SCOPED_TRACE(login + ":" + password);
        WebRTCServerConfig* config = nullptr;
        auto world = Fetch(login, password, config);
        EXPECT_EQ(config->webRTCSignalingUrl, "unchanged-signaling");
        EXPECT_TRUE(
            world->log().Contains(LogLevel::Error, "Server configuration: fetching " + Url() + " failed"));
        // Every text contains the empty string, so with an empty password the search would always
        // succeed; a control character is looked for in its place.
        EXPECT_FALSE(world->log().Contains(password.empty() ? std::string("\x01") : password));
    }
}

TEST(ConfigCredentials, GoOnlyOverHttpsOrToLoopbackUnlessAllowed) {
    // The two flags are the expected answers without and with plain HTTP allowed by the setting.
    struct Case {
        const char* url;
        bool allowed;
        bool allowedWithSetting;
    };
    const Case cases[] = {
        {"https://config.example.test/servers.txt", true, true},
        {"HTTPS://config.example.test/", true, true},
        {"http://127.0.0.1:8080/config", true, true},
        {"http://localhost/config", true, true},
        {"http://[::1]:9/config", true, true},
        {"http://config.example.test/servers.txt", false, true},
        {"http://127.0.0.1.example.test/config", false, true},
        {"http://127.0.0.1@config.example.test/", false, true},
        {"http://localhost.example.test:80/", false, true},
        {"ftp://127.0.0.1/config", false, false},
        {"127.0.0.1/config", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebRTCServerConfig::CredentialsMayGoTo(c.url, false), c.allowed);
        EXPECT_EQ(WebRTCServerConfig::CredentialsMayGoTo(c.url, true), c.allowedWithSetting);
    }
}

TEST(ConfigCredentials, SettingsSupplyThePageAndRefusePlainHttpElsewhere) {
    auto settings = std::make_shared<ServiceSettings>();
    std::string error;
    // Plain HTTP to a host that is not loopback, with config.allow-plain-http left unset, is the
    // combination that must be refused.
    ASSERT_TRUE(settings->Set("config.url", "http://198.18.0.1/config", error)) << error;
    ASSERT_TRUE(settings->Set("config.login", "op", error)) << error;
    ASSERT_TRUE(settings->Set("config.password", "hunter22", error)) << error;
    WorldOptions options;
    options.logToStderr = false;
    options.services = settings;
    World world(std::move(options));
    auto& config = world.CreateObject("ServerConfig").AddComponent<WebRTCServerConfig>();
    // Read before any frame has run, so the settings are already in the fields once the component
    // has been added.
    EXPECT_EQ(config.serverConfigUrl, "http://198.18.0.1/config");
    EXPECT_EQ(config.serverLoginName, "op");
    EXPECT_EQ(config.serverPassword, "hunter22");
    world.Step(1.0f / 60.0f);
    // No request is pending after the frame in which the refusal is logged.
    EXPECT_EQ(config.RequestsInFlight(), 0u);
    EXPECT_TRUE(
        world.log().Contains(LogLevel::Error,
                             "Server configuration: refusing to send credentials to "
                             "http://198.18.0.1/config (use HTTPS, or set config.allow-plain-http = yes)"));
    EXPECT_FALSE(world.log().Contains("hunter22"));
}

}  // namespace
}  // namespace rs::testing
