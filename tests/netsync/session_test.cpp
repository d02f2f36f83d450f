// A duel session over the in-process network, one engine world per peer: the scene objects brought into
// line, spawns from several peers, the match clock, departures with and without drop-in/out, the
// automatic win, the host lost, the screens, and the rematch across a scene reload.
#include <gtest/gtest.h>

#include <set>

#include "netsync/match_info.h"
#include "netsync_fixture.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "testing/loopback_transport.h"

namespace rs::testing {
namespace {

using nlohmann::json;
// Sixty frames make one second, which the frame counts in the match clock test rely on.
constexpr float kDt = 1.0f / 60.0f;

// Two match types: a 90-second one for three players and an open one for two with drop-in/out. The crate is
// a scene object that the host's copy replaces on the other peers.
json DuelScene() {
    // References are written as paths such as "Canvas/HostDetails/Line", and the tests look
    // objects up by the same paths through Hidden, so a renamed object has to be changed in both
    // places. MatchEnd, Waiting and HostDetails start inactive because tests watch for them to be
    // switched on.
    return json::parse(R"({"objects": [
        {"name": "NetworkManager", "components": [{"type": "GenericNetworkManager",
            "callbackObject": {"ref": "Multiplayer"}, "matchInfo": {"ref": "MatchInfo"},
            "networkPrefabList": ["Box", "Crate"],
            "genericNetworkUI": {"ref": "Canvas/Generic"}, "lanMatchUI": {"ref": "Canvas/Lan"},
            "internetMatchUI": {"ref": "Canvas/Internet"}, "backButton": {"ref": "Canvas/Back"},
            "matchEndPanel": {"ref": "Canvas/MatchEnd"}, "waitingForOtherPlayersPanel": {"ref": "Canvas/Waiting"},
            "hostDetailsText": {"ref": "Canvas/HostDetails/Line"}, "rematchButton": {"ref": "Canvas/Rematch"}}]},
        {"name": "MatchInfo", "components": [{"type": "MatchInfo", "matchData": [
            {"playerPrefab": "Pilot", "matchObjectHolder": {"ref": "Props/Timed"}, "matchUI": {"ref": "Canvas/TimedUI"},
             "spawnPointsHolder": {"ref": "Points/Timed"}, "matchMaxTime": 90, "maxNumberOfPlayers": 3,
             "matchShortCodeOrGameKey": "timed_duel"},
            {"playerPrefab": "Pilot", "matchObjectHolder": {"ref": "Props/Open"}, "matchUI": {"ref": "Canvas/OpenUI"},
             "spawnPointsHolder": {"ref": "Points/Open"}, "matchMaxTime": 0, "maxNumberOfPlayers": 2,
             "matchShortCodeOrGameKey": "open_duel", "dropInOut": true}]}]},
        {"name": "Multiplayer", "components": [{"type": "RpcProbe"},
            {"type": "GenericNetworkIdentity", "staticNetworkObject": true}]},
        {"name": "Crate", "position": [1, 2, 3], "components": [{"type": "GenericNetworkIdentity"}]},
        {"name": "Props", "children": [{"name": "Timed"}, {"name": "Open"}]},
        {"name": "Points", "children": [
            {"name": "Timed", "children": [{"name": "P0", "position": [0, 0, 0]}, {"name": "P1", "position": [1, 0, 0]},
                                           {"name": "P2", "position": [2, 0, 0]}]},
            {"name": "Open", "children": [{"name": "P0", "position": [0, 0, 5]}, {"name": "P1", "position": [1, 0, 5]}]}]},
        {"name": "Canvas", "children": [
            {"name": "Generic"}, {"name": "Lan", "active": false}, {"name": "Internet", "active": false},
            {"name": "Back", "active": false}, {"name": "TimedUI"}, {"name": "OpenUI"},
            {"name": "MatchEnd", "active": false, "children": [{"name": "Label", "components": [{"type": "Text"}]}]},
            {"name": "Waiting", "active": false},
            {"name": "HostDetails", "active": false, "children": [{"name": "Line", "components": [{"type": "Text"}]}]},
            {"name": "Rematch", "components": [{"type": "Button"}]}]}
    ]})");
}

// Builds a new library on each call, so the worlds of one session share no content object.
std::shared_ptr<const ContentLibrary> DuelContent() {
    auto content = NetsyncContent();
    content->AddScene("Duel", DuelScene());
    return content;
}

/// Peers that each loaded the duel scene and joined one network, with match type `matchType` applied.
struct Duel {
    // Declared before `worlds` and therefore destroyed after them, so the network outlives the
    // worlds that joined it.
    std::shared_ptr<LoopbackNetwork> network;
    std::vector<std::unique_ptr<World>> worlds;

