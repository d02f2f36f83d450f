/*
 * Builds three network namespaces joined by two veth pairs, with the middle one routing and
 * translating addresses by nft rules. The constructor does the whole setup and stops at the first
 * thing the machine lacks, leaving the reason in skipReason_, so a test must look at SkipReason
 * before it uses the rest. StartRouter then runs the UPnP daemon in the middle namespace, and the
 * socket helpers move the calling thread into a namespace just long enough to open a socket there.
 * The destructor ends the daemon first, then removes the namespaces and the folder that were made.
 */
#include "testing/home_network.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/test_world.h"
#include "testing/virtual_lan.h"

namespace rs::testing {

namespace {

// Numbers the networks of this process; together with the process id it keeps namespace names of
// parallel tests apart.
std::atomic<int> g_networks{0};

// The multicast group UPnP routers answer searches on.
constexpr const char* kSsdpGroup = "239.255.255.250";

// Runs through the shell with its output thrown away; true only for exit status 0, so a missing
// program counts as a failure too.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The NAT and filter chains of the router; miniupnpd adds its forwards to the chains named after it.
constexpr const char* kRules = R"(table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "lan0" oifname "wan0" accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan0" masquerade
    jump postrouting_miniupnpd
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
)";

constexpr const char* kRouterConfig = R"(ext_ifname=wan0
listening_ip=lan0
port=0
enable_natpmp=no
enable_upnp=yes
secure_mode=yes
system_uptime=yes
uuid=3e1a7c2e-0b5f-4c8e-9a61-5d2f3b7c9e10
allow 1024-65535 198.19.0.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
)";

}  // namespace

std::string UpnpRouterBinary() {
    if (const char* path = std::getenv("RS_UPNP_ROUTER")) return path;
    return std::string(RS_SOURCE_DIR) + "/build/upnp-router/miniupnpd";
}

