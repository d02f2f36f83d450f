// Fuzz target: any bytes as a message of the engine networking layer. Nothing may crash; what parses holds
// finite reals and a bounded template name, and writes back to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/enginenet/engine_network_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto message = rs::EngineNetworkMessage::Decode(bytes);
    if (!message) return 0;
    if (message->templateName.size() > rs::EngineNetworkMessage::kMaxTemplateName) std::abort();
    for (const float v : {message->position.x, message->position.y, message->position.z, message->rotation.w})
        if (!std::isfinite(v)) std::abort();
    if (message->Encode() != bytes) std::abort();
    return 0;
}
