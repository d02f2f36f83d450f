// LAN sessions between real rotorstage processes: on loopback with typed addresses, and on a virtual LAN of
// network namespaces this test makes and removes itself (198.18.0.0/24, broadcast discovery on port 5000),
// in both topologies, once with a tenth of all packets dropped.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "testing/test_world.h"
#include "testing/virtual_lan.h"

namespace rs {
namespace {

std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
}

// How long a step of a session may take on a loaded machine before the test gives up on it.
constexpr auto kPatience = std::chrono::seconds(60);
// Every process ends by itself after this, should the test not stop it.
constexpr double kLongestRunSeconds = 180;
// The sending peer's script starts this long after the process: it is started once the others are
// connected, and needs only to connect itself first.
constexpr double kScriptStart = 5;

/// One rotorstage process of the LanLink scene, stopped by the test (as by Ctrl-C); its log file is written
/// line by line and read while it runs.
class Peer {
  public:
    Peer(std::vector<std::string> prefix, std::vector<std::string> args, const std::string& script = {}) {
        if (!script.empty()) std::ofstream(profile_.path() + "/input.txt") << script;
        std::vector<std::string> argv = std::move(prefix);
        argv.push_back(std::string(RS_BIN_DIR) + "/rotorstage");
        for (const char* a : {"--headless", "--scene", "LanLink", "--profile"})
            argv.push_back(a);
        argv.push_back(profile_.path());
        argv.push_back("--frames");
        argv.push_back(std::to_string(static_cast<int>(kLongestRunSeconds * 60)));
        if (!script.empty()) {
            argv.push_back("--input");
            argv.push_back(profile_.path() + "/input.txt");
        }
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = profile_.path() + "/out.txt";
        pid_ = fork();
        if (pid_ == 0) {
            freopen(out.c_str(), "w", stdout);
            freopen(out.c_str(), "a", stderr);
            std::vector<char*> raw;
            for (std::string& a : argv)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            execvp(raw[0], raw.data());
            _exit(127);
        }
    }
    ~Peer() {
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    /// Waits until the log holds at least `count` lines with `text`; false when the process ended first or
    /// after kPatience.
    bool WaitForLog(const std::string& text, std::size_t count = 1) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            const bool running = Running();
            if (LinesWith(Log(), text).size() >= count) return true;
            if (!running) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    /// Asks the process to quit, as Ctrl-C does: it leaves the session and ends.
    void Stop() {
        if (Running()) kill(pid_, SIGTERM);
    }
    /// Stops the process and waits for its end; the exit status.
    int StopAndWait() {
        Stop();
        if (Running()) {
            int status = 0;
            waitpid(pid_, &status, 0);
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exit_;
    }
    std::string Log() const { return testing::ReadTextFile(profile_.path() + "/rotorstage.log"); }
    std::string Output() const { return testing::ReadTextFile(profile_.path() + "/out.txt"); }

  private:
    bool Running() {
        if (exit_ != kRunning) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    static constexpr int kRunning = -1000;
    testing::TempDir profile_;
    pid_t pid_ = -1;
    int exit_ = kRunning;
};

/// What a peer's log shows once it is in the session with a player id.
constexpr const char* kHasPlayerId = "player network spawn : ";
constexpr const char* kHosting = "[SERVER] Server hosted on : ";

/// A UDP port of loopback that is free now (the host takes it a moment later).
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Typing appends to the message field, so it is focused and cleared before each message.
std::string ClearedSequenceScript(double start, int count) {
    std::ostringstream s;
    for (int i = 0; i < count; ++i) {
        const double t = start + 0.06 * i;
        char text[32];
        std::snprintf(text, sizeof text, "17|Seq_%02d", i);
        s << t << " type Canvas/MsgInput \"\"\n";
        for (int k = 0; k < 9; ++k)
            s << t << " key Backspace\n";
        s << t << " type Canvas/MsgInput \"" << text << "\"\n";
        s << t << " click Canvas/Button_SendDebug\n";
    }
    return s.str();
}

void ExpectSequenceOnceInOrder(const std::string& log, int count) {
    const auto lines = LinesWith(log, "Debug message : 17|Seq_");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count)) << log;
    for (int i = 0; i < count; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "Debug message : 17|Seq_%02d", i);
        EXPECT_NE(lines[i].find(text), std::string::npos) << lines[i];
    }
}

TEST(LanSession, LoopbackServerClientWithTypedAddresses) {
    const std::string port = std::to_string(FreeLoopbackPort());
    Peer host({}, {"--host", "--lan-port", port, "--players", "3"});
    ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
    Peer first({}, {"--join", "127.0.0.1:" + port, "--lan-port", port});
    ASSERT_TRUE(first.WaitForLog(kHasPlayerId)) << first.Log();
    Peer second({}, {"--join", "127.0.0.1:" + port, "--lan-port", port},
                ClearedSequenceScript(kScriptStart, 5));
    // The second joiner's messages reach the host, and the first joiner through the host.
    EXPECT_TRUE(host.WaitForLog("Debug message : 17|Seq_04")) << host.Log();
    EXPECT_TRUE(first.WaitForLog("Debug message : 17|Seq_04")) << first.Log();
    // The host leaves first: both joiners lose it.
    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    EXPECT_TRUE(first.WaitForLog("[CLIENT] We disconnected because RemoteConnectionClose")) << first.Log();
    EXPECT_TRUE(second.WaitForLog("[CLIENT] We disconnected because RemoteConnectionClose")) << second.Log();
    EXPECT_EQ(second.StopAndWait(), 0) << second.Output();
    EXPECT_EQ(first.StopAndWait(), 0) << first.Output();
    const std::string h = host.Log(), a = first.Log(), b = second.Log();
    EXPECT_EQ(LinesWith(h, "[SERVER] We have new peer 127.0.0.1:").size(), 2u) << h;
    ASSERT_FALSE(LinesWith(a, kHasPlayerId).empty()) << a;
    ASSERT_FALSE(LinesWith(b, kHasPlayerId).empty()) << b;
    EXPECT_NE(LinesWith(a, kHasPlayerId)[0].find("0|1|1"), std::string::npos) << a;
    EXPECT_NE(LinesWith(b, kHasPlayerId)[0].find("0|1|2"), std::string::npos) << b;
    ExpectSequenceOnceInOrder(h, 5);
    ExpectSequenceOnceInOrder(a, 5);
    EXPECT_TRUE(LinesWith(a, "Mesh connected to").empty());
}

TEST(LanSession, LoopbackMeshWithTypedAddresses) {
    const std::string port = std::to_string(FreeLoopbackPort());
    Peer host({}, {"--host", "--mesh", "--lan-port", port, "--players", "3"});
    ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
    Peer first({}, {"--join", "127.0.0.1:" + port, "--mesh", "--lan-port", port, "--players", "3"});
    ASSERT_TRUE(first.WaitForLog(kHasPlayerId)) << first.Log();
    Peer second({}, {"--join", "127.0.0.1:" + port, "--mesh", "--lan-port", port, "--players", "3"},
                ClearedSequenceScript(kScriptStart, 5));
    // The second joiner connects to the first as well, and its messages reach both others directly.
    EXPECT_TRUE(first.WaitForLog("[CLIENT] We connected to 127.0.0.1:", 2)) << first.Log();
    EXPECT_TRUE(host.WaitForLog("Debug message : 17|Seq_04")) << host.Log();
    EXPECT_TRUE(first.WaitForLog("Debug message : 17|Seq_04")) << first.Log();
    // The second joiner leaves: the others both report player 2.
    EXPECT_EQ(second.StopAndWait(), 0) << second.Output();
    EXPECT_TRUE(first.WaitForLog("Generic peer disconnected : 2")) << first.Log();
    EXPECT_TRUE(host.WaitForLog("Generic peer disconnected : 2")) << host.Log();
    EXPECT_EQ(first.StopAndWait(), 0) << first.Output();
    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    const std::string h = host.Log(), a = first.Log(), b = second.Log();
    EXPECT_EQ(LinesWith(b, "Mesh connected to : 127.0.0.1:").size(), 1u) << b;
    EXPECT_EQ(LinesWith(a, "[CLIENT] We connected to 127.0.0.1:").size(), 2u) << a;
    ExpectSequenceOnceInOrder(h, 5);
    ExpectSequenceOnceInOrder(a, 5);
}

using testing::VirtualLan;

TEST(LanSession, VirtualLanDiscoveryInBothTopologies) {
    for (bool mesh : {false, true}) {
        SCOPED_TRACE(mesh ? "mesh" : "server-client");
        VirtualLan lan(3);
        NEED_NAMESPACES(lan);
        std::vector<std::string> topology =
            mesh ? std::vector<std::string>{"--mesh"} : std::vector<std::string>{};
        auto args = [&](std::string role) {
            std::vector<std::string> a = topology;
            a.push_back(role);
            a.push_back("--players");
            a.push_back("3");
            return a;
        };
        Peer host(lan.Exec(0), args("--host"));
        ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
        Peer first(lan.Exec(1), args("--discover"));
        ASSERT_TRUE(first.WaitForLog(kHasPlayerId)) << first.Log();
        Peer second(lan.Exec(2), args("--discover"), ClearedSequenceScript(kScriptStart, 3));
        // Directly in a mesh, through the host otherwise.
        EXPECT_TRUE(first.WaitForLog("Debug message : 17|Seq_02")) << first.Log();
        // Both leave, the sender first: the host reports two departures.
        EXPECT_EQ(second.StopAndWait(), 0) << second.Output();
        EXPECT_TRUE(host.WaitForLog("Generic peer disconnected : ")) << host.Log();
        EXPECT_EQ(first.StopAndWait(), 0) << first.Output();
        EXPECT_TRUE(host.WaitForLog("Generic peer disconnected : ", 2)) << host.Log();
        EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
        const std::string h = host.Log(), a = first.Log(), b = second.Log();
        EXPECT_FALSE(LinesWith(h, "[SERVER] Received discovery request. Send discovery response").empty())
            << h;
        for (const std::string* log : {&a, &b}) {
            EXPECT_EQ(LinesWith(*log, "[CLIENT] Received discovery response. Connecting to: " +
                                          VirtualLan::Address(0) + ":5000")
                          .size(),
                      1u)
                << *log;
        }
        ASSERT_FALSE(LinesWith(a, kHasPlayerId).empty()) << a;
        ASSERT_FALSE(LinesWith(b, kHasPlayerId).empty()) << b;
        EXPECT_NE(LinesWith(a, kHasPlayerId)[0].find("0|1|1"), std::string::npos) << a;
        EXPECT_NE(LinesWith(b, kHasPlayerId)[0].find("0|1|2"), std::string::npos) << b;
        EXPECT_EQ(LinesWith(b, "Mesh connected to : " + VirtualLan::Address(1)).size(), mesh ? 1u : 0u) << b;
        ExpectSequenceOnceInOrder(a, 3);
        EXPECT_EQ(LinesWith(h, "Generic peer disconnected : ").size(), 2u) << h;
    }
}

/// Where the kernel has no netem: a UDP relay on loopback between one joiner and the host that drops a share
/// of the datagrams in each direction.
class LossyRelay {
  public:
    LossyRelay(int hostPort, int percent) : percent_(percent) {
        host_.sin_family = AF_INET;
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host_.sin_port = htons(static_cast<std::uint16_t>(hostPort));
        for (int* fd : {&front_, &back_}) {
            *fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(front_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        worker_ = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        stop_ = true;
        worker_.join();
        ::close(front_);
        ::close(back_);
    }
    int port() const { return port_; }
    long dropped() const { return dropped_; }

  private:
    void Run() {
        std::mt19937 random(12345);
        sockaddr_in client{};
        bool haveClient = false;
        char buffer[65536];
        while (!stop_) {
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if (!(fds[side].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fds[side].fd, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) continue;
                if (side == 0) {
                    client = from;
                    haveClient = true;
                }
                if (static_cast<int>(random() % 100) < percent_) {
                    ++dropped_;
                    continue;
                }
                if (side == 0) {
                    ::sendto(back_, buffer, static_cast<std::size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&host_), sizeof host_);
                } else if (haveClient) {
                    ::sendto(front_, buffer, static_cast<std::size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&client), sizeof client);
                }
            }
        }
    }
    int percent_;
    sockaddr_in host_{};
    int front_ = -1, back_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> dropped_{0};
    std::thread worker_;
};

TEST(LanSession, ReliableMessagesArriveOnceAndInOrderWhenATenthOfThePacketsIsLost) {
    constexpr int kMessages = 40;
    const std::string script = ClearedSequenceScript(kScriptStart, kMessages);
    const std::string last = "Debug message : 17|Seq_" + std::to_string(kMessages - 1);
    std::unique_ptr<VirtualLan> lan;
    if (geteuid() == 0) lan = std::make_unique<VirtualLan>(2);
    if (lan && lan->Ok() && lan->DropPackets(2, 10)) {
        Peer host(lan->Exec(0), {"--host"});
        ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
        Peer joiner(lan->Exec(1), {"--join", VirtualLan::Address(0)}, script);
        EXPECT_TRUE(host.WaitForLog(last)) << host.Log();
        EXPECT_EQ(joiner.StopAndWait(), 0) << joiner.Output();
        EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
        ExpectSequenceOnceInOrder(host.Log(), kMessages);
        return;
    }
    // No netem here (or no namespaces): the same loss from a relay on loopback.
    lan.reset();
    const int hostPort = FreeLoopbackPort();
    LossyRelay relay(hostPort, 10);
    Peer host({}, {"--host", "--lan-port", std::to_string(hostPort)});
    ASSERT_TRUE(host.WaitForLog(kHosting)) << host.Output();
    Peer joiner({}, {"--join", "127.0.0.1:" + std::to_string(relay.port())}, script);
    EXPECT_TRUE(host.WaitForLog(last)) << host.Log();
    EXPECT_EQ(joiner.StopAndWait(), 0) << joiner.Output();
    EXPECT_EQ(host.StopAndWait(), 0) << host.Output();
    EXPECT_GT(relay.dropped(), 0);
    ExpectSequenceOnceInOrder(host.Log(), kMessages);
}

}  // namespace
}  // namespace rs
