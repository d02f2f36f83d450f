// rotorstage-directory: the match directory, its hash-checked functions and the remote configuration page.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "directory_server.h"
#include "match_store.h"
#include "relay_service.h"

namespace {

// The defaults and ranges quoted in this text are written out separately in main's initial values
// and option checks, so a change there, such as to the page size range of 1 to 1000, has to be
// repeated here.
constexpr const char* kHelp = R"(usage: rotorstage-directory --secret-file F [options]

The match directory: hosts list their matches, keep them alive and close them; players page through them
and ask for their own public address. Every request about a match carries hashes keyed with the shared
secret; a wrong hash is refused (403) and changes nothing. Malformed or oversized requests get 400.

It also carries the relay service of the game's own networking layer: matches are created, listed and
joined at /relay, and their hosts and clients then meet on the relay's UDP (ENet) port, which passes every
packet between a host and its clients. A relay match lives while its host stays connected.

options:
  --listen ADDR:PORT          address to serve HTTP on (default 127.0.0.1:8080; port 0 picks a free one)
  --db FILE                   SQLite file of the listed matches (default directory.sqlite)
  --secret-file F             file holding the shared secret (required; its first line, never logged)
  --page-size N               matches per page of "requestmatches" (default 20, 1 to 1000)
  --expiry SECONDS            an entry not contacted for this long is no longer listed (default 60)
  --relay-port N              UDP port of the relayed traffic, on the --listen address (default 8081; 0 picks
                              a free one)
  --relay-max-matches N       relay matches held at once (default 1000; 16 per creating address)
  --relay-max-packet BYTES    largest relayed packet (default 65536, up to 1048576); a larger one closes the
                              connection that sent it
  --config-page F             text file served at /config to the holder of the credentials
  --config-credentials F      file whose first line is USER:PASSWORD for /config (HTTP Basic)
  --help                      this text

The directory functions are served at /matchdatabase.php. On start the first line on standard output is
"listening on http://ADDR:PORT/", the second "relay on udp://ADDR:PORT/"; the log goes to standard error. SIGTERM or SIGINT stops the server
cleanly (exit status 0). Exit status 2: bad options or unreadable files; 1: the address cannot be bound.
)";

// Held while a line is written: the relay thread, the signal thread and the HTTP side log through
// the same function, and their lines would otherwise mix on standard error.
std::mutex logMutex;

// Serves as the log sink of both services, so it can run on several threads at once. That is why
// it uses gmtime_r with a local buffer instead of the shared one of gmtime. The stamp takes 20
// characters and a terminator of the 32 bytes.
void LogLine(const std::string& line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard lock(logMutex);
    std::cerr << stamp << " directory: " << line << std::endl;
}

// Returns the exit status for bad options or unreadable files, so that main can end with "return
// Fail(...)" in one step.
int Fail(const std::string& message) {
    std::cerr << "rotorstage-directory: " << message << "\n(see --help)\n";
    return 2;
}

/// The first line of a file, without its line end; false when it cannot be read.
bool ReadFirstLine(const std::string& path, std::string& outLine) {
    std::ifstream in(path);
    // An empty file fails here because getline extracts nothing, but a file that begins with a
    // blank line succeeds with an empty string. Callers therefore check the content as well.
    if (!in || !std::getline(in, outLine)) return false;
    // A file saved with CRLF line ends leaves the carriage return in the line; kept, it would
    // become part of the secret or password and no comparison would match.
    if (!outLine.empty() && outLine.back() == '\r') outLine.pop_back();
    return true;
}

// Only warns and never stops the start. Any permission bit for group or others counts: mode 640
// leaves 040 under the mask and warns, mode 600 leaves 0 and does not. A failing stat gives no
// warning.
bool WarnIfOthersCanRead(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO))) {
        LogLine("warning: " + path + " can be read by other users; keep it to its owner (chmod 600)");
        return true;
    }
    return false;
}

