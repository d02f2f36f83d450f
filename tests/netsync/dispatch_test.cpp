// The sending operations and HandleIncomingMessageHelper: every kind sent by one peer and handled by
// another, the argument forms, the first-message synchronisation, malformed messages and refused calls.
#include <gtest/gtest.h>

#include <cstdlib>

#include "netsync_fixture.h"
#include "platform/core/type_builder.h"

// Heap allocations of this program so far (alloc_counter.cpp), to show that streamed state costs none.
long HeapAllocationCount();

namespace rs::testing {
namespace {

using Lines = std::vector<std::string>;

/// A synchroniser that only counts what it is handed.
class SyncCounter : public NetworkSynchroniser {
  public:
    int count = 0;
    // The message itself is ignored and nothing here allocates, so any allocation counted while
    // streamed state is dispatched comes from the dispatch and not from its receiver.
    void MessageReceived(std::string_view) override { ++count; }
};

// GoogleTest builds a new fixture for each test, so both peers start fresh with ids 0 and 1 and no
// test sees the messages, calls or log lines of another.
class NetDispatch : public ::testing::Test {
  protected:
    Peer host = MakePeer(0);
    Peer client = MakePeer(1);

    /// The one message the host sent since the last call, checked for reliable delivery to all.
    std::string Sent() {
        // These checks are EXPECT and not ASSERT because a fatal assertion may only stand in a
        // function that returns void. The early return below therefore has to guard back(), which
        // is undefined on an empty vector.
        EXPECT_EQ(host.transport->sent.size(), 1u);
        if (host.transport->sent.empty()) return {};
        // Copied before the delivery: Receive hands over what the host has sent and leaves its
        // list empty, which is what lets the next call expect exactly one message again.
        SentNetMessage m = host.transport->sent.back();
        EXPECT_EQ(m.target, -1);
        EXPECT_TRUE(m.reliable) << m.text;
        // Delivery is part of this helper, so the client has handled the message once Sent()
        // returns. Tests must call it before they look at the client, even where they don't need
        // the text.
        client.Receive(host);
        return m.text;
    }
};

// Kinds 9, 11 and 13 carry no argument, one list and a list of lists; 10, 12 and 14 are the same
// with an id placed before the object name. Fields are joined by "|", the strings of a list by "^"
// and whole lists by "*", so {"Three","Four"} and {"1.4","1.5"} travel as Three^Four*1.4^1.5.
TEST_F(NetDispatch, RemoteProceduresInTheirThreeArgumentForms) {
    struct Case {
        // The lambdas below that capture do so by reference; damage and sets are locals of the
        // test and outlive the loop that calls them.
        std::function<void(GenericNetworkManager&)> send;
        std::string text;
        std::string call;
    };
    const StringArray damage{"12.5"};
    const StringArrayList sets{{"Three", "Four"}, {"1.4", "1.5"}};
    const std::vector<Case> cases = {
        {[](auto& m) { m.SendRPCSimple("1", "Movement_Transformer", "RPC_RequestHealth", false); },
         "9|1|Movement_Transformer|RPC_RequestHealth", "RPC_RequestHealth()"},
        {[](auto& m) { m.SendRPCbyIDSimple(2, "1", "Movement_Transformer", "RPC_RequestHealth", false); },
         "10|2|1|Movement_Transformer|RPC_RequestHealth", "RPC_RequestHealth()"},
        {[&](auto& m) { m.SendRPCArgsSimple("1", "Movement_Transformer", "RPC_ApplyDamage", damage, false); },
         "11|1|Movement_Transformer|RPC_ApplyDamage|12.5", R"(RPC_ApplyDamage("12.5"))"},
        {[&](auto& m) {
             m.SendRPCbyIDArgsSimple(2, "1", "T", "RPC_ApplyDamage", {"a", "b"}, false);
         },
         "12|2|1|T|RPC_ApplyDamage|a^b", R"(RPC_ApplyDamage("a","b"))"},
        {[&](auto& m) { m.SendRPCArgsComplex("1", "T", "RPC_Complex", sets, false); },
         "13|1|T|RPC_Complex|Three^Four*1.4^1.5", R"(RPC_Complex(["Three","Four"]["1.4","1.5"]))"},
        {[&](auto& m) { m.SendRPCbyIDArgsComplex(0, "1", "T", "RPC_Complex", sets, false); },
         "14|0|1|T|RPC_Complex|Three^Four*1.4^1.5", R"(RPC_Complex(["Three","Four"]["1.4","1.5"]))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Probes collect calls until they are cleared, so both peers start each case empty.
        // Otherwise the exact comparison below would also see the calls of earlier cases.
        for (Peer* p : {&host, &client}) {
            for (RpcProbe* probe : p->world->Find("1")->GetComponentsInChildren<RpcProbe>())
                probe->calls.clear();
        }
        c.send(*host.manager);
        EXPECT_EQ(Sent(), c.text);
        // The object named "1" and its child both answer; the sender did not call itself.
        EXPECT_EQ(client.CallsOn("1"), (Lines{c.call, c.call}));
        // The last argument of each send is false, which leaves out the local call; with true the
        // sender runs the method on its own object as well.
        EXPECT_TRUE(host.CallsOn("1").empty());
        EXPECT_TRUE(client.CallsOn("2").empty());
    }
}

// With true as the last argument the sender calls its own object directly, without going through
// the text form. The two sides can therefore see different arguments, and the pairs of
// expectations below pin down where they do.
TEST_F(NetDispatch, LocalCallsUseTheCallersOwnArguments) {
    // An empty list travels as an empty last field and arrives as one empty string; a "^" inside an
    // argument splits it on the other side. The local call gets the caller's array as it is.
    host.manager->SendRPCArgsSimple("0", "T", "RPC_ApplyDamage", {}, true);
    EXPECT_EQ(Sent(), "11|0|T|RPC_ApplyDamage|");
    EXPECT_EQ(host.Probe("0")->calls, (Lines{"RPC_ApplyDamage()"}));
    EXPECT_EQ(client.Probe("0")->calls, (Lines{R"(RPC_ApplyDamage(""))"}));

    host.manager->SendRPCArgsSimple("2", "T", "RPC_ApplyDamage", {"a^b"}, true);
    EXPECT_EQ(Sent(), "11|2|T|RPC_ApplyDamage|a^b");
    EXPECT_EQ(host.Probe("2")->calls, (Lines{R"(RPC_ApplyDamage("a^b"))"}));
    EXPECT_EQ(client.Probe("2")->calls, (Lines{R"(RPC_ApplyDamage("a","b"))"}));

    host.manager->SendRPCArgsComplex("1", "T", "RPC_Complex", {}, true);
    EXPECT_EQ(Sent(), "13|1|T|RPC_Complex|");
    EXPECT_EQ(host.Probe("1")->calls, (Lines{"RPC_Complex()"}));
    // The empty last field is split twice, first into lists and then into strings, and each split
    // of an empty text gives one empty piece: one list holding one empty string, where the host
    // saw no list at all.
    EXPECT_EQ(client.Probe("1")->calls, (Lines{R"(RPC_Complex([""]))"}));

    host.manager->SendRPCSimple("1", "T", "RPC_RequestHealth", true);
    EXPECT_EQ(Sent(), "9|1|T|RPC_RequestHealth");
    // The host's probe was not cleared, so the complex call from above is still listed before the
    // new one.
    EXPECT_EQ(host.Probe("1")->calls, (Lines{"RPC_Complex()", "RPC_RequestHealth()"}));
}

// The counterpart of the empty list above: {""} gives the same empty last field as {}. A receiver
// can't tell them apart, and sender and receiver agree only when the caller passed the one empty
// string.
TEST_F(NetDispatch, OneEmptyArgumentAndNoArgumentTravelAlike) {
    host.manager->SendRPCArgsSimple("1", "T", "RPC_ApplyDamage", {""}, true);
    EXPECT_EQ(Sent(), "11|1|T|RPC_ApplyDamage|");
    EXPECT_EQ(host.Probe("1")->calls, client.Probe("1")->calls);
    EXPECT_EQ(client.Probe("1")->calls, (Lines{R"(RPC_ApplyDamage(""))"}));
}

TEST_F(NetDispatch, SpawnDestroyAndSyncObjects) {
    // The sender creates its own object at once and gets it back; the message only makes the other
    // peers build their copies.
    SceneObject* box = host.manager->SendNetworkSpawnObject("Box", {1, 2, 3}, {0, 90, 0});
    ASSERT_NE(box, nullptr);
    // The name's number is the instance number mixed with the host's own salt: unique among the peers.
    const std::string id = std::to_string(host.manager->NetworkInstanceNumber(*box));
    EXPECT_EQ(box->name, "Box_" + id);
    EXPECT_EQ(box->GetComponent<GenericNetworkIdentity>()->originalName, "Box");
    // The flag tells the two sides apart: it stays false on the object of the peer that spawned it
    // and is true on the copy made from the message.
    EXPECT_FALSE(box->GetComponent<GenericNetworkIdentity>()->networkInstantiated);
    // Field order after the kind: template name, instance number, position x, y, z, then Euler
    // angles x, y, z. With the kind that makes nine fields, the number a spawn message needs.
    EXPECT_EQ(Sent(), "2|Box|" + id + "|1|2|3|0|90|0");
    SceneObject* copy = client.world->Find("Box_" + id);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->GetComponent<GenericNetworkIdentity>()->networkInstantiated);
    EXPECT_EQ(copy->GetComponent<GenericNetworkIdentity>()->originalName, "Box");
    EXPECT_NEAR(copy->transform().position().y, 2.0f, 1e-6f);
    EXPECT_NEAR(copy->transform().eulerAngles().y, 90.0f, 1e-3f);

    // Identities register when they start, so the copies take part from the next frame on.
    host.world->Step(0.02f);
    client.world->Step(0.02f);
    host.manager->SendRPCSimple("Box_" + id, "T", "RPC_RequestHealth", false);
    // Called for the delivery; the text of this kind is checked elsewhere.
    Sent();
    EXPECT_EQ(copy->GetComponent<RpcProbe>()->calls, (Lines{"RPC_RequestHealth()"}));

    host.manager->SendNetworkDestroyObject("Box_" + id);
    EXPECT_EQ(Sent(), "3|Box_" + id);
    EXPECT_EQ(host.world->Find("Box_" + id), nullptr);
    EXPECT_EQ(client.world->Find("Box_" + id), nullptr);
    // The world and the manager's identity list are separate lookups, so the object has to be gone
    // from both, or later calls would still find a destroyed target.
    EXPECT_EQ(client.manager->FindIdentity("Box_" + id), nullptr);

    // A sync replaces an existing copy of that name with a fresh one at the host's pose.
    Ref<SceneObject> old = &client.world->CreateObject("Crate_-1234");
    // Registered by hand because no frame runs before the sync message arrives, and an identity
    // otherwise registers only when it starts.
    old->AddComponent<GenericNetworkIdentity>().RegisterObject();
    host.manager->SyncNetworkObject("Crate", "-1234", {0.5f, 0, -2}, {0, 45, 0});
    EXPECT_EQ(Sent(), "4|Crate|-1234|0.5|0|-2|0|45|0");
    SceneObject* fresh = client.world->Find("Crate_-1234");
    ASSERT_NE(fresh, nullptr);
    // A Ref turns false once its object is destroyed. The fresh copy has the same name, so a
    // lookup by name could not show that the old one is gone.
    EXPECT_FALSE(old);
    EXPECT_EQ(fresh->GetComponent<GenericNetworkIdentity>()->originalName, "Crate");
    // A copy made by a sync is not marked as network instantiated, unlike one made by a spawn
    // message.
    EXPECT_FALSE(fresh->GetComponent<GenericNetworkIdentity>()->networkInstantiated);
    EXPECT_NEAR(fresh->transform().position().x, 0.5f, 1e-6f);
}

TEST_F(NetDispatch, UnknownTemplatesSpawnNothingButASyncStillRemovesTheOldCopy) {
    Ref<SceneObject> old = &client.world->CreateObject("Ghost_5");
    old->AddComponent<GenericNetworkIdentity>().RegisterObject();
    client.manager->HandleIncomingMessageHelper("2|Ghost|6|0|0|0|0|0|0");
    EXPECT_TRUE(client.Logged(LogLevel::Error, "Dropped spawn request: no network prefab named 'Ghost'"));
    EXPECT_EQ(client.world->Find("Ghost_6"), nullptr);
    // The sync removes the object of that name before it looks for the template. The request
    // fails, yet "Ghost_5" is gone afterwards, with nothing in its place.
    client.manager->HandleIncomingMessageHelper("4|Ghost|5|0|0|0|0|0|0");
    EXPECT_TRUE(client.Logged(LogLevel::Error, "Dropped sync request: no network prefab named 'Ghost'"));
    EXPECT_FALSE(old);
    // The sending side refuses in the same way: it returns null and sends nothing, so the other
    // peers never hear of a template the sender lacks.
    EXPECT_EQ(host.manager->SendNetworkSpawnObject("Ghost", {}, {}), nullptr);
    EXPECT_TRUE(host.transport->sent.empty());
}

// Follows player ids through joining and leaving on two peers that start without the usual
// players, one of them with its own id still unknown (-1).
TEST_F(NetDispatch, PlayersSpawnLeaveAndAreRenumbered) {
    Peer a = MakePeer(-1, false);
    Peer b = MakePeer(2, false);
    a.manager->SendNetworkSpawnPlayer(1, 1);
    ASSERT_EQ(a.transport->Texts(), (Lines{"0|1|1"}));
    b.Receive(a);
    EXPECT_TRUE(b.Logged(LogLevel::Info, "player network spawn : 0|1|1"));
    SceneObject* pilot = b.world->Find("1");
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(pilot->transform().position().x, 1.0f);
    EXPECT_EQ(b.manager->playerNetworkId, 2);  // already known: kept
    b.manager->HandleIncomingMessageHelper("0|2|2");
    ASSERT_NE(b.world->Find("2"), nullptr);
    b.manager->HandleIncomingMessageHelper("0|2|2");  // exists: not spawned twice
    // The repeated message must leave this count alone; a second spawn of "2" would add another
    // identity under the same name.
    EXPECT_EQ(b.manager->networkIdentityList.size(), 3u);

    // Put back to unknown, because over the mesh an id that is already known would be kept and the
    // next message would prove nothing.
    a.manager->playerNetworkId = -1;
    a.manager->HandleIncomingMessageHelper("0|0|1");  // over the mesh an unknown own id is taken
    EXPECT_EQ(a.manager->playerNetworkId, 1);
    a.manager->useLan = false;
    a.transport->ownPeerNumber = 3;  // over the backend: the peer number minus one
    // The id is 1 at this point and not unknown, so this also shows that over the backend a known
    // id is replaced: peer number 3 gives 3 - 1 = 2, whatever the message says.
    a.manager->HandleIncomingMessageHelper("0|2|0");
    EXPECT_EQ(a.manager->playerNetworkId, 2);
    a.transport->Clear();

    // Player 1 leaves: kind 5 removes it everywhere, kind 16 renames "2" to "1" and moves the own id.
    a.manager->SendNetworkDestroyPlayer(1);
    // Sent after the destroy message, and the order matters: were "2" renamed first, two objects
    // would be called "1" and the destroy could not tell them apart.
    a.manager->UpdatePlayerNamesAndNetworkIdsOverNetwork(1);
    EXPECT_EQ(a.transport->Texts(), (Lines{"5|1", "16|1"}));
    b.Receive(a);
    b.world->Step(0.02f);
    EXPECT_EQ(b.manager->FindIdentity("2"), nullptr);
    ASSERT_NE(b.manager->FindIdentity("1"), nullptr);
    // Compares instance ids to make sure that the identity list and the world mean the same object
    // by "1", namely the renamed one and not a leftover of the player who left.
    EXPECT_EQ(b.manager->FindIdentity("1")->gameObject().GetInstanceID(),
              b.world->Find("1")->GetInstanceID());
    EXPECT_EQ(b.manager->networkIdentityList.size(), 2u);
    EXPECT_EQ(b.manager->playerNetworkId, 1);
}

// Each of the three players has one transform and one animator synchroniser in the manager's
// lists. Both must go with the player while the message is handled, as no frame runs before the
// checks; stale entries would refer to destroyed objects.
TEST_F(NetDispatch, DestroyPlayerDropsItsSynchronisers) {
    ASSERT_EQ(client.manager->objectTransformList.size(), 3u);
    client.manager->HandleIncomingMessageHelper("5|1");
    EXPECT_EQ(client.manager->FindIdentity("1"), nullptr);
    EXPECT_EQ(client.manager->objectTransformList.size(), 2u);
    EXPECT_EQ(client.manager->objectAnimatorList.size(), 2u);
    EXPECT_EQ(client.world->Find("1"), nullptr);
}

// A key is the name of the identity's object, an underscore and the name of the synchroniser's own
// object, so "0_Body" is the child "Body" of player "0". Kind 1 goes to the transform list and
// kind 8 to the animator list.
TEST_F(NetDispatch, StreamedStateReachesTheSynchroniserItsKeyNames) {
    auto received = [&](const char* name) {
        return client.world->Find(name)
            ->transform()
            .Find("Body")
            ->gameObject()
            .GetComponent<SyncProbe>()
            ->received;
    };
    host.manager->SendString("1|0_Body|1|2|3|0|90|0|null", false);
    host.manager->SendString("8|2_Body|Idle|0.5", false);
    // No synchroniser has this key, and the next message has no key at all. Both must be dropped
    // quietly and reach none of the probes.
    host.manager->SendString("1|9_Body|1|2|3|0|90|0|null", false);
    host.manager->SendString("1", false);
    ASSERT_EQ(host.transport->sent.size(), 4u);
    EXPECT_FALSE(host.transport->sent[0].reliable);
    client.Receive(host);
    // Each list gets only its own kind, and only the synchroniser whose key the message carries.
    EXPECT_EQ(received("0"), (Lines{"1|0_Body|1|2|3|0|90|0|null"}));
    EXPECT_EQ(received("1"), Lines{});
    EXPECT_EQ(received("2"), (Lines{"8|2_Body|Idle|0.5"}));
}

// The manager finds synchronisers through an index by key, while names can change at any time.
// Renaming by message and joining take effect at once; a name changed directly by game code is
// picked up after the next frame.
TEST_F(NetDispatch, StreamedStateFollowsRenamedAndNewSynchronisers) {
    // Taken by reference before any renaming, since the names used to find it here no longer lead
    // to it later. It stays valid because player 2 is renamed and not destroyed.
    SyncProbe& two =
        *client.world->Find("2")->transform().Find("Body")->gameObject().GetComponent<SyncProbe>();
    // Renumbering after player 1 left: "2" is now "1" and answers to "1_Body" at once.
    client.manager->HandleIncomingMessageHelper("5|1");
    client.manager->HandleIncomingMessageHelper("16|1");
    client.manager->HandleIncomingMessageHelper("1|1_Body|a");
    // Renamed by game code, unannounced: found from the next frame on.
    client.world->Find("1")->transform().Find("Body")->gameObject().name = "Rotor";
    client.world->Step(0.02f);
    client.manager->HandleIncomingMessageHelper("1|1_Rotor|b");
    // The old key leads nowhere after the rename, which is why "c" is missing from the expected
    // lists below.
    client.manager->HandleIncomingMessageHelper("1|1_Body|c");
    // Joined after the index was built.
    SceneObject& late = client.AddIdentity("7", true);
    SyncProbe& lateProbe = *late.transform().Find("Body")->gameObject().GetComponent<SyncProbe>();
    // No frame lies between adding the object and this message, so a new synchroniser must be
    // reachable straight away.
    client.manager->HandleIncomingMessageHelper("8|7_Body|d");
    client.world->Step(0.02f);
    // Adding "7" must not cost the others their place: the renamed synchroniser still answers to
    // its key.
    client.manager->HandleIncomingMessageHelper("1|1_Rotor|e");
    // A key passes from one synchroniser to another, unannounced: the new holder gets it from the next
    // frame on, the old one no more.
    client.world->Find("1")->name = "4";
    late.name = "1";
    lateProbe.gameObject().name = "Rotor";
    client.world->Step(0.02f);
    client.manager->HandleIncomingMessageHelper("1|1_Rotor|f");
    EXPECT_EQ(two.received, (Lines{"1|1_Body|a", "1|1_Rotor|b", "1|1_Rotor|e"}));
    EXPECT_EQ(lateProbe.received, (Lines{"8|7_Body|d", "1|1_Rotor|f"}));
}

TEST_F(NetDispatch, StreamedStateIsDispatchedWithoutAllocating) {
    // Removes the players' synchronisers, so that the list holds just the counters added below.
    client.manager->objectTransformList.Clear();
    std::vector<SyncCounter*> counters;
    // Enough keys that many share a slot of the index.
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        SceneObject& o = client.world->CreateObject("Sync" + std::to_string(i));
        counters.push_back(&o.AddComponent<SyncCounter>());
        // Counter and identity sit on the same object, so both halves of the key are equal, as in
        // "Sync5_Sync5".
        counters.back()->nIdentity = &o.AddComponent<GenericNetworkIdentity>();
        client.manager->objectTransformList.Add(*counters.back());
    }
    auto text = [](int i) {
        return "1|Sync" + std::to_string(i) + "_Sync" + std::to_string(i) + "|1.25|2|3|0|90|0|null";
    };
    // The texts are built before the measurement, as building strings may allocate. The last one
    // joins two names that exist into a key that nobody has, so the failed lookup is measured too.
    const std::string five = text(5), last = text(kCount - 1), nobody = "1|Sync5_Sync6|1|2|3|0|90|0|null";
    // Sent once outside the measurement: the first message also runs the scene synchronisation,
    // and one-time work such as building the index may allocate. It counts as a delivery, hence 1
    // + 100 = 101 for number 5 below.
    client.manager->HandleIncomingMessageHelper(five);
    const long before = HeapAllocationCount();
    for (int i = 0; i < 100; ++i) {
        client.manager->HandleIncomingMessageHelper(five);
        client.manager->HandleIncomingMessageHelper(last);
        client.manager->HandleIncomingMessageHelper(nobody);
    }
    EXPECT_EQ(HeapAllocationCount() - before, 0);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->count, i == 5            ? 101
                                                                : i == kCount - 1 ? 100
                                                                                  : 0)
            << i;
    // One more message for each key shows that all 300 can be found, also where keys share a slot:
    // 101 becomes 102, 100 becomes 101 and 0 becomes 1.
    for (int i = 0; i < kCount; ++i)
        client.manager->HandleIncomingMessageHelper(text(i));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(counters[static_cast<std::size_t>(i)]->count, i == 5            ? 102
                                                                : i == kCount - 1 ? 101
                                                                                  : 1)
            << i;
}

