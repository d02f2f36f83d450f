// What MatchmakingManager sends and how it reads the answers, against a recording HTTP server on loopback:
// the exact request lines with their escaping and hashes, paging, the keep-alive schedule, and the error
// line.
#include <httplib.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/config/service_settings.h"
#include "platform/http/digest.h"
#include "transport/matchmaking_fixture.h"

namespace rs::testing {
namespace {

using DirectConnectionMatchmaking::MatchmakingManager;
// Drives a MatchmakingManager against a loopback HTTP server and compares what the server
// received, what the manager logged and which callbacks ran. In the fixture tests a case sets
// canned answers, calls the manager, steps the peer until its requests have settled, and then
// reads the recorded targets. The server's handler runs on other threads than the test, so targets
// and answers share one mutex. Expected hashes are rebuilt here from the same secret the peer is
// given. The settings test needs no server and builds its own World.
constexpr const char* kSecret = "k3y";

/// Records every request target and answers from a table: function (and offset) -> status and body.
class RecordingDirectory {
  public:
    // The port is bound before the thread starts, so Url() already holds the real port when the
    // constructor returns.
    RecordingDirectory() {
        server_.Get("/matchdatabase.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            targets_.push_back(req.target);
            // Paged requests are told apart by their offset: function=requestmatches with offset=2
            // looks up "requestmatches 2", while an addmatch request without an offset looks up
            // plain "addmatch".
            std::string key = req.get_param_value("function");
            if (req.has_param("offset")) key += " " + req.get_param_value("offset");
            const auto it = answers_.find(key);
            // A key without an entry gets 200 and "Success", so tests set up just the answers that
            // matter to them.
            res.status = it == answers_.end() ? 200 : it->second.first;
            res.set_content(it == answers_.end() ? "Success" : it->second.second, "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // The order matters: listen_after_bind() returns once the server is stopped, so joining first
    // would wait forever, and destroying a thread that is still joinable ends the process.
    ~RecordingDirectory() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/matchdatabase.php?"; }
    // Replaces an earlier answer for the same key, which lets a test refuse a request first and
    // accept the same request later.
    void Answer(const std::string& key, int status, const std::string& body) {
        std::lock_guard lock(mutex_);
        answers_[key] = {status, body};
    }
    // Returns a copy made under the lock, so a caller can iterate over it while the handler
    // appends further targets.
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Guards targets_ and answers_, which the test thread and the server's handler both use.
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::map<std::string, std::pair<int, std::string>> answers_;
};

class MatchmakingManagerTest : public ::testing::Test {
  protected:
    // Drops the peer while the directory still listens. The reference m was reached through the
    // peer, so nothing may use it after this.
    void TearDown() override { peer.reset(); }
    // Must stay declared before peer, whose initializer reads the port through directory.Url().
    RecordingDirectory directory;
    std::unique_ptr<MatchmakingPeer> peer = std::make_unique<MatchmakingPeer>(directory.Url(), kSecret);
    // Bound once, to the manager the peer has at construction; replacing peer->manager later would
    // not move this reference.
    MatchmakingManager& m = *peer->manager;
};

TEST_F(MatchmakingManagerTest, RequestLinesCarryEscapedValuesAndExactHashes) {
    const std::string name = "Test Match & Co";
    // The match hash is the MD5 of the name followed by the secret. The password hash below is
    // built on it: MD5 of "-17" followed by h, so it changes with the name and the secret too.
    const std::string h = Md5Hex(name + kSecret);
    const std::string p = Md5Hex("-17" + h);
    const std::string escapedName = "Test%20Match%20%26%20Co";
    const std::string path = "/matchdatabase.php?";

    m.CreateMatch("unused", 4);  // sets the capacity that listings carry
    m.CancelCreateMatch();
    m.ListDirectConnectionMatch(name, "-17", "203.0.113.9", "192.168.1.20", 7777, 1);
    ASSERT_TRUE(peer->Settle());
    m.UpdateCurrentMatchPlayerCount(2);
    // Waits for the second recorded target itself, so the player count update has reached the
    // server before the contact request is made.
    ASSERT_TRUE(peer->StepUntil([&] { return directory.Targets().size() == 2; }));
    ASSERT_TRUE(peer->Settle());
    m.UpdateCurrentMatchContactTime(name, "-17");
    ASSERT_TRUE(peer->Settle());
    m.UnlistCurrentMatch();
    ASSERT_TRUE(peer->Settle());
    m.RequestDirectConnectionMatchPage(0);
    ASSERT_TRUE(peer->Settle());

    // The whole sequence is compared, so an extra, missing or reordered request fails. The first
    // addmatch carries maxplayercount=4 from CreateMatch; the update to 2 players repeats addmatch
    // without that field. The page request has no match name, so its hash covers the offset "0"
    // and the secret instead.
    const std::vector<std::string> expected = {
        path + "function=addmatch&name=" + escapedName + "&password=" + p +
            "&publicipaddress=203.0.113.9&localipaddress=192.168.1.20&port=7777&currentplayercount=1"
            "&maxplayercount=4&extrainfo=&hash=" +
            h,
        path + "function=addmatch&name=" + escapedName + "&password=" + p +
            "&publicipaddress=203.0.113.9&localipaddress=192.168.1.20&port=7777&currentplayercount=2&"
            "extrainfo=&hash=" +
            h,
        path + "function=contactmatch&name=" + escapedName + "&password=" + p + "&hash=" + h,
        path + "function=closematch&name=" + escapedName + "&password=" + p + "&hash=" + h,
        path + "function=requestmatches&offset=0&hash=" + Md5Hex(std::string("0") + kSecret),
    };
    EXPECT_EQ(directory.Targets(), expected);
    EXPECT_EQ(peer->Logged("Match succsessfully listed."), 1u);
    EXPECT_EQ(peer->Logged("Match succsessfully contacted."), 1u);
    EXPECT_EQ(peer->Logged("Unlisting current match from SQL server."), 1u);
    // A close without clearing keeps the listing, so the same match can be listed again.
    EXPECT_FALSE(m.MatchCurrentlyListed());
    EXPECT_EQ(m.HostMatchName(), name);
    // Passes just the new player count; name, password hash, addresses, port and the capacity of 4
    // must come from the listing kept after the close.
    m.RelistDirectConnectionMatch(3);
    ASSERT_TRUE(peer->Settle());
    EXPECT_TRUE(m.MatchCurrentlyListed());
    EXPECT_EQ(directory.Targets().back(),
              path + "function=addmatch&name=" + escapedName + "&password=" + p +
                  "&publicipaddress=203.0.113.9&localipaddress=192.168.1.20&port=7777"
                  "&currentplayercount=3&maxplayercount=4&extrainfo=&hash=" +
                  h);
}

TEST_F(MatchmakingManagerTest, ListingPagesFollowOffsetPlusEntriesUntilAnEmptyPage) {
    directory.Answer("requestmatches 0", 200, "Success\na%p%l%1%1%2%\nb%p%l%2%1%2%\n");
    // The malformed middle line is neither published nor counted: 2 + 2 valid entries makes 4 the
    // next offset. Counting it would ask for offset 5 and miss "e".
    directory.Answer("requestmatches 2", 200, "Success\nc%p%l%3%1%2%\nbroken%line\nd%p%l%4%1%2%\n");
    directory.Answer("requestmatches 4", 200, "Success\ne%p%l%5%1%2%\n");
    directory.Answer("requestmatches 5", 200, "Success\n");
    std::vector<std::string> seen;
    m.matchResultCallback = [&] {
        // "none" marks a callback without a published match, so a surplus call at the end of
        // paging would show up in the comparison.
        seen.push_back(m.LatestDirectConnectionMatchInfo() ? m.LatestDirectConnectionMatchInfo()->name
                                                           : "none");
    };
    m.RequestDirectConnectionMatchPage(0);
    ASSERT_TRUE(
        peer->StepUntil([&] { return directory.Targets().size() == 4 && m.RequestsInFlight() == 0; }));
    // Gives a late or repeated callback three more frames to appear before the list is compared.
    peer->world->StepFrames(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    std::vector<std::string> offsets;
    // Cuts out the text between "offset=", which is 7 characters long, and "&hash"; a target with
    // "offset=2&hash=..." yields "2".
    for (const std::string& t : directory.Targets())
        offsets.push_back(t.substr(t.find("offset=") + 7, t.find("&hash") - t.find("offset=") - 7));
    // Each offset is the previous one plus its valid entries: 0 + 2 = 2, 2 + 2 = 4, 4 + 1 = 5. The
    // empty page at 5 ends the search.
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "2", "4", "5"}));
    EXPECT_EQ(peer->Logged("No match list results."), 0u);
}

TEST_F(MatchmakingManagerTest, AnEmptyFirstPageReportsNoResultOnce) {
    directory.Answer("requestmatches 0", 200, "Success\n");
    int calls = 0;
    // Starts as true so that the final check proves the callback saw an empty result, rather than
    // passing on an untouched default.
    bool published = true;
    m.matchResultCallback = [&] {
        ++calls;
        published = m.LatestDirectConnectionMatchInfo().has_value();
    };
    m.RequestDirectConnectionMatchPage(0);
    ASSERT_TRUE(peer->Settle());
    peer->world->StepFrames(3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(published);
    EXPECT_EQ(peer->Logged("No match list results."), 1u);
}

TEST_F(MatchmakingManagerTest, FailedRequestsLogTheErrorLineAndRunNoCallback) {
    directory.Answer("addmatch", 403, "Wrong hash");
    directory.Answer("closematch", 500, "Storage error");
    int created = 0, closed = 0;
    m.createMatchCallback = [&] { ++created; };
    m.ListDirectConnectionMatch("Alpha", "1", "127.0.0.1", "127.0.0.1", 7000, 1);
    ASSERT_TRUE(peer->Settle());
    EXPECT_FALSE(m.MatchCurrentlyListed());
    // A refused addmatch leaves no host data behind, so the port reads -1.
    EXPECT_EQ(m.HostPort(), -1);
    EXPECT_TRUE(peer->world->log().Contains(LogLevel::Error,
                                            "An error occurred while searching for matches. Wrong hash"));

    // The same call is now accepted. The counter ends at 1 over both attempts, which shows that
    // the refused one ran no callback.
    directory.Answer("addmatch", 200, "Success");
    m.ListDirectConnectionMatch("Alpha", "1", "127.0.0.1", "127.0.0.1", 7000, 1);
    ASSERT_TRUE(peer->Settle());
    ASSERT_TRUE(m.MatchCurrentlyListed());
    EXPECT_EQ(created, 1);
    // A failed close still ends the listing, and clears it when asked; its callback does not run.
    m.UnlistCurrentMatch(true, [&] { ++closed; });
    ASSERT_TRUE(peer->Settle());
    EXPECT_FALSE(m.MatchCurrentlyListed());
    EXPECT_EQ(m.HostPort(), -1);
    EXPECT_EQ(m.HostMatchName(), "");
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(peer->world->log().Contains(LogLevel::Error,
                                            "An error occurred while searching for matches. Storage error"));
    EXPECT_EQ(peer->Logged("Clearing saved match info."), 1u);
}

TEST_F(MatchmakingManagerTest, AListedMatchIsContactedEveryTwentySecondsOfUnscaledTime) {
    peer->world->time().SetTimeScale(0.25f);  // contacts follow unscaled time
    // At a time scale of 0.25 these frames advance scaled time by just 25, so a schedule kept in
    // scaled time would contact the match four times too late.
    peer->world->StepFrames(400, 0.25f);      // unscaled time 100
    m.ListDirectConnectionMatch("Alpha", "1", "127.0.0.1", "127.0.0.1", 7000, 1);
    ASSERT_TRUE(peer->StepUntil([&] { return m.MatchCurrentlyListed(); }, 2000, 0.001f));
    const float listedAt = m.LastMatchContactTime();
    // The contact clock starts in the frame that sees the listing succeed, so the first interval
    // is measured from there.
    EXPECT_FLOAT_EQ(listedAt, peer->world->time().unscaledTime());
    std::vector<float> contacts;
    // A window of 65 holds three contacts; a fourth would be due after 80.
    while (peer->world->time().unscaledTime() < listedAt + 65.0f) {
        const std::size_t before = peer->Logged("Contacting match.");
        peer->world->Step(0.3f);
        if (peer->Logged("Contacting match.") > before)
            contacts.push_back(peer->world->time().unscaledTime() - listedAt);
    }
    // With steps of 0.3, the first step past 20 is the 67th, at 20.1. Each interval restarts at
    // the actual contact, giving 40.2 and 60.3; a fixed grid of 20 could contact at 60.0 instead.
    const std::vector<float> expected = {20.1f, 40.2f, 60.3f};
    ASSERT_EQ(contacts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(contacts[i], expected[i], 1e-2f);
    ASSERT_TRUE(peer->Settle());
    // Counts the requests that reached the server, so the log lines above are backed by real
    // traffic; each comparison adds 0 or 1.
    std::size_t contactRequests = 0;
    for (const std::string& t : directory.Targets())
        contactRequests += t.find("function=contactmatch") != std::string::npos;
    EXPECT_EQ(contactRequests, 3u);
}

TEST(MatchmakingSettings, TheDirectoryAddressAndSecretComeFromTheServiceSettings) {
    auto services = std::make_shared<ServiceSettings>();
    std::string error;
    ASSERT_TRUE(services->Set("directory.url", "http://127.0.0.1:9/matchdatabase.php?", error)) << error;
    ASSERT_TRUE(services->Set("directory.secret", "from-settings", error)) << error;
    WorldOptions options;
    options.services = services;
    options.logToStderr = false;
    World world(options);
    auto& fromSettings = world.CreateObject("M").AddComponent<MatchmakingManager>();
    EXPECT_EQ(fromSettings.sqlDatabaseUrl, "http://127.0.0.1:9/matchdatabase.php?");
    EXPECT_EQ(fromSettings.secretKey, "from-settings");
    // The secret must not turn up in the world's log at Info level when the manager picks it up.
    EXPECT_EQ(world.log().Count(LogLevel::Info, "from-settings"), 0u);
    // A second manager removes itself; the first stays the world's instance.
    world.CreateObject("M2").AddComponent<MatchmakingManager>();
    // One frame is enough for the second manager's object to be gone.
    world.StepFrames(1);
    EXPECT_EQ(world.Instance<MatchmakingManager>(), &fromSettings);
    EXPECT_EQ(world.Find("M2"), nullptr);
}

}  // namespace
}  // namespace rs::testing