    // The order matters: the scene load creates the manager, selectedMatchID has to be set before
    // SetMatchInfo applies the entry it names, and the world joins the network before that call
    // hands a match key to the transport. Peer 0 joins first and plays the host in these tests.
    Duel(LoopbackTopology topology, int count, int matchType) : network(LoopbackNetwork::Create(topology)) {
        for (int i = 0; i < count; ++i) {
            worlds.push_back(MakeWorld(DuelContent()));
            World& w = *worlds.back();
            // The load itself happens inside the macro. It is EXPECT because the fatal ASSERT
            // macros cannot be used in a constructor.
            EXPECT_TRUE(w.LoadSceneNow("Duel"));
            Manager(i).useLan = topology != LoopbackTopology::Backend;
            Manager(i).selectedMatchID = matchType;
            network->Join(w, i);
            Manager(i).SetMatchInfo();
        }
        // The ids are given only after one frame has run on all peers, and they equal the peers'
        // indices, so tests can use one number for both until a departure renumbers the players.
        StepAll(1);
        for (int i = 0; i < count; ++i)
            Manager(i).playerNetworkId = i;
    }
    World& W(int i) { return *worlds[static_cast<std::size_t>(i)]; }
    // Looked up anew on each call, because a scene reload replaces the manager; a reference taken
    // before a reload must not be used after it.
    GenericNetworkManager& Manager(int i) { return *W(i).Instance<GenericNetworkManager>(); }
    void StepAll(int frames) { network->StepAll(frames, kDt); }
    /// Every peer spawns every player, as the transports and the stage do.
    void SpawnPlayers() {
        // With three peers this makes nine calls: each world gets its own objects for players 0, 1
        // and 2, and nothing here depends on a spawn message.
        for (int i = 0; i < static_cast<int>(worlds.size()); ++i) {
            for (int id = 0; id < static_cast<int>(worlds.size()); ++id)
                Manager(i).SpawnPlayerPrefab(id);
        }
        StepAll(1);
    }
    /// The names of the registered identities whose template is `prefab`, on peer `i`.
    std::set<std::string> Named(int i, const std::string& prefab) {
        std::set<std::string> out;
        // Entries can be empty, hence the test of `ref`. Matching goes by originalName, since the
        // object's own name changes to one like "Crate_7" once it is in line. The set folds equal
        // names, so two identities with one name would count once.
        for (const auto& ref : Manager(i).networkIdentityList) {
            if (ref && ref->originalName == prefab) out.insert(ref->gameObject().name);
        }
        return out;
    }
    /// The object at `path`, active or not.
    SceneObject& Hidden(int i, const char* path) {
        // Compares full paths, because plain names repeat in the scene: "Timed" exists under both
        // Props and Points. A missing path is reported as a failure, and the first object is
        // returned only so that the reference is valid and the test can run on.
        for (SceneObject* o : W(i).AllObjects(true)) {
            if (o->Path() == path) return *o;
        }
        ADD_FAILURE() << "no object " << path;
        return *W(i).AllObjects(true).front();
    }
};

TEST(NetSession, AppliesTheSelectedMatchType) {
    Duel d(LoopbackTopology::ServerClient, 1, 1);
    GenericNetworkManager& m = d.Manager(0);
    EXPECT_EQ(m.matchMaxTime, 0.0f);
    EXPECT_EQ(m.maxPlayersPerRoom, 2);
    EXPECT_TRUE(m.dropInOut);
    ASSERT_EQ(m.spawnPosition.size(), 2u);
    // The z of 5 shows that the points came from Points/Open; P1 under Points/Timed lies at (1, 0,
    // 0).
    EXPECT_EQ(m.spawnPosition[1]->position(), Vector3(1, 0, 5));
    EXPECT_FALSE(d.Hidden(0, "Props/Timed").ActiveSelf());
    EXPECT_TRUE(d.Hidden(0, "Props/Open").ActiveSelf());
    EXPECT_FALSE(d.Hidden(0, "Canvas/TimedUI").ActiveSelf());
    EXPECT_EQ(d.W(0).System<LoopbackTransport>().sessionCalls,
              (std::vector<std::string>{"SetMatchKey open_duel"}));

    // The scene has match types 0 and 1, so 2 is the first index out of range. The refused call
    // must leave the earlier settings in force, which the player limit of 2 shows.
    m.selectedMatchID = 2;
    m.SetMatchInfo();
    EXPECT_TRUE(d.W(0).log().Contains(LogLevel::Error, "SetMatchInfo: no match type 2 (there are 2)"));
    EXPECT_EQ(m.maxPlayersPerRoom, 2);
    m.matchInfo = nullptr;
    m.SetMatchInfo();
    EXPECT_TRUE(d.W(0).log().Contains(LogLevel::Error, "MatchInfo not set in GenericNetworkManager"));
}

