// What rotorstage-backend keeps: accounts, login sessions, running totals, the matchmaking queue, the access
// tokens of found matches, messages waiting for a connection on some instance, and which instances and
// players are online. Every instance on one database sees the same rows, so players logged in on two
// instances are matched together. Session and access tokens are stored only as hashes. Times are seconds on
// the wall clock. All calls are safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sql_connection.h"

namespace rs::backend {

struct Account {
    std::string id;
    std::string userName;
    std::string displayName;
    std::string passwordHash;
};

struct QueueEntry {
    long long id = 0;
    std::string accountId;
    std::string displayName;
    std::string shortCode;
    double skill = 0;
    std::string group;
    std::string instance;
    long long connection = 0;
    double enqueued = 0;
};

struct AccessGrant {
    std::string matchId;
    int peer = 0;
    std::string accountId;
    std::string displayName;
    int playerCount = 0;
    std::string instance;
    double expires = 0;
};

struct LeaderboardEntry {
    long long rank = 0;
    std::string userName;
    std::string accountId;
    double total = 0;
};

struct Mail {
    long long connection = 0;
    std::string body;
};

class BackendStore {
  public:
    enum class Created { Yes, NameTaken, Failed };

    using LogSink = std::function<void(const std::string&)>;
    /// Failed statements are logged through `log` (their parameters never are).
    BackendStore(std::unique_ptr<SqlConnection> connection, LogSink log);
    /// Creates the tables when missing; false with `error()`.
    bool Open();
    const std::string& error() const { return error_; }
    std::string Describe() const { return connection_->Describe(); }

    Created CreateAccount(const Account& account);
    std::optional<Account> FindAccount(const std::string& userName);
    bool PutSession(const std::string& tokenHash, const std::string& accountId, double expires);
    /// The account of a live session.
    std::optional<Account> FindSession(const std::string& tokenHash, double now);

    /// Adds every attribute's amount to the account's running totals, all or none.
    bool AddToTotals(const std::string& accountId, const std::map<std::string, double>& amounts);
    /// `around` entries about the account's own rank (none when it has no total), the first `first` and the
    /// last `last` of the board, in rank order without repeats.
    std::vector<LeaderboardEntry> AroundMe(const std::string& attribute, const std::string& accountId,
                                           int around, int first, int last, bool& outOk);

    /// Replaces the account's waiting entry.
    bool Enqueue(const QueueEntry& entry);
    /// Drops whatever a connection left waiting; returns how many entries.
    int DropQueued(const std::string& instance, long long connection);
    std::vector<QueueEntry> Queue(bool& outOk);
    bool RemoveQueued(long long id);
    /// Records a found match's seat; it has no token until `AttachToken` gives it one.
    bool PutGrant(const AccessGrant& grant);
    /// Gives a seat without a token its token's hash; false when the seat is unknown or already has one.
    bool AttachToken(const std::string& matchId, int peer, const std::string& tokenHash);
    /// Marks an unused, unexpired token of a session run by `instance` as used and returns what it grants;
    /// nullopt for a wrong, used or expired token (or one for another instance).
    std::optional<AccessGrant> ClaimGrant(const std::string& tokenHash, const std::string& instance,
                                          double now);
    bool PostMail(const std::string& instance, long long connection, const std::string& body, double now);
    /// The messages waiting for connections of `instance`, removed from the store, oldest first.
    std::vector<Mail> TakeMail(const std::string& instance);

    /// Runs `work` in a transaction that no other instance runs beside; commits when it returns true.
    bool Exclusive(const std::function<bool()>& work);

    bool Heartbeat(const std::string& instance, double now);
    bool SetOnline(const std::string& instance, long long connection, const std::string& accountId);
    bool SetOffline(const std::string& instance, long long connection);
    /// Players logged in on instances that beat within `liveSeconds`.
    long long OnlineCount(double now, double liveSeconds);
    /// Removes expired sessions, tokens and stale instances with their presence and queue entries.
    bool Prune(double now, double staleSeconds);

  private:
    bool Run(const std::string& sql, const std::vector<SqlValue>& params,
             std::vector<SqlRow>* rows = nullptr);

    std::unique_ptr<SqlConnection> connection_;
    LogSink log_;
    std::recursive_mutex mutex_;
    std::string error_;
};

/// A text column as a number (0 when empty or not a number).
double ToNumber(const std::optional<std::string>& text);

}  // namespace rs::backend
