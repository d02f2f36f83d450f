// The messages the engine networking layer's peers exchange, written and read only here. Byte 0 is the kind;
// numbers are big-endian, reals IEEE 754 single precision.
// - kAssign (host to client): the client's connection id (4 bytes);
// - kSpawn (host to clients): network id (4), owner's connection id (4), template name (length byte, at most
//   64 bytes), position (3 reals), rotation (4 reals);
// - kDespawn (host to clients): network id;
// - kPose (an object's owner to the host, the host to the clients): network id, position, rotation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/quaternion.h"
#include "platform/core/vector3.h"

namespace rs {

struct EngineNetworkMessage {
    enum class Kind : std::uint8_t { kAssign = 1, kSpawn = 2, kDespawn = 3, kPose = 4 };
    static constexpr std::size_t kMaxTemplateName = 64;

    Kind kind = Kind::kPose;
    std::int32_t connectionId = 0;  // kAssign; the owner in kSpawn
    std::uint32_t netId = 0;
    std::string templateName;
    Vector3 position;
    Quaternion rotation;

    std::string Encode() const;
    /// The message, or nothing when the bytes are not one (unknown kind, wrong length, a real that is not
    /// finite, a rotation far from unit length).
    static std::optional<EngineNetworkMessage> Decode(std::string_view bytes);
};

}  // namespace rs
