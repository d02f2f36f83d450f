// This device's IPv4 address as others on the local network see it.
#pragma once

#include <string>

namespace rs {

/// The first IPv4 address of an interface that is up and not loopback; else the first IPv4 address of the
/// host name; "" when there is none.
std::string LocalIPv4Address();

}  // namespace rs
