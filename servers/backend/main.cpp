// rotorstage-backend: accounts, matchmaking, scripted events, leaderboards and the real-time relay.
#include <enet/enet.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "backend_server.h"
#include "backend_store.h"
#include "credentials.h"
#include "relay_server.h"

namespace {

// The defaults and ranges in this text are written out by hand; main holds the values that count,
// so change both together.
constexpr const char* kHelp = R"(usage: rotorstage-backend --tls-cert FILE --tls-key FILE [options]

The game's hosted backend: player accounts (registration, login with Argon2id password hashes, session
tokens that expire), matchmaking by match short code, skill and match group, scripted events, around-me
leaderboards, and the real-time relay that carries the packets of a found match between its players.
The client API speaks TLS (framed JSON); the relay speaks ENet over UDP and admits a player only with the
single-use access token of its match.

options:
  --listen ADDR:PORT          client API address (default 127.0.0.1:7350; port 0 picks a free one)
  --rt-listen ADDR:PORT       real-time relay address (default 127.0.0.1:7351; port 0 picks a free one)
  --rt-public-host HOST       relay host that match-found messages name (default the --rt-listen address)
  --db sqlite:FILE            embedded SQLite database (the default: sqlite:backend.sqlite)
  --db postgresql://...       PostgreSQL connection URI; several instances may share one database, and
                              players logged in on different instances are matched together
  --config FILE               match types, scripted events and leaderboards (JSON; docs/operations.md)
  --tls-cert FILE             certificate chain of the client API (PEM)
  --tls-key FILE              private key of the certificate (PEM; keep it to its owner)
  --hash-threads N            threads that hash passwords (default 2, 1 to 64; each takes 64 MiB at once)
  --max-connections N         client connections held at once (default 10000)
  --rt-max-peers N            relay connections held at once (default 4095, the most ENet allows)
  --help                      this text

On start the first line on standard output is "listening on ADDR:PORT relay ADDR:PORT"; the log goes to
standard error and never holds a password or token. SIGTERM or SIGINT stops the server cleanly (exit
status 0). Exit status 2: bad options or unreadable files; 1: the database or an address cannot be used.
)";

std::mutex logMutex;

// Passed to the store, the relay and the server as their log. The stamp is made before the lock is
// taken, and the lock keeps lines from different threads from mixing.
void LogLine(const std::string& line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard lock(logMutex);
    std::cerr << stamp << " backend: " << line << std::endl;
}

// Returns the exit status for bad options, so that main can report and leave in one statement.
int Fail(const std::string& message) {
    std::cerr << "rotorstage-backend: " << message << "\n(see --help)\n";
    return 2;
}

// Accepts a decimal number only when the whole text is used up: "64" passes, "64k" and "" do not.
// errno is cleared first because strtoll sets it on overflow but never resets it. `out` is written
// even on failure, so read it only after true.
bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && out >= low && out <= high;
}

bool SplitAddress(const std::string& text, std::string& outHost, int& outPort) {
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:7350"
    // gives host "::1" and port 7350. An empty host, as in ":7350", is refused.
    const std::size_t colon = text.rfind(':');
    long long port = -1;
    if (colon == std::string::npos || !ParseNumber(text.substr(colon + 1), 0, 65535, port)) return false;
    outHost = text.substr(0, colon);
    if (outHost.size() > 2 && outHost.front() == '[' && outHost.back() == ']')
        outHost = outHost.substr(1, outHost.size() - 2);
    outPort = static_cast<int>(port);
    return !outHost.empty();
}

