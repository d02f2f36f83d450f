// The writer of packet bodies. Strings are written as a 32-bit little-endian byte count followed by the
// UTF-8 bytes (count 0 for an empty text); the buffer grows as needed and is reused after Reset.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rs {

class NetDataWriter {
  public:
    static constexpr std::size_t kInitialCapacity = 64;

    NetDataWriter() { data_.reserve(kInitialCapacity); }
    void Reset() { data_.clear(); }
    void Put(std::uint8_t byte) { data_.push_back(byte); }
    void Put(std::string_view text);
    std::span<const std::uint8_t> Data() const { return data_; }
    std::size_t Length() const { return data_.size(); }

  private:
    std::vector<std::uint8_t> data_;
};

}  // namespace rs
