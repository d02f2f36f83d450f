/*
 * Thin wrappers over libcrypto that turn a run of bytes into text: a hexadecimal MD5 digest or
 * padded Base64.
 */
#include "platform/http/digest.h"

#include <openssl/evp.h>

#include <array>

namespace rs {

std::string Md5Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    // Each started group of 3 bytes takes 4 characters: 4 bytes make (4 + 2) / 3 = 2 groups, so 8
    // characters. The closing NUL of EVP_EncodeBlock falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace rs
