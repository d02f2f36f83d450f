// Container duels between two real rotorstage processes over a real rotorstage-backend on loopback: each
// process registers, logs in and asks for the 45-second match type through its Internet lobby
// (--internet), the backend matches the two by the short code, and their autopilots play the duel over the
// backend's relay to its end. Both agree on the scores and results; no password or token is logged. On a
// fresh SQLite file, and on a throw-away PostgreSQL server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "testing/backend_process.h"
#include "testing/duel_outcome.h"
#include "testing/game_process.h"
#include "testing/postgres_instance.h"

namespace rs {
namespace {

using testing::BackendFiles;
using testing::BackendProcess;

// Every process ends by itself after this, should its duel not end.
constexpr double kLongestRunSeconds = 300;
// Registering, logging in, matching, joining the relay, spawning, the countdown, the 45-second match and
// the wait after it, on a loaded machine.
constexpr std::chrono::seconds kDuelPatience{280};
// A player waits this long in the queue for the other before the backend says no match was found.
constexpr double kSearchSeconds = 120;
constexpr const char* kOver = "Autopilot: the duel is over: ";
constexpr const char* kShortCode = "containers_quick";

/// One headless rotorstage process in the duel scene on the 45-second match type, with the Internet lobby
/// and the duel autopilot; its backend settings (the password among them) are in a settings file only it
/// reads, never on its command line.
class InternetPeer : public testing::GameProcess {
  public:
    InternetPeer(const BackendProcess& server, const BackendFiles& files, std::string userName,
                 std::string password)
        : userName(std::move(userName)), password(std::move(password)) {
        const std::string settings = profile() + "/backend.conf";
        std::ofstream(settings) << "backend.host = 127.0.0.1\nbackend.port = " << server.port()
                                << "\nbackend.ca-file = " << files.CertFile()
                                << "\nbackend.password = " << this->password << "\n";
        chmod(settings.c_str(), 0600);
        Start({}, {"--scene", "DuelContainers", "--match", "1", "--autopilot", "--internet", "--register",
                   "--backend-user", this->userName, "--config", settings, "--frames",
                   std::to_string(static_cast<int>(kLongestRunSeconds * 60))});
    }
    const std::string userName;
    const std::string password;
};

/// The id of the one match of `kShortCode` the backend made; empty when it made none or several.
std::string MatchMade(const std::string& serverLog) {
    static const std::regex made("match ([0-9a-f]+) of containers_quick made for 2 players");
    std::string id;
    int count = 0;
    for (auto it = std::sregex_iterator(serverLog.begin(), serverLog.end(), made);
         it != std::sregex_iterator(); ++it, ++count)
        id = (*it)[1];
    return count == 1 ? id : "";
}

void PlayADuelThroughTheBackend(const std::string& db) {
    BackendFiles files(kSearchSeconds);
    ASSERT_TRUE(files.Ok()) << "openssl made no certificate";
    BackendProcess server(files, db);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    InternetPeer ann(server, files, "ann", "ann-Secret-71"), bob(server, files, "bob", "bob-Secret-93");

    for (InternetPeer* p : {&ann, &bob})
        EXPECT_TRUE(p->WaitForLog(kOver, 1, kDuelPatience)) << p->Output() << server.Log();
    EXPECT_EQ(ann.Wait(), 0) << ann.Output();
    EXPECT_EQ(bob.Wait(), 0) << bob.Output();
    const std::string a = ann.Log(), b = bob.Log();
    const testing::DuelOutcome first = testing::ReadDuelOutcome(a), second = testing::ReadDuelOutcome(b);
    ASSERT_TRUE(first.found) << a;
    ASSERT_TRUE(second.found) << b;
    testing::ExpectAgreedOutcomes(first, second);

    // Both registered, logged in and played the one match that the backend made, through its relay.
    const std::string matchId = MatchMade(server.Log());
    ASSERT_FALSE(matchId.empty()) << server.Log();
    for (InternetPeer* p : {&ann, &bob}) {
        const std::string log = p->Log();
        for (const std::string& line :
             {"Autopilot: registered " + p->userName, "Autopilot: logged in as " + p->userName,
              "Autopilot: a match of " + std::string(kShortCode) + " was found",
              std::string("Match Found!..."), std::string("GSM| RT Session Connected..."),
              std::string("Autopilot: the duel has started")})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(log.find("[SERVER] "), std::string::npos) << "the duel ran over the backend, not the LAN";
        EXPECT_EQ(log.find("[ERROR] Autopilot"), std::string::npos) << log;
        EXPECT_EQ(log.find("Ignored RPC_"), std::string::npos) << log;
        EXPECT_EQ(log.find("[ERROR] Player_Name_Marker"), std::string::npos) << "name tags read the session";
        const std::string serverLog = server.Log();
        for (const std::string& line : {"registered user " + p->userName, "login of user " + p->userName,
                                        "user " + p->userName + " is looking for a match of " + kShortCode,
                                        "relay: " + p->userName + " joined match " + matchId + " as peer "})
            EXPECT_NE(serverLog.find(line), std::string::npos) << line << "\n" << serverLog;
    }
    EXPECT_TRUE(server.WaitForLog("left match " + matchId, 60)) << server.Log();

    // Tokens are 48 hexadecimal digits: no login or access token is in any log, nor a password.
    static const std::regex token("[0-9a-f]{48}");
    for (const std::string& log : {a, b, ann.Output(), bob.Output(), server.Log()}) {
        EXPECT_FALSE(std::regex_search(log, token)) << log;
        for (const InternetPeer* p : {&ann, &bob})
            EXPECT_EQ(log.find(p->password), std::string::npos) << log;
    }
}

TEST(InternetDuel, TwoProcessesMatchThroughTheBackendOnSqliteAndPlayADuelToItsEnd) {
    PlayADuelThroughTheBackend({});
}

TEST(InternetDuel, TwoProcessesMatchThroughTheBackendOnPostgresqlAndPlayADuelToItsEnd) {
    testing::PostgresInstance postgres;
    if (!postgres.unavailable().empty()) GTEST_SKIP() << postgres.unavailable();
    PlayADuelThroughTheBackend(postgres.Uri());
}

}  // namespace
}  // namespace rs
