/*
 * Finds an IPv4 address for this device by walking the network interfaces, and falls back to
 * resolving the host name when none fits.
 */
#include "platform/net/local_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/net/net_end_point.h"

namespace rs {

std::string LocalIPv4Address() {
    std::string found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
                (i->ifa_flags & IFF_LOOPBACK)) {
                continue;
            }
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            // Port 0 is only a filler, since AddressText prints the address alone.
            found = NetEndPoint{ntohl(a->sin_addr.s_addr), 0}.AddressText();
        }
        freeifaddrs(list);
    }
    if (!found.empty()) return found;
    // Zero-filled and passed one byte short, so the name is terminated even if it is cut off.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    addrinfo hints{};
    // Restricting results to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) return "";
    if (result && result->ai_addr) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
        found = NetEndPoint{ntohl(a->sin_addr.s_addr), 0}.AddressText();
    }
    freeaddrinfo(result);
    return found;
}

}  // namespace rs
