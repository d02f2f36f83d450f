// The player's persistent key-value store of 32-bit integers, floats and strings, kept in an SQLite file
// in the profile. Every write is durable when the setter returns (inside a batch: when the batch ends); a
// read of a missing key, or of a key stored with another type (logged once per key), gives the default.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/setting_key.h"

struct sqlite3;
struct sqlite3_stmt;

namespace rs {

class Log;

class StoredSettings {
  public:
    /// Opens (creating) the store at `path`; an empty path keeps the values in memory only. A damaged file
    /// is moved aside (to PATH.damaged, PATH.damaged-2, ...) and logged once, and a fresh store is started.
    explicit StoredSettings(const std::string& path = {}, Log* log = nullptr);
    ~StoredSettings();
    StoredSettings(const StoredSettings&) = delete;
    StoredSettings& operator=(const StoredSettings&) = delete;

    bool Ok() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    int Get(const IntSetting& key) const { return GetInt(key.name, key.defaultValue); }
    float Get(const FloatSetting& key) const { return GetFloat(key.name, key.defaultValue); }
    std::string Get(const StringSetting& key) const { return GetString(key.name, key.defaultValue); }
    void Set(const IntSetting& key, int value) { SetInt(key.name, value); }
    void Set(const FloatSetting& key, float value) { SetFloat(key.name, value); }
    void Set(const StringSetting& key, std::string_view value) { SetString(key.name, value); }
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    /// Writes are already durable; kept for the callers that ask for a save.
    void Save() {}

    /// Groups the writes made while it lives into one commit: they are kept all together or not at all, and
    /// are durable when the outermost batch ends (one sync instead of one per write). Batches nest.
    class Batch {
      public:
        explicit Batch(StoredSettings& settings);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        StoredSettings& settings_;
    };

  private:
    enum class Kind { Int = 0, Float = 1, String = 2 };
    static constexpr int kMaxDamagedCopies = 100;

    bool Open();
    /// The first problem the file's check finds, or "" when it is sound.
    std::string Damage() const;
    /// Renames the file (and its journal) to the first free PATH.damaged name; "" when that fails.
    std::string MoveAside() const;
    bool Read(std::string_view key, Kind kind, sqlite3_stmt** outRow) const;
    void Write(std::string_view key, Kind kind, const void* value);
    void Fail(const char* what) const;
    void BeginBatch();
    void EndBatch();

    std::string path_;
    Log* log_;
    sqlite3* db_ = nullptr;
    int batchDepth_ = 0;
    mutable std::set<std::string, std::less<>> wrongTypeLogged_;
};

}  // namespace rs
