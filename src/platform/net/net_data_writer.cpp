#include "platform/net/net_data_writer.h"

namespace rs {

void NetDataWriter::Put(std::string_view text) {
    const auto count = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8)
        data_.push_back(static_cast<std::uint8_t>(count >> shift));
    data_.insert(data_.end(), text.begin(), text.end());
}

}  // namespace rs
