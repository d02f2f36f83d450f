// The LAN text screen on loopback: two screens that host and join exchange texts over TCP, raw peers that
// split, merge, overrun or withhold their texts, discovery between two screens, and a clean-up that returns
// with every kind of thread still waiting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "testing/test_world.h"
#include "testing/virtual_lan.h"
#include "transport/lan_sockets.h"

namespace rs::testing {
namespace {

int FreePort(int type) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
    close(s);
    return ntohs(at.sin_port);
}

struct LanScreen {
    LanScreen(int textPort, int discoveryPort) : world(MakeWorld(ProjectContent())) {
        EXPECT_TRUE(world->LoadSceneNow("LanText"));
        lan = world->Find("LanSockets")->GetComponent<LanSockets>();
        lan->textPort = textPort;
        lan->discoveryPort = discoveryPort;
        lan->discoveryAddress = "127.0.0.1";
    }
    ~LanScreen() { lan->CleanUp(); }
    void Type(const std::string& field, const std::string& text) {
        world->Find("Canvas/" + field)->GetComponent<InputField>()->SetText(text);
    }
    void Click(const std::string& button) {
        world->Find("Canvas/" + button)->GetComponent<Button>()->onClick.Invoke();
    }
    bool StepUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 4000; ++i) {
            if (condition()) return true;
            world->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    bool Logged(const std::string& text) {
        return StepUntil([&] { return world->log().Contains(text); });
    }
    std::size_t Count(const std::string& text) const { return world->log().Count(LogLevel::Info, text); }
    void Host() {
        Type("HostIpAddress", "127.0.0.1");
        Click("Button_Host");
        ASSERT_TRUE(Logged("Waiting for a connection..."));
        ASSERT_TRUE(Logged("Server Broadcasting"));
    }

    std::unique_ptr<World> world;
    LanSockets* lan = nullptr;
};

/// A plain TCP peer on loopback.
struct RawPeer {
    explicit RawPeer(int port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connected = connect(socket, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~RawPeer() { close(socket); }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    bool connected = false;
};

class LanSocketsTest : public ::testing::Test {
  protected:
    int textPort = FreePort(SOCK_STREAM);
    int discoveryPort = FreePort(SOCK_DGRAM);
    LanScreen host{textPort, discoveryPort};
};

TEST_F(LanSocketsTest, HostAndJoinerExchangeTexts) {
    host.Host();
    LanScreen joiner(textPort, discoveryPort);
    joiner.Type("JoinIpAddress", "127.0.0.1");
    joiner.Click("Button_Join");
    ASSERT_TRUE(joiner.Logged("Socket connected to 127.0.0.1:" + std::to_string(textPort)));
    ASSERT_TRUE(host.StepUntil([&] { return host.lan->IsServer(); }));
    EXPECT_FALSE(joiner.lan->IsServer());

    joiner.Type("MsgInput", "hello");
    joiner.Click("Button_Send");
    EXPECT_TRUE(joiner.world->log().Contains(LogLevel::Info, "Sent data : hello"));
    EXPECT_TRUE(host.Logged("Received data : hello<EOF>"));

    host.lan->SendStringOverLan("h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x88");
    EXPECT_TRUE(joiner.Logged("Received data : h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x88<EOF>"));

    // Larger than one read: logged once, whole, when its end marker has come.
    std::string long_text;
    for (int i = 0; long_text.size() < 3000; ++i)
        long_text += "line " + std::to_string(i) + " \xC3\xBC ";
    joiner.lan->SendStringOverLan(long_text);
    EXPECT_TRUE(host.Logged("Received data : " + long_text + "<EOF>"));
    host.world->StepFrames(5);
    EXPECT_EQ(host.Count("Received data : "), 2u);
}

TEST_F(LanSocketsTest, RawPeerTextsAreFramedByTheirEndMarker) {
    host.lan->maxTextBytes = 4096;
    host.Host();
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // each written on its own after a pause
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"two texts in one read are logged together", {"one<EOF>two<EOF>"}, {"one<EOF>two<EOF>"}},
        {"a letter split across two reads arrives whole",
         {"\xC3", "\xA9t\xC3", "\xA9<EOF>"},
         {"\xC3\xA9t\xC3\xA9<EOF>"}},
        {"a marker split across reads", {"split<E", "OF>"}, {"split<EOF>"}},
        {"text after a marker starts the next message",
         {"first<EOF>sec", "ond<EOF>"},
         {"first<EOF>", "second<EOF>"}},
        {"bytes that are not UTF-8 become replacement letters",
         {"a\xFF"
          "b\xC0\xAF<EOF>"},
         {"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD\xEF\xBF\xBD<EOF>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.world->log().Clear();
        RawPeer peer(textPort);
        ASSERT_TRUE(peer.connected);
        ASSERT_TRUE(host.StepUntil([&] { return host.lan->Connected(); }));
        for (const std::string& bytes : c.writes) {
            peer.Send(bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        for (const std::string& text : c.logged)
            EXPECT_TRUE(host.Logged("Received data : " + text)) << text;
        EXPECT_EQ(host.Count("Received data : "), c.logged.size());
    }
}

TEST_F(LanSocketsTest, EndlessTextIsCutOffAndASilentPeerBlocksNothing) {
    host.lan->maxTextBytes = 4096;
    host.Host();
    RawPeer chatty(textPort);
    ASSERT_TRUE(chatty.connected);
    ASSERT_TRUE(host.StepUntil([&] { return host.lan->Connected(); }));
    chatty.Send(std::string(5000, 'x'));
    EXPECT_TRUE(host.Logged("LAN text: 127.0.0.1:"));
    EXPECT_TRUE(host.world->log().Contains(
        LogLevel::Error, " sent more than 4096 bytes without \"<EOF>\"; closing the connection"));
    char byte = 0;
    EXPECT_LE(recv(chatty.socket, &byte, 1, 0), 0);
    EXPECT_EQ(host.Count("Received data : "), 0u);

    // A peer that connects and stays silent holds up neither discovery nor a later texting peer.
    RawPeer silent(textPort);
    ASSERT_TRUE(silent.connected);
    LanScreen seeker(FreePort(SOCK_STREAM), discoveryPort);
    seeker.Click("Button_Discover");
    EXPECT_TRUE(seeker.Logged("Received SomeResponseData from 127.0.0.1:" + std::to_string(discoveryPort)));
    EXPECT_TRUE(host.Logged("Received SomeRequestData from 127.0.0.1:"));
    EXPECT_TRUE(host.world->log().Contains(LogLevel::Info, ", sending response"));
    RawPeer talker(textPort);
    talker.Send("still here<EOF>");
    EXPECT_TRUE(host.Logged("Received data : still here<EOF>"));
}

TEST_F(LanSocketsTest, CleanUpReturnsPromptlyWithEveryThreadWaiting) {
    host.Host();
    RawPeer silent(textPort);
    ASSERT_TRUE(silent.connected);
    ASSERT_TRUE(host.StepUntil([&] { return host.lan->Connected(); }));
    // Nothing answers on this port, so the discovery thread waits for a reply.
    host.lan->discoveryPort = FreePort(SOCK_DGRAM);
    host.Click("Button_Discover");
    host.world->StepFrames(3);
    ASSERT_TRUE(host.lan->ThreadRunning());

    // Each thread waits without a time limit, so any bound shows that the clean-up waits for none of them;
    // a loaded machine may need more than a second to wake and join them all.
    auto done = std::async(std::launch::async, [&] { host.lan->CleanUp(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(host.lan->ThreadRunning());
    EXPECT_FALSE(host.lan->Connected());
    EXPECT_FALSE(host.lan->IsServer());
    char byte = 0;
    EXPECT_EQ(recv(silent.socket, &byte, 1, 0), 0);

    // The screen can host again after a clean-up.
    host.world->log().Clear();
    host.Host();
}

TEST_F(LanSocketsTest, FailuresAreLoggedWithTheirKind) {
    struct Case {
        const char* address;
        const char* logged;
    };
    const Case cases[] = {
        {"", "ArgumentNullException : no address to join"},
        {"not-an-address", "Unexpected exception : 'not-an-address' is not an IPv4 address"},
        {"127.0.0.1", "SocketException : Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        host.Type("JoinIpAddress", c.address);
        host.Click("Button_Join");
        EXPECT_TRUE(host.StepUntil([&] { return host.world->log().Contains(LogLevel::Error, c.logged); }));
        host.StepUntil([&] { return !host.lan->ThreadRunning(); });
    }
    host.lan->SendStringOverLan("nobody");
    EXPECT_TRUE(host.world->log().Contains(LogLevel::Error, "LAN text: no connection to send on"));
    EXPECT_FALSE(host.world->log().Contains("Sent data : nobody"));
}

// Two devices of a virtual LAN on the standard ports: the seeker's broadcast on the LAN's broadcast address
// finds the host by its LAN address, and the two then exchange a text over it.
TEST(LanSocketsVirtualLan, DiscoveryFindsTheHostOnAnotherDeviceAndTheyExchangeATextOverTheLan) {
    VirtualLan network(2);
    NEED_NAMESPACES(network);
    // Sockets and threads belong to the network of the thread that opens or starts them, so each screen's
    // buttons are pressed while the test thread is on that screen's device.
    auto onDevice = [&](int device, const std::function<void()>& action) {
        NetworkScope back;
        ASSERT_TRUE(network.EnterDevice(device)) << std::strerror(errno);
        action();
    };
    const int textPort = LanSockets::kTextPort, discoveryPort = LanSockets::kDiscoveryPort;
    LanScreen host(textPort, discoveryPort), seeker(textPort, discoveryPort);
    host.lan->discoveryAddress = seeker.lan->discoveryAddress = VirtualLan::BroadcastAddress();
    onDevice(0, [&] {
        host.Type("HostIpAddress", VirtualLan::Address(0));
        host.Click("Button_Host");
    });
    ASSERT_TRUE(host.Logged("Server Broadcasting"));
    onDevice(1, [&] { seeker.Click("Button_Discover"); });
    EXPECT_TRUE(seeker.Logged("Received SomeResponseData from " + VirtualLan::Address(0) + ":" +
                              std::to_string(discoveryPort)));
    EXPECT_TRUE(host.Logged("Received SomeRequestData from " + VirtualLan::Address(1) + ":"));

    onDevice(1, [&] {
        seeker.Type("JoinIpAddress", VirtualLan::Address(0));
        seeker.Click("Button_Join");
    });
    ASSERT_TRUE(
        seeker.Logged("Socket connected to " + VirtualLan::Address(0) + ":" + std::to_string(textPort)));
    seeker.lan->SendStringOverLan("across the lan");
    EXPECT_TRUE(host.Logged("Received data : across the lan<EOF>"));
    host.lan->CleanUp();
    seeker.lan->CleanUp();
}

}  // namespace
}  // namespace rs::testing
