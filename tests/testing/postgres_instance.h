// A throw-away PostgreSQL server for a test: initdb and pg_ctl from Debian's postgresql package in a
// temporary folder, listening on a Unix socket in that folder only, stopped and removed with the object.
// PostgreSQL refuses to run as root, so a test running as root runs it as the "postgres" user.
#pragma once

#include <string>

#include "testing/test_world.h"

namespace rs::testing {

class PostgresInstance {
  public:
    PostgresInstance();
    ~PostgresInstance();
    PostgresInstance(const PostgresInstance&) = delete;
    PostgresInstance& operator=(const PostgresInstance&) = delete;

    /// Empty when the server runs; otherwise why it does not (for GTEST_SKIP).
    const std::string& unavailable() const { return unavailable_; }
    /// A libpq URI of the database "rotorstage" on this server.
    std::string Uri() const;

  private:
    std::string Run(const std::string& command) const;
    TempDir dir_;
    std::string bin_;
    std::string data_;
    std::string asUser_;
    std::string unavailable_;
    bool started_ = false;
};

}  // namespace rs::testing