TEST(NetSession, TheHostsSceneObjectReplacesTheClientsCopy) {
    Duel d(LoopbackTopology::ServerClient, 2, 0);
    // Moves the host's crate away from the (1, 2, 3) that both scenes load, so that the position
    // on the client tells whose copy it has.
    d.W(0).Find("Crate")->transform().SetPosition({4, 0, 1});
    // The host learns of the newcomer: it names its crate and sends it; the client's first message
    // destroys its own copy and creates the host's under the host's name.
    d.Manager(0).OnPeerConnected(1);
    d.StepAll(3);
    const std::set<std::string> host = d.Named(0, "Crate");
    ASSERT_EQ(host.size(), 1u);
    const std::string name = *host.begin();
    EXPECT_TRUE(name.starts_with("Crate_"));
    EXPECT_EQ(d.Named(1, "Crate"), host);
    EXPECT_EQ(d.W(1).Find("Crate"), nullptr);
    EXPECT_EQ(d.W(1).Find(name)->transform().position(), Vector3(4, 0, 1));
    // The replacement still counts as a scene object on the client, unlike a box spawned by
    // another peer, for which networkInstantiated is true.
    EXPECT_FALSE(d.Manager(1).FindIdentity(name)->networkInstantiated);
    EXPECT_TRUE(d.W(0).log().Contains(LogLevel::Info, "Synced on server : " + name));
    EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Info, "Sync Destroyed on client : Crate"));
    // The callback object heard of the connection on the host.
    EXPECT_EQ(d.W(0).Find("Multiplayer")->GetComponent<RpcProbe>()->calls,
              (std::vector<std::string>{"OnPeerConnected()"}));

    // A second connection renames nothing new and replaces the copy at the host's current place.
    d.W(0).Find(name)->transform().SetPosition({0, 0, 7});
    d.Manager(0).OnPeerConnected(1);
    d.StepAll(3);
    // The set is compared with the one taken before, so a second suffix on the name or a leftover
    // copy under another name would fail here.
    EXPECT_EQ(d.Named(0, "Crate"), host);
    EXPECT_EQ(d.Named(1, "Crate"), host);
    EXPECT_EQ(d.W(1).Find(name)->transform().position(), Vector3(0, 0, 7));
}

