/*
 * Keeps match entries in one SQLite table and renders them as text pages. The constructor opens
 * the file, creates the table and prepares the statements; if a step fails it closes again, and
 * the object must not be used. Later calls take the mutex, bind a prepared statement through a
 * short-lived Statement, step it and reset it. Expiry is a comparison made at query time: with an
 * expiry of 60 and a time of 1000, rows contacted at 940 or later are live, and Prune deletes the
 * older ones. Changes to listed fields empty the page cache.
 */
#include "match_store.h"

#include <sqlite3.h>

namespace rs::directory {
namespace {

/// One use of a statement prepared once: binds, steps, and resets it for the next use when done.
class Statement {
  public:
    explicit Statement(sqlite3_stmt* st) : st_(st) {}
    // Resetting ends the statement's read or write, which would otherwise keep its lock on the
    // database. Callers declare the Statement after the lock guard, so this runs while the mutex
    // is still held.
    ~Statement() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& Text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the call.
        // Parameters count from 1, result columns below from 0.
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, long long v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Statement& Real(int i, double v) {
        sqlite3_bind_double(st_, i, v);
        return *this;
    }
    int Step() { return sqlite3_step(st_); }
    std::string ColumnText(int i) const {
        // A NULL column comes back as a null pointer and is read as empty text. The length is
        // asked for after the text, since it refers to the converted form.
        const auto* text = sqlite3_column_text(st_, i);
        return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st_, i)) : "";
    }
    int ColumnInt(int i) const { return sqlite3_column_int(st_, i); }

  private:
    sqlite3_stmt* st_;
};

// ReadEntry picks these columns by position, so the order here and the indexes there must change
// together.
constexpr const char* kColumns =
    "name, proof, public_address, local_address, port, player_count, max_player_count, "
    "extra_info";

MatchEntry ReadEntry(const Statement& st) {
    MatchEntry e;
    e.name = st.ColumnText(0);
    e.proof = st.ColumnText(1);
    e.publicAddress = st.ColumnText(2);
    e.localAddress = st.ColumnText(3);
    e.port = st.ColumnInt(4);
    e.playerCount = st.ColumnInt(5);
    e.maxPlayerCount = st.ColumnInt(6);
    e.extraInfo = st.ColumnText(7);
    return e;
}

}  // namespace

MatchStore::MatchStore(const std::string& file, double expirySeconds) : expirySeconds_(expirySeconds) {
    // SQLite usually hands out a handle even when opening fails. The message is read from it
    // first, then Close releases it and sets db_ to null, which is what Ok reports.
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        error_ = "cannot open " + file + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        Close();
        return;
    }
    // Waits up to two seconds for a lock held by another connection to the file before a statement
    // fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    // The order matters: preparing the statements fails unless the table exists.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("CREATE TABLE IF NOT EXISTS matches (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE "
              "NOT NULL, "
              "proof TEXT NOT NULL, public_address TEXT NOT NULL, local_address TEXT NOT NULL, port INTEGER "
              "NOT "
              "NULL, player_count INTEGER NOT NULL, max_player_count INTEGER NOT NULL, extra_info TEXT NOT "
              "NULL, "
              "contacted REAL NOT NULL)") ||
        !Exec("CREATE INDEX IF NOT EXISTS matches_contacted ON matches (contacted)") || !Prepare()) {
        error_ = "cannot set up " + file + ": " + sqlite3_errmsg(db_);
        Close();
    }
}

