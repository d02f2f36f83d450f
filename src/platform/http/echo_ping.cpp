/*
 * Sends small echo packets and matches the answers to the pings waiting for them, over one
 * non-blocking socket shared by all pings of a pinger. Start numbers a packet, sends it and lists
 * the ping as pending; Poll reads the answers, marks their pings done, times out the old ones and
 * drops what is done. Caller and pinger share ownership of a ping, so its result stays readable
 * after the list lets it go.
 */
#include "platform/http/echo_ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace rs {
namespace {

constexpr std::size_t kPacketBytes = 16;  // 8-byte ICMP header or token + sequence, then padding

// The Internet checksum: adds big-endian 16-bit words, folds the carries back in and inverts the
// sum. An otherwise zero packet starting 0x0800 with sequence 1 sums to 0x0801 and gives 0xF7FE.
std::uint16_t Checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void PutU16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v >> 8);
    at[1] = static_cast<unsigned char>(v);
}
std::uint16_t GetU16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}
void PutU32(unsigned char* at, std::uint32_t v) {
    PutU16(at, static_cast<std::uint16_t>(v >> 16));
    PutU16(at + 2, static_cast<std::uint16_t>(v));
}
std::uint32_t GetU32(const unsigned char* at) {
    return static_cast<std::uint32_t>(GetU16(at)) << 16 | GetU16(at + 2);
}

}  // namespace

EchoPinger::EchoPinger(EchoPingOptions options) : options_(options) {
    token_ = std::random_device{}();
    if (!options_.forceUdp) {
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (socket_ >= 0) method_ = EchoMethod::Icmp;
    }
    // Reached when ICMP is ruled out or refused; method_ then still has its initial Udp, so the
    // packet layout matches the socket.
    if (socket_ < 0) socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
}

EchoPinger::~EchoPinger() {
    if (socket_ >= 0) close(socket_);
}

std::shared_ptr<EchoPing> EchoPinger::Start(const std::string& address) {
    auto ping = std::make_shared<EchoPing>();
    in_addr target{};
    if (inet_pton(AF_INET, address.c_str(), &target) != 1) {
        ping->done_ = true;
        ping->error_ = "not a numeric IPv4 address: " + address;
        return ping;
    }
    if (socket_ < 0) {
        ping->done_ = true;
        ping->error_ = "no socket for echo pings";
        return ping;
    }
    ping->address_ = target.s_addr;
    ping->sequence_ = nextSequence_++;
    std::array<unsigned char, kPacketBytes> packet{};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    if (method_ == EchoMethod::Icmp) {
        packet[0] = ICMP_ECHO;
        PutU16(&packet[6], ping->sequence_);  // the kernel sets the identifier of an echo socket
        // Comes last because the sum covers the sequence, and the checksum field itself must still
        // be zero.
        PutU16(&packet[2], Checksum(packet.data(), packet.size()));
    } else {
        PutU32(&packet[0], token_);
        PutU16(&packet[4], ping->sequence_);
        to.sin_port = htons(options_.udpEchoPort);
    }
    ping->sent_ = std::chrono::steady_clock::now();
    if (sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        ping->done_ = true;
        ping->error_ = std::string("echo ping not sent: ") + std::strerror(errno);
        return ping;
    }
    // Only pings that were sent get here, so a pinger without a socket keeps an empty list and
    // Poll returns before reading.
    pending_.push_back(ping);
    return ping;
}

void EchoPinger::Receive() {
    std::array<unsigned char, 512> packet{};
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(socket_, packet.data(), packet.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return;
        if (static_cast<std::size_t>(n) < 8) continue;
        std::uint16_t sequence = 0;
        if (method_ == EchoMethod::Icmp) {
            if (packet[0] != ICMP_ECHOREPLY) continue;
            sequence = GetU16(&packet[6]);
        } else {
            if (GetU32(&packet[0]) != token_ || from.sin_port != htons(options_.udpEchoPort)) continue;
            sequence = GetU16(&packet[4]);
        }
        // Taken when the answer is read, so the round trip includes the wait for Poll: an answer
        // that came after 20 ms but is read at 33 ms counts as 33.
        const auto now = std::chrono::steady_clock::now();
        for (auto& ping : pending_) {
            // A repeated answer finds its ping done and leaves the first time in place. The
            // address must match as well as the number.
            if (ping->done_ || ping->sequence_ != sequence || ping->address_ != from.sin_addr.s_addr)
                continue;
            ping->roundTripMs_ = std::chrono::duration<float, std::milli>(now - ping->sent_).count();
            ping->done_ = true;
        }
    }
}

void EchoPinger::Poll() {
    if (pending_.empty()) return;
    // Answers are read before the time-out check, so one already waiting in the socket counts even
    // when this call comes late.
    Receive();
    const auto now = std::chrono::steady_clock::now();
    for (auto& ping : pending_) {
        if (!ping->done_ && now - ping->sent_ > std::chrono::milliseconds(options_.timeoutMs))
            ping->done_ = true;
    }
    std::erase_if(pending_, [](const std::shared_ptr<EchoPing>& p) { return p->done_; });
}

}  // namespace rs
