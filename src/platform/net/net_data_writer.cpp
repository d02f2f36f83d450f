/*
 * Appends length-prefixed text to a packet buffer, enlarging it when needed.
 */
#include "platform/net/net_data_writer.h"

#include <algorithm>
#include <cstring>

namespace rs {

void NetDataWriter::Put(std::string_view text) {
    const auto count = static_cast<std::uint32_t>(text.size());
    std::uint8_t* out = Room(sizeof count + text.size());
    for (std::size_t i = 0; i < sizeof count; ++i)
        out[i] = static_cast<std::uint8_t>(count >> (8 * i));
    if (!text.empty()) std::memcpy(out + sizeof count, text.data(), text.size());
    length_ += sizeof count + text.size();
}

void NetDataWriter::Grow(std::size_t bytes) {
    // At least doubles, so repeated appends rarely reallocate: with 64 bytes, 60 used, 100 more
    // give max(128, 160) = 160.
    buffer_.resize(std::max(2 * buffer_.size(), length_ + bytes));
}

}  // namespace rs