TEST(NetSession, SpawnsFromTwoPeersAtOnceGetDistinctNamesEverywhere) {
    Duel d(LoopbackTopology::Mesh, 3, 0);
    // Every peer has had its first message, so a peer's own spawns are not taken for stale scene objects.
    for (int i = 0; i < 3; ++i)
        d.Manager(i).SendString("7|hello", true);
    d.StepAll(2);
    // The two clients have made the same objects so far, so their worlds number the next one alike.
    SceneObject* fromOne = d.Manager(1).SendNetworkSpawnObject("Box", {1, 0, 0}, {0, 90, 0});
    SceneObject* fromTwo = d.Manager(2).SendNetworkSpawnObject("Box", {2, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(fromOne && fromTwo);
    // Secures the premise of the test: a name made from the prefab and the instance id alone would
    // be the same on both peers, so the names have to differ by something more.
    EXPECT_EQ(fromOne->GetInstanceID(), fromTwo->GetInstanceID());
    const std::string a = fromOne->name, b = fromTwo->name;
    EXPECT_NE(a, b);
    d.StepAll(3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        EXPECT_EQ(d.Named(i, "Box"), (std::set<std::string>{a, b}));
        ASSERT_TRUE(d.Manager(i).FindIdentity(a) && d.Manager(i).FindIdentity(b));
        // The flag is set only on the peers that made the object from a message. Box `a` comes
        // from peer 1, so it is false there and true on peers 0 and 2.
        EXPECT_EQ(d.Manager(i).FindIdentity(a)->networkInstantiated, i != 1);
        EXPECT_EQ(d.Manager(i).FindIdentity(b)->networkInstantiated, i != 2);
        EXPECT_EQ(d.W(i).Find(a)->transform().position(), Vector3(1, 0, 0));
    }
    // Its spawner destroying one on all peers leaves the other everywhere.
    d.Manager(2).SendNetworkDestroyObject(b);
    // Peer 2 made `b`, so the others accept its destroy message; a peer that does not own the box
    // would be refused.
    d.StepAll(2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.Named(i, "Box"), std::set<std::string>{a});
}

// Type 0 has a limit of 90 seconds, while type 1 has a matchMaxTime of 0, which means no limit and
// not an immediate end.
TEST(NetSession, TheMatchClockEndsOnTheTickAfterZero) {
    struct Case {
        int matchType;
        bool ends;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE("match type " + std::to_string(c.matchType));
        Duel d(LoopbackTopology::ServerClient, 1, c.matchType);
        GenericNetworkManager& m = d.Manager(0);
        m.matchStarted = true;
        SceneObject& panel = d.Hidden(0, "Canvas/MatchEnd");
        int zeroAt = -1, endedAt = -1;
        // The bound is 6000 frames, or 100 seconds, which leaves room beyond the 90-second match.
        // The open match runs through all of it, since its panel must not appear.
        for (int frame = 1; frame <= 100 * 60 && endedAt < 0; ++frame) {
            d.StepAll(1);
            if (zeroAt < 0 && m.matchCurrTimeLeft <= 0) zeroAt = frame;
            if (panel.ActiveSelf()) endedAt = frame;
        }
        if (!c.ends) {
            // Only the panel is checked here; the time left says nothing about a match without a
            // limit.
            EXPECT_EQ(endedAt, -1);
            continue;
        }
        // 90 ticks bring it to 0 after about 90 s; the next tick, a second later, shows the end panel.
        EXPECT_NEAR(zeroAt / 60.0, 90.0, 1.0);
        // This difference can be exact, because both frames are taken from the same run and one
        // tick is 60 frames. The moment of reaching zero gets a second of tolerance instead.
        EXPECT_EQ(endedAt - zeroAt, 60);
        EXPECT_EQ(m.matchCurrTimeLeft, 0.0f);
    }
}

// Players above the departed one move down by one: when player 1 of 0, 1 and 2 leaves, 0 stays and
// 2 becomes 1, on the remaining peers alike.
TEST(NetSession, PlayerOneLeavingRenumbersEveryPeer) {
    // Without drop-in/out the host tells the others (kinds 5 and 16); with it every peer's own transport
    // reports the departure.
    struct Case {
        bool dropInOut;
        LoopbackTopology topology;
    };
    for (const Case c : {Case{false, LoopbackTopology::ServerClient}, Case{true, LoopbackTopology::Mesh}}) {
        SCOPED_TRACE(c.dropInOut ? "drop-in/out" : "no drop-in/out");
        Duel d(c.topology, 3, 0);
        for (int i = 0; i < 3; ++i)
            d.Manager(i).dropInOut = c.dropInOut;
        d.SpawnPlayers();
        // Remembers which object was player 2 in each world before the departure. The middle entry
        // is a filler, as peer 1 leaves and is not looked at again.
        const int formerTwo[] = {d.W(0).Find("2")->GetInstanceID(), 0, d.W(2).Find("2")->GetInstanceID()};
        d.network->Leave(1);
        d.StepAll(3);
        for (int i : {0, 2}) {
            SCOPED_TRACE("peer " + std::to_string(i));
            EXPECT_EQ(d.Manager(i).FindIdentity("2"), nullptr);
            ASSERT_NE(d.Manager(i).FindIdentity("1"), nullptr);
            // The same instance id under the new name proves that the object was renamed and not
            // destroyed and spawned again, which would lose its state.
            EXPECT_EQ(d.Manager(i).FindIdentity("1")->gameObject().GetInstanceID(), formerTwo[i]);
            EXPECT_EQ(d.Manager(i).GetCurrentPlayerCountInRoom(), 2);
            // Compares two booleans, so a missing line and an unexpected one both fail. Peer 0
            // logs the departure in both cases; peer 2 logs it only with drop-in/out, and without
            // it must not.
            EXPECT_TRUE(d.W(i).log().Contains(LogLevel::Info, "Generic peer disconnected : 1") ==
                        (i == 0 || c.dropInOut));
        }
        EXPECT_EQ(d.Manager(0).playerNetworkId, 0);
        EXPECT_EQ(d.Manager(2).playerNetworkId, 1);
    }
}

TEST(NetSession, TheLastPlayerLeftWinsWhenTheMatchSaysSo) {
    for (bool autoWin : {true, false}) {
        SCOPED_TRACE(autoWin ? "auto win" : "no auto win");
        // Match type 1 takes two players, so one departure leaves the host alone.
        Duel d(LoopbackTopology::ServerClient, 2, 1);
        d.Manager(0).autoWinOnSinglePlayerLeft = autoWin;
        d.Manager(0).matchStarted = true;
        d.SpawnPlayers();
        d.network->Leave(1);
        d.StepAll(2);
        EXPECT_EQ(d.Hidden(0, "Canvas/MatchEnd").ActiveSelf(), autoWin);
        EXPECT_EQ(d.Manager(0).matchEnded, autoWin);
        EXPECT_EQ(d.Hidden(0, "Canvas/MatchEnd/Label").GetComponent<Text>()->text,
                  autoWin ? "You've WON!" : "");
    }
    // A match its mode has already decided keeps its result when the opponent leaves before the panel shows.
    Duel d(LoopbackTopology::ServerClient, 2, 1);
    // matchEnded and the label are set by hand to stand for a decided match. If the departure did
    // not respect matchEnded, the win text would overwrite the loss.
    d.Manager(0).autoWinOnSinglePlayerLeft = true;
    d.Manager(0).matchStarted = true;
    d.Manager(0).matchEnded = true;
    d.Hidden(0, "Canvas/MatchEnd/Label").GetComponent<Text>()->text = "You've LOST!";
    d.SpawnPlayers();
    d.network->Leave(1);
    d.StepAll(2);
    EXPECT_EQ(d.Hidden(0, "Canvas/MatchEnd/Label").GetComponent<Text>()->text, "You've LOST!");
}

TEST(NetSession, LosingTheHostRemovesEveryPlayer) {
    Duel d(LoopbackTopology::ServerClient, 2, 0);
    d.SpawnPlayers();
    d.StepAll(1);
    // Match type 0 takes three players and two are present, so the peer waits. Checking this first
    // gives the last check its meaning: the panel was on and has been switched off.
    EXPECT_TRUE(d.Hidden(1, "Canvas/Waiting").ActiveSelf());
    d.network->Leave(0);
    d.StepAll(2);
    EXPECT_EQ(d.Manager(1).GetCurrentPlayerCountInRoom(), 0);
    EXPECT_EQ(d.W(1).Find("0"), nullptr);
    EXPECT_EQ(d.W(1).Find("1"), nullptr);
    // Only the players go. The static callback identity stays registered.
    EXPECT_NE(d.Manager(1).FindIdentity("Multiplayer"), nullptr);
    // Without its own vehicle the peer no longer waits for the others.
    EXPECT_FALSE(d.Hidden(1, "Canvas/Waiting").ActiveSelf());
}

TEST(NetSession, TheScreensFollowTheSession) {
    struct Case {
        LoopbackTopology topology;
        int player;
        StartedAs startedAs;
        bool readyForRematch;
        std::string line;
        bool rematch;
    };
    // The two LanClient rows differ only in readyForRematch, which alone decides their button. The
    // host and the internet player can start a rematch without it.
    const std::vector<Case> cases = {
        {LoopbackTopology::ServerClient, 0, StartedAs::LanServer, false, "Server hosted at 198.18.0.1:5000",
         true},
        {LoopbackTopology::ServerClient, 1, StartedAs::LanClient, false, "Connected to 198.18.0.1:5000",
         false},
        {LoopbackTopology::ServerClient, 1, StartedAs::LanClient, true, "Connected to 198.18.0.1:5000", true},
        {LoopbackTopology::Backend, 1, StartedAs::Internet, false, "Player Name : Pilot1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Duel d(c.topology, 2, 0);
        GenericNetworkManager& m = d.Manager(c.player);
        // Takes back the id that Duel's constructor gave, as -1 stands for an id not yet known.
        m.playerNetworkId = -1;
        m.startedAs = c.startedAs;
        m.readyForRematch = c.readyForRematch;
        d.StepAll(1);
        // Until the own id is known the network screens stay.
        EXPECT_TRUE(d.Hidden(c.player, "Canvas/Generic").ActiveSelf());
        EXPECT_FALSE(d.Hidden(c.player, "Canvas/HostDetails").ActiveSelf());
        m.playerNetworkId = c.player;
        // The screens follow in the next frame, not at the moment the id is assigned.
        d.StepAll(1);
        EXPECT_FALSE(d.Hidden(c.player, "Canvas/Generic").ActiveSelf());
        EXPECT_TRUE(d.Hidden(c.player, "Canvas/HostDetails").ActiveSelf());
        EXPECT_EQ(d.Hidden(c.player, "Canvas/HostDetails/Line").GetComponent<Text>()->text, c.line);
        EXPECT_EQ(d.Hidden(c.player, "Canvas/Rematch").GetComponent<Button>()->interactable, c.rematch);
    }
}

// SetRematch writes the role to the settings, which outlast the reload, and the new manager reads
// it there and makes the matching session calls.
TEST(NetSession, ARematchResumesTheStoredRoleAfterTheReload) {
    struct Case {
        StartedAs startedAs;
        bool useLan;
        std::string stored;
        std::vector<std::string> calls;  // after the reload
    };
    const std::vector<Case> cases = {
        {StartedAs::LanServer, true, "LanHost", {"StartHost"}},
        {StartedAs::LanClient, true, "LanClient", {"RejoinHost"}},
        {StartedAs::Internet, false, "Internet", {"Authenticate", "StartMatchmaking"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Duel d(c.useLan ? LoopbackTopology::ServerClient : LoopbackTopology::Backend, 1, 0);
        GenericNetworkManager& before = d.Manager(0);
        before.startedAs = c.startedAs;
        before.useLan = c.useLan;
        before.SetRematch();
        EXPECT_EQ(d.W(0).settings().GetString("RematchType"), c.stored);
        LoopbackTransport& transport = d.W(0).System<LoopbackTransport>();
        // Drops the calls recorded so far, so that the comparison below holds only what follows.
        // The transport belongs to the world and not to the scene, so the reference stays usable
        // across the reload.
        transport.sessionCalls.clear();
        d.StepAll(4);
        // From here on `before` refers to the manager of the old scene and must not be used.
        GenericNetworkManager& after = d.Manager(0);
        // The stored role is used up once read; left in place, a later ordinary reload would
        // resume the session again.
        EXPECT_EQ(d.W(0).settings().GetString("RematchType"), "null");
        EXPECT_EQ(after.useLan, c.useLan);
        if (!c.useLan) {
            // Matchmaking waits for the login.
            EXPECT_EQ(transport.sessionCalls, std::vector<std::string>{"Authenticate"});
            EXPECT_TRUE(d.Hidden(0, "Canvas/Internet").ActiveSelf());
            // Answers the login by hand. The next frame sees it and adds StartMatchmaking after
            // Authenticate.
            transport.authenticated = true;
            d.StepAll(1);
        }
        EXPECT_EQ(transport.sessionCalls, c.calls);
    }
    Duel d(LoopbackTopology::ServerClient, 1, 0);
    // An unknown role is logged and cleared as well, so it cannot come back on the next reload.
    d.W(0).settings().SetString("RematchType", "Bogus");
    d.Manager(0).ReloadCurrentScene();
    d.StepAll(3);
    EXPECT_TRUE(d.W(0).log().Contains(LogLevel::Error, "Rematch Type is null or unknown"));
    EXPECT_EQ(d.W(0).settings().GetString("RematchType"), "null");
}

TEST(NetSession, OnlyTheHostsRematchLetsTheClientsRematch) {
    Duel d(LoopbackTopology::ServerClient, 2, 0);
    d.Manager(0).startedAs = StartedAs::LanServer;
    d.Manager(1).startedAs = StartedAs::LanClient;
    d.StepAll(1);
    EXPECT_FALSE(d.Hidden(1, "Canvas/Rematch").GetComponent<Button>()->interactable);
    // The host's call also reaches the client over the network and sets readyForRematch there,
    // which in turn enables the client's button.
    d.Manager(0).SetRematch();
    d.StepAll(3);
    EXPECT_TRUE(d.Manager(1).readyForRematch);
    EXPECT_TRUE(d.Hidden(1, "Canvas/Rematch").GetComponent<Button>()->interactable);
}

TEST(NetSession, HostileSessionMessagesAreRefused) {
    Duel d(LoopbackTopology::ServerClient, 2, 0);
    d.SpawnPlayers();
    GenericNetworkManager& client = d.Manager(1);
    struct Case {
        const char* message;
        const char* log;
    };
    // Kind 16 reports a departed player, so it is refused for an id that is none and for players
    // still present, here the host (0) and the client itself (1). Pilot exists as a template but
    // is not in networkPrefabList, and a spawn message may only name prefabs from that list.
    const std::vector<Case> cases = {
        {"16|-1", "Dropped network message of kind 16: player -1 is not a player id"},
        {"16|0", "Dropped network message of kind 16: player 0 is still in the session"},
        {"16|1", "Dropped network message of kind 16: player 1 is still in the session"},
        {"2|Pilot|5|0|0|0|0|0|0", "Dropped spawn request: no network prefab named 'Pilot'"},
    };
    for (const Case& c : cases) {
        client.HandleIncomingMessageHelper(c.message);
        EXPECT_TRUE(d.W(1).log().Contains(LogLevel::Error, c.log)) << c.message;
    }
    // An accepted kind 16 would have removed or renumbered players, so the unchanged id and both
    // identities show that nothing was applied.
    EXPECT_EQ(client.playerNetworkId, 1);
    EXPECT_NE(client.FindIdentity("0"), nullptr);
    EXPECT_NE(client.FindIdentity("1"), nullptr);

    // Objects made by other peers' messages are bounded; destroyed ones make room again.
    client.maxRemoteObjects = 2;
    // The second field becomes the suffix of the name: the messages ask for Box_100, Box_101 and
    // Box_102, and with a limit of 2 the third is dropped.
    for (int i = 0; i < 3; ++i)
        client.HandleIncomingMessageHelper("2|Box|" + std::to_string(100 + i) + "|0|0|0|0|0|0");
    d.StepAll(1);
    EXPECT_EQ(d.Named(1, "Box"), (std::set<std::string>{"Box_100", "Box_101"}));
    EXPECT_TRUE(d.W(1).log().Contains(
        LogLevel::Error,
        "Dropped network message of kind 2: 2 objects made by other peers are alive (maxRemoteObjects)"));
    // Destroying Box_100 leaves one remote object, so the limit of 2 has room for Crate_7.
    client.HandleIncomingMessageHelper("3|Box_100");
    d.StepAll(1);
    client.HandleIncomingMessageHelper("4|Crate|7|0|0|0|0|0|0");
    d.StepAll(1);
    EXPECT_EQ(d.Named(1, "Crate"), std::set<std::string>{"Crate_7"});
}

/// Three peers in one session: player 1 has spawned a box, the host's crate is in line on every peer, and
/// every peer has the three players.
struct OwnedObjects : Duel {
    std::string box, crate;

    explicit OwnedObjects(LoopbackTopology topology) : Duel(topology, 3, 0) {
        // The crate has to be brought into line before the box is spawned: a peer's first message
        // clears stale scene objects, and a box made earlier could be taken for one. This also
        // gives the crate its suffixed name.
        Manager(0).OnPeerConnected(1);
        StepAll(3);
        SpawnPlayers();
        box = Manager(1).SendNetworkSpawnObject("Box", {1, 0, 0}, {0, 0, 0})->name;
        StepAll(3);
        crate = *Named(0, "Crate").begin();
        // Checks the starting point on all three peers, so that a later "gone" means the message
        // under test removed the object.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(Manager(i).FindIdentity(box), nullptr) << i;
            EXPECT_EQ(Named(i, "Crate"), std::set<std::string>{crate}) << i;
        }
    }
};

TEST(NetSession, OnlyTheOwnerOrTheHostWhereItMayDestroysOrReplacesAnObject) {
    using T = LoopbackTopology;
    enum class Target { Box, Crate, PlayerOne };
    struct Case {
        const char* what;
        std::vector<T> topologies;
        int sender;
        int kind;  // 3 destroys, 4 replaces, 5 removes a player
        Target target;
        bool done;  // on the peers that received it
    };
    // The table holds the ownership rules. A box belongs to the player that spawned it, a scene
    // object to the host, and a player object to its player. Over a mesh or the backend the host
    // may not touch another player's box, but it may remove a player. Over server-client its
    // clients accept its word for the box too.
    const std::vector<Case> cases = {
        {"the owner destroys its box", {T::Mesh, T::Backend, T::ServerClient}, 1, 3, Target::Box, true},
        {"another client destroys it", {T::Mesh, T::Backend, T::ServerClient}, 2, 3, Target::Box, false},
        {"the host destroys it", {T::Mesh, T::Backend}, 0, 3, Target::Box, false},
        // A server-client client hears everyone through the host and takes its word.
        {"the host destroys it, its clients listening", {T::ServerClient}, 0, 3, Target::Box, true},
        {"the host destroys its scene object", {T::Mesh, T::ServerClient}, 0, 3, Target::Crate, true},
        {"a client destroys the host's scene object", {T::Mesh, T::ServerClient}, 1, 3, Target::Crate, false},
        {"the host replaces its scene object", {T::Mesh, T::ServerClient}, 0, 4, Target::Crate, true},
        {"a client replaces the host's scene object", {T::Mesh, T::ServerClient}, 1, 4, Target::Crate, false},
        {"the host replaces the client's box", {T::Mesh, T::Backend}, 0, 4, Target::Box, false},
        {"the host removes a player", {T::Mesh, T::Backend, T::ServerClient}, 0, 5, Target::PlayerOne, true},
        {"a player removes itself", {T::Mesh, T::Backend}, 1, 5, Target::PlayerOne, true},
        {"a client removes another player",
         {T::Mesh, T::Backend, T::ServerClient},
         2,
         5,
         Target::PlayerOne,
         false},
        {"a client destroys another player's helicopter",
         {T::Mesh, T::ServerClient},
         2,
         3,
         Target::PlayerOne,
         false},
    };
    // Has to match the 9|9|9 in the kind 4 message below; the box and the crate start elsewhere,
    // so this position proves the replacement.
    const Vector3 replacedAt{9, 9, 9};
    for (const Case& c : cases) {
        for (T topology : c.topologies) {
            SCOPED_TRACE(std::string(c.what) + " over " +
                         (topology == T::Mesh      ? "a mesh"
                          : topology == T::Backend ? "the backend"
                                                   : "a LAN"));
            // A fresh session for each combination, since a done case destroys objects and a
            // refusal is logged only once per sender.
            OwnedObjects d(topology);
            const std::string name = c.target == Target::Box     ? d.box
                                     : c.target == Target::Crate ? d.crate
                                                                 : "1";
            std::string message = std::to_string(c.kind) + "|";
            if (c.kind == 3) message += name;
            if (c.kind == 5) message += name;
            if (c.kind == 4) {
                // Cuts at the last underscore, so "Crate_7" becomes "4|Crate|7|9|9|9|0|0|0":
                // prefab, suffix, position and rotation. The replacement thereby keeps the name it
                // is looked up by.
                const std::size_t cut = name.rfind('_');
                message += name.substr(0, cut) + "|" + name.substr(cut + 1) + "|9|9|9|0|0|0";
            }
            // Twice: a sender that is refused is logged once.
            for (int round = 0; round < 2; ++round) {
                d.Manager(c.sender).SendString(message, true);
                d.StepAll(2);
            }
            std::size_t refusals = 0;
            for (int i = 0; i < 3; ++i) {
                // SendString only sends and does not act on the sender's own copy, so that copy
                // says nothing about acceptance.
                if (i == c.sender) continue;
                SCOPED_TRACE("peer " + std::to_string(i));
                const GenericNetworkIdentity* identity = d.Manager(i).FindIdentity(name);
                // A replaced object still exists under its name and is known by its new position;
                // for kinds 3 and 5 success means that the identity is gone.
                const bool happened =
                    c.kind == 4 ? identity && identity->transform().position() == replacedAt : !identity;
                EXPECT_EQ(happened, c.done);
                const std::size_t lines = d.W(i).log().Count(LogLevel::Error, "Ignored network message");
                EXPECT_LE(lines, 1u);
                refusals += lines;
            }
            if (c.done) {
                EXPECT_EQ(refusals, 0u);
            } else {
                // At least one and not two, because over server-client the host drops a client's
                // refused message and the third peer never gets to log it.
                EXPECT_GE(refusals, 1u);
            }
        }
    }
}

TEST(NetSession, ARefusedDestroyIsLoggedWithItsSenderAndTheOwner) {
    OwnedObjects d(LoopbackTopology::ServerClient);
    // The host refuses it and forwards nothing: player 1 never hears of it.
    d.Manager(2).SendString("3|" + d.box, true);
    // The same sender tries another kind on the host's crate. It is refused too but adds no line,
    // which is why the count below is 1 for two messages.
    d.Manager(2).SendString("4|Crate|5|0|0|0|0|0|0", true);
    d.StepAll(3);
    EXPECT_TRUE(d.W(0).log().Contains(
        LogLevel::Error, "Ignored network message of kind 3 from player 2: '" + d.box + "' is player 1's"));
    EXPECT_EQ(d.W(0).log().Count(LogLevel::Error, "Ignored network message"), 1u);
    EXPECT_EQ(d.Named(1, "Crate"), std::set<std::string>{d.crate});
    EXPECT_EQ(d.W(1).log().Count(LogLevel::Error, "Ignored network message"), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(d.Manager(i).FindIdentity(d.box), nullptr) << i;
}

TEST(NetSession, WhatADepartedPlayerMadeIsTheHostsAndTheOthersKeepTheirsUnderTheirNewIds) {
    // Each peer hears of the departure itself and renumbers its own players.
    OwnedObjects d(LoopbackTopology::Mesh);
    for (int i = 0; i < 3; ++i)
        d.Manager(i).dropInOut = true;
    // Made while peer 2 is still player 2, so its ownership has to follow the change of id.
    const std::string twos = d.Manager(2).SendNetworkSpawnObject("Box", {2, 0, 0}, {0, 0, 0})->name;
    d.StepAll(3);
    d.network->Leave(1);
    d.StepAll(3);
    // The former player 2 now has the id the departed player had. If ownership were kept as the
    // bare number 1, `d.box` would seem to be its box and not the host's. The rest of the test
    // depends on this renumbering, hence ASSERT.
    ASSERT_EQ(d.Manager(2).playerNetworkId, 1);
    // The former player 2, now 1, destroys its own box; the host the box the departed player left.
    d.Manager(2).SendNetworkDestroyObject(twos);
    d.Manager(0).SendNetworkDestroyObject(d.box);
    d.StepAll(3);
    for (int i : {0, 2}) {
        SCOPED_TRACE("peer " + std::to_string(i));
        EXPECT_EQ(d.Manager(i).FindIdentity(twos), nullptr);
        EXPECT_EQ(d.Manager(i).FindIdentity(d.box), nullptr);
        // No refusal on either side means that both peers reassigned the owners alike.
        EXPECT_EQ(d.W(i).log().Count(LogLevel::Error, "Ignored network message"), 0u);
    }
}

TEST(NetSession, ElementInUseStoresTheIndexOfTheNamedElement) {
    Duel d(LoopbackTopology::ServerClient, 1, 0);
    StoredSettings& settings = d.W(0).settings();
    settings.SetString("prefabInGame", "Crate");
    struct Case {
        int prefabLen;
        const char* name;
        int stored;
    };
    // The number after the prefab name is stored if it is at most prefabLen: with 3, "Crate3"
    // gives 3, while with 2 it is out of range. "Box2" does not start with the name in
    // prefabInGame. In the last two cases nothing is written and the -1 stays.
    for (const Case c :
         {Case{3, "Crate2", 2}, Case{3, "Crate3", 3}, Case{2, "Crate3", -1}, Case{3, "Box2", -1}}) {
        // Reset for each case, so that an index stored by the one before cannot pass for a result.
        settings.SetInt("ElementInUse", -1);
        settings.SetInt("prefabLen", c.prefabLen);
        SceneObject* crate = d.W(0).Find("Crate");
        crate->name = c.name;
        crate->GetComponent<GenericNetworkIdentity>()->ElementInUse();
        EXPECT_EQ(settings.GetInt("ElementInUse"), c.stored) << c.name;
        // Restores the name, because the next case finds the object by "Crate".
        crate->name = "Crate";
    }
}

}  // namespace
}  // namespace rs::testing
