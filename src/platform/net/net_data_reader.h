// The reader of packet bodies written by NetDataWriter. Every read checks what is left, so a short or
// lying packet gives a failed read, never a read past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace rs {

enum class NetReadError { None, Truncated, CountTooLarge, NotUtf8 };

class NetDataReader {
  public:
    explicit NetDataReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t AvailableBytes() const { return data_.size() - position_; }
    bool GetByte(std::uint8_t& out);
    /// A counted string, checked to be UTF-8; on failure `out` is empty and nothing is consumed.
    NetReadError GetString(std::string_view& out);

    static bool IsUtf8(std::string_view text);
    static const char* ErrorText(NetReadError error);

  private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

}  // namespace rs
