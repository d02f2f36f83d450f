/*
 * Converts between IPv4 endpoints and their text, keeping addresses in host byte order and
 * swapping only around the system calls.
 */
#include "platform/net/net_end_point.h"

#include <arpa/inet.h>

#include <charconv>

namespace rs {

std::optional<NetEndPoint> NetEndPoint::Parse(std::string_view address, int port) {
    if (port < 0 || port > 65535 || address.size() > 15) return std::nullopt;
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1) return std::nullopt;
    return NetEndPoint{ntohl(parsed.s_addr), static_cast<std::uint16_t>(port)};
}

std::optional<NetEndPoint> NetEndPoint::Parse(std::string_view addressAndPort) {
    const std::size_t colon = addressAndPort.rfind(':');
    // Without a colon the port becomes 0, a value the text form itself refuses after a colon.
    if (colon == std::string_view::npos) return Parse(addressAndPort, 0);
    const std::string_view portText = addressAndPort.substr(colon + 1);
    int port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The end check rejects trailing characters: "80x" parses 80 but stops before the x. An empty
    // port fails through ec.
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1) return std::nullopt;
    return Parse(addressAndPort.substr(0, colon), port);
}

std::string NetEndPoint::AddressText() const {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string NetEndPoint::ToString() const {
    return AddressText() + ":" + std::to_string(port);
}

}  // namespace rs
