/*
 * Keeps small named secrets on disk for one profile, sealing each value separately and rewriting
 * the whole data file on a change. Get and Set with a folder both start from ReadEntries, which
 * parses the file into a map of name to hex text, and then need LoadKey, which caches the key in
 * key_. Only Set may create that key. Files are replaced through WriteFileAtomically, so a failed
 * write leaves the previous contents in place. With an empty folder_ the public operations use
 * memory_ and touch neither files nor key.
 */
#include "platform/securestore/secure_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace rs {
namespace {

// libsodium fixes these sizes: the key is 32 bytes and the nonce 24.
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// Limit for reading the data file, 1,048,576 bytes. It bounds the memory ReadEntries allocates for
// a file of any size.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Allows 1 to 64 letters, digits, dots, underscores and hyphens. Tab and newline are thereby
// excluded, which the data file relies on: a tab ends the name and a newline ends the entry.
bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    }
    return true;
}

std::string Hex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating zero, so the buffer has one extra byte that
    // pop_back removes: 3 bytes give 7 characters, then 6.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

// Writes a sibling ".new" file, flushes it and renames it over the target. A reader sees either
// the old or the new contents, never a half-written file.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string& error) {
    const std::string temp = path + ".new";
    // The mode given to open applies only when the file is created and is reduced by the umask.
    // The fchmod below sets it exactly, also for a ".new" file left from an earlier run.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, mode);
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from where the last call
    // ended.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is a change to the folder, so the folder is flushed too. This is best effort: if
    // it cannot be opened, the write still counts as done.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

// The key is not read here but on first need, so constructing a store touches no file. sodium_init
// may run repeatedly and returns 1 when the library is already set up, so only a negative result
// is a failure.
SecureStore::SecureStore(std::string folder) : folder_(std::move(folder)) {
    if (sodium_init() < 0) key_.clear();
}

std::vector<std::string> SecureStore::TakeWarnings() {
    // Hands the list over and leaves an empty one, so each warning is reported once.
    return std::exchange(warnings_, {});
}

// Fills key_ once and reuses it afterwards. When the file is absent and create is false, it
// returns false without setting error, which Get turns into its own message.
bool SecureStore::LoadKey(bool create, std::string& error) {
    if (!key_.empty()) return true;
    const std::string path = folder_ + "/" + kKeyFile;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Tests the permission bits of group and others: mode 0644 leaves 044 and is narrowed,
        // 0600 leaves nothing.
        if (st.st_mode & (S_IRWXG | S_IRWXO)) {
            ::chmod(path.c_str(), 0600);
            warnings_.push_back(path + " could be read by other users; it is now the user's only");
        }
        std::ifstream in(path, std::ios::binary);
        // One byte more than a key is requested so that a file that is too long is refused as
        // well: 33 bytes read is as wrong as 31.
        std::string key(kKeyBytes + 1, '\0');
        in.read(key.data(), static_cast<std::streamsize>(key.size()));
        if (in.gcount() != static_cast<std::streamsize>(kKeyBytes)) {
            error = path + " is not a key of " + std::to_string(kKeyBytes) + " bytes";
            return false;
        }
        key.resize(kKeyBytes);
        key_ = std::move(key);
        return true;
    }
    if (!create) return false;
    ::mkdir(folder_.c_str(), 0700);
    // The new key is adopted only after it has been written. If the write fails, key_ stays empty
    // and no value is sealed with a key that exists only in memory.
    std::string key(kKeyBytes, '\0');
    crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(key.data()));
    if (!WriteFileAtomically(path, key, 0600, error)) return false;
    key_ = std::move(key);
    return true;
}

bool SecureStore::ReadEntries(std::map<std::string, std::string, std::less<>>& out, std::string& error) {
    out.clear();
    const std::string path = folder_ + "/" + kDataFile;
    std::ifstream in(path, std::ios::binary);
    // No data file means nothing has been stored yet, so the result is an empty map and success.
    if (!in) return true;
    // The extra byte tells a file of exactly the limit, which is accepted, from a larger one.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        error = path + " is larger than 1 MiB";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        // One malformed line fails the whole read. Callers then stop before WriteEntries, so a
        // damaged file is not overwritten with the part that could be parsed.
        if (tab == std::string::npos || !ValidName(std::string_view(line).substr(0, tab)) ||
            out.size() >= kMaxEntries) {
            error = path + " is damaged";
            return false;
        }
        // If a name occurs twice, the later line wins.
        out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return true;
}

