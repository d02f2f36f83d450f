// Passwords and tokens: Argon2id password hashes (libsodium, at its interactive cost), random tokens for
// login sessions and real-time access, and the hash under which a token is stored, so that the database
// never holds a token that would let its reader in.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace rs::backend {

/// False when libsodium cannot start (the server cannot run then).
bool InitCredentials();
/// An encoded Argon2id hash of the password with a fresh salt; empty when memory ran out.
std::string HashPassword(const std::string& password);
/// Checks a password against an encoded hash. Costs the same for a wrong password as for a right one.
bool VerifyPassword(const std::string& password, const std::string& encodedHash);
/// A hash that no password matches quickly, verified against when a user name is unknown, so that an unknown
/// name costs the same time as a wrong password.
const std::string& DecoyHash();
/// `bytes` random bytes as lower-case hexadecimal.
std::string RandomHex(std::size_t bytes);
/// The stored form of a token.
std::string TokenHash(const std::string& token);

/// Slows down repeated failed logins from one address: after kFreeFailures failures the next answer waits
/// 0.25 s, doubling with each further failure up to kMaxDelay. A success clears the address; failures are
/// forgotten kForgetAfter after the last one. Safe from any thread.
class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::milliseconds kFirstDelay{250};
    static constexpr std::chrono::milliseconds kMaxDelay{8000};
    static constexpr std::chrono::minutes kForgetAfter{10};
    static constexpr std::size_t kMaxAddresses = 100000;

    /// How long a login attempt from `address` waits before it is answered.
    std::chrono::milliseconds DelayFor(const std::string& address, Clock::time_point now);
    void Failed(const std::string& address, Clock::time_point now);
    void Succeeded(const std::string& address);

  private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
    };
    std::mutex mutex_;
    std::map<std::string, Record> records_;
};

}  // namespace rs::backend
