/*
 * Answers datagrams from one background thread, which the constructor starts after the socket is
 * bound and the port is known. The destructor ends it through stop_. Both stop_ and received_ are
 * atomic because the test's thread uses them while Serve runs.
 */
#include "testing/udp_echo_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace rs::testing {

UdpEchoResponder::UdpEchoResponder(Mode mode, const std::string& address, std::uint16_t port, int delayMs)
    : mode_(mode), delayMs_(delayMs) {
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    // With port 0 the kernel chooses, so the real port is read back from the socket.
    getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

UdpEchoResponder::~UdpEchoResponder() {
    // The join comes before the close, so Serve never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    close(socket_);
}

void UdpEchoResponder::Serve() {
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        // The 20 ms limit lets the loop notice stop_ when no datagram arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        unsigned char data[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(socket_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) continue;
        // Counted before the mode is looked at, so Silent counts too.
        ++received_;
        if (mode_ == Mode::Silent) continue;
        // Flips all eight bits: 0x41 becomes 0xBE.
        if (mode_ == Mode::AlterFirstByte) data[0] ^= 0xFF;
        if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        sendto(socket_, data, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

}  // namespace rs::testing
