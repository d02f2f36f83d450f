/*
 * Encodes and decodes relay packets: a kind byte, then fields whose layout depends on the kind.
 * Peer numbers and counts take one byte, op-codes take four with the highest first, and a payload,
 * token or refusal text runs to the end of the packet without a length of its own. Decoding goes
 * through Cursor, which refuses to read past the end, except for Send, whose layout is checked by
 * ReadSendHeader. RewriteSendAsData uses the header found there to turn a Send into a Data packet
 * in place.
 */
#include "platform/backendwire/relay_packet.h"

#include <algorithm>
#include <cstring>

namespace rs::backendwire {
namespace {

void PutInt(std::string& out, std::int32_t v) {
    // Shifting the unsigned form keeps the bits of negative values: -2 becomes FF FF FF FE, which
    // Int turns back into -2.
    const auto u = static_cast<std::uint32_t>(v);
    out.push_back(static_cast<char>(u >> 24));
    out.push_back(static_cast<char>(u >> 16));
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u));
}

class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}
    bool Byte(int& out) {
        if (pos_ >= data_.size()) return false;
        out = data_[pos_++];
        return true;
    }
    // Peer number 0 is never valid, so a zero byte fails the whole packet.
    bool Peer(int& out) { return Byte(out) && out != 0; }
    bool Int(std::int32_t& out) {
        // pos_ never passes the size, so the subtraction cannot wrap around.
        if (data_.size() - pos_ < 4) return false;
        const std::uint32_t u = (std::uint32_t{data_[pos_]} << 24) | (std::uint32_t{data_[pos_ + 1]} << 16) |
                                (std::uint32_t{data_[pos_ + 2]} << 8) | std::uint32_t{data_[pos_ + 3]};
        pos_ += 4;
        out = static_cast<std::int32_t>(u);
        return true;
    }
    // Reads a count byte and then that many peer numbers. On failure `out` may already be resized
    // and partly filled.
    bool Peers(std::size_t max, std::vector<int>& out) {
        int count = 0;
        if (!Byte(count) || static_cast<std::size_t>(count) > max) return false;
        out.resize(static_cast<std::size_t>(count));
        for (int& p : out) {
            if (!Peer(p)) return false;
        }
        return true;
    }
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(data_.data()) + pos_, data_.size() - pos_);
        pos_ = data_.size();
        return s;
    }
    bool AtEnd() const { return pos_ == data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace

// A Send with op-code 7, targets 2 and 3 and payload "hi" becomes 10 bytes: kind, 0, 0, 0, 7, 2,
// 2, 3, h, i. Nothing is checked here: peer numbers and the target count must fit in a byte, or
// their higher bits are lost.
std::string EncodeRelayPacket(const RelayPacket& p) {
    std::string out;
    out.reserve(8 + p.peers.size() + p.bytes.size());
    out.push_back(static_cast<char>(p.kind));
    switch (p.kind) {
        case RelayKind::Send:
            PutInt(out, p.opCode);
            out.push_back(static_cast<char>(p.peers.size()));
            for (int peer : p.peers)
                out.push_back(static_cast<char>(peer));
            break;
        case RelayKind::Joined:
            out.push_back(static_cast<char>(p.peer));
            out.push_back(static_cast<char>(p.peers.size()));
            for (int peer : p.peers)
                out.push_back(static_cast<char>(peer));
            // Joined and the two peer notices have no payload, so they return before p.bytes would
            // be appended; the decoder refuses them with extra bytes.
            return out;
        case RelayKind::PeerConnected:
        case RelayKind::PeerDisconnected:
            out.push_back(static_cast<char>(p.peer));
            return out;
        case RelayKind::Data:
            PutInt(out, p.opCode);
            out.push_back(static_cast<char>(p.peer));
            break;
        case RelayKind::Join:
        case RelayKind::Refused:
            break;
    }
    out.append(p.bytes);
    return out;
}

bool DecodeRelayPacket(std::span<const std::uint8_t> data, RelayPacket& out) {
    Cursor c(data);
    int kind = 0;
    if (!c.Byte(kind)) return false;
    // Clears what an earlier packet left in `out`. When decoding fails later, the fields read so
    // far remain, so `out` counts only after a true result.
    out = RelayPacket{};
    out.kind = static_cast<RelayKind>(kind);
    switch (out.kind) {
        case RelayKind::Join:
            out.bytes = c.Rest();
            return !out.bytes.empty() && out.bytes.size() <= kMaxTokenBytes;
        case RelayKind::Send: {
            SendHeader header;
            if (!ReadSendHeader(data, header)) return false;
            out.opCode = header.opCode;
            out.peers.assign(header.targets.begin(), header.targets.end());
            out.bytes.assign(reinterpret_cast<const char*>(data.data()) + header.payloadOffset,
                             data.size() - header.payloadOffset);
            return true;
        }
        case RelayKind::Joined:
            return c.Peer(out.peer) && c.Peers(255, out.peers) && c.AtEnd();
        case RelayKind::Refused:
            out.bytes = c.Rest();
            return true;
        case RelayKind::PeerConnected:
        case RelayKind::PeerDisconnected:
            return c.Peer(out.peer) && c.AtEnd();
        case RelayKind::Data:
            if (!c.Int(out.opCode) || !c.Peer(out.peer)) return false;
            out.bytes = c.Rest();
            return true;
    }
    // Reached for a kind byte that matches no known kind.
    return false;
}

// Send: kind, op-code (4), count, targets, payload. Data: kind, op-code (4), sender, payload. Both carry the
// op-code at bytes 1 to 4, so the Data header ends where the Send header's count is.
bool ReadSendHeader(std::span<const std::uint8_t> data, SendHeader& out) {
    // Kind, op-code and count make 1 + 4 + 1 = 6 bytes. With two targets and the payload "hi" the
    // packet has 10 bytes and payloadOffset is 8; an empty payload is accepted.
    constexpr std::size_t kFixed = 6;
    if (data.size() < kFixed || data[0] != static_cast<std::uint8_t>(RelayKind::Send)) return false;
    const std::size_t count = data[5];
    if (count > kMaxTargets || data.size() < kFixed + count) return false;
    // A view into `data`, not a copy: it is valid only while that buffer lives unchanged.
    out.targets = data.subspan(kFixed, count);
    if (std::find(out.targets.begin(), out.targets.end(), 0) != out.targets.end()) return false;
    out.opCode = static_cast<std::int32_t>((std::uint32_t{data[1]} << 24) | (std::uint32_t{data[2]} << 16) |
                                           (std::uint32_t{data[3]} << 8) | std::uint32_t{data[4]});
    out.payloadOffset = kFixed + count;
    return true;
}

// `header` must come from ReadSendHeader on the same bytes, and its targets must be used before
// this call, which overwrites them. The op-code stays where it is, and the sender replaces the
// count. In the 10-byte example the 2 payload bytes move from 8 to 6 and the result is 8, the new
// length; bytes beyond it are leftovers.
std::size_t RewriteSendAsData(std::span<std::uint8_t> data, const SendHeader& header, int sender) {
    constexpr std::size_t kDataHeader = 6;
    data[0] = static_cast<std::uint8_t>(RelayKind::Data);
    data[5] = static_cast<std::uint8_t>(sender);
    const std::size_t payload = data.size() - header.payloadOffset;
    // Without targets the payload already starts at byte 6. Otherwise the two ranges can overlap,
    // hence memmove.
    if (header.payloadOffset != kDataHeader)
        std::memmove(data.data() + kDataHeader, data.data() + header.payloadOffset, payload);
    return kDataHeader + payload;
}

}  // namespace rs::backendwire
