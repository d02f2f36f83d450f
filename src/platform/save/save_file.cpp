/*
 * Puts a JSON body on disk behind a one-line header and checks it on the way back. Write encodes
 * the body, fills a temporary file beside the target, syncs it and renames it into place, in that
 * order. Read limits the size, lets Decode compare header and body, and on a problem moves the
 * file away and hands out an empty object. Encode and Decode have to agree on the header's four
 * fields: magic word, version, body size in bytes and checksum in hexadecimal.
 */
#include "platform/save/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"

namespace rs {

namespace {

constexpr const char* kMagic = "rotorstage-save";
constexpr int kVersion = 1;
// A save holds a handful of fields; anything much larger is not one of ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// Folds in each byte with an XOR and then a multiply that wraps at 64 bits. The start value, the
// multiplier and the order of the two steps belong to the file format: after a change to one of
// them, Decode would reject existing saves.
std::uint64_t Fnv1a64(const std::string& data) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A call may take only part of the data: if 4 of 10 bytes go out, the next one starts at
        // byte 4 with 6 left. An interrupted call is repeated, while a result of 0 counts as
        // failure, so the loop cannot spin on it.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Syncing the directory is what makes the rename in it durable; syncing the file covers its
// contents.
bool SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

/// Checks the header and body; "" when good, else what is wrong.
std::string Decode(const std::string& text, nlohmann::json& out) {
    const std::size_t eol = text.find('\n');
    if (eol == std::string::npos) return "no header line";
    // Room for the 31 characters that %31s may store, plus the terminator.
    char magic[32] = {};
    int version = 0;
    unsigned long long size = 0;
    unsigned long long sum = 0;
    const std::string header = text.substr(0, eol);
    if (std::sscanf(header.c_str(), "%31s %d %llu %llx", magic, &version, &size, &sum) != 4 ||
        std::strcmp(magic, kMagic) != 0)
        return "not a save file";
    if (version != kVersion) return "unknown version " + std::to_string(version);
    const std::string body = text.substr(eol + 1);
    if (body.size() != size)
        return "truncated (" + std::to_string(body.size()) + " of " + std::to_string(size) + " bytes)";
    if (Fnv1a64(body) != sum) return "checksum mismatch";
    // The last argument turns exceptions off, so bad JSON gives a discarded value that the next
    // line can test.
    out = nlohmann::json::parse(body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) return "the body is not a JSON object";
    return {};
}

}  // namespace

std::string SaveFile::Encode(const nlohmann::json& body) {
    const std::string text = body.dump();
    char header[96];
    std::snprintf(header, sizeof header, "%s %d %zu %016" PRIx64 "\n", kMagic, kVersion, text.size(),
                  Fnv1a64(text));
    return header + text;
}

bool SaveFile::Write(const nlohmann::json& body, std::string& error) const {
    namespace fs = std::filesystem;
    const fs::path target(path_);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    // In the target's own folder, so the rename stays within one file system and replaces the old
    // save in one step.
    const std::string temp = path_ + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create '" + temp + "': " + std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(fd, Encode(body)) && ::fsync(fd) == 0;
    // Kept because close may change errno before the message is built.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        error = "cannot write '" + temp + "': " + std::strerror(writeErrno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        error = "cannot replace '" + path_ + "': " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (!SyncFolder(folder)) {
        error = "cannot sync the folder of '" + path_ + "'";
        return false;
    }
    // The damaged copy has served its purpose once a good save stands in its place.
    fs::remove(path_ + kDamagedSuffix, ec);
    return true;
}

SaveFile::ReadStatus SaveFile::Read(nlohmann::json& out, Log& log) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path_, ec)) return ReadStatus::Missing;
    std::string problem;
    const std::uintmax_t size = fs::file_size(path_, ec);
    if (ec) {
        problem = "unreadable";
    } else if (size > kMaxFileBytes) {
        problem = "too large (" + std::to_string(size) + " bytes)";
    } else {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        problem = in.bad() ? "unreadable" : Decode(text.str(), out);
    }
    if (problem.empty()) return ReadStatus::Ok;
    const std::string aside = path_ + kDamagedSuffix;
    fs::rename(path_, aside, ec);
    log.Error("save: '" + path_ + "' is damaged (" + problem +
              "); the defaults are used and the file is kept as '" + aside + "' until the next good save");
    // Decode may have left a discarded or non-object value in out.
    out = nlohmann::json::object();
    return ReadStatus::Damaged;
}

}  // namespace rs
