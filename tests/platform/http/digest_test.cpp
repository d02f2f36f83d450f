// MD5 and Base64 against the test vectors of their RFCs.
#include <gtest/gtest.h>

#include "platform/http/digest.h"

namespace rs {
namespace {

// Compares the MD5 and Base64 functions with tables of known inputs and results, which also fixes
// lower-case hex digits and = padding.
TEST(Digest, Md5MatchesTheRfcVectors) {
    // The last input gives its length of 4, since its zero byte would otherwise end the string
    // early.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("\xc3\xa9\0x", 4), "414143f566578644c48038a4f9b48892"},
    };
    for (const auto& [text, hex] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Md5Hex(text), hex);
    }
}

TEST(Digest, Base64MatchesTheRfcVectors) {
    // The last input is three bytes, FF FE 00. Split into groups of six bits they are 63, 63, 56
    // and 0, which encode as //4A with no padding.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {std::string("\xff\xfe\0", 3), "//4A"},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Encode(text), encoded);
    }
}

}  // namespace
}  // namespace rs
