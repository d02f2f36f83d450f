// The PostgreSQL side of SqlConnection, on libpq. Parameters travel as text beside the statement; an
// exclusive transaction takes one advisory lock that every instance on the database shares.
#include <libpq-fe.h>

#include <charconv>

#include "sql_connection.h"

namespace rs::backend {
namespace {

constexpr long long kExclusiveLock = 0x726f746f72;  // one lock number for every instance

// Gives a parameter its text form. `isNull` tells a null value from an empty string, as both
// return empty text.
std::string Text(const SqlValue& v, bool& isNull) {
    isNull = false;
    if (const auto* n = std::get_if<long long>(&v)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v)) {
        char buffer[64];
        // Writes the shortest text that reads back as the same double, whatever the locale: 0.1
        // becomes "0.1".
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return std::string(buffer, end);
    }
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    isNull = true;
    return {};
}

// Owns the PGconn and closes it on destruction. libpq allows one thread at a time on a connection
// and this class takes no lock, so callers must serialize their calls.
class PostgresConnection final : public SqlConnection {
  public:
    PostgresConnection(PGconn* db, std::string description) : db_(db), description_(std::move(description)) {}
    ~PostgresConnection() override { PQfinish(db_); }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* outRows,
             std::string& outError) override {
        // Reconnects before sending when an earlier call has left the connection marked as broken.
        if (PQstatus(db_) != CONNECTION_OK) PQreset(db_);
        std::vector<std::string> texts(params.size());
        // These pointers lead into `texts`, which has its full size from the start, so no string
        // moves before the statement is sent.
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            bool isNull = false;
            texts[i] = Text(params[i], isNull);
            values[i] = isNull ? nullptr : texts[i].c_str();
        }
        // Without a type list the server infers each parameter's type; the final 0 asks for
        // results as text.
        PGresult* result = PQexecParams(db_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0);
        // A null result reads as PGRES_FATAL_ERROR, so it takes the failure path, and PQclear
        // accepts it too.
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok) {
            // The message belongs to the result, so it is copied before PQclear frees it.
            outError = PQresultErrorMessage(result);
            while (!outError.empty() && (outError.back() == '\n' || outError.back() == ' '))
                outError.pop_back();
        } else if (outRows && status == PGRES_TUPLES_OK) {
            // Rows are appended; whatever `outRows` already held stays.
            const int rows = PQntuples(result), columns = PQnfields(result);
            for (int r = 0; r < rows; ++r) {
                SqlRow row;
                for (int c = 0; c < columns; ++c) {
                    // SQL NULL becomes an empty optional, which keeps it apart from an empty
                    // string.
                    if (PQgetisnull(result, r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(std::string(PQgetvalue(result, r, c),
                                                     static_cast<std::size_t>(PQgetlength(result, r, c))));
                    }
                }
                outRows->push_back(std::move(row));
            }
        }
        PQclear(result);
        return ok;
    }

    bool BeginExclusive(std::string& outError) override {
        if (!Run("BEGIN", {}, nullptr, outError)) return false;
        // Waits until no other transaction holds the lock. PostgreSQL releases it when the
        // transaction ends, so there is no unlock call.
        if (Run("SELECT pg_advisory_xact_lock($1)", {kExclusiveLock}, nullptr, outError)) return true;
        std::string ignored;
        // Closes the transaction opened above. Its own error goes to `ignored`, so the caller sees
        // why the lock failed.
        Run("ROLLBACK", {}, nullptr, ignored);
        return false;
    }

    std::string SerialKey() const override { return "BIGSERIAL PRIMARY KEY"; }
    std::string Describe() const override { return description_; }

  private:
    PGconn* db_;
    std::string description_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, std::string& outError) {
    PGconn* db = PQconnectdb(uri.c_str());
    if (!db || PQstatus(db) != CONNECTION_OK) {
        // libpq's message names the host and the reason, never the password.
        outError =
            std::string("cannot connect to PostgreSQL: ") + (db ? PQerrorMessage(db) : "out of memory");
        while (!outError.empty() && (outError.back() == '\n' || outError.back() == ' '))
            outError.pop_back();
        // A failed connection must be freed as well, and only after its message has been copied;
        // PQfinish accepts null.
        PQfinish(db);
        return nullptr;
    }
    // Built from host, port and database name rather than from the URI, which may hold a password,
    // because main logs this text.
    const std::string description = std::string("postgresql ") + (PQhost(db) ? PQhost(db) : "") + ":" +
                                    (PQport(db) ? PQport(db) : "") + "/" + (PQdb(db) ? PQdb(db) : "");
    // From here on the object owns `db`, so the failure return below closes it without a PQfinish.
    auto connection = std::make_unique<PostgresConnection>(db, description);
    std::string error;
    // Notices (such as "relation already exists, skipping") are not the log's business.
    if (!connection->Run("SET client_min_messages TO WARNING", {}, nullptr, error)) {
        outError = "cannot set up the PostgreSQL session: " + error;
        return nullptr;
    }
    return connection;
}

}  // namespace rs::backend