// Calls on the manager itself are put off to the next frame, on the sender as well as on the
// receiver. The flag must therefore still be false right after the delivery and true only after a
// Step.
TEST_F(NetDispatch, CallsOnTheManagerRunAfterTheHandler) {
    host.manager->SendRPCOnNetworkManager("RPC_SignalReadyForRematch", true);
    EXPECT_EQ(Sent(), "18|RPC_SignalReadyForRematch");
    EXPECT_FALSE(host.manager->readyForRematch);
    EXPECT_FALSE(client.manager->readyForRematch);
    host.world->Step(0.02f);
    client.world->Step(0.02f);
    EXPECT_TRUE(host.manager->readyForRematch);
    EXPECT_TRUE(client.manager->readyForRematch);

    // Kind 6 runs only where the sender's position differs from the own "myPlayerPos".
    client.manager->readyForRematch = false;
    host.world->settings().SetInt("myPlayerPos", 1);
    host.manager->SendMethodNamePlayer("RPC_SignalReadyForRematch");
    EXPECT_EQ(Sent(), "6|1|RPC_SignalReadyForRematch");
    client.world->Step(0.02f);
    EXPECT_TRUE(client.manager->readyForRematch);
    client.manager->readyForRematch = false;
    client.world->settings().SetInt("myPlayerPos", 1);
    // The same text as before, but now the client's own position is 1 too, so the call is skipped.
    // The Step that follows gives a wrongly accepted call the chance to show.
    client.manager->HandleIncomingMessageHelper("6|1|RPC_SignalReadyForRematch");
    client.world->Step(0.02f);
    EXPECT_FALSE(client.manager->readyForRematch);
}

