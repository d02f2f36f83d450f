// The packet body: a 32-bit little-endian byte count and UTF-8, and every way a body can lie.
#include <gtest/gtest.h>

#include "platform/net/net_data_reader.h"
#include "platform/net/net_data_writer.h"

namespace rs {
namespace {

// Copies the text into unsigned bytes for comparing and reading. Taking a view with a length keeps
// embedded zero bytes, which the counts are full of.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(NetData, TheWriterPutsTheLittleEndianCountThenTheBytes) {
    NetDataWriter w;
    w.Put("0|1|1");
    // The length 9 is the 4 count bytes plus 5 of text; without it the literal would end at its
    // first zero byte. The literal is split because a hex escape would otherwise swallow the digit
    // that follows.
    EXPECT_EQ(Bytes(std::string_view(reinterpret_cast<const char*>(w.Data().data()), w.Length())),
              Bytes(std::string_view("\x05\x00\x00\x00"
                                     "0|1|1",
                                     9)));
    w.Reset();
    w.Put("");
    EXPECT_EQ(w.Length(), 4u);
    w.Reset();
    const std::string big(300, 'z');
    w.Put(big);
    // 300 is 0x012c, so the low byte 0x2c comes first. A count above 255 is needed to show the
    // byte order in two nonzero bytes.
    EXPECT_EQ(w.Data()[0], 0x2c);
    EXPECT_EQ(w.Data()[1], 0x01);
    NetDataReader r(w.Data());
    std::string_view back;
    EXPECT_EQ(r.GetString(back), NetReadError::None);
    EXPECT_EQ(back, big);
    EXPECT_EQ(r.AvailableBytes(), 0u);
}

TEST(NetData, TheReaderRefusesShortLyingAndNonUtf8Bodies) {
    struct Case {
        std::string body;
        NetReadError error;
        std::size_t left;  // bytes after a good read
    };
    // Covers a count cut short, counts beyond the bytes present, and text that is not UTF-8. With
    // 0xffffffff, a check that added the 4 count bytes in 32 bits would wrap to 3 and let the body
    // through.
    const Case cases[] = {
        {std::string("\x02\x00\x00", 3), NetReadError::Truncated, 0},
        {std::string("\x05\x00\x00\x00"
                     "abc",
                     7),
         NetReadError::CountTooLarge, 0},
        {std::string("\xff\xff\xff\xff"
                     "abc",
                     7),
         NetReadError::CountTooLarge, 0},
        {std::string("\x02\x00\x00\x00"
                     "abc",
                     7),
         NetReadError::None, 1},
        {std::string("\x02\x00\x00\x00"
                     "\xc3\xa9",
                     6),
         NetReadError::None, 0},  // é
        {std::string("\x04\x00\x00\x00"
                     "\xf0\x9f\x9a\x81",
                     8),
         NetReadError::None, 0},  // a helicopter sign
        {std::string("\x01\x00\x00\x00"
                     "\xc3",
                     5),
         NetReadError::NotUtf8, 0},  // cut short
        {std::string("\x02\x00\x00\x00"
                     "\xc0\xaf",
                     6),
         NetReadError::NotUtf8, 0},  // overlong "/"
        {std::string("\x03\x00\x00\x00"
                     "\xed\xa0\x80",
                     7),
         NetReadError::NotUtf8, 0},  // a surrogate
        {std::string("\x04\x00\x00\x00"
                     "\xf4\x90\x80\x80",
                     8),
         NetReadError::NotUtf8, 0},  // above U+10FFFF
        {std::string("\x01\x00\x00\x00"
                     "\xff",
                     5),
         NetReadError::NotUtf8, 0},
        {std::string("\x02\x00\x00\x00"
                     "a\x80",
                     6),
         NetReadError::NotUtf8, 0},
    };
    for (const Case& c : cases) {
        const auto bytes = Bytes(c.body);
        NetDataReader r(bytes);
        // Starts non-empty, so that the emptiness check below proves a failed read clears the
        // text.
        std::string_view text = "unchanged";
        EXPECT_EQ(r.GetString(text), c.error) << ::testing::PrintToString(c.body);
        if (c.error == NetReadError::None) {
            EXPECT_EQ(r.AvailableBytes(), c.left);
        } else {
            EXPECT_TRUE(text.empty());
            // The position must return to before the count, even when the count itself was read
            // and the text was then refused.
            EXPECT_EQ(r.AvailableBytes(), bytes.size()) << "a failed read consumes nothing";
        }
    }
}

TEST(NetData, LongTextsAreCheckedWholeAroundTheirAsciiRuns) {
    // The texts place bad bytes and letters around eight-byte boundaries, where a check that skips
    // ASCII a word at a time could slip. In "0123456" followed by a two-byte letter, the letter
    // takes offsets 7 and 8, one on each side of the first boundary.
    const std::pair<std::string, bool> cases[] = {
        {"17|0123456789abcdefghijklmnop", true},
        {"17|0123456789abcdefghijklmno\xff", false},  // a bad last byte after whole words
        {"01234567\x80", false},                      // right after the first word
        {"0123456\xc3\xa9"
         "9abcdefgh",
         true},                           // a letter across a word's edge
        {"0123456789abcdef\xc3", false},  // cut short after a run
        {"0123456789abcdef\xed\xa0\x80"
         "zzzzzzzz",
         false},  // a surrogate between runs
        {"\xf0\x9f\x9a\x81"
         "0123456789abcdef\xc3\xa9",
         true},  // letters on both sides of a run
    };
    for (const auto& [text, utf8] : cases)
        EXPECT_EQ(NetDataReader::IsUtf8(text), utf8) << ::testing::PrintToString(text);
}

}  // namespace
}  // namespace rs
