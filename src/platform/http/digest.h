// Hashes and encodings the outside services ask for, from OpenSSL's libcrypto.
#pragma once

#include <string>
#include <string_view>

namespace rs {

/// The MD5 digest (RFC 1321) of the bytes, as 32 lower-case hexadecimal digits, first byte first.
std::string Md5Hex(std::string_view bytes);
/// Standard Base64 (RFC 4648, with "=" padding) of the bytes.
std::string Base64Encode(std::string_view bytes);

}  // namespace rs