TEST_F(NetDispatch, CallbacksTextsAndConnectRequests) {
    // A callback runs on the sender's callback object as well and, unlike a call on the manager,
    // without waiting for a frame.
    host.manager->SendCallbackSimple("Callback_NetworkAutoSpawnPlayerOn");
    EXPECT_EQ(Sent(), "17|Callback_NetworkAutoSpawnPlayerOn");
    EXPECT_EQ(host.Probe("Multiplayer")->calls, (Lines{"Callback_NetworkAutoSpawnPlayerOn()"}));
    EXPECT_EQ(client.Probe("Multiplayer")->calls, (Lines{"Callback_NetworkAutoSpawnPlayerOn()"}));
    EXPECT_TRUE(client.Logged(LogLevel::Info, "Debug message : 17|Callback_NetworkAutoSpawnPlayerOn"));

    client.manager->HandleIncomingMessageHelper("7|typed in the test field");
    EXPECT_TRUE(client.Logged(LogLevel::Info, "typed in the test field"));

    host.manager->SendConnectClientToIp("192.168.1.20", 5000);
    EXPECT_EQ(Sent(), "15|192.168.1.20|5000");
    EXPECT_EQ(client.transport->connects, (std::vector<std::pair<std::string, int>>{{"192.168.1.20", 5000}}));

    // Without a callback object there is nothing to call; the manager reports an error and carries
    // on.
    client.manager->callbackObject = nullptr;
    client.manager->HandleIncomingMessageHelper("17|Callback_NetworkAutoSpawnPlayerOn");
    EXPECT_TRUE(client.Logged(LogLevel::Error, "Callback object not assigned in Generic Network Manager"));
}

