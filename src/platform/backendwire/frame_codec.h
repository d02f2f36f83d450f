// Frames of the backend's client API: a 4-byte big-endian length, then that many bytes of one JSON object
// (UTF-8). Requests carry "id" and "type"; answers echo the "id"; pushed messages carry "push" instead.
// A frame longer than kMaxFrameBytes is refused before its body is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rs::backendwire {

static constexpr std::size_t kHeaderBytes = 4;
static constexpr std::size_t kMaxFrameBytes = 64 * 1024;

/// The header and body of one frame holding `body`.
std::string EncodeFrame(std::string_view body);
/// The body length a header announces.
std::uint32_t DecodeLength(const std::uint8_t* header);

/// Collects frames from a byte stream that arrives in pieces.
class FrameReader {
  public:
    enum class Result { NeedMore, Frame, TooLarge };
    /// Takes bytes; they stay buffered until `Next` hands out the frames they complete.
    void Append(std::string_view bytes) { buffer_.append(bytes); }
    /// The next complete frame's body in `outBody`; TooLarge once a header announces an oversized frame (the
    /// stream cannot be trusted after that).
    Result Next(std::string& outBody);

  private:
    std::string buffer_;
    std::size_t offset_ = 0;
};

}  // namespace rs::backendwire
