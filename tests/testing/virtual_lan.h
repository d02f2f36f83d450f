// A virtual LAN for tests that need several network devices: a bridge in a network namespace of its own and
// one namespace per device on it, device i at 198.18.0.(11 + i)/24. Made on construction, removed on
// destruction; needs root (`NEED_NAMESPACES` skips the test with the reason where it cannot be made).
#pragma once

#include <string>
#include <vector>

namespace rs::testing {

class VirtualLan {
  public:
    explicit VirtualLan(int devices);
    ~VirtualLan();
    VirtualLan(const VirtualLan&) = delete;
    VirtualLan& operator=(const VirtualLan&) = delete;

    bool Ok() const { return ok_; }
    std::string Device(int i) const { return prefix_ + "d" + std::to_string(i); }
    static std::string Address(int i) { return "198.18.0." + std::to_string(11 + i); }
    static std::string BroadcastAddress() { return "198.18.0.255"; }
    /// The command prefix that runs a process on device i.
    std::vector<std::string> Exec(int i) const { return {"ip", "netns", "exec", Device(i)}; }
    /// Moves the calling thread onto device i's network (sockets it opens afterwards, and threads it starts,
    /// are on that device); false with errno set when it cannot.
    bool EnterDevice(int i) const;
    /// Drops this share of the packets leaving the bridge towards every device.
    bool DropPackets(int devices, int percent);

  private:
    std::string Switch() const { return prefix_ + "sw"; }
    std::string prefix_;
    bool ok_ = false;
    int made_ = 0;
};

/// Moves the calling thread back to the network it had when constructed, on destruction.
class NetworkScope {
  public:
    NetworkScope();
    ~NetworkScope();
    NetworkScope(const NetworkScope&) = delete;
    NetworkScope& operator=(const NetworkScope&) = delete;

  private:
    int original_ = -1;
};

}  // namespace rs::testing

#define NEED_NAMESPACES(lan)                                                              \
    if (geteuid() != 0) GTEST_SKIP() << "a virtual LAN of network namespaces needs root"; \
    if (!(lan).Ok()) GTEST_SKIP() << "this machine cannot make network namespaces with a bridge and veths"