// The first message of whatever content starts the synchronisation, which differs by role: the
// client destroys its own scene objects, while the host renames its objects and sends them out.
// That way both end up with the host's set under the same names.
TEST_F(NetDispatch, TheFirstMessageSynchronisesTheSceneOnce) {
    Ref<SceneObject> crate = &client.world->CreateObject("Crate");
    crate->AddComponent<GenericNetworkIdentity>();
    SceneObject& hostCrate = host.world->CreateObject("Crate");
    hostCrate.transform().SetPosition({0.25f, 0, 1});
    hostCrate.transform().SetEulerAngles({0, 30, 0});
    hostCrate.AddComponent<GenericNetworkIdentity>();
    // Identities register when they start, so both worlds need a frame before the synchronisation
    // can find the crates.
    client.world->Step(0.02f);
    host.world->Step(0.02f);

    // "hello" has no kind: only the synchronisation runs, and nothing is logged as an error.
    client.manager->HandleIncomingMessageHelper("hello");
    EXPECT_TRUE(client.manager->receivedFirstMessage);
    EXPECT_TRUE(client.Logged(LogLevel::Info, "Sync Destroyed on client : Crate"));
    EXPECT_FALSE(crate);
    EXPECT_EQ(client.world->log().Count(LogLevel::Error), 0u);
    EXPECT_NE(client.world->Find("0"), nullptr);  // players and static objects stay
    EXPECT_NE(client.world->Find("Multiplayer"), nullptr);

    // On the host the scene object takes its instance number and is sent to the peers.
    host.manager->HandleIncomingMessageHelper("7|hi");
    const std::string number = std::to_string(host.manager->NetworkInstanceNumber(hostCrate));
    const std::string name = "Crate_" + number;
    EXPECT_EQ(hostCrate.name, name);
    EXPECT_TRUE(host.Logged(LogLevel::Info, "Synced on server : " + name));
    // Read back from the transform, because angles that pass through a rotation need not return as
    // exactly 30; the message carries the values read here.
    const Vector3 euler = hostCrate.transform().eulerAngles();
    EXPECT_EQ(Sent(), "4|Crate|" + number + "|0.25|0|1|" + RealText(euler.x) + "|" + RealText(euler.y) + "|" +
                          RealText(euler.z));
    ASSERT_NE(client.world->Find(name), nullptr);
    EXPECT_EQ(client.world->Find(name)->transform().position().x, 0.25f);

    // Later messages do not synchronise again.
    host.manager->HandleIncomingMessageHelper("7|again");
    EXPECT_TRUE(host.transport->sent.empty());
}

