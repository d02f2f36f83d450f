// The directory's listed matches in an embedded SQLite file. Every statement is prepared with bound
// parameters. Times are seconds on the server's clock; an entry not contacted for `expirySeconds` is gone.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rs::directory {

struct MatchEntry {
    std::string name;
    std::string proof;  // the host's password proof, checked on every later request about the entry
    std::string publicAddress;
    std::string localAddress;
    int port = 0;
    int playerCount = 0;
    int maxPlayerCount = 0;
    std::string extraInfo;
};

class MatchStore {
  public:
    /// Opens (or creates) the file; `error()` says why when `Ok()` is false.
    MatchStore(const std::string& file, double expirySeconds);
    ~MatchStore();
    MatchStore(const MatchStore&) = delete;
    MatchStore& operator=(const MatchStore&) = delete;

    bool Ok() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }

    /// The live entry of that name.
    std::optional<MatchEntry> Find(const std::string& name, double now);
    /// Stores the entry (a new one goes to the end of the listing order; a known one keeps its place) and
    /// marks it contacted.
    bool Put(const MatchEntry& entry, double now);
    /// Updates the count, addresses, port and extra information of a live entry and marks it contacted.
    bool UpdateCount(const MatchEntry& entry, double now);
    bool Touch(const std::string& name, double now);
    bool Remove(const std::string& name);
    /// Live entries in listing order, from `offset`, at most `limit`: one line each of the seven fields
    /// joined by "%" and ended by a line feed. Pages are kept for up to a second until the next change, since
    /// players page far more often than hosts list or close.
    std::string PageText(long long offset, int limit, double now);
    /// Removes the entries that have expired; returns how many.
    int Prune(double now);

  private:
    enum StatementIndex { kFind, kPut, kUpdateCount, kTouch, kRemove, kPage, kPrune, kStatementCount };
    bool Exec(const char* sql);
    bool Prepare();
    void Close();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statements_[kStatementCount] = {};
    std::string error_;
    double expirySeconds_;
    struct CachedPage {
        int limit;
        double at;
        std::string text;
    };
    static constexpr std::size_t kMaxCachedPages = 4096;
    static constexpr double kPageCacheSeconds = 1.0;
    std::map<long long, CachedPage> pageCache_;  // by offset; cleared by every change
    std::mutex mutex_;                           // the server's request threads share the one connection
};

}  // namespace rs::directory
