/*
 * Hashes and checks passwords, makes random tokens and their stored form, and works out how long
 * an address must wait after failed logins. InitCredentials has to succeed before the other
 * functions are used. The throttle only computes delays and keeps counts; waiting is up to its
 * caller.
 */
#include "credentials.h"

#include <sodium.h>

#include <algorithm>

namespace rs::backend {

bool InitCredentials() {
    return sodium_init() >= 0;
}

std::string HashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

bool VerifyPassword(const std::string& password, const std::string& encodedHash) {
    // A longer text would leave no room for the terminating zero that the verify call reads up to.
    if (encodedHash.size() >= crypto_pwhash_STRBYTES) return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(encodedHash.begin(), encodedHash.end(), stored);
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

const std::string& DecoyHash() {
    static const std::string decoy = HashPassword(RandomHex(32));
    return decoy;
}

std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a terminating zero, so the buffer has one extra byte, dropped
    // again below.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.pop_back();
    return hex;
}

std::string TokenHash(const std::string& token) {
    unsigned char digest[crypto_generichash_BYTES];
    // No key or salt goes in, so the same token gives the same hash and can be looked up by it.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[crypto_generichash_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::chrono::milliseconds LoginThrottle::DelayFor(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(address);
    if (it == records_.end()) return std::chrono::milliseconds{0};
    if (now - it->second.last > kForgetAfter) {
        records_.erase(it);
        return std::chrono::milliseconds{0};
    }
    const int over = it->second.failures - kFreeFailures;
    if (over < 0) return std::chrono::milliseconds{0};
    // Three failures give 250 ms, four 500 ms, and eight or more 8000 ms; the loop stops at the
    // cap, so a large count cannot overflow the delay.
    std::chrono::milliseconds delay = kFirstDelay;
    for (int i = 0; i < over && delay < kMaxDelay; ++i)
        delay *= 2;
    return std::min(delay, kMaxDelay);
}

void LoginThrottle::Failed(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (records_.size() >= kMaxAddresses && !records_.contains(address)) {
        // Forgotten records go first; if none were, the lowest key makes room, which keeps the map
        // within kMaxAddresses.
        std::erase_if(records_, [&](const auto& r) { return now - r.second.last > kForgetAfter; });
        if (records_.size() >= kMaxAddresses) records_.erase(records_.begin());
    }
    Record& r = records_[address];
    ++r.failures;
    r.last = now;
}

void LoginThrottle::Succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    records_.erase(address);
}

}  // namespace rs::backend