// Numbers travel in the sender's own format, so peers must use the same decimal separator. A
// reader that expects "," skips the ".", which turns 0.5 into 5 and 12.5 into 125 without any
// error.
TEST_F(NetDispatch, DecimalSeparatorsThatDifferDisagree) {
    client.manager->numberFormat = NetNumberFormat::WithDecimalSeparator(',');
    SceneObject* box = host.manager->SendNetworkSpawnObject("Box", {0.5f, 12.5f, 1}, {});
    ASSERT_NE(box, nullptr);
    const std::string text = Sent();
    SceneObject* copy = client.world->Find(box->name);
    ASSERT_NE(copy, nullptr) << text;
    EXPECT_EQ(copy->transform().position(), Vector3(5, 125, 1));

    client.manager->SendNetworkSpawnObject("Box", {0.5f, 2, 0}, {});
    EXPECT_NE(client.transport->sent.back().text.find("|0,5|2|0|"), std::string::npos);
}

// ---------------------------------------------------------------- bad input

struct BadMessage {
    std::string text;
    std::string error;  // empty: dropped without an error
};

// GoogleTest finds this function through the parameter's namespace and uses it to print the
// failing message instead of its raw bytes.
void PrintTo(const BadMessage& m, std::ostream* os) {
    *os << '"' << m.text << '"';
}