// Accepts a decimal number only when the whole text is used up and lies within low and high: "80x"
// stops at the x and fails. strtoll reports overflow through errno alone and does not clear it,
// hence the reset before the call. `out` is written even on failure, so callers must give up on
// false.
bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8080", db = "directory.sqlite", secretFile, configPage, configCredentials;
    long long pageSize = rs::directory::DirectorySettings::kDefaultPageSize, expiry = 60;
    long long relayPort = rs::directory::RelaySettings::kDefaultPort, relayMaxMatches = 1000,
              relayMaxPacket = 65536;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        // Apart from the help option, each option takes a value, so an argument in last place is
        // refused before its name is looked at.
        if (i + 1 >= argc) return Fail("unknown option or missing value: " + arg);
        const std::string value = argv[++i];
        if (arg == "--listen") {
            listen = value;
        } else if (arg == "--db") {
            db = value;
        } else if (arg == "--secret-file") {
            secretFile = value;
        } else if (arg == "--config-page") {
            configPage = value;
        } else if (arg == "--config-credentials") {
            configCredentials = value;
        } else if (arg == "--page-size") {
            if (!ParseNumber(value, 1, 1000, pageSize))
                return Fail("--page-size takes a number from 1 to 1000");
        } else if (arg == "--relay-port") {
            if (!ParseNumber(value, 0, 65535, relayPort))
                return Fail("--relay-port takes a port from 0 to 65535");
        } else if (arg == "--relay-max-matches") {
            if (!ParseNumber(value, 1, 1000000, relayMaxMatches))
                return Fail("--relay-max-matches takes a number from 1 to 1000000");
        } else if (arg == "--relay-max-packet") {
            if (!ParseNumber(value, 64, 1 << 20, relayMaxPacket))
                return Fail("--relay-max-packet takes a number of bytes from 64 to 1048576");
        } else if (arg == "--expiry") {
            if (!ParseNumber(value, 1, 365LL * 24 * 3600, expiry))
                return Fail("--expiry takes a number of seconds");
        } else {
            return Fail("unknown option: " + arg);
        }
    }
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" gives the host "[::1]" and the port 8080.
    const std::size_t colon = listen.rfind(':');
    long long port = -1;
    if (colon == std::string::npos || !ParseNumber(listen.substr(colon + 1), 0, 65535, port))
        return Fail("--listen takes ADDR:PORT");
    std::string host = listen.substr(0, colon);
    // The brackets belong to the ADDR:PORT notation and not to the address, so "[::1]" is bound as
    // "::1". They are put back for display further down.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    rs::directory::DirectorySettings settings;
    settings.pageSize = static_cast<int>(pageSize);
    if (secretFile.empty()) return Fail("--secret-file is required");
    if (!ReadFirstLine(secretFile, settings.secret) || settings.secret.empty())
        return Fail("cannot read a secret from " + secretFile);
    WarnIfOthersCanRead(secretFile);
    // True when exactly one of the two was given.
    if (configPage.empty() != configCredentials.empty())
        return Fail("--config-page and --config-credentials go together");
    if (!configPage.empty()) {
        std::string credentials;
        // Splits at the first colon, so a password may contain more of them: "ann:a:b" gives the
        // user "ann" and the password "a:b". An unreadable file and a line without a colon both
        // end as npos; position 0 would mean an empty user.
        const std::size_t split =
            ReadFirstLine(configCredentials, credentials) ? credentials.find(':') : std::string::npos;
        if (split == std::string::npos || split == 0)
            return Fail("cannot read USER:PASSWORD from " + configCredentials);
        WarnIfOthersCanRead(configCredentials);
        settings.configPageFile = configPage;
        settings.configUser = credentials.substr(0, split);
        settings.configPassword = credentials.substr(split + 1);
    }

    rs::directory::MatchStore store(db, static_cast<double>(expiry));
    if (!store.Ok()) return Fail(store.error());

    // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A new thread inherits the mask of the thread that creates it, so this has to come before the
    // relay, the stopper and the HTTP workers start. A signal that arrives before the stopper
    // waits stays pending and is picked up by sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Contact times are kept in the database file and compared again after a restart, which calls
    // for the time since the epoch and not a clock that starts anew.
    auto wallClock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    rs::directory::RelaySettings relaySettings;
    relaySettings.host = host.find(':') != std::string::npos ? "0.0.0.0" : host;  // ENet speaks IPv4 only
    relaySettings.port = static_cast<int>(relayPort);
    relaySettings.maxMatches = static_cast<int>(relayMaxMatches);
    relaySettings.maxPacketBytes = static_cast<std::size_t>(relayMaxPacket);
    rs::directory::RelayService relay(relaySettings, wallClock, LogLine);
    // The server keeps a pointer to the relay, so the relay is declared first and destroyed last.
    rs::directory::DirectoryServer server(settings, store, wallClock, LogLine, &relay);
    const int bound = server.Bind(host, static_cast<int>(port));
    if (bound < 0) {
        std::cerr << "rotorstage-directory: cannot listen on " << listen << "\n";
        return 1;
    }
    // Both ports are bound before anything is printed or served. Whoever waits for the "listening"
    // line can then use either one, and tickets carry the relay's real port from the first request
    // on.
    const int relayBound = relay.Bind();
    if (relayBound < 0) {
        std::cerr << "rotorstage-directory: cannot open the relay's UDP port " << relayPort << " on "
                  << relaySettings.host << "\n";
        return 1;
    }
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The ports shown are those that Bind returned, which differ from the options when port 0 was
    // asked for. std::endl flushes, so a program reading this through a pipe sees it at once.
    std::cout << "listening on http://" << shownHost << ":" << bound << "/\n"
              << "relay on udp://" << relaySettings.host << ":" << relayBound << "/" << std::endl;
    LogLine("listening on " + shownHost + ":" + std::to_string(bound) + ", store " + db + ", page size " +
            std::to_string(pageSize) + ", expiry " + std::to_string(expiry) + " s" +
            (configPage.empty() ? "" : ", configuration page " + configPage) + "; relay on UDP port " +
            std::to_string(relayBound));
    relay.Start();

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        LogLine(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
        server.Stop();
    });
    server.Run();
    // Run also returns when serving fails; wake the signal thread then so that it can be joined.
    kill(getpid(), SIGTERM);
    // After a normal stop the thread has already taken its signal, and the extra SIGTERM stays
    // blocked and pending without effect.
    stopper.join();
    // The relay goes last, when HTTP requests can no longer create or join matches. The call
    // returns once the relay thread has closed its connections.
    relay.Stop();
    LogLine("stopped");
    return 0;
}
