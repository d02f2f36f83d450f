/*
 * Sets up a private PostgreSQL server through shell commands, in a fixed order: find the binaries,
 * choose the user, initdb, pg_ctl start, createdb. A step that fails leaves its reason in
 * unavailable_, and any failure before createdb ends the constructor there. Run hides the change
 * of user, and Uri points at the socket the start command set up.
 */
#include "testing/postgres_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace rs::testing {

namespace {
constexpr const char* kRunAs = "postgres";
}

PostgresInstance::PostgresInstance() {
    // Newest first: with 17 and 15 both installed, 17 is used.
    for (const auto& version : {"17", "16", "15", "14", "13"}) {
        const std::string candidate = std::string("/usr/lib/postgresql/") + version + "/bin";
        if (std::filesystem::exists(candidate + "/initdb")) {
            bin_ = candidate;
            break;
        }
    }
    if (bin_.empty()) {
        unavailable_ = "PostgreSQL is not installed (Debian's postgresql package)";
        return;
    }
    if (geteuid() == 0) {
        if (RunCommand(std::string("id -u ") + kRunAs + " >/dev/null 2>&1").status != 0) {
            unavailable_ = "running as root and there is no postgres user to run PostgreSQL as";
            return;
        }
        asUser_ = kRunAs;
        // The server's user must reach its folder.
        chmod(dir_.path().c_str(), 0755);
    }
    // The server's user owns one folder with the data folder (made by initdb), the socket and the logs.
    const std::string own = dir_.path() + "/pg";
    std::filesystem::create_directories(own);
    if (!asUser_.empty()) RunCommand("chown " + asUser_ + " '" + own + "'");
    data_ = own + "/data";
    // Run returns "" on success. The output goes to initdb.log, so a failure usually reads
    // "failed" followed by the log's first 400 characters.
    const std::string init = Run("'" + bin_ + "/initdb' -D '" + data_ +
                                 "' --auth=trust -U postgres -E UTF8 >'" + own + "/initdb.log' 2>&1");
    if (!init.empty()) {
        unavailable_ = "initdb failed: " + init + ReadTextFile(own + "/initdb.log").substr(0, 400);
        return;
    }
    // An empty listen_addresses turns TCP off, so servers of parallel tests cannot collide on a
    // port. -w waits up to 30 seconds until the server accepts connections.
    const std::string start = Run("'" + bin_ + "/pg_ctl' -D '" + data_ + "' -w -t 30 -l '" + own +
                                  "/server.log' -o \"-c listen_addresses='' -c unix_socket_directories='" +
                                  data_ + "' -c fsync=off\" start >/dev/null 2>&1");
    if (!start.empty()) {
        unavailable_ =
            "pg_ctl could not start the server: " + ReadTextFile(own + "/server.log").substr(0, 400);
        return;
    }
    // Set before createdb, so the destructor stops the server even when createdb fails.
    started_ = true;
    if (!Run("'" + bin_ + "/createdb' -h '" + data_ + "' -U postgres rotorstage >/dev/null 2>&1").empty())
        unavailable_ = "createdb failed";
}

PostgresInstance::~PostgresInstance() {
    // Runs before dir_ is destroyed, so the server is gone before its folder is removed.
    if (started_) Run("'" + bin_ + "/pg_ctl' -D '" + data_ + "' -m immediate -w stop >/dev/null 2>&1");
}

std::string PostgresInstance::Run(const std::string& command) const {
    // A command for another user passes through two shells. The outer one must leave the inner
    // text alone, so the four characters special inside double quotes get a backslash: -o "-c
    // becomes -o \"-c.
    const std::string line = asUser_.empty() ? command : "runuser -u " + asUser_ + " -- sh -c \"" + [&] {
        std::string escaped;
        for (char c : command) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') escaped.push_back('\\');
            escaped.push_back(c);
        }
        return escaped;
    }() + "\"";
    const CommandResult result = RunCommand(line);
    return result.status == 0 ? "" : (result.output.empty() ? "failed" : result.output);
}

std::string PostgresInstance::Uri() const {
    return "postgresql:///rotorstage?host=" + data_ + "&user=postgres";
}

}  // namespace rs::testing
