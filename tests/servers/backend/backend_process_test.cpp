// rotorstage-backend as a process on loopback with a fresh SQLite file, spoken to over TLS and ENet as the
// game does: accounts that outlive a restart, refusals that change nothing, matchmaking by short code, group
// and skill, the relay's token check and delivery, options and SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "testing/backend_process.h"
#include "testing/relay_test_client.h"

namespace rs::testing {
namespace {

using backendwire::RelayKind;
using nlohmann::json;

// The log and the database file are searched for this text, so it must not turn up there for
// another reason, such as being used as a user name.
constexpr const char* kPassword = "s3cret-Pa55";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two server processes run one after the other on the same SQLite file. The inner block ends the
// first before the second starts, and only the token and the database path are carried across.
TEST(BackendProcess, AccountsEventsAndBoardsOutliveARestart) {
    BackendFiles files;
    ASSERT_TRUE(files.Ok());
    std::string authToken;
    // The "sqlite:" prefix is seven characters long, and the substr(7) calls below rely on that to
    // get back the plain file path.
    const std::string db = "sqlite:" + files.folder() + "/kept.sqlite";
    {
        BackendProcess server(files, db);
        ASSERT_TRUE(server.IsRunning()) << server.Log();
        BackendTestClient ann(server.port(), files.CertFile());
        ASSERT_TRUE(ann.WaitUp());
        // This client has not logged in yet, so matchmaking is refused for want of a session,
        // although the short code and skill are valid.
        EXPECT_EQ(
            ann.Request({{"type", "matchmaking"}, {"shortCode", "containers"}, {"skill", 0}})->at("errors"),
            json({{"authentication", "NOTAUTHORIZED"}}));
        const auto reg = ann.Register("ann", kPassword);
        ASSERT_TRUE(reg && !reg->contains("errors")) << reg->dump();
        EXPECT_EQ(reg->at("displayName"), "ann");
        EXPECT_EQ(reg->at("userId").get<std::string>().size(), 24u);
        authToken = reg->at("authToken");

        BackendTestClient bob(server.port(), files.CertFile());
        EXPECT_EQ(bob.Register("ann", "other")->at("errors"), json({{"USERNAME", "TAKEN"}}));
        // A wrong password and an unknown name get the same answer, so a client cannot learn from
        // it which names exist.
        EXPECT_EQ(bob.Login("ann", "wrong")->at("errors"), json({{"DETAILS", "UNRECOGNISED"}}));
        EXPECT_EQ(bob.Login("nobody", kPassword)->at("errors"), json({{"DETAILS", "UNRECOGNISED"}}));
        ASSERT_FALSE(bob.Register("bob", kPassword)->contains("errors"));

        // Ann is listed twice, so she ends with 2 wins and bob with 1. That fixes the order of the
        // board read after the restart.
        for (BackendTestClient* c : {&ann, &ann, &bob}) {
            const auto posted = c->Request(
                {{"type", "event"}, {"key", "test_runningTotalEvent"}, {"attributes", {{"test_wins", 1}}}});
            EXPECT_FALSE(posted->contains("errors")) << posted->dump();
        }
        // The answer names the offending attribute as its key. Ann's total must still be exactly
        // 2.0 on the board later, so a refused event adds nothing.
        EXPECT_EQ(
            ann.Request({{"type", "event"}, {"key", "test_runningTotalEvent"}, {"attributes", {{"x", 1}}}})
                ->at("errors"),
            json({{"x", "UNKNOWN_ATTRIBUTE"}}));
        EXPECT_EQ(ann.Request({{"type", "event"}, {"key", "NoSuchEvent"}})->at("errors"),
                  json({{"eventKey", "INVALID"}}));
        EXPECT_EQ(ann.Request({{"type", "event"}, {"key", "GetOnlinePlayers"}})->at("scriptData"),
                  json({{"OnlinePlayers", "2"}}));
        // Stopping comes before reading the log and the file: the shutdown lines are then in the
        // log, the searches for secrets cover the whole run, and the server no longer writes to
        // the database.
        EXPECT_EQ(server.Stop(), 0);
        const std::string log = server.Log();
        EXPECT_TRUE(Has(log, "backend: registered user ann (")) << log;
        EXPECT_TRUE(Has(log, "backend: login refused for user ann from 127.0.0.1")) << log;
        EXPECT_TRUE(Has(log, "backend: registration from 127.0.0.1 refused: user name ann is taken")) << log;
        EXPECT_TRUE(Has(log, "backend: stopping on SIGTERM")) << log;
        EXPECT_TRUE(Has(log, "backend: stopped")) << log;
        EXPECT_FALSE(Has(log, kPassword)) << "a password was logged";
        EXPECT_FALSE(Has(log, authToken)) << "a session token was logged";
        // The database file is searched as raw bytes, so a password or token would be found in
        // whatever table it had been put.
        EXPECT_FALSE(Has(ReadTextFile(db.substr(7)), kPassword)) << "a password was stored";
        EXPECT_FALSE(Has(ReadTextFile(db.substr(7)), authToken)) << "a session token was stored";
    }
    BackendProcess again(files, db);
    ASSERT_TRUE(again.IsRunning()) << again.Log();
    BackendTestClient ann(again.port(), files.CertFile());
    // The token was issued by the first process, so accepting it shows that sessions are kept in
    // the database and not just in memory.
    const auto resumed = ann.Request({{"type", "resume"}, {"sessionToken", authToken}});
    ASSERT_FALSE(resumed->contains("errors")) << resumed->dump();
    EXPECT_EQ(resumed->at("displayName"), "ann");
    // The client already holds its token, so the answer to a resume carries none.
    EXPECT_FALSE(resumed->contains("authToken"));
    BackendTestClient bob(again.port(), files.CertFile());
    // A token the server does not know is answered as EXPIRED.
    EXPECT_EQ(bob.Request({{"type", "resume"}, {"sessionToken", "0123"}})->at("errors"),
              json({{"authentication", "EXPIRED"}}));
    // Bob comes back by password where ann resumed by token, so both ways in are tried against the
    // kept data.
    ASSERT_FALSE(bob.Login("bob", kPassword)->contains("errors"));
    const auto board = ann.Request({{"type", "aroundMe"},
                                    {"shortCode", "test_winsBoard"},
                                    {"entryCount", 5},
                                    {"includeFirst", 10},
                                    {"includeLast", 5}});
    ASSERT_TRUE(board && board->contains("data")) << board->dump();
    // Ann's id is compared with the one from her resume. Bob's is copied from the board itself, so
    // for him the rank, name and count are what is compared. The order of keys does not matter, as
    // both sides are parsed JSON.
    EXPECT_EQ(board->at("data"),
              json::parse(R"([
        {"rank":1,"userName":"ann","userId":")" +
                          resumed->at("userId").get<std::string>() + R"(","COUNT-test_wins":2.0},
        {"rank":2,"userName":"bob","userId":")" +
                          board->at("data")[1].value("userId", "") + R"(","COUNT-test_wins":1.0}])"));
    EXPECT_EQ(ann.Request({{"type", "aroundMe"},
                           {"shortCode", "nope"},
                           {"entryCount", 5},
                           {"includeFirst", 1},
                           {"includeLast", 1}})
                  ->at("errors"),
              json({{"leaderboardShortCode", "INVALID"}}));
}

// SendFrame takes the body as written, so the test can leave out fields and choose the ids (41 and
// 42) by which it then waits for the answers.
TEST(BackendProcess, MalformedRequestsGetAnErrorAndChangeNothing) {
    BackendFiles files;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    BackendTestClient c(server.port(), files.CertFile());
    ASSERT_TRUE(c.WaitUp());
    c.SendFrame("{\"id\":41,\"type\":\"register\",\"displayName\":\"eve\",\"userName\":\"eve\"}");
    EXPECT_EQ(c.WaitAnswer(41)->at("errors"), json({{"request", "missing password"}}));
    c.SendFrame(
        "{\"id\":42,\"type\":\"register\",\"displayName\":\"eve\",\"userName\":\"eve\",\"password\":\"" +
        std::string(2000, 'p') + "\"}");
    EXPECT_EQ(c.WaitAnswer(42)->at("errors"), json({{"request", "password must be 1 to 1024 bytes"}}));
    // No id can be read from such a body, so its answer is awaited with -1 in place of an id.
    c.SendFrame("\xff\xfe not json");
    EXPECT_EQ(c.WaitAnswer(-1)->at("errors"), json({{"request", "not a JSON object"}}));
    // Login has the same password limit as registration: 2000 bytes against 1024.
    EXPECT_EQ(c.Login("eve", std::string(2000, 'p'))->at("errors"),
              json({{"request", "password must be 1 to 1024 bytes"}}));
    EXPECT_EQ(c.Login("eve", "p")->at("errors"), json({{"DETAILS", "UNRECOGNISED"}}))
        << "no account was made";
    EXPECT_TRUE(server.WaitForLog("refused a request from 127.0.0.1: missing password"));

    // A frame announced above 64 KiB is answered and the connection closed before its body is read.
    c.SendFrame(std::string(70 * 1024, ' '));
    EXPECT_EQ(c.WaitAnswer(-1)->at("errors"), json({{"request", "frame too large"}}));
    EXPECT_TRUE(c.WaitDown());
    EXPECT_TRUE(server.WaitForLog("sent a frame over 64 KiB; closing it"));
    // The old connection is closed, so a new client is needed. Registering "eve" here would be
    // answered TAKEN if one of the refused requests above had made the account.
    BackendTestClient after(server.port(), files.CertFile());
    EXPECT_FALSE(after.Register("eve", kPassword)->contains("errors")) << "the server still serves";
}

// The order and number of logins matter, because each one is a failure from the same address and
// brings the next nearer to a delay.
TEST(BackendProcess, FailedLoginsCostAHashAndRepeatedOnesAreSlowedDown) {
    BackendFiles files;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    BackendTestClient c(server.port(), files.CertFile());
    ASSERT_FALSE(c.Register("gus", kPassword)->contains("errors"));
    // This times the whole round trip. The checks set lower bounds only, so a slow machine cannot
    // make them fail.
    const auto timed = [&](const std::string& name) {
        const auto start = std::chrono::steady_clock::now();
        c.Login(name, "wrong");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // An unknown name is checked against a decoy hash: never answered at once (an Argon2id hash at the
    // interactive cost takes tens of milliseconds on any machine).
    EXPECT_GT(timed("nobody-at-all"), 0.02);
    // The unknown name was failure one, and these two are failures two and three. The next call is
    // therefore the fourth and waits 0.25 s, and the one after it waits 0.5 s.
    timed("gus");
    timed("gus");
    EXPECT_GT(timed("gus"), 0.25) << "the fourth failure in a row waits";
    EXPECT_GT(timed("gus"), 0.5) << "the fifth waits twice as long";
}

// Follows one match from start to end: both players queue, each gets a push with a token, the
// tokens buy seats on the relay, packets go both ways, and a bad packet finally costs bob his
// seat.
TEST(BackendProcess, TwoPlayersMatchAndTalkThroughTheRelay) {
    BackendFiles files;
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    BackendTestClient ann(server.port(), files.CertFile()), bob(server.port(), files.CertFile());
    ASSERT_FALSE(ann.Register("ann", kPassword)->contains("errors"));
    ASSERT_FALSE(bob.Register("bob", kPassword)->contains("errors"));
    const json ask = {{"type", "matchmaking"}, {"shortCode", "containers"}, {"skill", 0}};
    EXPECT_FALSE(ann.Request(ask)->contains("errors"));
    EXPECT_FALSE(bob.Request(ask)->contains("errors"));
    EXPECT_EQ(bob.Request({{"type", "matchmaking"}, {"shortCode", "nope"}, {"skill", 0}})->at("errors"),
              json({{"matchShortCode", "UNKNOWN"}}));
    // Bob asks a second time with the same request. The match must still list two participants,
    // ann and bob, with bob appearing once.
    bob.Request(ask);
    const auto foundA = ann.WaitPush("matchFound"), foundB = bob.WaitPush("matchFound");
    ASSERT_TRUE(foundA && foundB) << server.Log();
    EXPECT_EQ(foundA->at("matchId"), foundB->at("matchId"));
    EXPECT_EQ(foundA->at("host"), "127.0.0.1");
    EXPECT_EQ(foundA->at("port"), server.relayPort());
    EXPECT_EQ(foundA->at("participants").size(), 2u);
    // Ann asked first and is expected first in the list, and peer numbers count from 1 in that
    // order. The relay must later hand out the same numbers.
    EXPECT_EQ(foundA->at("participants")[0].at("displayName"), "ann");
    EXPECT_EQ(foundA->at("participants")[0].at("peerId"), 1);
    EXPECT_EQ(foundA->at("participants")[1].at("displayName"), "bob");
    EXPECT_EQ(foundA->at("participants")[1].at("peerId"), 2);
    // Each player has a token of his own, since the token alone tells the relay which seat is
    // being claimed.
    const std::string tokenA = foundA->at("accessToken"), tokenB = foundB->at("accessToken");
    EXPECT_NE(tokenA, tokenB);

    RelayTestClient a, b, thief, stranger;
    ASSERT_TRUE(a.Connect(server.relayPort()));
    a.SendJoin(tokenA);
    // The test waits for a's seat before b connects. That makes the peer lists predictable: empty
    // for a, {1} for b. If both joined at once, the lists would depend on timing.
    const auto joinedA = a.Wait(RelayKind::Joined);
    ASSERT_TRUE(joinedA) << server.Log();
    EXPECT_EQ(joinedA->peer, 1);
    EXPECT_TRUE(joinedA->peers.empty());
    ASSERT_TRUE(b.Connect(server.relayPort()));
    b.SendJoin(tokenB);
    const auto joinedB = b.Wait(RelayKind::Joined);
    ASSERT_TRUE(joinedB);
    EXPECT_EQ(joinedB->peer, 2);
    EXPECT_EQ(joinedB->peers, std::vector<int>{1});
    // Whoever is already seated learns of a newcomer by this packet, as a's own Joined came too
    // early to list b.
    EXPECT_EQ(a.Wait(RelayKind::PeerConnected)->peer, 2);

    // With no peers listed, the packet goes to the other player of the match. The peer number in
    // the Data packet that arrives is the sender's, here 1.
    a.SendPacket(1, "3|0|hello", true);
    const auto toB = b.Wait(RelayKind::Data);
    ASSERT_TRUE(toB);
    EXPECT_EQ(toB->opCode, 1);
    EXPECT_EQ(toB->peer, 1);
    EXPECT_EQ(toB->bytes, "3|0|hello");
    // The channel shows that the relay passes a packet on with the reliability its sender chose.
    EXPECT_EQ(b.lastChannel(), backendwire::kReliableChannel);
    b.SendPacket(1, "1|pose", false, {1});
    const auto toA = a.Wait(RelayKind::Data);
    ASSERT_TRUE(toA);
    EXPECT_EQ(toA->bytes, "1|pose");
    EXPECT_EQ(toA->peer, 2);
    EXPECT_EQ(a.lastChannel(), backendwire::kUnreliableChannel);
    // Peer 1 is a itself, so b is not among the targets. Pumping for 0.2 s gives a misdirected
    // packet time to arrive. The earlier "hello" was already taken by Wait, so the count must be
    // 0.
    a.SendPacket(1, "to myself only", true, {1});
    b.Pump(0.2);
    EXPECT_EQ(b.Count(RelayKind::Data), 0) << "a packet for listed peers reaches only them";

    ASSERT_TRUE(thief.Connect(server.relayPort()));
    // This token was good once, but a has used it and still sits in the seat.
    thief.SendJoin(tokenA);
    EXPECT_EQ(thief.Wait(RelayKind::Refused)->bytes, "access token refused") << "a used token";
    ASSERT_TRUE(stranger.Connect(server.relayPort()));
    stranger.SendJoin("not-a-token");
    EXPECT_EQ(stranger.Wait(RelayKind::Refused)->bytes, "access token refused");
    // A refusal is followed by a disconnect, and pumping lets the stranger's client notice it.
    stranger.Pump(0.3);
    EXPECT_TRUE(stranger.Disconnected());

    // Kind 2 is a send, which needs four op-code bytes, and only one follows. The length is given
    // because the text ends in a zero byte that a plain literal would lose.
    b.SendRaw(std::string("\x02\x00", 2));
    EXPECT_EQ(b.Wait(RelayKind::Refused)->bytes, "malformed packet");
    // The malformed packet ends b's connection although he held a seat, and a is told which peer
    // has gone.
    const auto left = a.Wait(RelayKind::PeerDisconnected);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->peer, 2);
    // Waiting for this line first means that the copy of the log taken next already covers the
    // refused joins.
    EXPECT_TRUE(server.WaitForLog("relay: refused a join with a wrong, used or expired access token"));
    const std::string log = server.Log();
    EXPECT_TRUE(
        Has(log, "relay: ann joined match " + foundA->at("matchId").get<std::string>() + " as peer 1 of 2"))
        << log;
    EXPECT_FALSE(Has(log, tokenA)) << "an access token was logged";
    EXPECT_FALSE(Has(log, tokenB)) << "an access token was logged";
}

// Three pairs ask, each with one thing that keeps them apart: different groups (red and blue),
// skills 0 and 5 in one group, and a player who has left before the other asks.
TEST(BackendProcess, PlayersMatchOnlyWithinTheirGroupAndSkillAndNeverWithOneWhoLeft) {
    BackendFiles files(1.0);
    BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    // Held by pointer so that one player can be destroyed, and his connection closed, while the
    // others stay connected.
    std::vector<std::unique_ptr<BackendTestClient>> players;
    const char* names[] = {"g1", "g2", "low", "high", "gone", "late"};
    for (const char* name : names) {
        players.push_back(std::make_unique<BackendTestClient>(server.port(), files.CertFile()));
        ASSERT_FALSE(players.back()->Register(name, kPassword)->contains("errors"));
    }
    const auto ask = [](double skill, const std::string& group) {
        json r = {{"type", "matchmaking"}, {"shortCode", "containers"}, {"skill", skill}};
        if (!group.empty()) r["group"] = group;
        return r;
    };
    players[0]->Request(ask(0, "red"));
    players[1]->Request(ask(0, "blue"));
    players[2]->Request(ask(0, "skill"));
    players[3]->Request(ask(5, "skill"));
    players[4]->Request(ask(0, "leavers"));
    players[4].reset();
    // Without this wait, "late" might ask while "gone" is still queued, and the two could be
    // matched.
    EXPECT_TRUE(server.WaitForLog("closed while searching; left the queue"));
    players[5]->Request(ask(0, "leavers"));
    // Index 4 is left out because that client was destroyed above and its pointer is null.
    for (int i : {0, 1, 2, 3, 5}) {
        const auto notFound = players[static_cast<std::size_t>(i)]->WaitPush("matchNotFound", 10);
        ASSERT_TRUE(notFound) << names[i] << "\n" << server.Log();
        EXPECT_EQ(notFound->at("matchShortCode"), "containers");
    }
    // All five searches have ended by now, so a short look at the log is enough to show that no
    // match was made.
    EXPECT_FALSE(server.WaitForLog("made for", 0.1)) << server.Log();

    // Two of "trio" (two to three players) match once the first has waited half its search time.
    players[0]->Request({{"type", "matchmaking"}, {"shortCode", "trio"}, {"skill", 0}});
    players[1]->Request({{"type", "matchmaking"}, {"shortCode", "trio"}, {"skill", 0}});
    // No third player ever asks, so the match has to be made with two, below the maximum of three.
    const auto found = players[1]->WaitPush("matchFound", 5);
    ASSERT_TRUE(found) << server.Log();
    EXPECT_EQ(found->at("participants").size(), 2u);
}

// The exit status tells the kinds of failure apart: 2 for options or a configuration that cannot
// be accepted, 1 for a key file that turns out to be unusable, and 0 for --help.
TEST(BackendProcess, RefusesBadOptionsAndTellsWhy) {
    BackendFiles files;
    const std::string bin = std::string(RS_BIN_DIR) + "/rotorstage-backend";
    const auto help = RunCommand(bin + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.output, "--db postgresql://")) << help.output;
    // The redirect joins standard error to the output, which is where the reason is looked for.
    const auto noTls = RunCommand(bin + " --listen 127.0.0.1:0 2>&1");
    EXPECT_EQ(noTls.status, 2);
    EXPECT_TRUE(Has(noTls.output, "--tls-cert and --tls-key are required")) << noTls.output;
    { std::ofstream(files.folder() + "/bad.json") << R"({"matchTypes":[{"shortCode":""}]})"; }
    // The certificate and key given here are good, so the configuration is the one thing left to
    // refuse. The message counts match types from 1.
    const auto badConfig = RunCommand(bin + " --tls-cert " + files.CertFile() + " --tls-key " +
                                      files.KeyFile() + " --config " + files.folder() + "/bad.json 2>&1");
    EXPECT_EQ(badConfig.status, 2);
    EXPECT_TRUE(
        Has(badConfig.output, "bad.json: match type 1: \"shortCode\" must be a name of 1 to 64 characters"))
        << badConfig.output;
    const auto badDb = RunCommand(bin + " --tls-cert " + files.CertFile() + " --tls-key " + files.KeyFile() +
                                  " --db mysql://x 2>&1");
    EXPECT_EQ(badDb.status, 2);
    // The certificate is passed as the key too: the file exists but holds no private key. The
    // other options are valid, and port 0 lets the system pick free ports, so the key is what
    // stops the start.
    const auto badKey = RunCommand(
        bin + " --tls-cert " + files.CertFile() + " --tls-key " + files.CertFile() +
        " --listen 127.0.0.1:0 --rt-listen 127.0.0.1:0 --db sqlite:" + files.folder() + "/k.sqlite 2>&1");
    EXPECT_EQ(badKey.status, 1);
    EXPECT_TRUE(Has(badKey.output, "cannot read the key")) << badKey.output;
}

}  // namespace
}  // namespace rs::testing