// Process 123456 making its first network gets the prefix "rsu23456n0", and its home namespace is
// "rsu23456n0h". An early return leaves dir_ and made_ holding just what exists by then, which is
// what the destructor removes.
HomeNetwork::HomeNetwork()
    : prefix_("rsu" + std::to_string(getpid() % 100000) + "n" + std::to_string(g_networks++)) {
    if (getuid() != 0) {
        skipReason_ = "network namespaces need root";
        return;
    }
    if (access(UpnpRouterBinary().c_str(), X_OK) != 0) {
        skipReason_ =
            "no test router build at " + UpnpRouterBinary() + " (scripts/setup --upnp-router makes it)";
        return;
    }
    if (!Run("nft --version")) {
        skipReason_ = "nft (Debian's nftables) is not installed";
        return;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dir[] = "/tmp/rs_home_network_XXXXXX";
    if (!mkdtemp(dir)) {
        skipReason_ = "no temporary folder";
        return;
    }
    dir_ = dir;
    for (Host h : {Host::Home, Host::Router, Host::Outside}) {
        if (!Run("ip netns add " + Namespace(h))) {
            skipReason_ = "network namespaces cannot be made here (ip netns add failed)";
            return;
        }
        // Recorded only once it exists, so a failure halfway still gets the earlier namespaces
        // deleted.
        made_.push_back(Namespace(h));
    }
    const std::string home = Namespace(Host::Home), router = Namespace(Host::Router),
                      outside = Namespace(Host::Outside);
    // The temporary stream closes at the end of this statement, so the rules are on disk before
    // nft reads them below.
    std::ofstream(dir_ + "/rules.nft") << kRules;
    const bool ok =
        Run("ip link add wan0 netns " + router + " type veth peer name out0 netns " + outside) &&
        Run("ip link add lan0 netns " + router + " type veth peer name lan0 netns " + home) &&
        Run("ip -n " + outside + " addr add " + kOutsideAddress + "/24 dev out0") &&
        Run("ip -n " + router + " addr add " + kRouterOutsideAddress + "/24 dev wan0") &&
        Run("ip -n " + router + " addr add 198.19.0.1/24 dev lan0") &&
        Run("ip -n " + home + " addr add " + kHomeAddress + "/24 dev lan0") &&
        Run("ip -n " + outside + " link set out0 up") && Run("ip -n " + router + " link set wan0 up") &&
        Run("ip -n " + router + " link set lan0 up") && Run("ip -n " + home + " link set lan0 up") &&
        Run("ip -n " + home + " link set lo up") && Run("ip -n " + router + " link set lo up") &&
        Run("ip -n " + outside + " link set lo up") &&
        Run("ip -n " + home + " route add default via 198.19.0.1") &&
        Run("ip netns exec " + router + " sysctl -qw net.ipv4.ip_forward=1") &&
        Run("ip netns exec " + router + " nft -f " + dir_ + "/rules.nft");
    if (!ok) skipReason_ = "the home network could not be set up (veth, addresses or nft rules)";
}

HomeNetwork::~HomeNetwork() {
    // A daemon frozen by PauseRouter would not act on SIGTERM until continued, and waitpid would
    // then block for good; hence SIGCONT first.
    if (router_ > 0) {
        kill(router_, SIGCONT);
        kill(router_, SIGTERM);
        waitpid(router_, nullptr, 0);
    }
    // Deleting a namespace takes its veth ends along, so the links need no removal of their own.
    for (const std::string& ns : made_)
        Run("ip netns del " + ns);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string HomeNetwork::Namespace(Host host) const {
    return prefix_ + (host == Host::Home ? "h" : host == Host::Router ? "r" : "o");
}

std::vector<std::string> HomeNetwork::Exec(Host host) const {
    return {"ip", "netns", "exec", Namespace(host)};
}

bool HomeNetwork::StartRouter() {
    std::ofstream(dir_ + "/miniupnpd.conf") << kRouterConfig;
    const std::string log = dir_ + "/router.log";
    std::vector<std::string> argv = Exec(Host::Router);
    for (const std::string& a : {UpnpRouterBinary(), std::string("-d"), std::string("-f"),
                                 dir_ + "/miniupnpd.conf", std::string("-P"), dir_ + "/miniupnpd.pid"})
        argv.push_back(a);
    // "ip netns exec" replaces itself with the program and -d keeps the daemon in the foreground,
    // so this id stays the daemon's own and the signals sent later reach it.
    router_ = fork();
    if (router_ == 0) {
        // The kernel ties this signal to the thread that forked, so the thread calling StartRouter
        // has to outlive the router.
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that crashes takes its router along
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        // Reached only when execvp fails. _exit skips the exit handlers copied from the test
        // process; the parent sees the child end in its loop below.
        _exit(127);
    }
    // The daemon logs that it listens for HTTP before it opens its SSDP socket, and a search sent in
    // between goes unanswered: it serves once the router's home side has joined the SSDP group as well.
    const std::string groups = "ip -n " + Namespace(Host::Router) + " maddr show dev lan0";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // The log is looked at first, so the ip command runs only once the daemon has reported its
        // port.
        if (RouterLog().find("HTTP listening on port") != std::string::npos &&
            RunCommand(groups).output.find(kSsdpGroup) != std::string::npos)
            return true;
        // The child has ended and is reaped here; clearing router_ keeps the destructor from
        // signalling an id that may by then belong to another process. After a timeout router_
        // stays set, and the destructor stops the daemon.
        if (waitpid(router_, nullptr, WNOHANG) == router_) {
            router_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void HomeNetwork::PauseRouter() {
    // The sockets of a stopped process stay open, so requests go unanswered instead of being
    // refused.
    if (router_ > 0) kill(router_, SIGSTOP);
}

void HomeNetwork::ResumeRouter() {
    if (router_ > 0) kill(router_, SIGCONT);
}

std::string HomeNetwork::RouterLog() const {
    return ReadTextFile(dir_ + "/router.log");
}

std::string HomeNetwork::Forwards() const {
    return RunCommand("ip netns exec " + Namespace(Host::Router) +
                      " nft list chain inet filter prerouting_miniupnpd")
        .output;
}

bool HomeNetwork::Enter(Host host) const {
    const int fd = open(("/run/netns/" + Namespace(host)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns moves only the calling thread, and the descriptor is not needed once it has moved.
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

int HomeNetwork::UdpSocket(Host host, int port) const {
    // Moves the thread back on every return. The socket stays in the namespace it was opened in,
    // so the caller can use it from its own network.
    NetworkScope scope;
    if (!Enter(host)) return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The address stays zero, which binds to every local address; port 0 lets the kernel choose
    // one.
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// homeSocket should have nothing queued beforehand, since the first waiting datagram is the one
// compared.
bool HomeNetwork::DatagramReachesHome(int homeSocket, int port) const {
    const int sender = UdpSocket(Host::Outside, 0);
    if (sender < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kRouterOutsideAddress, &to.sin_addr);
    const char text[] = "knock";
    ::sendto(sender, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(sender);
    pollfd p{homeSocket, POLLIN, 0};
    if (::poll(&p, 1, 500) != 1) return false;
    char buffer[64] = {};
    // sizeof text counts the closing zero, so exactly 6 bytes must arrive for "knock".
    return ::recv(homeSocket, buffer, sizeof buffer, 0) == sizeof text && std::string(buffer) == text;
}

}  // namespace rs::testing
