/*
 * Keeps typed values in one SQLite table whose rows hold a key, a kind and a value, so that a read
 * can refuse a value written as another type. Construction opens the file, checks it and, if the
 * check finds damage, moves it aside and opens a new one. While db_ is null, reads give defaults
 * and writes do nothing. The getters share Read, which hands them a live statement to finalize,
 * and the setters share Write. Nested batches are counted in batchDepth_, and only the outermost
 * begins and commits a transaction.
 */
#include "platform/core/stored_settings.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/log.h"

namespace rs {

StoredSettings::StoredSettings(const std::string& path, Log* log) : path_(path), log_(log) {
    // A failed open has already been logged by Open, and an in-memory store has no file to check.
    if (!Open() || path.empty()) return;
    const std::string damage = Damage();
    if (damage.empty()) return;
    // A damaged store reads as defaults and refuses every write; the player is told, the file is kept for
    // repair, and the game goes on with a fresh store.
    sqlite3_close(db_);
    // Cleared so that the return below leaves the store closed instead of holding a freed handle,
    // which the destructor would close again.
    db_ = nullptr;
    const std::string aside = MoveAside();
    if (aside.empty()) {
        if (log_) {
            log_->Error("stored settings: '" + path_ + "' is damaged (" + damage +
                        ") and cannot be moved aside; the settings cannot be kept");
        }
        return;
    }
    if (log_) {
        log_->Error("stored settings: '" + path_ + "' is damaged (" + damage + "); moved it to '" + aside +
                    "' and started with default settings");
    }
    Open();
}

// Leaves db_ either ready for use or null, never half set up, so the other methods need to test
// only the pointer.
bool StoredSettings::Open() {
    const char* file = path_.empty() ? ":memory:" : path_.c_str();
    if (sqlite3_open(file, &db_) != SQLITE_OK) {
        // Logged before the close, because Fail takes SQLite's message from db_. SQLite normally
        // gives a handle even when the open fails, so it has to be closed as well.
        Fail("open");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // A lock held by another connection is waited for up to 2 seconds before a statement fails as
    // busy.
    sqlite3_busy_timeout(db_, 2000);
    // Journal in WAL mode with full sync: a value set just before the process is killed is kept.
    const char* setup =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value);";
    // The value column has no declared type, so SQLite keeps each value as it was bound; the kind
    // column tells how to read it back.
    if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail("create");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

std::string StoredSettings::Damage() const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db_);
    std::string damage;
    int rc = SQLITE_ROW;
    // A sound file gives the single row "ok", a damaged one a row for each problem found. The loop
    // runs to the end but keeps only the first problem.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* line = sqlite3_column_text(st, 0);
        const std::string text = line ? reinterpret_cast<const char*>(line) : "";
        if (text != "ok" && damage.empty()) damage = text;
    }
    // A check that breaks off with an error counts as damage too, unless a problem was already
    // noted.
    if (rc != SQLITE_DONE && damage.empty()) damage = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    std::replace(damage.begin(), damage.end(), '\n', ' ');  // one log line
    return damage;
}

std::string StoredSettings::MoveAside() const {
    namespace fs = std::filesystem;
    // Tries PATH.damaged, then PATH.damaged-2 and so on up to PATH.damaged-100, so earlier copies
    // are not overwritten. A name whose existence cannot be determined is treated as taken. With
    // no name left the result is empty, and the constructor leaves the store closed.
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        const std::string aside = path_ + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        std::error_code ec;
        if (fs::exists(aside, ec) || ec) continue;
        fs::rename(path_, aside, ec);
        if (ec) return {};
        // The journal goes with it: it may hold the newest pages.
        for (const char* companion : {"-wal", "-shm"}) {
            if (fs::exists(path_ + companion, ec)) fs::rename(path_ + companion, aside + companion, ec);
        }
        return aside;
    }
    return {};
}

StoredSettings::~StoredSettings() {
    if (db_) sqlite3_close(db_);
}

void StoredSettings::Fail(const char* what) const {
    if (!log_) return;
    std::string msg = std::string("stored settings: ") + what + " failed for '" + path_ + "'";
    if (db_) msg += std::string(": ") + sqlite3_errmsg(db_);
    log_->Error(msg);
}

// On true, *outRow stands on the found row with the value in column 0, and the caller must
// finalize it. On false it is null and nothing is left to release, whether the store is closed,
// the query failed, the key is missing or its kind differs.
bool StoredSettings::Read(std::string_view key, Kind kind, sqlite3_stmt** outRow) const {
    static constexpr const char* kKindNames[] = {"an int", "a float", "a string"};
    *outRow = nullptr;
    if (!db_) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT value, kind FROM settings WHERE key = ?1", -1, &st, nullptr) !=
        SQLITE_OK) {
        Fail("read");
        return false;
    }
    // A view need not end in a null character, so its length is passed; SQLITE_TRANSIENT makes
    // SQLite take its own copy.
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) {
        sqlite3_finalize(st);
        return false;
    }
    const int stored = sqlite3_column_int(st, 1);
    if (stored != static_cast<int>(kind)) {
        // The emplace reports true only when the key is new to the set, so a setting read every
        // frame is logged once.
        if (log_ && wrongTypeLogged_.emplace(key).second) {
            // The number comes from the file, so its range is checked before it indexes the names.
            const char* storedName = stored >= 0 && stored <= 2 ? kKindNames[stored] : "an unknown kind";
            log_->Error("stored settings: '" + std::string(key) + "' is stored as " + storedName + ", not " +
                        kKindNames[static_cast<int>(kind)] + "; its default is used");
        }
        sqlite3_finalize(st);
        return false;
    }
    *outRow = st;
    return true;
}

