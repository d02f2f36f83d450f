// The virtual LAN's namespaces, bridge and veths, made with iproute2.
#include "testing/virtual_lan.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "testing/test_world.h"

namespace rs::testing {
namespace {

bool Run(const std::string& command) {
    return RunCommand(command + " 2>&1").status == 0;
}

}  // namespace

// The process id keeps the namespaces of simultaneous test programs apart, and the modulo keeps
// the names short: process 123456 gets "rsl23456".
VirtualLan::VirtualLan(int devices) : prefix_("rsl" + std::to_string(getpid() % 100000)) {
    ok_ = Run("ip netns add " + Switch()) && Run("ip -n " + Switch() + " link add br0 type bridge") &&
          Run("ip -n " + Switch() + " link set br0 up");
    for (int i = 0; ok_ && i < devices; ++i) {
        const std::string ns = Device(i), port = "p" + std::to_string(i);
        // Each veth pair has lan0 in the device's namespace and p0, p1 and so on in the switch's,
        // where it joins br0. "brd +" derives the broadcast address from the /24.
        ok_ = Run("ip netns add " + ns) &&
              Run("ip link add lan0 netns " + ns + " type veth peer name " + port + " netns " + Switch()) &&
              Run("ip -n " + ns + " addr add " + Address(i) + "/24 brd + dev lan0") &&
              Run("ip -n " + ns + " link set lan0 up") && Run("ip -n " + ns + " link set lo up") &&
              Run("ip -n " + Switch() + " link set " + port + " master br0") &&
              Run("ip -n " + Switch() + " link set " + port + " up");
        // Counted even when a command above failed, so the destructor also removes a half-made
        // device.
        ++made_;
    }
}

VirtualLan::~VirtualLan() {
    // Deleting a namespace takes its interfaces along, so the veths and the bridge need no
    // commands of their own.
    for (int i = 0; i < made_; ++i)
        Run("ip netns del " + Device(i));
    Run("ip netns del " + Switch());
}

bool VirtualLan::EnterDevice(int i) const {
    const int fd = open(("/var/run/netns/" + Device(i)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns moves only the calling thread; threads already running stay where they were.
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

bool VirtualLan::DropPackets(int devices, int percent) {
    for (int i = 0; i < devices; ++i) {
        // A port that does not exist ends the loop with false; ports before it keep their loss.
        if (!Run("ip -n " + Switch() + " link show p" + std::to_string(i)) ||
            !Run("ip netns exec " + Switch() + " tc qdisc add dev p" + std::to_string(i) +
                 " root netem loss " + std::to_string(percent) + "%")) {
            return false;
        }
    }
    return true;
}

// thread-self and not self, because a network namespace belongs to a thread. The scope must
// therefore end on the thread that made it.
NetworkScope::NetworkScope() : original_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {}

NetworkScope::~NetworkScope() {
    if (original_ < 0) return;
    setns(original_, CLONE_NEWNET);
    close(original_);
}

}  // namespace rs::testing
