// A rotorstage host at home behind a UPnP router (a home network of namespaces with Debian's miniupnpd doing
// NAT) maps its port with mapping on, a peer outside joins it through the router's outside address, and the
// mapping is gone once the host quits, so the port is closed again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/home_network.h"
#include "testing/test_world.h"

namespace rs {
namespace {

using testing::HomeNetwork;

/// One headless rotorstage run of the LanLink scene on a host of the home network.
class Game {
  public:
    Game(const HomeNetwork& net, HomeNetwork::Host host, double seconds, std::vector<std::string> args) {
        std::vector<std::string> argv = net.Exec(host);
        for (std::string a :
             {std::string(RS_BIN_DIR) + "/rotorstage", std::string("--headless"), std::string("--scene"),
              std::string("LanLink"), std::string("--profile"), profile_.path(), std::string("--frames"),
              std::to_string(static_cast<int>(seconds * 60))})
            argv.push_back(a);
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = profile_.path() + "/out.txt";
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> raw;
            for (std::string& a : argv)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            execvp(raw[0], raw.data());
            _exit(127);
        }
    }
    ~Game() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const { return testing::ReadTextFile(profile_.path() + "/rotorstage.log"); }
    std::string Output() const { return testing::ReadTextFile(profile_.path() + "/out.txt"); }
    /// Waits up to `seconds` of wall time for `text` in the log.
    bool WaitForLog(const std::string& text, double seconds) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

  private:
    testing::TempDir profile_;
    pid_t pid_ = -1;
};

TEST(HomeRouter, APeerOutsideJoinsAHostBehindTheRouterThroughItsMappedPort) {
    HomeNetwork net;
    if (!net.SkipReason().empty()) GTEST_SKIP() << net.SkipReason();
    ASSERT_TRUE(net.StartRouter()) << net.RouterLog();
    const std::string port = "7000";
    Game host(net, HomeNetwork::Host::Home, 7,
              {"--host", "--lan-port", port, "--upnp-enable", "yes", "--upnp-accept-reserved-address", "yes",
               "--upnp-discover-ms", "1000"});
    ASSERT_TRUE(
        host.WaitForLog("UPnP mapping active: UDP port 7000 of 198.18.0.1 reaches 198.19.0.2:7000.", 10))
        << host.Log() << host.Output();
    EXPECT_NE(net.Forwards().find("198.19.0.2:7000"), std::string::npos) << net.Forwards();
    ASSERT_TRUE(host.WaitForLog("[SERVER] Server hosted on : 198.19.0.2", 5)) << host.Log();

    Game joiner(net, HomeNetwork::Host::Outside, 3, {"--join", std::string("198.18.0.1:") + port});
    EXPECT_EQ(joiner.Wait(), 0) << joiner.Output();
    EXPECT_NE(joiner.Log().find("[CLIENT] We connected to 198.18.0.1:7000"), std::string::npos)
        << joiner.Log();
    EXPECT_NE(joiner.Log().find("player network spawn : "), std::string::npos) << joiner.Log();
    EXPECT_NE(host.Log().find("[SERVER] We have new peer 198.18.0.2:"), std::string::npos) << host.Log();

    EXPECT_EQ(host.Wait(), 0) << host.Output();
    EXPECT_NE(host.Log().find("UPnP: removed the mapping of UDP port 7000."), std::string::npos)
        << host.Log();
    EXPECT_EQ(net.Forwards().find("dnat"), std::string::npos) << net.Forwards();
    const int home = net.UdpSocket(HomeNetwork::Host::Home, 7000);
    ASSERT_GE(home, 0);
    EXPECT_FALSE(net.DatagramReachesHome(home, 7000)) << "the port is closed once the mapping is gone";
    close(home);
}

}  // namespace
}  // namespace rs
