/*
 * Passes UDP datagrams between one client and a host port on loopback, losing a given share in
 * both directions. The client talks to the front socket and the host sees the back socket as its
 * peer, so replies come back there. The constructor binds both before it starts the worker thread,
 * which alone moves the data until the destructor stops it.
 */
#include "testing/lossy_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace rs::testing {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

}  // namespace

// Binding to port 0 makes the kernel pick a port, which getsockname reads back. Nothing holds the
// port after the return, so it should be bound soon.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

LossyRelay::LossyRelay(int hostPort, int percent) : percent_(percent), host_(Loopback(hostPort)) {
    for (int* fd : {&front_, &back_}) {
        *fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(0);
        ::bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(front_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    worker_ = std::thread([this] { Run(); });
}

LossyRelay::~LossyRelay() {
    // The worker must have ended before the sockets close, as it still polls them.
    stop_ = true;
    worker_.join();
    ::close(front_);
    ::close(back_);
}

void LossyRelay::Run() {
    // The fixed seed repeats the same drop decisions for the same order of datagrams.
    std::mt19937 random(12345);
    sockaddr_in client{};
    bool haveClient = false;
    char buffer[65536];
    while (!stop_) {
        pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
        // The 20 ms limit lets the loop notice stop_ while no traffic comes.
        if (::poll(fds, 2, 20) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
            if (!(fds[side].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fds[side].fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) continue;
            if (side == 0) {
                // The latest sender counts as the client. It is noted before the drop, so even a
                // lost first datagram tells where replies go.
                client = from;
                haveClient = true;
            }
            // With percent_ at 30 the draws 0 to 29 are dropped; 0 drops nothing and 100
            // everything.
            if (static_cast<int>(random() % 100) < percent_) {
                ++dropped_;
                continue;
            }
            // Until a client has been heard, datagrams from the host are read and go nowhere.
            if (side == 0) {
                ::sendto(back_, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&host_),
                         sizeof host_);
            } else if (haveClient) {
                ::sendto(front_, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&client),
                         sizeof client);
            }
        }
    }
}

}  // namespace rs::testing