// Uses the system clock rather than a steady one because these times are stored in the database
// and compared by other instances, and a steady clock means nothing outside its own machine.
double WallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:7350", rtListen = "127.0.0.1:7351", rtPublicHost,
                db = "sqlite:backend.sqlite", configFile;
    rs::backend::ServerSettings settings;
    // These are long long because ParseNumber writes through a reference to that type; its range
    // checks make the narrowing casts further down lossless.
    long long hashThreads = 2, maxConnections = 10000, rtMaxPeers = 4095;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help is handled before the check for a following value, as it is the one option that
        // takes none.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (i + 1 >= argc) return Fail("unknown option or missing value: " + arg);
        // Steps over the value, so the loop's own increment lands on the next option. When an
        // option is repeated, the last one wins.
        const std::string value = argv[++i];
        if (arg == "--listen") {
            listen = value;
        } else if (arg == "--rt-listen") {
            rtListen = value;
        } else if (arg == "--rt-public-host") {
            rtPublicHost = value;
        } else if (arg == "--db") {
            db = value;
        } else if (arg == "--config") {
            configFile = value;
        } else if (arg == "--tls-cert") {
            settings.certFile = value;
        } else if (arg == "--tls-key") {
            settings.keyFile = value;
        } else if (arg == "--hash-threads") {
            if (!ParseNumber(value, 1, 64, hashThreads))
                return Fail("--hash-threads takes a number from 1 to 64");
        } else if (arg == "--max-connections") {
            if (!ParseNumber(value, 1, 1000000, maxConnections))
                return Fail("--max-connections takes a number from 1 to 1000000");
        } else if (arg == "--rt-max-peers") {
            if (!ParseNumber(value, 1, 4095, rtMaxPeers))
                return Fail("--rt-max-peers takes a number from 1 to 4095");
        } else {
            return Fail("unknown option: " + arg);
        }
    }
    std::string host, rtHost;
    int port = 0, rtPort = 0;
    // Addresses are split after the loop so that the defaults take the same path as given values.
    if (!SplitAddress(listen, host, port)) return Fail("--listen takes ADDR:PORT");
    if (!SplitAddress(rtListen, rtHost, rtPort)) return Fail("--rt-listen takes ADDR:PORT");
    if (settings.certFile.empty() || settings.keyFile.empty())
        return Fail("--tls-cert and --tls-key are required: the client API carries passwords");
    if (!configFile.empty()) {
        std::string error;
        if (!rs::backend::BackendConfig::Load(configFile, settings.config, error)) return Fail(error);
    }
    // Both libraries must be up before the instance name is drawn from RandomHex and before the
    // relay opens its ENet host.
    if (!rs::backend::InitCredentials() || enet_initialize() != 0) {
        std::cerr << "rotorstage-backend: cannot start libsodium or ENet\n";
        return 1;
    }

    std::string error;
    std::unique_ptr<rs::backend::SqlConnection> connection;
    if (db.starts_with("sqlite:")) {
        // Cuts off the seven characters of "sqlite:", so "sqlite:backend.sqlite" opens
        // backend.sqlite.
        connection = rs::backend::OpenSqlite(db.substr(7), error);
    } else if (db.starts_with("postgresql://") || db.starts_with("postgres://")) {
        connection = rs::backend::OpenPostgres(db, error);
    } else {
        return Fail("--db takes sqlite:FILE or postgresql://...");
    }
    if (!connection) {
        std::cerr << "rotorstage-backend: " << error << "\n";
        return 1;
    }
    // The store takes over the connection. It is declared before the relay and the server, which
    // both use it, so it is destroyed after them.
    rs::backend::BackendStore store(std::move(connection), LogLine);
    if (!store.Open()) {
        std::cerr << "rotorstage-backend: cannot set up the database: " << store.error() << "\n";
        return 1;
    }

    // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must run before the relay, the server or the stopper start threads, because a new thread
    // inherits the signal mask. A thread without the block could receive SIGTERM itself, and the
    // default action would end the process without a clean stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    // Eight random bytes give a name of 16 hexadecimal characters, which tells this run's rows
    // from those of other instances on the same database.
    settings.instance = rs::backend::RandomHex(8);
    settings.hashThreads = static_cast<int>(hashThreads);
    settings.maxConnections = static_cast<std::size_t>(maxConnections);
    rs::backend::RelayServer relay(store, settings.instance, WallClock, LogLine);
    // The relay is bound before the server is built because port 0 is resolved only here, and the
    // settings need the real port to hand out.
    const int boundRelay = relay.Bind(rtHost, rtPort, static_cast<std::size_t>(rtMaxPeers));
    if (boundRelay < 0) {
        std::cerr << "rotorstage-backend: cannot open the relay on " << rtListen << "\n";
        return 1;
    }
    settings.relayHost = rtPublicHost.empty() ? rtHost : rtPublicHost;
    settings.relayPort = boundRelay;
    // Read now because settings is moved into the server on the next line.
    const std::size_t matchTypes = settings.config.matchTypes.size();
    rs::backend::BackendServer server(std::move(settings), store, WallClock, LogLine);
    const int bound = server.Bind(host, port, error);
    if (bound < 0) {
        std::cerr << "rotorstage-backend: " << error << "\n";
        return 1;
    }
    // Puts the brackets back that SplitAddress removed: "::1" is shown as "[::1]", while an IPv4
    // address stays as it is.
    const auto shown = [](const std::string& h) {
        return h.find(':') != std::string::npos ? "[" + h + "]" : h;
    };
    // Both ports are bound by now, so the line shows real numbers even when 0 was asked for.
    // std::endl flushes it, so a program reading through a pipe sees it at once.
    std::cout << "listening on " << shown(host) << ":" << bound << " relay " << shown(rtHost) << ":"
              << boundRelay << std::endl;
    LogLine("listening on " + shown(host) + ":" + std::to_string(bound) + " (TLS), relay on " +
            shown(rtHost) + ":" + std::to_string(boundRelay) + ", database " + store.Describe() + ", " +
            std::to_string(matchTypes) + " match types" + (configFile.empty() ? "" : " from " + configFile));

    relay.Start();
    // Waits for one blocked signal and stops the server. It holds references to locals of main, so
    // it has to be joined before they go out of scope.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        LogLine(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
        server.Stop();
    });
    server.Run();
    // Wakes the stopper in case Run returned without a signal, as the join would otherwise wait
    // forever. If the stopper has already taken a signal, this one stays pending and does nothing,
    // since SIGTERM is blocked.
    kill(getpid(), SIGTERM);
    stopper.join();
    // The relay has to stop before ENet is shut down beneath it.
    relay.Stop();
    enet_deinitialize();
    LogLine("stopped");
    return 0;
}
