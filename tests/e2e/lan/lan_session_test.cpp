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

/// One rotorstage process of the LanLink scene, run to its last frame; its log is read afterwards.
class Peer {
  public:
    Peer(std::vector<std::string> prefix, std::vector<std::string> args, double seconds,
         const std::string& script = {}) {
        if (!script.empty()) std::ofstream(profile_.path() + "/input.txt") << script;
        std::vector<std::string> argv = std::move(prefix);
        argv.push_back(std::string(RS_BIN_DIR) + "/rotorstage");
        for (const char* a : {"--headless", "--scene", "LanLink", "--profile"})
            argv.push_back(a);
        argv.push_back(profile_.path());
        argv.push_back("--frames");
        argv.push_back(std::to_string(static_cast<int>(seconds * 60)));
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
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    /// Waits for the end of the run; the exit status.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const { return testing::ReadTextFile(profile_.path() + "/rotorstage.log"); }
    std::string Output() const { return testing::ReadTextFile(profile_.path() + "/out.txt"); }

  private:
    testing::TempDir profile_;
    pid_t pid_ = -1;
};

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
    Peer host({}, {"--host", "--lan-port", port, "--players", "3"}, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer first({}, {"--join", "127.0.0.1:" + port, "--lan-port", port}, 7, ClearedSequenceScript(2.5, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer second({}, {"--join", "127.0.0.1:" + port, "--lan-port", port}, 8);
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    const std::string h = host.Log(), a = first.Log(), b = second.Log();
    EXPECT_EQ(LinesWith(h, "[SERVER] We have new peer 127.0.0.1:").size(), 2u) << h;
    ASSERT_FALSE(LinesWith(a, "player network spawn : ").empty()) << a;
    ASSERT_FALSE(LinesWith(b, "player network spawn : ").empty()) << b;
    EXPECT_NE(LinesWith(a, "player network spawn : ")[0].find("0|1|1"), std::string::npos) << a;
    EXPECT_NE(LinesWith(b, "player network spawn : ")[0].find("0|1|2"), std::string::npos) << b;
    // The first joiner's messages reach the host, and the second joiner through the host.
    ExpectSequenceOnceInOrder(h, 5);
    ExpectSequenceOnceInOrder(b, 5);
    EXPECT_TRUE(LinesWith(b, "Mesh connected to").empty());
    EXPECT_FALSE(LinesWith(b, "[CLIENT] We disconnected because").empty()) << "the host left first";
}

TEST(LanSession, LoopbackMeshWithTypedAddresses) {
    const std::string port = std::to_string(FreeLoopbackPort());
    Peer host({}, {"--host", "--mesh", "--lan-port", port, "--players", "3"}, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer first({}, {"--join", "127.0.0.1:" + port, "--mesh", "--lan-port", port, "--players", "3"}, 7.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer second({}, {"--join", "127.0.0.1:" + port, "--mesh", "--lan-port", port, "--players", "3"}, 6,
                ClearedSequenceScript(2.5, 5));
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    const std::string h = host.Log(), a = first.Log(), b = second.Log();
    EXPECT_EQ(LinesWith(b, "Mesh connected to : 127.0.0.1:").size(), 1u) << b;
    EXPECT_EQ(LinesWith(a, "[CLIENT] We connected to 127.0.0.1:").size(), 2u) << a;
    // The second joiner's messages reach both others directly; the first sees player 2 leave.
    ExpectSequenceOnceInOrder(h, 5);
    ExpectSequenceOnceInOrder(a, 5);
    EXPECT_FALSE(LinesWith(a, "Generic peer disconnected : 2").empty()) << a;
    EXPECT_FALSE(LinesWith(h, "Generic peer disconnected : 2").empty()) << h;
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
        Peer host(lan.Exec(0), args("--host"), 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Peer first(lan.Exec(1), args("--discover"), 7, ClearedSequenceScript(3, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        Peer second(lan.Exec(2), args("--discover"), 6);
        EXPECT_EQ(second.Wait(), 0) << second.Output();
        EXPECT_EQ(first.Wait(), 0) << first.Output();
        EXPECT_EQ(host.Wait(), 0) << host.Output();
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
        EXPECT_NE(LinesWith(a, "player network spawn : ")[0].find("0|1|1"), std::string::npos) << a;
        EXPECT_NE(LinesWith(b, "player network spawn : ")[0].find("0|1|2"), std::string::npos) << b;
        EXPECT_EQ(LinesWith(b, "Mesh connected to : " + VirtualLan::Address(1)).size(), mesh ? 1u : 0u) << b;
        ExpectSequenceOnceInOrder(b, 3);  // directly in a mesh, through the host otherwise
        // Both leave at the end, in either order: the host reports two departures.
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
    const std::string script = ClearedSequenceScript(3, kMessages);
    std::unique_ptr<VirtualLan> lan;
    if (geteuid() == 0) lan = std::make_unique<VirtualLan>(2);
    if (lan && lan->Ok() && lan->DropPackets(2, 10)) {
        Peer host(lan->Exec(0), {"--host"}, 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Peer joiner(lan->Exec(1), {"--join", VirtualLan::Address(0)}, 10, script);
        EXPECT_EQ(joiner.Wait(), 0) << joiner.Output();
        EXPECT_EQ(host.Wait(), 0) << host.Output();
        ExpectSequenceOnceInOrder(host.Log(), kMessages);
        return;
    }
    // No netem here (or no namespaces): the same loss from a relay on loopback.
    lan.reset();
    const int hostPort = FreeLoopbackPort();
    LossyRelay relay(hostPort, 10);
    Peer host({}, {"--host", "--lan-port", std::to_string(hostPort)}, 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer joiner({}, {"--join", "127.0.0.1:" + std::to_string(relay.port())}, 10, script);
    EXPECT_EQ(joiner.Wait(), 0) << joiner.Output();
    EXPECT_EQ(host.Wait(), 0) << host.Output();
    EXPECT_GT(relay.dropped(), 0);
    ExpectSequenceOnceInOrder(host.Log(), kMessages);
}

}  // namespace
}  // namespace rs