// Rewrites all entries, in name order because the map is sorted. The values are already sealed hex
// text, so no key is needed.
bool SecureStore::WriteEntries(const std::map<std::string, std::string, std::less<>>& entries,
                               std::string& error) {
    std::string text;
    for (const auto& [name, sealed] : entries)
        text += name + "\t" + sealed + "\n";
    return WriteFileAtomically(folder_ + "/" + kDataFile, text, 0600, error);
}

bool SecureStore::Get(std::string_view name, std::string& outValue, std::string& error) {
    error.clear();
    if (!ValidName(name)) {
        error = "not a storage name";
        return false;
    }
    if (folder_.empty()) {
        auto it = memory_.find(name);
        if (it == memory_.end()) return false;
        outValue = it->second;
        return true;
    }
    std::map<std::string, std::string, std::less<>> entries;
    if (!ReadEntries(entries, error)) return false;
    auto it = entries.find(name);
    // Returning before LoadKey keeps error empty for a name that is not stored, even when the key
    // file is missing too.
    if (it == entries.end()) return false;
    if (!LoadKey(false, error)) {
        if (error.empty()) error = "the key file " + folder_ + "/" + kKeyFile + " is missing";
        return false;
    }
    // Two hex digits make one byte. Without an end pointer sodium_hex2bin fails on text it cannot
    // parse completely, so stray characters and an odd digit count are reported as damage.
    std::string sealed(it->second.size() / 2, '\0');
    std::size_t sealedSize = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), it->second.data(),
                       it->second.size(), nullptr, &sealedSize, nullptr) != 0 ||
        sealedSize < kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        error = "the stored " + std::string(name) + " is damaged";
        return false;
    }
    // The sealed bytes are the nonce followed by ciphertext and tag. The buffer is larger than the
    // text by the 16-byte tag; plainSize gives the real length. The name is passed as additional
    // data, so an entry copied to another name fails here.
    std::string plain(sealedSize - kNonceBytes, '\0');
    unsigned long long plainSize = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr, bytes + kNonceBytes,
            sealedSize - kNonceBytes, reinterpret_cast<const unsigned char*>(name.data()), name.size(), bytes,
            reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
        error = "the stored " + std::string(name) + " does not open with this profile's key";
        return false;
    }
    plain.resize(static_cast<std::size_t>(plainSize));
    outValue = std::move(plain);
    return true;
}

bool SecureStore::Set(std::string_view name, std::string_view value, std::string& error) {
    error.clear();
    if (!ValidName(name) || value.size() > kMaxValueBytes) {
        error = "not a storage name, or a value over 4096 bytes";
        return false;
    }
    if (folder_.empty()) {
        memory_[std::string(name)] = std::string(value);
        return true;
    }
    std::map<std::string, std::string, std::less<>> entries;
    // The entries are read first, so a damaged data file stops the call before a key is created.
    if (!ReadEntries(entries, error) || !LoadKey(true, error)) return false;
    // Room for nonce, ciphertext and tag: a 5-byte value takes 24 + 5 + 16 = 45 bytes, or 90 hex
    // digits in the file.
    std::string sealed(kNonceBytes + value.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    // Each Set draws a new nonce, even for an unchanged value. Reusing one with the same key would
    // break the cipher's protection; 24 random bytes make a repeat negligible.
    randombytes_buf(bytes, kNonceBytes);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes + kNonceBytes, &sealedSize, reinterpret_cast<const unsigned char*>(value.data()), value.size(),
        reinterpret_cast<const unsigned char*>(name.data()), name.size(), nullptr, bytes,
        reinterpret_cast<const unsigned char*>(key_.data()));
    entries[std::string(name)] = Hex(bytes, kNonceBytes + static_cast<std::size_t>(sealedSize));
    return WriteEntries(entries, error);
}

// Removing a name that is not stored succeeds without rewriting the file. The key is not needed,
// so entries can be removed even when it is lost.
bool SecureStore::Remove(std::string_view name, std::string& error) {
    error.clear();
    if (folder_.empty()) {
        if (auto it = memory_.find(name); it != memory_.end()) memory_.erase(it);
        return true;
    }
    std::map<std::string, std::string, std::less<>> entries;
    if (!ReadEntries(entries, error)) return false;
    auto it = entries.find(name);
    if (it == entries.end()) return true;
    entries.erase(it);
    return WriteEntries(entries, error);
}

}  // namespace rs