class NetMalformed : public ::testing::TestWithParam<BadMessage> {};

// Runs once for each message listed below. Each is the client's first message, so the
// synchronisation always comes before the failure, and its effect has to stay.
TEST_P(NetMalformed, IsDroppedAtTheFailingStepAndKeepsTheSteps) {
    Peer client = MakePeer(1);
    Ref<SceneObject> crate = &client.world->CreateObject("Crate_-7");
    crate->AddComponent<GenericNetworkIdentity>();
    client.world->Step(0.02f);
    // Cleared after the setup, so that the error count covers just the message under test.
    client.world->log().Clear();
    // Counted after the frame in which the crate registered; the synchronisation destroys the
    // crate, hence the "- 1" further down.
    const std::size_t identities = client.manager->networkIdentityList.size();

    client.manager->HandleIncomingMessageHelper(GetParam().text);
    // Calls on the manager run a frame late, so one that got through by mistake would only show
    // after this Step.
    client.world->Step(0.02f);

    // The synchronisation before the failing step has run: the client dropped its scene object.
    EXPECT_TRUE(client.manager->receivedFirstMessage);
    EXPECT_FALSE(crate);
    if (GetParam().error.empty()) {
        EXPECT_EQ(client.world->log().Count(LogLevel::Error), 0u);
    } else {
        EXPECT_TRUE(client.Logged(LogLevel::Error, GetParam().error));
    }
    // Nothing after the failing step: no calls, no objects, no renaming, no id change.
    for (const char* name : {"0", "1", "2", "Multiplayer"})
        EXPECT_TRUE(client.CallsOn(name).empty()) << name;
    EXPECT_EQ(client.manager->networkIdentityList.size(), identities - 1);
    for (const char* name : {"0", "1", "2"})
        EXPECT_NE(client.manager->FindIdentity(name), nullptr) << name;
    EXPECT_EQ(client.manager->playerNetworkId, 1);
    EXPECT_FALSE(client.manager->readyForRematch);
    EXPECT_TRUE(client.transport->connects.empty());
    EXPECT_EQ(client.world->Find("Box_7"), nullptr);
}

