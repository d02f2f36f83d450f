// One connection to the backend's database, SQLite or PostgreSQL, behind the few calls the store needs. The
// store writes its statements once for both: parameters are $1, $2, ... and always bound, never spliced in.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rs::backend {

using SqlValue = std::variant<std::nullptr_t, long long, double, std::string>;
/// A result row, each column in its text form (nullopt for NULL).
using SqlRow = std::vector<std::optional<std::string>>;

class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    /// Runs one statement; its rows go to `outRows` when given. False with `outError`.
    virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params,
                     std::vector<SqlRow>* outRows, std::string& outError) = 0;
    /// Starts a transaction that no other connection to the database runs beside.
    virtual bool BeginExclusive(std::string& outError) = 0;
    /// The column type of an automatically numbered key (the two databases spell it differently).
    virtual std::string SerialKey() const = 0;
    /// "sqlite FILE" or "postgresql HOST/DB", without the password.
    virtual std::string Describe() const = 0;
};

/// Opens an SQLite file (created when missing); null with `outError`.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file, std::string& outError);
/// Connects to PostgreSQL with a libpq connection URI; null with `outError` (which never quotes the URI).
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, std::string& outError);

}  // namespace rs::backend
