/*
 * Turns a message struct into bytes and back. Encode writes the kind byte and then the fields that
 * kind carries; Decode picks a field list by that byte and pulls the fields through a Reader in
 * the same order. The two switches must change together, since nothing in the bytes marks where
 * one field ends and the next begins. Decode yields a message only if every field passes its check
 * and no byte is left over.
 */
#include "platform/enginenet/engine_network_message.h"

#include <bit>
#include <cmath>

namespace rs {
namespace {

// Shifts out the highest byte first, so 258 becomes 0, 0, 1, 2 whatever the machine's own byte
// order.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutReal(std::string& out, float v) {
    Put32(out, std::bit_cast<std::uint32_t>(v));
}

// A cursor that starts at 1, past the kind byte, so the bytes must not be empty. It never moves
// beyond the end, which keeps the unsigned subtraction in the length checks from wrapping.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool U32(std::uint32_t& out) {
        if (bytes_.size() - at_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i)
            out = (out << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
        return true;
    }
    bool Real(float& out) {
        std::uint32_t bits = 0;
        if (!U32(bits)) return false;
        out = std::bit_cast<float>(bits);
        return std::isfinite(out);
    }
    bool Text(std::string& out, std::size_t max) {
        if (at_ >= bytes_.size()) return false;
        const auto length = static_cast<std::uint8_t>(bytes_[at_++]);
        if (length > max || bytes_.size() - at_ < length) return false;
        out.assign(bytes_.substr(at_, length));
        at_ += length;
        return true;
    }
    // The squared length must lie between 0.9 and 1.1, leaving room for rounding; an all-zero
    // rotation gives 0 and is refused.
    bool Pose(Vector3& p, Quaternion& q) {
        if (!(Real(p.x) && Real(p.y) && Real(p.z) && Real(q.x) && Real(q.y) && Real(q.z) && Real(q.w)))
            return false;
        const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        return norm > 0.9f && norm < 1.1f;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 1;
};

}  // namespace

std::string EngineNetworkMessage::Encode() const {
    std::string out(1, static_cast<char>(kind));
    switch (kind) {
        case Kind::kAssign:
            Put32(out, static_cast<std::uint32_t>(connectionId));
            return out;
        case Kind::kDespawn:
            Put32(out, netId);
            return out;
        case Kind::kSpawn:
            Put32(out, netId);
            Put32(out, static_cast<std::uint32_t>(connectionId));
            // The length takes one byte, and Decode refuses names above kMaxTemplateName.
            out.push_back(static_cast<char>(templateName.size()));
            out += templateName;
            break;
        case Kind::kPose:
            Put32(out, netId);
            break;
    }
    // Only spawn and pose get here; a pose message totals 1 + 4 + 28 = 33 bytes.
    for (const float v : {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w})
        PutReal(out, v);
    return out;
}

std::optional<EngineNetworkMessage> EngineNetworkMessage::Decode(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    EngineNetworkMessage m;
    Reader r(bytes);
    std::uint32_t word = 0;
    bool ok = false;
    switch (static_cast<Kind>(bytes[0])) {
        case Kind::kAssign:
            m.kind = Kind::kAssign;
            ok = r.U32(word);
            m.connectionId = static_cast<std::int32_t>(word);
            // 0 is the host's own number, so no client can be assigned it; words above 0x7FFFFFFF
            // turn negative and fail too.
            ok = ok && m.connectionId > 0;
            break;
        case Kind::kDespawn:
            m.kind = Kind::kDespawn;
            ok = r.U32(m.netId);
            break;
        case Kind::kSpawn:
            m.kind = Kind::kSpawn;
            ok = r.U32(m.netId) && r.U32(word) && r.Text(m.templateName, kMaxTemplateName) &&
                 r.Pose(m.position, m.rotation);
            m.connectionId = static_cast<std::int32_t>(word);
            ok = ok && m.connectionId >= 0 && !m.templateName.empty();
            break;
        case Kind::kPose:
            m.kind = Kind::kPose;
            ok = r.U32(m.netId) && r.Pose(m.position, m.rotation);
            break;
        default:
            return std::nullopt;
    }
    // Network id 0 is refused except in kAssign, which carries none and leaves the field at 0.
    if (!ok || !r.AtEnd() || (m.netId == 0 && m.kind != Kind::kAssign)) return std::nullopt;
    return m;
}

}  // namespace rs