// Field numbers start at 0 with the kind, while "too few fields" counts the kind as well: "0|1"
// has 2. An unknown kind is dropped without an error. The range counts too: 99999999999 doesn't
// fit a 32-bit integer, 1E+39 exceeds the largest float (about 3.4E+38) and port 70000 is above
// 65535. An expected error may be just a part of the logged line.
INSTANTIATE_TEST_SUITE_P(
    Netsync, NetMalformed,
    ::testing::Values(BadMessage{"", ""}, BadMessage{"hello", ""}, BadMessage{"19|1|T|RPC_RequestHealth", ""},
                      BadMessage{"-2|x", ""}, BadMessage{"0|1", "kind 0: too few fields (2, needs 3)"},
                      BadMessage{"0|1|z", "kind 0: field 2 is not an integer: 'z'"},
                      BadMessage{"0|x|1", "kind 0: field 1 is not an integer: 'x'"},
                      BadMessage{"2|Box|7|1|2", "kind 2: too few fields (5, needs 9)"},
                      BadMessage{"2|Box|7.5|1|2|3|0|0|0", "kind 2: field 2 is not an integer: '7.5'"},
                      BadMessage{"2|Box|7|1|2|abc|0|0|0", "kind 2: field 5 is not a real number: 'abc'"},
                      BadMessage{"2|Box|7|1|2|3|0|0|NaN", "kind 2: field 8 is not a real number: 'NaN'"},
                      BadMessage{"2|Box|7|1E+39|2|3|0|0|0", "kind 2: field 3 is not a real number: '1E+39'"},
                      BadMessage{"3", "kind 3: too few fields (1, needs 2)"},
                      BadMessage{"5|one", "kind 5: field 1 is not an integer: 'one'"},
                      BadMessage{"5|99999999999", "kind 5: field 1 is not an integer"},
                      BadMessage{"6|x|RPC_SignalReadyForRematch", "kind 6: field 1 is not an integer: 'x'"},
                      BadMessage{"7", "kind 7: too few fields (1, needs 2)"},
                      BadMessage{"9|1|T", "kind 9: too few fields (3, needs 4)"},
                      BadMessage{"10|two|1|T|RPC_RequestHealth", "kind 10: field 1 is not an integer: 'two'"},
                      BadMessage{"11|1|T|RPC_ApplyDamage", "kind 11: too few fields (4, needs 5)"},
                      BadMessage{"12||1|T|RPC_ApplyDamage|5", "kind 12: field 1 is not an integer: ''"},
                      BadMessage{"14|1e1|1|T|RPC_Complex|a", "kind 14: field 1 is not an integer: '1e1'"},
                      BadMessage{"15|10.0.0.1", "kind 15: too few fields (2, needs 3)"},
                      BadMessage{"15|10.0.0.1|port", "kind 15: field 2 is not an integer: 'port'"},
                      BadMessage{"15|10.0.0.1;reboot|5000",
                                 "Dropped connect request: '10.0.0.1;reboot' port 5000"},
                      BadMessage{"15|10.0.0.1|70000", "is not an IPv4 address and port"},
                      BadMessage{"16|+", "kind 16: field 1 is not an integer: '+'"},
                      BadMessage{"18", "kind 18: too few fields (1, needs 2)"}));

