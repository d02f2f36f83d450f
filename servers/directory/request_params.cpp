/*
 * Reads the query of one request key by key and turns the first problem into a 400 refusal.
 * Digest, Number and Id go through Text, which checks count, length and characters, before they
 * check the format. Once a refusal is set, later reads return nothing, so a caller can read
 * several keys and test `refusal` once.
 */
#include "request_params.h"

#include <charconv>

namespace rs::directory {

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Collects the differing bits of each byte pair; a bit once set stays set, so later equal
    // bytes cannot hide a mismatch.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool IsHexDigest(const std::string& s) {
    if (s.size() != 32) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsFieldText(const std::string& s) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as
    // control characters.
    for (const char c : s)
        if (c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

std::optional<std::string> RequestParams::Text(const char* key, std::size_t maxBytes, bool mayBeEmpty) {
    if (refusal) return std::nullopt;
    const auto count = params_.count(key);
    if (count == 0) return Refuse(std::string("missing ") + key);
    if (count > 1) return Refuse(std::string(key) + " given twice");
    const std::string& value = params_.find(key)->second;
    if (value.size() > maxBytes) return Refuse(std::string(key) + " is too long");
    if (!mayBeEmpty && value.empty()) return Refuse(std::string(key) + " is empty");
    if (!IsFieldText(value)) return Refuse(std::string(key) + " holds \"%\" or a control character");
    return value;
}

std::optional<std::string> RequestParams::Digest(const char* key) {
    auto value = Text(key, 32, false);
    if (value && !IsHexDigest(*value)) return Refuse(std::string(key) + " is not 32 lower-case hex digits");
    return value;
}

std::optional<long long> RequestParams::Number(const char* key, long long low, long long high) {
    // Twenty bytes hold the longest 64-bit value, sign included; the refusal of empty text makes
    // `(*value)[0]` valid below.
    auto value = Text(key, 20, false);
    if (!value) return std::nullopt;
    long long n = 0;
    const char* end = value->data() + value->size();
    const auto [ptr, ec] = std::from_chars(value->data(), end, n);
    if (ec != std::errc() || ptr != end || (*value)[0] == '+')
        return Refuse(std::string(key) + " is not a decimal number");
    if (n < low || n > high) return Refuse(std::string(key) + " is out of range");
    return n;
}

std::optional<unsigned long long> RequestParams::Id(const char* key) {
    auto value = Text(key, 20, false);
    if (!value) return std::nullopt;
    unsigned long long n = 0;
    const char* end = value->data() + value->size();
    const auto [ptr, ec] = std::from_chars(value->data(), end, n);
    // Parsing into an unsigned type takes no minus sign, so "-1" is refused, as is "12x", where
    // `ptr` stops before the end.
    if (ec != std::errc() || ptr != end) return Refuse(std::string(key) + " is not a decimal number");
    return n;
}

std::nullopt_t RequestParams::Refuse(std::string why) {
    // Keeps the first reason; returning nullopt lets callers refuse and return in one statement.
    if (!refusal) refusal = Refusal{400, "Bad request: " + why};
    return std::nullopt;
}

}  // namespace rs::directory