bool MatchStore::Prepare() {
    const std::string select = std::string("SELECT ") + kColumns + " FROM matches ";
    // The position in this array is the StatementIndex value, so the page query must stay sixth to
    // match kPage, which is 5. On a name conflict the insert updates the row in place; its id, and
    // so its place in the listing, is kept.
    const std::string sql[kStatementCount] = {
        select + "WHERE name = ?1 AND contacted >= ?2",
        "INSERT INTO matches (name, proof, public_address, local_address, port, player_count, "
        "max_player_count, "
        "extra_info, contacted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (name) DO UPDATE SET "
        "proof = excluded.proof, public_address = excluded.public_address, local_address = "
        "excluded.local_address, "
        "port = excluded.port, player_count = excluded.player_count, max_player_count = "
        "excluded.max_player_count, "
        "extra_info = excluded.extra_info, contacted = excluded.contacted",
        "UPDATE matches SET public_address = ?2, local_address = ?3, port = ?4, player_count = ?5, "
        "extra_info = ?6, "
        "contacted = ?7 WHERE name = ?1 AND contacted >= ?8",
        "UPDATE matches SET contacted = ?2 WHERE name = ?1 AND contacted >= ?3",
        "DELETE FROM matches WHERE name = ?1",
        select + "WHERE contacted >= ?1 ORDER BY id LIMIT ?2 OFFSET ?3",
        "DELETE FROM matches WHERE contacted < ?1",
    };
    for (int i = 0; i < kStatementCount; ++i) {
        if (sqlite3_prepare_v3(db_, sql[i].c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statements_[i],
                               nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

// Statements are finalized first because sqlite3_close refuses a connection that still has some.
// Finalizing a null pointer does nothing, so this also works after Prepare stopped halfway.
void MatchStore::Close() {
    for (sqlite3_stmt*& st : statements_) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
}

MatchStore::~MatchStore() {
    if (db_) Close();
}

bool MatchStore::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<MatchEntry> MatchStore::Find(const std::string& name, double now) {
    std::lock_guard lock(mutex_);
    Statement st(statements_[kFind]);
    st.Text(1, name).Real(2, now - expirySeconds_);
    if (st.Step() != SQLITE_ROW) return std::nullopt;
    return ReadEntry(st);
}

bool MatchStore::Put(const MatchEntry& e, double now) {
    std::lock_guard lock(mutex_);
    Statement st(statements_[kPut]);
    st.Text(1, e.name).Text(2, e.proof).Text(3, e.publicAddress).Text(4, e.localAddress).Int(5, e.port);
    st.Int(6, e.playerCount).Int(7, e.maxPlayerCount).Text(8, e.extraInfo).Real(9, now);
    pageCache_.clear();
    return st.Step() == SQLITE_DONE;
}

// Leaves the proof and the maximum player count as they were. An unknown or expired name matches
// no row, so the change count is 0 and the result is false; that count belongs to the connection
// and must be read under the lock.
bool MatchStore::UpdateCount(const MatchEntry& e, double now) {
    std::lock_guard lock(mutex_);
    Statement st(statements_[kUpdateCount]);
    st.Text(1, e.name).Text(2, e.publicAddress).Text(3, e.localAddress).Int(4, e.port).Int(5, e.playerCount);
    st.Text(6, e.extraInfo).Real(7, now).Real(8, now - expirySeconds_);
    pageCache_.clear();
    return st.Step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Keeps the page cache: the contact time is not part of the page text, and an expired entry is not
// revived.
bool MatchStore::Touch(const std::string& name, double now) {
    std::lock_guard lock(mutex_);
    Statement st(statements_[kTouch]);
    st.Text(1, name).Real(2, now).Real(3, now - expirySeconds_);
    return st.Step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

// Works by name alone, so an entry that has expired but is not yet pruned is removed too.
bool MatchStore::Remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    Statement st(statements_[kRemove]);
    st.Text(1, name);
    pageCache_.clear();
    return st.Step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

std::string MatchStore::PageText(long long offset, int limit, double now) {
    std::lock_guard lock(mutex_);
    // A page is reused only for the same limit and while younger than a second: one built at 100.0
    // still serves at 100.9 and is rebuilt at 101.0. The first time check discards pages from the
    // future after the clock was set back. A reused page may show an entry that expired within
    // that second.
    if (auto it = pageCache_.find(offset); it != pageCache_.end() && it->second.limit == limit &&
                                           now >= it->second.at && now - it->second.at < kPageCacheSeconds)
        return it->second.text;
    Statement st(statements_[kPage]);
    st.Real(1, now - expirySeconds_).Int(2, limit).Int(3, offset);
    std::string text;
    while (st.Step() == SQLITE_ROW) {
        const MatchEntry e = ReadEntry(st);
        text += e.name + "%" + e.publicAddress + "%" + e.localAddress + "%" + std::to_string(e.port) + "%" +
                std::to_string(e.playerCount) + "%" + std::to_string(e.maxPlayerCount) + "%" + e.extraInfo +
                "\n";
    }
    // Offsets come from requests, so the cache is emptied at 4096 pages to bound its memory.
    if (pageCache_.size() >= kMaxCachedPages) pageCache_.clear();
    pageCache_[offset] = {limit, now, text};
    return text;
}

int MatchStore::Prune(double now) {
    std::lock_guard lock(mutex_);
    Statement st(statements_[kPrune]);
    st.Real(1, now - expirySeconds_);
    return st.Step() == SQLITE_DONE ? sqlite3_changes(db_) : 0;
}

}  // namespace rs::directory