TEST(NetMalformedLogs, KeepTheirOwnLogLineAndCutLongFields) {
    Peer client = MakePeer(1);
    // Kind 17 writes its debug line before the fields are checked, so a message without a callback
    // name leaves both that line and the error.
    client.manager->HandleIncomingMessageHelper("17");
    EXPECT_TRUE(client.Logged(LogLevel::Info, "Debug message : 17"));
    EXPECT_TRUE(client.Logged(LogLevel::Error, "kind 17: too few fields (1, needs 2)"));
    // A sender chooses the length of a field, so the log quotes at most its first 64 characters,
    // followed by "...": of 5000 digits, 64 appear.
    client.manager->HandleIncomingMessageHelper("5|" + std::string(5000, '9'));
    EXPECT_TRUE(client.Logged(LogLevel::Error,
                              "kind 5: field 1 is not an integer: '" + std::string(64, '9') + "...'"));
}

// ---------------------------------------------------------------- refused calls

TEST(NetRemoteCallable, OnlyMarkedMethodsAreReachedFromTheNetwork) {
    Peer client = MakePeer(1);
    struct Case {
        std::string text;
        std::string error;
    };
    // The errors keep the reasons apart: a method that exists but isn't marked is refused, an
    // unknown name has no receiver, and a marked method called with the wrong form of argument
    // reports the mismatch.
    const std::vector<Case> cases = {
        {"9|1|T|ResetScore", "refused remote call of 'ResetScore' on '1': the method is not remote-callable"},
        {"17|ResetScore", "refused remote call of 'ResetScore' on 'Multiplayer'"},
        {"9|1|T|RPC_Missing", "Remote procedure 'RPC_Missing' has no receiver on '1'"},
        {"11|1|T|RPC_RequestHealth|x", "takes no argument, got string array"},
        {"9|1|T|RPC_ApplyDamage", "argument of form none does not fit"},
        {"18|Start", "refused remote call of 'Start' on the network manager"},
        {"18|SyncHelper", "refused remote call of 'SyncHelper' on the network manager"},
        {"6|3|OnDestroy", "refused remote call of 'OnDestroy' on the network manager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case, so that an error left by an earlier message can't satisfy the
        // check.
        client.world->log().Clear();
        client.manager->HandleIncomingMessageHelper(c.text);
        client.world->Step(0.02f);
        EXPECT_TRUE(client.Logged(LogLevel::Error, c.error));
    }
    for (const char* name : {"1", "Multiplayer"})
        EXPECT_TRUE(client.CallsOn(name).empty()) << name;

    // A target that doesn't exist is logged as information and not as an error, unlike a missing
    // method on an existing target.
    client.manager->HandleIncomingMessageHelper("9|Nobody|T|RPC_RequestHealth");
    EXPECT_TRUE(client.Logged(
        LogLevel::Info, "Dropped remote procedure 'RPC_RequestHealth': no network identity named 'Nobody'"));
}

}  // namespace
RS_COMPONENT(SyncCounter)
}  // namespace rs::testing
