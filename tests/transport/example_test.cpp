// The direct-connection example scene against rotorstage-directory on loopback: the list shows one join
// button per listed match (or the no-result entry), a join button connects, and leaving unlists the host.
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "testing/directory_process.h"
#include "transport/matchmaking_fixture.h"

namespace rs::testing {
namespace {

using DirectConnectionMatchmaking::MatchmakingManager;

// Each screen is a world of its own, so two screens in one test act as two players in one process.
// A world moves only when it is stepped, which makes each test decide whose frames run. The raw
// pointers refer to components inside the world and are valid only while it lives.
struct ExampleScreen {
    explicit ExampleScreen(const DirectoryProcess& directory) : world(MakeWorld(ProjectContent())) {
        EXPECT_TRUE(world->LoadSceneNow("DirectConnection"));
        manager = world->Instance<MatchmakingManager>();
        manager->sqlDatabaseUrl = directory.DirectoryUrl();
        manager->secretKey = DirectoryProcess::kSecret;
        // Taken from the object the manager itself refers to, so the settings below reach the
        // component that matchmaking uses.
        network = manager->networkManager->GetComponent<EngineNetworkManager>();
        // A port for each screen keeps the host and the player in this process from competing for
        // one.
        network->networkPort = FreeUdpPort();
        network->relayUrl = directory.BaseUrl() + "relay?";
    }
    void Click(const std::string& path) { world->Find(path)->GetComponent<Button>()->onClick.Invoke(); }
    // Returns the entries in child order. An entry without any text yields "?", so the size still
    // equals the number of entries.
    std::vector<std::string> ListTexts() const {
        std::vector<std::string> texts;
        Transform& list = world->Find("Canvas/ServerList")->transform();
        for (int i = 0; i < list.childCount(); ++i) {
            SceneObject& entry = list.GetChild(i)->gameObject();
            Text* text = entry.GetComponent<Text>();
            // The text may sit on the entry itself or on its first child; later children are not
            // searched.
            if (!text && entry.transform().childCount() > 0)
                text = entry.transform().GetChild(0)->gameObject().GetComponent<Text>();
            texts.push_back(text ? text->text : "?");
        }
        return texts;
    }
    // Checks before each step, so a condition that already holds costs no frame. 2000 frames are
    // about 33 seconds of game time, and the sleeps give the sockets at least two seconds of real
    // time. The condition runs once more at the end, so one with side effects must bear the
    // repeat.
    bool StepUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            world->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    std::unique_ptr<World> world;
    MatchmakingManager* manager = nullptr;
    EngineNetworkManager* network = nullptr;
};

TEST(DirectConnectionExample, ListsJoinsAndLeaves) {
    DirectoryProcess directory;
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    ExampleScreen player(directory);
    player.Click("Canvas/Button_List");
    ASSERT_TRUE(player.StepUntil([&] { return player.ListTexts().size() == 1; }));
    // Two more frames would reveal an entry that is added or replaced late.
    player.world->StepFrames(2);
    EXPECT_EQ(player.ListTexts(), std::vector<std::string>{"No matches found"});

    ExampleScreen host(directory);
    // With the public address known, Button_Create lists a direct match. The relay test below
    // presses it without this wait and gets the relay instead.
    ASSERT_TRUE(host.StepUntil([&] { return !host.manager->UpnpDevicePublicIpAddress().empty(); }));
    host.Click("Canvas/Button_Create");
    ASSERT_TRUE(host.StepUntil([&] { return host.manager->MatchCurrentlyListed(); }));
    EXPECT_TRUE(host.network->IsHost());
    // Listed again with a loopback local address, so that joining stays on loopback.
    host.manager->ListDirectConnectionMatch("TestMatch", host.manager->HostMatchPassword(), "127.0.0.1",
                                            "127.0.0.1", host.network->networkPort, 1);
    // The new listing must be answered before the player asks for the list, or the player could
    // still read the earlier addresses.
    ASSERT_TRUE(host.StepUntil([&] { return host.manager->RequestsInFlight() == 0; }));

    player.Click("Canvas/Button_List");
    // Comparing the whole list also proves that the "No matches found" entry is gone. 1/4 is the
    // player count given above and the match's maximum.
    ASSERT_TRUE(player.StepUntil([&] {
        return player.ListTexts() == std::vector<std::string>{"Join TestMatch 1/4"};
    })) << player.ListTexts().size();
    player.world->Find("Canvas/ServerList")
        ->transform()
        .GetChild(0)
        ->gameObject()
        .GetComponent<Button>()
        ->onClick.Invoke();
    ASSERT_TRUE(player.StepUntil([&] {
        // StepUntil advances only the player, so the host is stepped here to answer the connection
        // attempt.
        host.world->Step(1.0f / 60.0f);
        return player.network->IsClientConnected();
    }));
    EXPECT_EQ(player.network->networkAddress, "127.0.0.1");

    player.Click("Canvas/Button_Leave");
    // No frame runs between the click and this check, so leaving has to stop the network within
    // the click itself.
    EXPECT_FALSE(player.network->IsNetworkActive());
    host.Click("Canvas/Button_Leave");
    EXPECT_FALSE(host.network->IsNetworkActive());
    // Unlisting is a request to the directory, so the listed state is read only after the answer
    // has arrived.
    ASSERT_TRUE(host.StepUntil([&] { return host.manager->RequestsInFlight() == 0; }));
    EXPECT_FALSE(host.manager->MatchCurrentlyListed());
    EXPECT_NE(directory.Log().find("closematch \"TestMatch\": 200 Success"), std::string::npos);
}

TEST(DirectConnectionExample, ListsAndJoinsARelayMatch) {
    DirectoryProcess directory;
    ASSERT_TRUE(directory.IsRunning()) << directory.Log();
    ExampleScreen host(directory);
    host.Click("Canvas/Button_Create");  // its public address is not known yet: the match goes to the relay
    // A relay host gets no directory listing, so this waits on the connection id and not on
    // MatchCurrentlyListed.
    ASSERT_TRUE(host.StepUntil([&] { return host.network->localConnectionId() == 0; }));
    EXPECT_TRUE(host.network->UsingRelay());

    ExampleScreen player(directory);
    player.Click("Canvas/Button_List");
    // The directory answers first with nothing; the relay's match then replaces the no-result entry.
    ASSERT_TRUE(player.StepUntil([&] {
        // An empty request count rules out a later answer that could still change the list.
        return player.ListTexts() == std::vector<std::string>{"Join TestMatch 1/4"} &&
               player.manager->RequestsInFlight() == 0;
    })) << player.ListTexts().size();
    player.world->StepFrames(2);
    EXPECT_EQ(player.ListTexts(), std::vector<std::string>{"Join TestMatch 1/4"});
    player.world->Find("Canvas/ServerList")
        ->transform()
        .GetChild(0)
        ->gameObject()
        .GetComponent<Button>()
        ->onClick.Invoke();
    ASSERT_TRUE(player.StepUntil([&] {
        host.world->Step(1.0f / 60.0f);
        // Both ends must see the connection, since the player may count as connected before the
        // host has noticed it.
        return player.network->IsClientConnected() && host.network->ConnectionCount() == 1;
    }));
    // The log line tells the relay path from a direct join, which the connected state alone would
    // not.
    EXPECT_EQ(player.world->log().Count(LogLevel::Info, "Joining relay server match."), 1u);

    host.Click("Canvas/Button_Leave");
    EXPECT_FALSE(host.network->IsNetworkActive());
    // Only the player is stepped here, so the news that the host left has to come through the
    // relay.
    ASSERT_TRUE(player.StepUntil([&] { return !player.network->IsNetworkActive(); }));
    EXPECT_EQ(player.world->log().Count(LogLevel::Info, "The relay closed the connection: the host left."),
              1u);
    EXPECT_EQ(directory.Log().find("closematch"), std::string::npos)
        << "a relay host has no listing to close";
}

}  // namespace
}  // namespace rs::testing
