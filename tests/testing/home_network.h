// A home network of network namespaces for the port-mapping tests: a device at home (198.19.0.2) behind a
// router namespace (home side 198.19.0.1, outside 198.18.0.1) that does NAT and runs the test build of
// miniupnpd, and a host outside (198.18.0.2). The test build differs from Debian's package only in taking
// 198.18.0.0/16 as a public external address (`scripts/setup --upnp-router` builds it); miniupnpc itself
// still calls it reserved, so the game's `upnp.accept-reserved-address` must be on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rs::testing {

class HomeNetwork {
  public:
    enum class Host { Home, Router, Outside };
    static constexpr const char* kHomeAddress = "198.19.0.2";
    static constexpr const char* kRouterOutsideAddress = "198.18.0.1";
    static constexpr const char* kOutsideAddress = "198.18.0.2";

    HomeNetwork();
    ~HomeNetwork();
    HomeNetwork(const HomeNetwork&) = delete;
    HomeNetwork& operator=(const HomeNetwork&) = delete;

    /// Why the network cannot be used on this machine ("" when it can): root, namespaces, nft and the test
    /// router build are needed.
    const std::string& SkipReason() const { return skipReason_; }

    /// Starts the router's UPnP daemon and waits until it serves; false (with its log) when it does not.
    bool StartRouter();
    /// Freezes and thaws the daemon: a router that stops answering.
    void PauseRouter();
    void ResumeRouter();
    std::string RouterLog() const;
    /// The router's port forwards ("dnat" rules), as nft lists them.
    std::string Forwards() const;

    /// The command prefix that runs a program on `host`.
    std::vector<std::string> Exec(Host host) const;
    /// A UDP socket on `host`, bound to `port` of every address there; -1 on failure.
    int UdpSocket(Host host, int port) const;
    /// Sends a datagram from outside to the router's outside address at `port` and tells whether it
    /// reaches the home device's socket `homeSocket` within half a second.
    bool DatagramReachesHome(int homeSocket, int port) const;

    /// Moves the calling thread onto a host's network (sockets it opens afterwards, and threads it starts,
    /// are there); a `NetworkScope` made before moves it back. False when it cannot.
    bool Enter(Host host) const;

  private:
    std::string Namespace(Host host) const;

    std::string prefix_;
    std::string dir_;
    std::string skipReason_;
    std::vector<std::string> made_;
    pid_t router_ = -1;
};

/// The test router build: $RS_UPNP_ROUTER, else the one `scripts/setup --upnp-router` made in the build tree.
std::string UpnpRouterBinary();

}  // namespace rs::testing
