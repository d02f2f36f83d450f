// rotorstage-backend on PostgreSQL (a throw-away server the test starts): two instances side by side on one
// database share accounts, totals and the matchmaking queue, so players logged in on different instances are
// matched together and join the relay of the instance the match-found message names; a restarted instance
// keeps everything.
#include <gtest/gtest.h>

#include "testing/backend_process.h"
#include "testing/postgres_instance.h"
#include "testing/relay_test_client.h"

namespace rs::testing {
namespace {

using backendwire::RelayKind;
using nlohmann::json;

// The steps build on each other: accounts made on one instance are used on the other, and the
// match made in the middle supplies the port and tokens for the relay part.
TEST(BackendPostgres, TwoInstancesOnOneDatabaseMatchTheirPlayersTogether) {
    PostgresInstance postgres;
    // A non-empty text is the reason no server could be started, and it becomes the skip message.
    if (!postgres.unavailable().empty()) GTEST_SKIP() << postgres.unavailable();
    BackendFiles files;
    BackendProcess east(files, postgres.Uri()), west(files, postgres.Uri());
    ASSERT_TRUE(east.IsRunning()) << east.Log();
    ASSERT_TRUE(west.IsRunning()) << west.Log();
    // The next line checks that something is absent, which proves little until the log holds the
    // line about the database.
    EXPECT_TRUE(east.WaitForLog("database postgresql")) << east.Log();
    EXPECT_EQ(east.Log().find("user=postgres"), std::string::npos) << "the URI is not logged";

    BackendTestClient ann(east.port(), files.CertFile()), bob(west.port(), files.CertFile());
    ASSERT_FALSE(ann.Register("ann", "pw-ann")->contains("errors")) << east.Log();
    EXPECT_EQ(bob.Register("ann", "other")->at("errors"), json({{"USERNAME", "TAKEN"}}))
        << "one account table";
    ASSERT_FALSE(bob.Register("bob", "pw-bob")->contains("errors"));
    // Ann keeps her first connection to east open, so three sessions now belong to two accounts
    // and the count must be 2.
    BackendTestClient annOnWest(west.port(), files.CertFile());
    ASSERT_FALSE(annOnWest.Login("ann", "pw-ann")->contains("errors"));
    EXPECT_EQ(annOnWest.Request({{"type", "event"}, {"key", "GetOnlinePlayers"}})->at("scriptData"),
              json({{"OnlinePlayers", "2"}}))
        << "ann on two instances counts once";

    const json ask = {{"type", "matchmaking"}, {"shortCode", "containers"}, {"skill", 0}};
    // Ann asks east and bob asks west, so neither instance holds both connections and the match
    // can only come from the shared queue.
    ASSERT_FALSE(ann.Request(ask)->contains("errors"));
    ASSERT_FALSE(bob.Request(ask)->contains("errors"));
    const auto foundA = ann.WaitPush("matchFound"), foundB = bob.WaitPush("matchFound");
    ASSERT_TRUE(foundA && foundB) << east.Log() << west.Log();
    EXPECT_EQ(foundA->at("matchId"), foundB->at("matchId"));
    EXPECT_EQ(foundA->at("port"), foundB->at("port"));
    const int relayPort = foundA->at("port");
    // Either instance may make the match, so the test accepts both ports and later derives the
    // other one from this value.
    EXPECT_TRUE(relayPort == east.relayPort() || relayPort == west.relayPort());

    RelayTestClient a, b;
    ASSERT_TRUE(a.Connect(relayPort));
    ASSERT_TRUE(b.Connect(relayPort));
    a.SendJoin(foundA->at("accessToken"));
    b.SendJoin(foundB->at("accessToken"));
    // Both seats are confirmed before anything is sent, so b is already there when a's packet is
    // relayed.
    ASSERT_TRUE(a.Wait(RelayKind::Joined)) << east.Log() << west.Log();
    ASSERT_TRUE(b.Wait(RelayKind::Joined));
    a.SendPacket(1, "hello across instances", true);
    const auto data = b.Wait(RelayKind::Data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes, "hello across instances");

    // The other instance's relay does not take a seat of a match it did not make.
    RelayTestClient stray;
    ASSERT_TRUE(stray.Connect(relayPort == east.relayPort() ? west.relayPort() : east.relayPort()));
    stray.SendJoin(foundB->at("accessToken"));
    EXPECT_EQ(stray.Wait(RelayKind::Refused)->bytes, "access token refused");

    // Bob posts through west, which is stopped next, so the 3.0 read from the new process must
    // come from the database.
    ASSERT_FALSE(
        bob.Request(
               {{"type", "event"}, {"key", "test_runningTotalEvent"}, {"attributes", {{"test_wins", 3}}}})
            ->contains("errors"));
    EXPECT_EQ(west.Stop(), 0);
    BackendProcess again(files, postgres.Uri());
    ASSERT_TRUE(again.IsRunning()) << again.Log();
    BackendTestClient bobAgain(again.port(), files.CertFile());
    ASSERT_FALSE(bobAgain.Login("bob", "pw-bob")->contains("errors"));
    const auto board = bobAgain.Request({{"type", "aroundMe"},
                                         {"shortCode", "test_winsBoard"},
                                         {"entryCount", 5},
                                         {"includeFirst", 10},
                                         {"includeLast", 5}});
    // Ann never posted a total, so bob's is the only row.
    ASSERT_EQ(board->at("data").size(), 1u) << board->dump();
    EXPECT_EQ(board->at("data")[0].at("userName"), "bob");
    EXPECT_EQ(board->at("data")[0].at("COUNT-test_wins"), 3.0);
}

}  // namespace
}  // namespace rs::testing
