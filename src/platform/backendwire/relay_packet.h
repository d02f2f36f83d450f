// Packets of the backend's real-time relay, carried by ENet (channel 0 reliable, channel 1 unreliable). The
// first byte is the kind; numbers are big-endian; peer numbers are one byte, counted from 1.
//
//   player -> relay  Join              0x01 access token (1..kMaxTokenBytes bytes)
//                    Send              0x02 op-code (int32) target count (u8) targets (u8 each) payload
//   relay -> player  Joined            0x81 own peer number, count, the other active peer numbers
//                    Refused           0x82 reason text; the relay disconnects right after
//                    PeerConnected     0x83 peer number
//                    PeerDisconnected  0x84 peer number
//                    Data              0x85 op-code (int32) sender peer number payload
//
// An empty target list addresses every other player of the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rs::backendwire {

enum class RelayKind : std::uint8_t {
    Join = 0x01,
    Send = 0x02,
    Joined = 0x81,
    Refused = 0x82,
    PeerConnected = 0x83,
    PeerDisconnected = 0x84,
    Data = 0x85,
};

static constexpr std::size_t kMaxTokenBytes = 256;
static constexpr std::size_t kMaxTargets = 32;
static constexpr std::uint8_t kReliableChannel = 0;
static constexpr std::uint8_t kUnreliableChannel = 1;
static constexpr std::size_t kRelayChannels = 2;

struct RelayPacket {
    RelayKind kind = RelayKind::Join;
    std::int32_t opCode = 0;
    /// Own peer number (Joined), the peer that came or went, or the sender (Data).
    int peer = 0;
    /// Targets (Send) or the other active peers (Joined).
    std::vector<int> peers;
    /// Access token, refusal reason or payload.
    std::string bytes;
};

/// A Send packet's header read in place, so that the relay can pass the packet's own bytes on.
struct SendHeader {
    std::int32_t opCode = 0;
    /// Points into the packet.
    std::span<const std::uint8_t> targets;
    std::size_t payloadOffset = 0;
};

std::string EncodeRelayPacket(const RelayPacket& packet);
/// False for anything malformed: unknown kind, short fields, a peer number of 0, too many targets.
bool DecodeRelayPacket(std::span<const std::uint8_t> data, RelayPacket& outPacket);
/// The header of a Send packet, with the checks DecodeRelayPacket makes; false when malformed.
bool ReadSendHeader(std::span<const std::uint8_t> data, SendHeader& outHeader);
/// Turns the Send packet `data` (its header read by ReadSendHeader) into the Data packet its receivers get,
/// in place, and returns that packet's length. The op-code stays where it is; the targets are overwritten.
std::size_t RewriteSendAsData(std::span<std::uint8_t> data, const SendHeader& header, int sender);

}  // namespace rs::backendwire
