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

    NetDataWriter() : buffer_(kInitialCapacity) {}
    void Reset() { length_ = 0; }
    void Put(std::uint8_t byte) {
        *Room(1) = byte;
        ++length_;
    }
    void Put(std::string_view text);
    std::span<const std::uint8_t> Data() const { return {buffer_.data(), length_}; }
    std::size_t Length() const { return length_; }

  private:
    /// Where the next `bytes` bytes go, the buffer grown to hold them.
    std::uint8_t* Room(std::size_t bytes) {
        if (buffer_.size() - length_ < bytes) Grow(bytes);
        return buffer_.data() + length_;
    }
    void Grow(std::size_t bytes);

    // Written bytes are the first length_; the rest is room, so a reused writer copies only the text.
    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
};

}  // namespace rs
