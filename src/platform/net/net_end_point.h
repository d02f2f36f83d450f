// An IPv4 address and UDP port, compared by value; written "a.b.c.d:port".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

struct NetEndPoint {
    /// The address in host byte order (127.0.0.1 is 0x7f000001).
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    /// A dotted IPv4 address and a port 0..65535; nullopt for anything else.
    static std::optional<NetEndPoint> Parse(std::string_view address, int port);
    /// "a.b.c.d" or "a.b.c.d:port" (the port then 1..65535).
    static std::optional<NetEndPoint> Parse(std::string_view addressAndPort);
    std::string AddressText() const;
    std::string ToString() const;
    bool operator==(const NetEndPoint&) const = default;
};

}  // namespace rs
