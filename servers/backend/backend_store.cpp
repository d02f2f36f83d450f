/*
 * Keeps accounts, login sessions, attribute totals, the matchmaking queue, match grants,
 * undelivered messages and server presence in SQL tables. Statements pass through Run, which holds
 * the mutex, binds the parameters and records a failure; Exclusive wraps several of them in one
 * transaction. Open has to succeed before the other calls, as it creates the tables they use. Rows
 * tied to a server carry its instance name, so several servers can share one database, and
 * Heartbeat, OnlineCount and Prune decide from the last beat which of them still count. Times are
 * passed in by the caller, never read from a clock here.
 */
#include "backend_store.h"

#include <algorithm>
#include <cstdlib>

namespace rs::backend {

// Columns arrive as optional text, so SQL NULL and text that is no number both give 0. Ids and
// counts also pass through double here, which is exact for whole numbers up to 2^53.
double ToNumber(const std::optional<std::string>& text) {
    return text ? std::strtod(text->c_str(), nullptr) : 0.0;
}

// The store takes over the connection. The log sink may be empty, since it is tested before each
// use.
BackendStore::BackendStore(std::unique_ptr<SqlConnection> connection, LogSink log)
    : connection_(std::move(connection)), log_(std::move(log)) {}

// Returns whether the statement ran, not whether it touched a row. Callers that need to know the
// latter add RETURNING and look at the rows.
bool BackendStore::Run(const std::string& sql, const std::vector<SqlValue>& params,
                       std::vector<SqlRow>* rows) {
    // Exclusive already holds this mutex when its work calls Run, so the mutex has to be one that
    // the same thread can lock again.
    std::lock_guard lock(mutex_);
    std::string error;
    if (connection_->Run(sql, params, rows, error)) return true;
    // A later success does not clear this, so it holds the last failure and means something only
    // after a call has failed.
    error_ = error;
    // The search starts at 12, the length of "INSERT INTO " and "DELETE FROM ", so the cut falls
    // after the table name: "INSERT INTO accounts (id..." is logged as "INSERT INTO accounts". A
    // shorter statement such as COMMIT finds no space and is logged whole. The bound values are
    // not added to the line.
    if (log_) log_("database error: " + error + " (in: " + sql.substr(0, sql.find(' ', 12)) + " ...)");
    return false;
}

bool BackendStore::Open() {
    // The text that declares a self-numbering id differs between databases, so the connection
    // supplies it for the queue and mail tables.
    const std::string serial = connection_->SerialKey();
    // The order matters: sessions and totals refer to accounts, so accounts is created first. Each
    // statement has IF NOT EXISTS, which lets every start run the whole list, but also means that
    // an edited column list does not change a table that already exists.
    const std::vector<std::string> schema = {
        "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, user_name TEXT NOT NULL UNIQUE, "
        "display_name TEXT NOT NULL, password_hash TEXT NOT NULL, created DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, account_id TEXT NOT NULL "
        "REFERENCES accounts (id), expires DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS totals (account_id TEXT NOT NULL REFERENCES accounts (id), attribute "
        "TEXT "
        "NOT NULL, total DOUBLE PRECISION NOT NULL, PRIMARY KEY (account_id, attribute))",
        "CREATE INDEX IF NOT EXISTS totals_rank ON totals (attribute, total)",
        "CREATE TABLE IF NOT EXISTS queue (id " + serial +
            ", account_id TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL, short_code TEXT NOT NULL, skill "
            "DOUBLE PRECISION NOT NULL, match_group TEXT NOT NULL, instance TEXT NOT NULL, connection BIGINT "
            "NOT "
            "NULL, enqueued DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS grants (match_id TEXT NOT NULL, peer INTEGER NOT NULL, token_hash TEXT "
        "UNIQUE, account_id TEXT NOT NULL, display_name TEXT NOT NULL, player_count INTEGER NOT NULL, "
        "instance "
        "TEXT NOT NULL, expires DOUBLE PRECISION NOT NULL, used INTEGER NOT NULL, PRIMARY KEY (match_id, "
        "peer))",
        "CREATE TABLE IF NOT EXISTS mail (id " + serial +
            ", instance TEXT NOT NULL, connection BIGINT NOT NULL, body TEXT NOT NULL, posted DOUBLE "
            "PRECISION "
            "NOT NULL)",
        "CREATE TABLE IF NOT EXISTS instances (id TEXT PRIMARY KEY, beat DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS presence (instance TEXT NOT NULL, connection BIGINT NOT NULL, account_id "
        "TEXT NOT NULL, PRIMARY KEY (instance, connection))",
    };
    // Two instances starting at once on one database must not race to create the tables.
    return Exclusive([&] {
        for (const std::string& sql : schema) {
            if (!Run(sql, {})) return false;
        }
        return true;
    });
}

// Runs the work as one transaction: it is committed if the work returns true and undone if the
// work or the commit fails. The mutex is held from begin to end, so no other thread can slip a
// statement into the transaction over the shared connection.
bool BackendStore::Exclusive(const std::function<bool()>& work) {
    std::lock_guard lock(mutex_);
    std::string error;
    if (!connection_->BeginExclusive(error)) {
        error_ = error;
        if (log_) log_("database error: cannot start a transaction: " + error);
        return false;
    }
    if (work() && Run("COMMIT", {})) return true;
    // Goes straight to the connection instead of through Run, so that the outcome of the rollback
    // cannot replace the failure already kept in error_.
    connection_->Run("ROLLBACK", {}, nullptr, error);
    return false;
}

// The unique user_name column decides between two sign-ups for the same name, with no separate
// lookup that another server could overtake. A taken name inserts nothing and returns no row,
// giving NameTaken; a clash on id is not covered by the conflict clause and ends as Failed.
BackendStore::Created BackendStore::CreateAccount(const Account& a) {
    std::vector<SqlRow> rows;
    if (!Run("INSERT INTO accounts (id, user_name, display_name, password_hash, created) VALUES ($1, $2, $3, "
             "$4, 0) ON CONFLICT (user_name) DO NOTHING RETURNING id",
             {a.id, a.userName, a.displayName, a.passwordHash}, &rows))
        return Created::Failed;
    return rows.empty() ? Created::NameTaken : Created::Yes;
}

// An unknown name and a database error both give nullopt. The columns are read without a null
// check because the schema declares them NOT NULL or a primary key.
std::optional<Account> BackendStore::FindAccount(const std::string& userName) {
    std::vector<SqlRow> rows;
    if (!Run("SELECT id, user_name, display_name, password_hash FROM accounts WHERE user_name = $1",
             {userName}, &rows) ||
        rows.empty())
        return std::nullopt;
    return Account{*rows[0][0], *rows[0][1], *rows[0][2], *rows[0][3]};
}

bool BackendStore::PutSession(const std::string& tokenHash, const std::string& accountId, double expires) {
    return Run("INSERT INTO sessions (token_hash, account_id, expires) VALUES ($1, $2, $3)",
               {tokenHash, accountId, expires});
}

// A session is valid only while expires is greater than now, the exact opposite of the test Prune
// deletes by. The returned account has an empty password hash, so it cannot be used to check a
// password.
std::optional<Account> BackendStore::FindSession(const std::string& tokenHash, double now) {
    std::vector<SqlRow> rows;
    if (!Run(
            "SELECT a.id, a.user_name, a.display_name FROM sessions s JOIN accounts a ON a.id = s.account_id "
            "WHERE s.token_hash = $1 AND s.expires > $2",
            {tokenHash, now}, &rows) ||
        rows.empty())
        return std::nullopt;
    return Account{*rows[0][0], *rows[0][1], *rows[0][2], {}};
}

// Adds to the stored totals: 10 on record and an amount of 5 give 15, and a first amount creates
// the row. The transaction makes the map count as a whole or not at all, so a failure halfway
// leaves no attribute changed.
bool BackendStore::AddToTotals(const std::string& accountId, const std::map<std::string, double>& amounts) {
    return Exclusive([&] {
        for (const auto& [attribute, amount] : amounts) {
            if (!Run("INSERT INTO totals (account_id, attribute, total) VALUES ($1, $2, $3) ON CONFLICT "
                     "(account_id, attribute) DO UPDATE SET total = totals.total + excluded.total",
                     {accountId, attribute, amount}))
                return false;
        }
        return true;
    });
}

std::vector<LeaderboardEntry> BackendStore::AroundMe(const std::string& attribute,
                                                     const std::string& accountId, int around, int first,
                                                     int last, bool& outOk) {
    // Splits the window around the player, who takes one of the places: around = 10 gives 4 before
    // and 5 after, around = 5 gives 2 and 2. With around = 0 the pair is 0 and -1, so the range
    // ends before it starts and selects nothing.
    const long long before = around > 0 ? (around - 1) / 2 : 0;
    const long long after = around > 0 ? around - 1 - before : -1;
    std::vector<SqlRow> rows;
    // Ties in total are ordered by user name, so every player has a distinct place. The top,
    // bottom and window conditions are joined by OR, so a row that meets several still appears
    // once; with 10 players, last = 2 selects places 9 and 10. A player without a total leaves
    // mine empty, which makes the window compare with NULL and drop out, while top and bottom
    // still come back.
    outOk = Run(
        "WITH ranked AS (SELECT a.id AS id, a.user_name AS user_name, t.total AS total, ROW_NUMBER() OVER "
        "(ORDER BY t.total DESC, a.user_name) AS place FROM totals t JOIN accounts a ON a.id = t.account_id "
        "WHERE t.attribute = $1), mine AS (SELECT place FROM ranked WHERE id = $2), counted AS (SELECT "
        "COUNT(*) AS n FROM ranked) SELECT place, user_name, id, total FROM ranked, counted WHERE place <= "
        "$3 OR "
        "place > counted.n - $4 OR place BETWEEN (SELECT place FROM mine) - $5 AND (SELECT place FROM mine) "
        "+ "
        "$6 ORDER BY place",
        {attribute, accountId, static_cast<long long>(first), static_cast<long long>(last), before, after},
        &rows);
    std::vector<LeaderboardEntry> entries;
    for (const SqlRow& r : rows)
        entries.push_back({static_cast<long long>(ToNumber(r[0])), *r[1], *r[2], ToNumber(r[3])});
    return entries;
}

// An account holds at most one queue row. Queuing again overwrites the old request, including the
// connection to answer and the enqueued time that sets its position.
bool BackendStore::Enqueue(const QueueEntry& e) {
    return Run(
        "INSERT INTO queue (account_id, display_name, short_code, skill, match_group, instance, "
        "connection, enqueued) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (account_id) DO UPDATE "
        "SET display_name = excluded.display_name, short_code = excluded.short_code, skill = "
        "excluded.skill, match_group = excluded.match_group, instance = excluded.instance, connection = "
        "excluded.connection, enqueued = excluded.enqueued",
        {e.accountId, e.displayName, e.shortCode, e.skill, e.group, e.instance, e.connection, e.enqueued});
}

// Returns how many entries were removed; a database error also gives 0.
int BackendStore::DropQueued(const std::string& instance, long long connection) {
    std::vector<SqlRow> rows;
    Run("DELETE FROM queue WHERE instance = $1 AND connection = $2 RETURNING id", {instance, connection},
        &rows);
    return static_cast<int>(rows.size());
}

// Longest waiting first, with the id settling equal times. An empty list means an empty queue only
// if outOk is true.
std::vector<QueueEntry> BackendStore::Queue(bool& outOk) {
    std::vector<SqlRow> rows;
    outOk =
        Run("SELECT id, account_id, display_name, short_code, skill, match_group, instance, connection, "
            "enqueued FROM queue ORDER BY enqueued, id",
            {}, &rows);
    std::vector<QueueEntry> entries;
    for (const SqlRow& r : rows) {
        entries.push_back({static_cast<long long>(ToNumber(r[0])), *r[1], *r[2], *r[3], ToNumber(r[4]), *r[5],
                           *r[6], static_cast<long long>(ToNumber(r[7])), ToNumber(r[8])});
    }
    return entries;
}

bool BackendStore::RemoveQueued(long long id) {
    return Run("DELETE FROM queue WHERE id = $1", {id});
}

// The grant starts without a token hash, so it cannot be claimed until AttachToken sets one. A
// second grant for the same match and peer breaks the primary key and returns false.
bool BackendStore::PutGrant(const AccessGrant& g) {
    return Run(
        "INSERT INTO grants (match_id, peer, account_id, display_name, player_count, instance, expires, "
        "used) VALUES ($1, $2, $3, $4, $5, $6, $7, 0)",
        {g.matchId, static_cast<long long>(g.peer), g.accountId, g.displayName,
         static_cast<long long>(g.playerCount), g.instance, g.expires});
}

// Works once per grant: the IS NULL test keeps a later call from replacing the token, and that
// call returns false, as does one for an unknown match or peer.
bool BackendStore::AttachToken(const std::string& matchId, int peer, const std::string& tokenHash) {
    std::vector<SqlRow> rows;
    return Run("UPDATE grants SET token_hash = $1 WHERE match_id = $2 AND peer = $3 AND token_hash IS NULL "
               "RETURNING peer",
               {tokenHash, matchId, static_cast<long long>(peer)}, &rows) &&
           !rows.empty();
}

// Test and mark are a single UPDATE, so when two claims with the same token arrive together only
// one gets the row back. A grant that is used, expired or meant for another instance gives
// nullopt, just like a database error.
std::optional<AccessGrant> BackendStore::ClaimGrant(const std::string& tokenHash, const std::string& instance,
                                                    double now) {
    std::vector<SqlRow> rows;
    if (!Run("UPDATE grants SET used = 1 WHERE token_hash = $1 AND instance = $2 AND used = 0 AND expires > "
             "$3 "
             "RETURNING match_id, peer, account_id, display_name, player_count, instance, expires",
             {tokenHash, instance, now}, &rows) ||
        rows.empty())
        return std::nullopt;
    const SqlRow& r = rows[0];
    return AccessGrant{*r[0],         static_cast<int>(ToNumber(r[1])), *r[2],
                       *r[3],         static_cast<int>(ToNumber(r[4])), *r[5],
                       ToNumber(r[6])};
}

bool BackendStore::PostMail(const std::string& instance, long long connection, const std::string& body,
                            double now) {
    return Run("INSERT INTO mail (instance, connection, body, posted) VALUES ($1, $2, $3, $4)",
               {instance, connection, body, now});
}

// Fetching and deleting are one statement, so a message is handed out once and the caller then
// holds the only copy. A database error looks the same as no mail.
std::vector<Mail> BackendStore::TakeMail(const std::string& instance) {
    std::vector<SqlRow> rows;
    Run("DELETE FROM mail WHERE instance = $1 RETURNING id, connection, body", {instance}, &rows);
    // RETURNING promises no order, so the messages are put back in the order of their ids. They
    // are compared as numbers because as text "10" would come before "9".
    std::sort(rows.begin(), rows.end(),
              [](const SqlRow& a, const SqlRow& b) { return ToNumber(a[0]) < ToNumber(b[0]); });
    std::vector<Mail> mail;
    for (const SqlRow& r : rows)
        mail.push_back({static_cast<long long>(ToNumber(r[1])), *r[2]});
    return mail;
}

// OnlineCount and Prune find an instance through this row, so the presence, queue and mail of an
// instance that has never beaten are neither counted nor cleaned up.
bool BackendStore::Heartbeat(const std::string& instance, double now) {
    return Run(
        "INSERT INTO instances (id, beat) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET beat = "
        "excluded.beat",
        {instance, now});
}

bool BackendStore::SetOnline(const std::string& instance, long long connection,
                             const std::string& accountId) {
    return Run(
        "INSERT INTO presence (instance, connection, account_id) VALUES ($1, $2, $3) ON CONFLICT "
        "(instance, connection) DO UPDATE SET account_id = excluded.account_id",
        {instance, connection, accountId});
}

bool BackendStore::SetOffline(const std::string& instance, long long connection) {
    return Run("DELETE FROM presence WHERE instance = $1 AND connection = $2", {instance, connection});
}

// Counts accounts, not connections, so a player connected twice counts once. With now = 1000 and
// liveSeconds = 30, only instances whose last beat is later than 970 are included. A database
// error gives 0.
long long BackendStore::OnlineCount(double now, double liveSeconds) {
    std::vector<SqlRow> rows;
    if (!Run(
            "SELECT COUNT(DISTINCT p.account_id) FROM presence p JOIN instances i ON i.id = p.instance WHERE "
            "i.beat > $1",
            {now - liveSeconds}, &rows) ||
        rows.empty())
        return 0;
    return static_cast<long long>(ToNumber(rows[0][0]));
}

// The instances rows go last because the three deletes before them use that table to find what
// belongs to a stale instance. In one transaction, a failure partway keeps those rows, so the next
// call can still find the leftovers.
bool BackendStore::Prune(double now, double staleSeconds) {
    return Exclusive([&] {
        const SqlValue stale = now - staleSeconds;
        return Run("DELETE FROM sessions WHERE expires <= $1", {now}) &&
               Run("DELETE FROM grants WHERE expires <= $1", {now}) &&
               Run("DELETE FROM presence WHERE instance IN (SELECT id FROM instances WHERE beat <= $1)",
                   {stale}) &&
               Run("DELETE FROM queue WHERE instance IN (SELECT id FROM instances WHERE beat <= $1)",
                   {stale}) &&
               Run("DELETE FROM mail WHERE instance IN (SELECT id FROM instances WHERE beat <= $1)",
                   {stale}) &&
               Run("DELETE FROM instances WHERE beat <= $1", {stale});
    });
}

}  // namespace rs::backend
