// The SQLite side of SqlConnection: WAL journal, statements prepared once and kept, parameters bound by name.
#include <sqlite3.h>

#include <map>

#include "sql_connection.h"

namespace rs::backend {
namespace {

// Owns the database handle and a cache of prepared statements keyed by their SQL text. Since the
// cache keeps every distinct text until the connection closes, changing values belong in
// parameters.
class SqliteConnection final : public SqlConnection {
  public:
    SqliteConnection(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
    ~SqliteConnection() override {
        // Statements go first, because sqlite3_close refuses to close a handle that still has
        // unfinalized ones.
        for (auto& [sql, st] : statements_)
            sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* outRows,
             std::string& outError) override {
        sqlite3_stmt* st = Prepared(sql, outError);
        if (!st) return false;
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite treats $1 as a name and numbers parameters by first appearance: in "b = $2
            // AND a = $1", $2 has index 1. Looking up the name binds the right value, and a value
            // the statement does not mention gives 0 and is skipped.
            const int index = sqlite3_bind_parameter_index(st, ("$" + std::to_string(i + 1)).c_str());
            if (index == 0) continue;
            const SqlValue& v = params[i];
            if (const auto* n = std::get_if<long long>(&v)) {
                sqlite3_bind_int64(st, index, *n);
            } else if (const auto* d = std::get_if<double>(&v)) {
                sqlite3_bind_double(st, index, *d);
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on
                // the caller's string.
                sqlite3_bind_text(st, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, index);
            }
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // Unwanted rows are still stepped through, so the statement runs to its end.
            if (!outRows) continue;
            SqlRow row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    // The text is fetched before its length, since the fetch may convert the
                    // value: an integer 42 becomes "42", 2 bytes long.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    row.emplace_back(
                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                }
            }
            outRows->push_back(std::move(row));
        }
        const bool ok = rc == SQLITE_DONE;
        if (!ok) outError = sqlite3_errmsg(db_);
        // The statement goes back into use for the next call, so it is reset even after a failure,
        // which also ends its hold on the database. Clearing the bindings keeps old values from
        // leaking into that call.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return ok;
    }

    bool BeginExclusive(std::string& outError) override {
        // IMMEDIATE takes the write lock now rather than at the first write, so a competing writer
        // is met here.
        return Run("BEGIN IMMEDIATE", {}, nullptr, outError);
    }

    std::string SerialKey() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }

    std::string Describe() const override { return "sqlite " + file_; }

  private:
    // A statement that fails to compile is not cached, so the next call tries it again.
    sqlite3_stmt* Prepared(const std::string& sql, std::string& outError) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            outError = sqlite3_errmsg(db_);
            return nullptr;
        }
        statements_.emplace(sql, st);
        return st;
    }

    sqlite3* db_;
    std::string file_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file, std::string& outError) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        outError = "cannot open " + file + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // SQLite usually hands back a handle even when opening fails, and it must be closed; the
        // message is read from it first.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto connection = std::make_unique<SqliteConnection>(db, file);
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        std::string error;
        if (!connection->Run(pragma, {}, nullptr, error)) {
            outError = "cannot set up " + file + ": " + error;
            // The connection object already owns the handle, so returning here closes it.
            return nullptr;
        }
    }
    return connection;
}

}  // namespace rs::backend
