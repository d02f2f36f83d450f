/*
 * Builds length-prefixed frames and cuts a received byte stream back into their bodies, reading
 * from offset_ so that handled bytes need not be removed after each frame.
 */
#include "platform/backendwire/frame_codec.h"

namespace rs::backendwire {

std::string EncodeFrame(std::string_view body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out;
    out.reserve(kHeaderBytes + body.size());
    // The highest byte goes first: a body of 300 bytes gets the header 0, 0, 1, 44.
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
    out.append(body);
    return out;
}

std::uint32_t DecodeLength(const std::uint8_t* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

FrameReader::Result FrameReader::Next(std::string& outBody) {
    const std::size_t available = buffer_.size() - offset_;
    if (available < kHeaderBytes) return Result::NeedMore;
    const std::uint32_t length =
        DecodeLength(reinterpret_cast<const std::uint8_t*>(buffer_.data() + offset_));
    if (length > kMaxFrameBytes) return Result::TooLarge;
    if (available < kHeaderBytes + length) return Result::NeedMore;
    outBody.assign(buffer_, offset_ + kHeaderBytes, length);
    offset_ += kHeaderBytes + length;
    // Handled bytes are dropped when nothing else is left or once they exceed kMaxFrameBytes,
    // which bounds the buffer's dead part without moving the remainder for every small frame.
    if (offset_ == buffer_.size() || offset_ > kMaxFrameBytes) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    return Result::Frame;
}

}  // namespace rs::backendwire
