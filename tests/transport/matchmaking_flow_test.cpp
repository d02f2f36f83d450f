// Direct-connection matchmaking against rotorstage-directory on loopback: a host lists, keeps alive, relists
// and unlists its match; other players auto-join it, or find nothing; pings decide between listed matches.
#include <cmath>

#include "testing/directory_process.h"
#include "testing/udp_echo_responder.h"
#include "transport/matchmaking_fixture.h"

namespace rs::testing {
namespace {

using DirectConnectionMatchmaking::MatchmakingManager;

// Holds what the latest join callback delivered. The empty address and port -1 remain when none
// ran, and the count exposes a second call.
struct Joined {
    std::string address;
    int port = -1;
    int calls = 0;
};

// Each test starts a directory of its own, so listings never carry over between tests. The peers
// are locals of the test body and are destroyed before the directory.
class MatchmakingFlowTest : public ::testing::Test {
  protected:
    std::unique_ptr<MatchmakingPeer> Peer(std::uint64_t seed) {
        return std::make_unique<MatchmakingPeer>(directory.DirectoryUrl(), DirectoryProcess::kSecret, seed);
    }
    /// Lists a match straight away, as a host with these addresses would.
    void List(MatchmakingPeer& host, const std::string& name, const std::string& publicAddress, int count,
              int max) {
        // ListDirectConnectionMatch takes no maximum, so CreateMatch is called first to supply it
        // and is then cancelled, leaving the explicit listing below to set the addresses, port and
        // count.
        host.manager->CreateMatch(name, max);
        host.manager->CancelCreateMatch();
        host.manager->ListDirectConnectionMatch(name, "5", publicAddress, "127.0.0.1", 7000, count);
        ASSERT_TRUE(host.StepUntil([&] { return host.manager->MatchCurrentlyListed(); }));
    }
    DirectoryProcess directory{{"--page-size", "2"}};
};

TEST_F(MatchmakingFlowTest, AHostListsKeepsAliveRelistsAndUnlistsTestMatch) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    auto host = Peer(1);
    int created = 0;
    // The address has to be known first for the match to be listed as a direct one.
    ASSERT_TRUE(host->ReadPublicAddress());
    host->manager->CreateMatch("TestMatch", 4, "", true, [&] { ++created; });
    ASSERT_TRUE(host->StepUntil([&] { return host->manager->MatchCurrentlyListed(); }));
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(host->network->IsHost());
    EXPECT_EQ(host->manager->UpnpDevicePublicIpAddress(), "127.0.0.1");
    // The password is a whole number in text form and may be negative; std::stoi throws if it is
    // not numeric, which fails the test.
    const int password = std::stoi(host->manager->HostMatchPassword());
    EXPECT_GE(password, -9999);
    EXPECT_LE(password, 9998);

    const float listedAt = host->manager->LastMatchContactTime();
    // Steps of a quarter second let up to 750 seconds of game time pass within a few real seconds,
    // so the keep-alive comes due quickly.
    ASSERT_TRUE(
        host->StepUntil([&] { return host->Logged("Match succsessfully contacted.") == 1; }, 3000, 0.25f));
    // Listing and contact both set this time; the gap shows that the contact was a later one, over
    // 20 game seconds on.
    EXPECT_GT(host->manager->LastMatchContactTime(), listedAt + 20.0f);
    host->manager->RelistDirectConnectionMatch(2);
    ASSERT_TRUE(host->Settle());

    auto browser = Peer(2);
    std::vector<std::string> seen;
    // Records each callback, so the comparisons below also catch a surplus one, such as "none"
    // after a page that had a match.
    browser->manager->matchResultCallback = [&] {
        const auto& info = browser->manager->LatestDirectConnectionMatchInfo();
        seen.push_back(info ? info->name + " " + std::to_string(info->playerCount) + "/" +
                                  std::to_string(info->maxPlayerCount)
                            : "none");
    };
    browser->manager->RequestDirectConnectionMatchPage(0);
    ASSERT_TRUE(browser->Settle());
    // Leaves time for a callback that is still due after the last reply.
    browser->world->StepFrames(2);
    EXPECT_EQ(seen, std::vector<std::string>{"TestMatch 2/4"});

    bool unlisted = false;
    host->manager->UnlistCurrentMatch(false, [&] { unlisted = true; });
    ASSERT_TRUE(host->StepUntil([&] { return unlisted; }));
    seen.clear();
    browser->manager->RequestDirectConnectionMatchPage(0);
    ASSERT_TRUE(browser->Settle());
    browser->world->StepFrames(2);
    EXPECT_EQ(seen, std::vector<std::string>{"none"});
    const std::string log = directory.Log();
    // The directory's own log proves that the contact and the close reached it and succeeded,
    // whatever the host believes.
    EXPECT_NE(log.find("contactmatch \"TestMatch\": 200 Success"), std::string::npos) << log;
    EXPECT_NE(log.find("closematch \"TestMatch\": 200 Success"), std::string::npos) << log;
}

TEST_F(MatchmakingFlowTest, ASecondPlayerOnTheSameNetworkJoinsAtTheLocalAddressWithoutAPing) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    auto host = Peer(1);
    UdpEchoResponder echo(UdpEchoResponder::Mode::Echo);
    ASSERT_TRUE(host->ReadPublicAddress());
    host->manager->CreateMatch("TestMatch", 4);
    ASSERT_TRUE(host->StepUntil([&] { return host->manager->MatchCurrentlyListed(); }));
    // The listing names this machine's first network address; joining here goes to loopback instead.
    host->manager->ListDirectConnectionMatch("TestMatch", host->manager->HostMatchPassword(), "127.0.0.1",
                                             "127.0.0.1", host->network->networkPort, 1);
    ASSERT_TRUE(host->Settle());

