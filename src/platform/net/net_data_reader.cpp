/*
 * Reads bytes and counted strings from a packet body through a moving position. GetString checks
 * the count against what is left, then the text as UTF-8, and advances only after both pass. The
 * text is not copied, so the view it hands out lives only as long as the packet's memory.
 */
#include "platform/net/net_data_reader.h"

#include <cstring>

namespace rs {

namespace {

// The top bit of each of eight bytes; ASCII bytes have it clear, so a zero AND means eight ASCII
// bytes.
constexpr std::uint64_t kTopBits = 0x8080808080808080ull;

// How many bytes from the start of `s` are ASCII, read eight at a time while they last (messages are
// mostly ASCII).
std::size_t AsciiPrefix(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    for (std::uint64_t word = 0; n - i >= sizeof word; i += sizeof word) {
        std::memcpy(&word, s + i, sizeof word);
        // Returns the start of the word, which may still hold up to seven ASCII bytes before the
        // other one; IsUtf8Bytes steps over those singly.
        if (word & kTopBits) return i;
    }
    while (i < n && s[i] < 0x80)
        ++i;
    return i;
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8Bytes(const unsigned char* s, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        i += AsciiPrefix(s + i, n - i);
        if (i == n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // Only the first continuation byte has narrowed limits: after e0 it starts at a0 (no
        // overlong forms), after ed it ends at 9f (no surrogates), after f4 at 8f (nothing above
        // U+10FFFF).
        unsigned char lo = 0x80, hi = 0xbf;  // range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        // The whole sequence must fit: e2 82 with nothing after it needs two extra bytes, has n -
        // i = 2, and fails.
        if (n - i <= extra) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool NetDataReader::GetByte(std::uint8_t& out) {
    if (AvailableBytes() < 1) return false;
    out = data_[position_++];
    return true;
}

NetReadError NetDataReader::GetString(std::string_view& out) {
    out = {};
    const std::size_t available = AvailableBytes();
    if (available < 4) return NetReadError::Truncated;
    const std::uint8_t* at = data_.data() + position_;
    const std::uint32_t count = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                static_cast<std::uint32_t>(at[2]) << 16 |
                                static_cast<std::uint32_t>(at[3]) << 24;
    // Subtracting from available, known to be at least 4, avoids the overflow that adding 4 to a
    // huge count could cause.
    if (count > available - 4) return NetReadError::CountTooLarge;
    const unsigned char* text = at + 4;
    if (!IsUtf8Bytes(text, count)) return NetReadError::NotUtf8;
    position_ += 4 + count;
    out = std::string_view(reinterpret_cast<const char*>(text), count);
    return NetReadError::None;
}

bool NetDataReader::IsUtf8(std::string_view text) {
    return IsUtf8Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

const char* NetDataReader::ErrorText(NetReadError error) {
    switch (error) {
        case NetReadError::None:
            return "no error";
        case NetReadError::Truncated:
            return "too short for a byte count";
        case NetReadError::CountTooLarge:
            return "byte count larger than the packet";
        case NetReadError::NotUtf8:
            return "text is not UTF-8";
    }
    return "unknown";
}

}  // namespace rs