int StoredSettings::GetInt(std::string_view key, int defaultValue) const {
    sqlite3_stmt* row;
    if (!Read(key, Kind::Int, &row)) return defaultValue;
    int v = static_cast<int>(sqlite3_column_int64(row, 0));
    sqlite3_finalize(row);
    return v;
}

float StoredSettings::GetFloat(std::string_view key, float defaultValue) const {
    sqlite3_stmt* row;
    if (!Read(key, Kind::Float, &row)) return defaultValue;
    float v = static_cast<float>(sqlite3_column_double(row, 0));
    sqlite3_finalize(row);
    return v;
}

std::string StoredSettings::GetString(std::string_view key, std::string_view defaultValue) const {
    sqlite3_stmt* row;
    if (!Read(key, Kind::String, &row)) return std::string(defaultValue);
    // The text is fetched before its byte count, so the count is that of the UTF-8 form. Using the
    // count keeps null characters inside a string, and a NULL value reads as empty.
    const unsigned char* text = sqlite3_column_text(row, 0);
    std::string v = text ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(row, 0)))
                         : std::string();
    sqlite3_finalize(row);
    return v;
}

// The value must point to the type that kind names: int, float or std::string_view. The row is
// replaced whole, kind included, so writing a string to an int key makes later GetInt calls return
// their default.
void StoredSettings::Write(std::string_view key, Kind kind, const void* value) {
    if (!db_) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (key, kind, value) VALUES (?1, ?2, ?3)", -1,
                           &st, nullptr) != SQLITE_OK) {
        Fail("write");
        return;
    }
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, static_cast<int>(kind));
    switch (kind) {
        case Kind::Int:
            sqlite3_bind_int64(st, 3, *static_cast<const int*>(value));
            break;
        case Kind::Float:
            sqlite3_bind_double(st, 3, *static_cast<const float*>(value));
            break;
        case Kind::String: {
            auto* s = static_cast<const std::string_view*>(value);
            sqlite3_bind_text(st, 3, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            break;
        }
    }
    if (sqlite3_step(st) != SQLITE_DONE) Fail("write");
    sqlite3_finalize(st);
}

// The reference is used again in the destructor, so the store must outlive the batch.
StoredSettings::Batch::Batch(StoredSettings& settings) : settings_(settings) {
    settings_.BeginBatch();
}

StoredSettings::Batch::~Batch() {
    settings_.EndBatch();
}

void StoredSettings::BeginBatch() {
    // The depth is counted even when the store is closed, so that each EndBatch finds its match.
    // With two nested batches it goes 0, 1, 2, and only the step from 0 begins a transaction.
    if (batchDepth_++ > 0 || !db_) return;
    // IMMEDIATE takes the write lock now, so a busy file shows up here and not at a write in the
    // middle of the batch.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) Fail("begin");
}

void StoredSettings::EndBatch() {
    // Autocommit being on means that no transaction is open, as after a failed BEGIN, when each
    // write was committed by itself.
    if (--batchDepth_ > 0 || !db_ || sqlite3_get_autocommit(db_)) return;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail("commit");
        // A failed COMMIT can leave the transaction open; later writes would then join it and the
        // next BEGIN would fail.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void StoredSettings::SetInt(std::string_view key, int value) {
    Write(key, Kind::Int, &value);
}
void StoredSettings::SetFloat(std::string_view key, float value) {
    Write(key, Kind::Float, &value);
}
void StoredSettings::SetString(std::string_view key, std::string_view value) {
    Write(key, Kind::String, &value);
}

// Looks at the key alone, so it can be true for a key whose typed getter still returns the default
// because the kind differs.
bool StoredSettings::HasKey(std::string_view key) const {
    if (!db_) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM settings WHERE key = ?1", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

void StoredSettings::DeleteKey(std::string_view key) {
    if (!db_) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &st, nullptr) != SQLITE_OK) return;
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // Deleting a key that is not there also ends in SQLITE_DONE and is not an error.
    if (sqlite3_step(st) != SQLITE_DONE) Fail("delete");
    sqlite3_finalize(st);
}

void StoredSettings::DeleteAll() {
    if (db_ && sqlite3_exec(db_, "DELETE FROM settings", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail("delete");
}

}  // namespace rs