    auto joiner = Peer(2);
    // Any ping the joiner sent to the listed address would arrive at this responder and be
    // counted.
    joiner->manager->echoPort = echo.port();
    joiner->manager->AutoJoinMatch();
    ASSERT_TRUE(joiner->StepUntil([&] {
        // The joiner's loop does not advance the host, which must run frames to accept the
        // connection.
        host->world->Step(1.0f / 60.0f);
        return joiner->network->IsClientConnected() && host->network->ConnectionCount() == 1;
    }));
    EXPECT_EQ(joiner->Logged("Joining direct connection match."), 1u);
    EXPECT_EQ(joiner->network->networkAddress, "127.0.0.1");
    EXPECT_EQ(echo.received(), 0);
}

TEST_F(MatchmakingFlowTest, AutoJoinPicksByPingAndSkipsFullMatches) {
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    // Two hosts behind other public addresses (other loopback addresses), both answering echoes on one port.
    UdpEchoResponder fast(UdpEchoResponder::Mode::Echo, "127.0.0.2");
    // The joiner has a single echo port, so the responders share the one that fast was given, each
    // on its own address. The 150 here lies above the target of 100 set below.
    UdpEchoResponder slow(UdpEchoResponder::Mode::Echo, "127.0.0.3", fast.port(), 150);
    UdpEchoResponder full(UdpEchoResponder::Mode::Echo, "127.0.0.4", fast.port());
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> listed;  // public address, player count of 2
        std::string joined;                               // "" for the no-result callback
    };
    const Case cases[] = {
        {"the match under the target is joined at once", {{"127.0.0.3", 1}, {"127.0.0.2", 1}}, "127.0.0.2"},
        {"over the target, the lowest ping is joined at the end",
         {{"127.0.0.4", 2}, {"127.0.0.3", 1}},
         "127.0.0.3"},
        {"a full match is never probed", {{"127.0.0.4", 2}}, ""},
        {"an empty directory", {}, ""},
    };
    std::uint64_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<MatchmakingPeer>> hosts;
        for (const auto& [address, count] : c.listed) {
            // The seed rises with each peer and also names the match, so the first case lists m11
            // and m12 and its joiner gets 13.
            hosts.push_back(Peer(++seed));
            List(*hosts.back(), "m" + std::to_string(seed), address, count, 2);
        }
        // The responders live through all cases, so only the difference from this count belongs to
        // the current one.
        const int fullPingsBefore = full.received();
        auto joiner = Peer(++seed);
        joiner->manager->echoPort = fast.port();
        joiner->manager->targetPingTime = 100;
        // A frame adds a sixtieth of a second but may take only about a millisecond, so a 150 ms
        // reply can cost some 2.5 game seconds. A short timeout would expire before it came.
        joiner->manager->pingTimeout = 30;  // game time runs ahead of real time here
        Joined joined;
        int noResult = 0;
        joiner->manager->AutoJoinMatch(
            [&](const std::string& address, int port, int, int, const std::string&) {
                // The right side is built from the old count before the assignment, so calls goes
                // up by one each time.
                joined = {address, port, joined.calls + 1};
            },
            {}, [&] { ++noResult; }, false);
        // 4000 frames are about 67 game seconds, which leaves room for the ping timeout of 30 to
        // run out first.
        ASSERT_TRUE(joiner->StepUntil([&] { return joined.calls + noResult > 0; }, 4000));
        // This condition never holds, so exactly 30 more frames run and a second callback would be
        // counted; the false result is expected.
        joiner->StepUntil([] { return false; }, 30);
        EXPECT_EQ(joined.address, c.joined);
        EXPECT_EQ(joined.calls, c.joined.empty() ? 0 : 1);
        EXPECT_EQ(noResult, c.joined.empty() ? 1 : 0);
        EXPECT_EQ(full.received(), fullPingsBefore);
        if (c.joined.empty()) {
            EXPECT_EQ(joiner->Logged("No direct connection match results."), 1u);
            EXPECT_EQ(joiner->Logged("Running callback: autoJoinNoResultCallback"), 1u);
        }
        // The cases share one directory, so each listing must be closed and answered before the
        // next case, or its joiner would find these matches too.
        for (auto& h : hosts) {
            h->manager->UnlistCurrentMatch();
            ASSERT_TRUE(h->Settle());
        }
    }
}

}  // namespace
}  // namespace rs::testing
