// Secure credential storage in a profile folder: named values encrypted and authenticated with
// XChaCha20-Poly1305 (libsodium) under a random key kept in "secure.key", a file only the user may read
// (created 0600; wider permissions are narrowed on open). The values live in "secure.dat", one line per name
// with the nonce and ciphertext in hexadecimal, written atomically. A value decrypts only under its own name.
// A store without a folder keeps its values in memory.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

class SecureStore {
  public:
    static constexpr const char* kKeyFile = "secure.key";
    static constexpr const char* kDataFile = "secure.dat";
    static constexpr std::size_t kMaxValueBytes = 4096;
    static constexpr std::size_t kMaxEntries = 256;

    explicit SecureStore(std::string folder);
    /// The stored value of `name`; false with `outError` when none is stored (error empty) or it cannot be
    /// read (a damaged file, a wrong key: error says which).
    bool Get(std::string_view name, std::string& outValue, std::string& outError);
    /// Stores the value; false with `outError` when the key or the file cannot be written.
    bool Set(std::string_view name, std::string_view value, std::string& outError);
    bool Remove(std::string_view name, std::string& outError);
    /// Warnings met on the way (a key file others could read, now narrowed), for the owner's log.
    std::vector<std::string> TakeWarnings();

  private:
    bool LoadKey(bool create, std::string& outError);
    bool ReadEntries(std::map<std::string, std::string, std::less<>>& outEntries, std::string& outError);
    bool WriteEntries(const std::map<std::string, std::string, std::less<>>& entries, std::string& outError);

    std::string folder_;
    std::string key_;
    std::map<std::string, std::string, std::less<>> memory_;
    std::vector<std::string> warnings_;
};

}  // namespace rs
