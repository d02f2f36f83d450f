// Fuzz target: any bytes as a received packet body (the first byte even) or as a STUN binding response (the
// first byte odd; the next 16 bytes are the transaction the client waits for). Nothing may crash; a body
// read is exactly its count of UTF-8 bytes, and an accepted response is a binding response to that
// transaction whose stated length is its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "netsync/net_message.h"
#include "platform/net/net_data_reader.h"
#include "platform/net/stun_client.h"

namespace {

void CheckBody(std::span<const std::uint8_t> body) {
    rs::NetDataReader reader(body);
    std::string_view text;
    const rs::NetReadError error = reader.GetString(text);
    if (error != rs::NetReadError::None) {
        if (!text.empty() || reader.AvailableBytes() != body.size()) std::abort();
        return;
    }
    if (body.size() < 4) std::abort();
    const std::uint32_t count =
        static_cast<std::uint32_t>(body[0]) | static_cast<std::uint32_t>(body[1]) << 8 |
        static_cast<std::uint32_t>(body[2]) << 16 | static_cast<std::uint32_t>(body[3]) << 24;
    if (text.size() != count || reader.AvailableBytes() != body.size() - 4 - count) std::abort();
    if (std::memcmp(text.data(), body.data() + 4, count) != 0 || !rs::NetDataReader::IsUtf8(text))
        std::abort();
    // What the transport reads next from an accepted text: its kind and, for addressed kinds, the player.
    const int kind = rs::NetMessageKindOf(text);
    int target = -1;
    if (rs::NetMessageTarget(text, target) && kind != 10 && kind != 12 && kind != 14) std::abort();
}

void CheckStun(std::span<const std::uint8_t> transaction, std::span<const std::uint8_t> message) {
    std::optional<rs::NetEndPoint> mapped, changed;
    if (!rs::StunClient::ParseBindingResponse(message, transaction, mapped, changed)) {
        if (mapped || changed) std::abort();
        return;
    }
    if (message.size() < 20 || message[0] != 0x01 || message[1] != 0x01) std::abort();
    if ((static_cast<std::size_t>(message[2]) << 8 | message[3]) != message.size() - 20) std::abort();
    if (std::memcmp(message.data() + 4, transaction.data(), transaction.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        CheckBody(rest);
    } else if (rest.size() >= 16) {
        CheckStun(rest.first(16), rest.subspan(16));
    }
    return 0;
}
