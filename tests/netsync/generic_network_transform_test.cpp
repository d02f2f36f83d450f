// The transform synchroniser: the payload of each type, thresholds and rate, ownership, receiving with
// smoothing and extrapolation, re-parenting, host-only physics, the teleport across two peers, and
// malformed payloads that must leave the object as it was.
#include "netsync/generic_network_transform.h"

#include <gtest/gtest.h>

#include <functional>

#include "netsync_fixture.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigidbody.h"
#include "testing/loopback_transport.h"

namespace rs::testing {
namespace {

// At this step six frames nominally fill the 0.1 s interval; float rounding may delay the sample
// by a frame, hence the waits of seven frames below.
constexpr float kFrame = 1.0f / 60.0f;

using Setup = std::function<void(SceneObject&, GenericNetworkTransform&)>;

/// A child `name` of the identity object `owner` with a transform synchroniser, started by one frame.
GenericNetworkTransform& AddSync(Peer& peer, const std::string& owner, const std::string& name,
                                 const Setup& setup = {}) {
    SceneObject& o = peer.world->CreateObject(name, &peer.world->Find(owner)->transform());
    auto& sync = o.AddComponent<GenericNetworkTransform>();
    // The hook runs before the first frame, so changed fields and added components, such as a
    // Rigidbody, are already there when the synchroniser starts.
    if (setup) setup(o, sync);
    peer.world->Step(kFrame);
    return sync;
}

// Empty texts are counted too, because a synchroniser without a transformation or rotation type
// sends an empty message; filtering on "1|" alone would hide those cases.
std::vector<std::string> Kind1Texts(const Peer& peer) {
    std::vector<std::string> out;
    for (const auto& m : peer.transport->sent) {
        if (m.text.empty() || m.text.starts_with("1|")) out.push_back(m.text);
    }
    return out;
}

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The rotations are compared by the angle between them, since one rotation can be written as
// several Euler triples. The Euler angles are printed just to make a failure readable.
void ExpectTurn(Quaternion actual, Vector3 euler, float toleranceDeg = 0.01f) {
    EXPECT_LT(Quaternion::Angle(actual, Quaternion::Euler(euler)), toleranceDeg)
        << "euler " << actual.eulerAngles().x << ", " << actual.eulerAngles().y << ", "
        << actual.eulerAngles().z;
}

TEST(NetTransform, PayloadOfEachType) {
    struct Case {
        const char* what;
        tType type;
        rType rotation;
        Vector3 velocity;
        bool local;
        const char* expected;
    };
    // The order is kind, key, position, velocity for the body types, the angles the rotation type
    // names, then the parent. A top-down body thus has 1|2|3, then 0.5|-2|1.25, then the y angle
    // 90 alone. A 2D body keeps the z velocity field but fills it with 0, so both body types have
    // the same number of fields.
    const std::vector<Case> cases = {
        {"transform, full 3D", tType::transform, rType::xYZ_Full3D, {}, false, "1|0_Heli|1|2|3|0|90|0|null"},
        {"rigidbody3D, top-down: nine fields after the kind",
         tType::rigidbody3D,
         rType::y_Topdown2D,
         {0.5f, -2, 1.25f},
         false,
         "1|0_Heli|1|2|3|0.5|-2|1.25|90|null"},
        {"rigidbody2D sends no z velocity",
         tType::rigidbody2D,
         rType::z_Sideon2D,
         {0.5f, -2, 1.25f},
         false,
         "1|0_Heli|1|2|3|0.5|-2|0|0|null"},
        {"x", tType::transform, rType::x, {}, false, "1|0_Heli|1|2|3|0|null"},
        {"xY", tType::transform, rType::xY_FPS, {}, false, "1|0_Heli|1|2|3|0|90|null"},
        {"yZ", tType::transform, rType::yZ, {}, false, "1|0_Heli|1|2|3|90|0|null"},
        {"xZ", tType::transform, rType::xZ, {}, false, "1|0_Heli|1|2|3|0|0|null"},
        {"local to the parent at (1, 0, 0)",
         tType::transform,
         rType::xYZ_Full3D,
         {},
         true,
         "1|0_Heli|0|2|3|0|90|0|null"},
        {"no type: an empty message", tType::none, rType::xYZ_Full3D, {}, false, ""},
        {"no rotation type: an empty message", tType::transform, rType::none, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer host = MakePeer(0);
        // With the owner moved to x = 1, the helicopter's world position (1, 2, 3) becomes (0, 2,
        // 3) locally, so the payload shows which of the two spaces was sampled.
        host.world->Find("0")->transform().SetPosition({c.local ? 1.0f : 0.0f, 0, 0});
        GenericNetworkTransform& sync =
            AddSync(host, "0", "Heli", [&](SceneObject& o, GenericNetworkTransform& s) {
                s.transformationType = c.type;
                s.rotationType = c.rotation;
                s.localTransform = c.local;
                // A pinned body, so that the host's gravity does not move it between the samples.
                if (c.type != tType::transform)
                    o.AddComponent<Rigidbody>().constraints = RigidbodyConstraints::FreezeAll;
            });
        // The first sample goes out in the first frame; the checked one after the interval.
        host.world->StepFrames(7, kFrame);
        host.transport->Clear();
        SceneObject& heli = *host.world->Find("Heli");
        // No frame runs from here to SendData, so physics cannot change the pose or the velocity
        // between setting and sampling them.
        heli.transform().SetPositionAndRotation({1, 2, 3}, Quaternion::Euler(0, 90, 0));
        if (auto* body = heli.GetComponent<Rigidbody>()) body->velocity = c.velocity;
        sync.SendData();
        // The assertion ends the test here if nothing was sent, because sent[0] below would
        // otherwise read past the end of the list.
        ASSERT_EQ(Kind1Texts(host).size(), 1u);
        EXPECT_EQ(host.transport->sent[0].text, c.expected);
        EXPECT_FALSE(host.transport->sent[0].reliable);
    }
}

TEST(NetTransform, ParentFieldNamesTheNearestIdentityAboveTheParent) {
    Peer host = MakePeer(0);
    SceneObject& holder = host.world->CreateObject("Holder", &host.world->Find("1")->transform());
    GenericNetworkTransform& sync = AddSync(host, "0", "Heli", [](SceneObject&, GenericNetworkTransform& s) {
        // The flag turns on the parent field; with its default the payloads in the test above end
        // in "null" although the object has a parent.
        s.setParent = true;
        s.packageTypeReliable = true;
    });
    host.world->StepFrames(7, kFrame);
    host.transport->Clear();
    SceneObject& heli = *host.world->Find("Heli");
    // The helicopter moves below identity "1", yet its key stays "0_Heli", so receivers still find
    // it. The parent field joins the identity found going up from the parent, "1", with the name
    // of the direct parent, "Holder".
    heli.transform().SetParent(&holder.transform(), false);
    heli.transform().SetLocalPosition({0.5f, 0, 0});
    sync.SendData();
    ASSERT_EQ(Kind1Texts(host).size(), 1u);
    EXPECT_EQ(host.transport->sent[0].text, "1|0_Heli|0.5|0|0|0|0|0|1!Holder");
    EXPECT_TRUE(host.transport->sent[0].reliable);
}

TEST(NetTransform, ThresholdsAndRate) {
    struct Case {
        const char* what;
        Vector3 move;
        float turnDeg;
        std::size_t messages;
    };
    // The rows bracket the limits: a move has to exceed something between 0.04 and 0.06 units, or
    // a turn something between 1 and 2.5 degrees. Either one alone is enough to send.
    const std::vector<Case> cases = {
        {"0.04 units and 1 degree", {0.04f, 0, 0}, 1, 0},
        {"0.06 units", {0, 0.06f, 0}, 0, 1},
        {"2.5 degrees", {}, 2.5f, 1},
        {"standing still", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer host = MakePeer(0);
        AddSync(host, "0", "Heli");
        // The first sample after the start goes out whatever the thresholds are; these frames let
        // it pass before the list is cleared.
        host.world->StepFrames(10, kFrame);
        host.transport->Clear();
        Transform& heli = host.world->Find("Heli")->transform();
        heli.SetPositionAndRotation(heli.position() + c.move, Quaternion::Euler(0, c.turnDeg, 0));
        // Thirty frames hold about five intervals, yet one move gives one message: later samples
        // are compared with the pose already sent, not with the one before the move.
        host.world->StepFrames(30, kFrame);
        EXPECT_EQ(Kind1Texts(host).size(), c.messages);
    }

    // Moving all the time at the default rate: ten messages a second.
    Peer host = MakePeer(0);
    AddSync(host, "0", "Heli");
    host.transport->Clear();
    Transform& heli = host.world->Find("Heli")->transform();
    for (int frame = 0; frame < 60; ++frame) {
        // Six frames move the object 0.12 units, well over the threshold, so the interval alone
        // limits the number of messages.
        heli.SetPosition(heli.position() + Vector3{0.02f, 0, 0});
        host.world->Step(kFrame);
    }
    const std::size_t sent = Kind1Texts(host).size();
    // Rounding of the summed frame times decides whether the tenth message still falls within the
    // sixty frames.
    EXPECT_TRUE(sent == 9 || sent == 10) << sent;
}

TEST(NetTransform, WhoSends) {
    struct Case {
        const char* what;
        int playerNetworkId;
        const char* owner;
        bool player;
        bool localAuthority;
        bool sends;
    };
    // A player's object is sent by the device whose id equals the identity's name. Other objects
    // are sent by the host, id 0, or by a client that has local authority over them. With the id
    // at -1 no player name matches, so nothing goes out.
    const std::vector<Case> cases = {
        {"this device's player", 1, "1", true, false, true},
        {"another player, on the host", 0, "1", true, false, false},
        {"a scene object, on the host", 0, "Crate", false, false, true},
        {"a scene object, on a client", 1, "Crate", false, false, false},
        {"an object this client owns", 1, "Crate", false, true, true},
        {"nobody's player while the id is unknown", -1, "1", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer = MakePeer(c.playerNetworkId);
        if (std::string(c.owner) == "Crate") peer.AddIdentity("Crate", false);
        // The identity gets its first frame before its flags are written, and the synchroniser is
        // added after them, so the synchroniser starts with exactly the values of the row.
        peer.world->Step(kFrame);
        auto* identity = peer.world->Find(c.owner)->GetComponent<GenericNetworkIdentity>();
        identity->player = c.player;
        identity->isLocalAuthority = c.localAuthority;
        peer.world->Find(c.owner)->transform().SetPosition({1, 0, 0});
        AddSync(peer, c.owner, "Heli");
        // The first sample goes out in the frame that starts the synchroniser, so this second
        // frame is enough to tell a sender from a silent copy.
        peer.world->Step(kFrame);
        EXPECT_EQ(!Kind1Texts(peer).empty(), c.sends);
    }
}

TEST(NetTransform, RegistersWhenItStartsAndLeavesWithItsIdentity) {
    Peer host = MakePeer(0);
    const std::size_t before = host.manager->objectTransformList.size();
    GenericNetworkTransform& sync = AddSync(host, "1", "Heli");
    EXPECT_EQ(host.manager->objectTransformList.size(), before + 1);
    EXPECT_EQ(sync.nIdentity.get(), host.world->Find("1")->GetComponent<GenericNetworkIdentity>());
    EXPECT_EQ(sync.Key(), "1_Heli");
    // Destroying the identity takes its children along, so `sync` must not be used from here on.
    // The list had grown to before + 1; the helicopter and the probe both leave it, which gives
    // before - 1.
    host.world->Destroy(host.world->Find("1"));
    host.world->Step(kFrame);
    EXPECT_EQ(host.manager->objectTransformList.size(), before - 1);  // the probe of "1" went too
}

// ---------------------------------------------------------------- receiving

TEST(NetTransform, InterpolatesOverOneIntervalAndFinishesAtTheDestination) {
    // The device has id 1 and the object belongs to player 0, so this copy receives and does not
    // send. Messages are handed straight to the manager, without a network between.
    Peer client = MakePeer(1);
    AddSync(client, "0", "Heli");
    Transform& heli = client.world->Find("Heli")->transform();
    client.manager->HandleIncomingMessageHelper("1|0_Heli|1|0|0|0|90|0|null");
    // Frames of 0.03 s: t = 0.3, 0.6, 0.9, then past 1.
    client.world->Step(0.03f);
    ExpectNear(heli.position(), {0.3f, 0, 0});
    ExpectTurn(heli.rotation(), {0, 27, 0}, 0.05f);
    client.world->Step(0.03f);
    client.world->Step(0.03f);
    ExpectNear(heli.position(), {0.9f, 0, 0});
    client.world->Step(0.03f);
    // After four frames t would be 1.2. It stops at 1, so the object lands exactly on the
    // destination, and the comparison needs no tolerance.
    EXPECT_EQ(heli.position(), (Vector3{1, 0, 0}));
    ExpectTurn(heli.rotation(), {0, 90, 0});
    client.world->StepFrames(10, 0.03f);
    EXPECT_EQ(heli.position(), (Vector3{1, 0, 0}));

    // A message 0.05 s after the previous one starts from wherever the object is by then.
    client.manager->HandleIncomingMessageHelper("1|0_Heli|2|0|0|0|90|0|null");
    client.world->StepFrames(5, 0.01f);
    ExpectNear(heli.position(), {1.5f, 0, 0});
    // The object is halfway from x = 1 to x = 2 when this arrives. The new start is that 1.5, so x
    // stays put while y covers half of its way. Starting from the old destination 2 would give x =
    // 1.75 and a visible jump.
    client.manager->HandleIncomingMessageHelper("1|0_Heli|1.5|1|0|0|90|0|null");
    client.world->StepFrames(5, 0.01f);
    ExpectNear(heli.position(), {1.5f, 0.5f, 0});
}

TEST(NetTransform, UnsentAnglesKeepTheReceiversOwn) {
    Peer client = MakePeer(1);
    AddSync(client, "0", "Heli", [](SceneObject& o, GenericNetworkTransform& s) {
        s.rotationType = rType::yZ;
        o.transform().SetEulerAngles({30, 0, 0});
    });
    // The type yZ carries two angles, here y = 45 and z = 60. The x angle is missing from the
    // payload, so the receiver fills in its own 30 instead of 0.
    client.manager->HandleIncomingMessageHelper("1|0_Heli|0|0|0|45|60|null");
    client.world->StepFrames(8, kFrame);
    ExpectTurn(client.world->Find("Heli")->transform().rotation(), {30, 45, 60});
}

TEST(NetTransform, LateMessagesABodyGoesOnAtItsLastVelocityATransformStops) {
    for (tType type : {tType::rigidbody3D, tType::transform}) {
        SCOPED_TRACE(type == tType::transform ? "transform" : "rigidbody3D");
        Peer client = MakePeer(1);
        AddSync(client, "0", "Heli", [&](SceneObject& o, GenericNetworkTransform& s) {
            s.transformationType = type;
            // Gravity is off so that a body that stayed dynamic would not fall and blur the
            // positions measured below.
            o.AddComponent<Rigidbody>().useGravity = false;
            o.AddComponent<BoxCollider>();
        });
        SceneObject& heli = *client.world->Find("Heli");
        // The check matters for the body type, whose copy on a client has to be kinematic; for the
        // plain transform it passes either way.
        EXPECT_TRUE(heli.GetComponent<Rigidbody>()->isKinematic || type == tType::transform);
        // The body's message carries three more fields between position and angles: 2|0|0 is a
        // velocity of 2 units a second along x.
        client.manager->HandleIncomingMessageHelper(
            type == tType::transform ? "1|0_Heli|1|0|0|0|0|0|null" : "1|0_Heli|1|0|0|2|0|0|0|0|0|null");
        client.world->StepFrames(5, 0.02f);  // t = 1
        ExpectNear(heli.transform().position(), {1, 0, 0});
        client.world->StepFrames(10, 0.02f);  // 0.2 s without news
        if (type == tType::transform) {
            EXPECT_EQ(heli.transform().position(), (Vector3{1, 0, 0}));
        } else {
            // Past t = 1 the body goes on at the received velocity: 0.2 s at 2 units a second adds
            // 0.4 to x = 1. The tolerance is wider because ten frame steps are summed.
            ExpectNear(heli.transform().position(), {1.4f, 0, 0}, 1e-3f);
        }
    }
}

TEST(NetTransform, FollowsTheOwnersParent) {
    struct Case {
        const char* field;
        const char* parent;  // the name of the parent afterwards; "" for the scene root
    };
    // An identity carrying the name after the "!" is taken first, as "7!1" shows. Otherwise the
    // name is searched below the identity in front of the "!", at any depth. The object starts
    // below "0", so each row changes its parent, "null" included.
    const std::vector<Case> cases = {
        {"null", ""},
        {"2!Body", "Body"},  // no identity "Body": the last "Body" below identity "2"
        {"7!1", "1"},        // an identity named like the parent
        {"2!Deep", "Deep"},  // further down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Peer client = MakePeer(1);
        client.world->CreateObject(
            "Deep", &client.world->Find("2")->GetComponentInChildren<SyncProbe>()->transform());
        AddSync(client, "0", "Heli", [](SceneObject& o, GenericNetworkTransform& s) {
            s.setParent = true;
            // The object already stands at the position the message carries, so a jump in the
            // check below could come only from the change of parent.
            o.transform().SetPosition({0, 1, 0});
        });
        Transform& heli = client.world->Find("Heli")->transform();
        // No frame is stepped before the checks: the new parent is set while the message is being
        // handled, not during the smoothing.
        client.manager->HandleIncomingMessageHelper(std::string("1|0_Heli|0|1|0|0|0|0|") + c.field);
        ASSERT_EQ(heli.parent() ? heli.parent()->gameObject().name : "", c.parent);
        ExpectNear(heli.position(), {0, 1, 0});  // the world pose is kept
    }
}

TEST(NetTransform, AnOwnerWithLocalAuthorityIgnoresMessages) {
    Peer client = MakePeer(1);
    // The flag has to be set before the synchroniser starts. Ten frames outlast the interval, so
    // an accepted message would have brought the object to x = 1 by then.
    client.world->Find("0")->GetComponent<GenericNetworkIdentity>()->isLocalAuthority = true;
    AddSync(client, "0", "Heli");
    client.manager->HandleIncomingMessageHelper("1|0_Heli|1|0|0|0|0|0|null");
    client.world->StepFrames(10, kFrame);
    EXPECT_EQ(client.world->Find("Heli")->transform().position(), Vector3::zero());
}

TEST(NetTransform, MalformedPayloadsLeaveTheObjectAsItWas) {
    struct Case {
        const char* payload;
        const char* logged;
    };
    // Field numbers in the log count from 0 at the kind, so 'abc' is field 3. A full 3D transform
    // has nine: kind, key, three coordinates, three angles and the parent. "1e400" is a
    // well-formed number but too large for a float, and "0!Heli" would hang the object below
    // itself.
    const std::vector<Case> cases = {
        {"1|0_Heli|1|2|3|0|90|0", "Dropped network message of kind 1 for 0_Heli: 8 fields, expected 9"},
        {"1|0_Heli|1|2|3|0|90|0|null|x", "10 fields, expected 9"},
        {"1|0_Heli|1|abc|3|0|90|0|null",
         "Dropped network message of kind 1 for 0_Heli: field 3 is not a real number: 'abc'"},
        {"1|0_Heli||2|3|0|90|0|null", "field 2 is not a real number: ''"},
        {"1|0_Heli|1|2|NaN|0|90|0|null", "field 4 is not a real number: 'NaN'"},
        {"1|0_Heli|1|2|3|inf|90|0|null", "field 5 is not a real number: 'inf'"},
        {"1|0_Heli|1e400|2|3|0|90|0|null", "field 2 is not a real number: '1e400'"},
        {"1|0_Heli|1|2|3|0|90|0|7!Nowhere", "unknown parent '7!Nowhere'"},
        {"1|0_Heli|1|2|3|0|90|0|Holder", "parent 'Holder' is neither null nor identity!name"},
        {"1|0_Heli|1|2|3|0|90|0|0!Heli", "parent '0!Heli' is the object itself or below it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        Peer client = MakePeer(1);
        AddSync(client, "0", "Heli", [](SceneObject& o, GenericNetworkTransform& s) {
            // Without this flag the parent field would not be followed, and the three rows with a
            // bad parent could not be told from valid ones.
            s.setParent = true;
            o.transform().SetPositionAndRotation({0.5f, 0.25f, 0}, Quaternion::Euler(10, 20, 30));
        });
        // A valid message first, so that a dropped one would show by changing where the object goes.
        client.manager->HandleIncomingMessageHelper("1|0_Heli|0.5|0.25|0|10|20|30|0!0");
        // Ten frames finish the smoothing, so the pose has come to rest and can be compared
        // exactly after the bad payloads.
        client.world->StepFrames(10, kFrame);
        Transform& heli = client.world->Find("Heli")->transform();
        const Vector3 position = heli.position();
        const Quaternion rotation = heli.rotation();
        Transform* parent = heli.parent();
        client.manager->HandleIncomingMessageHelper(c.payload);
        // The second, identical payload must be dropped like the first but must not add another
        // line to the log.
        client.manager->HandleIncomingMessageHelper(c.payload);
        client.world->StepFrames(10, kFrame);
        EXPECT_EQ(heli.position(), position);
        EXPECT_EQ(heli.rotation(), rotation);
        EXPECT_EQ(heli.parent(), parent);
        EXPECT_EQ(client.world->log().Count(LogLevel::Error, c.logged), 1u);
    }
}

// ---------------------------------------------------------------- physics

TEST(NetTransform, OnlyTheHostSimulatesBodies) {
    struct Case {
        const char* what;
        int playerNetworkId;
        const char* tag;
        bool body;
        bool kinematicAfter;
        bool gravityAfter;
    };
    // The host gets a dynamic body with gravity, a client a kinematic one without. An unknown id
    // counts as a client, so no device simulates before it knows that it is the host. The two tags
    // remove the body on the host and the client alike.
    const std::vector<Case> cases = {
        {"host", 0, "Untagged", true, false, true},
        {"client", 1, "Untagged", true, true, false},
        {"id still unknown", -1, "Untagged", true, true, false},
        {"plusFriend loses its body", 0, "plusFriend", false, false, false},
        {"plusEnemy loses its body", 1, "plusEnemy", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer = MakePeer(c.playerNetworkId);
        AddSync(peer, "0", "Ball", [&](SceneObject& o, GenericNetworkTransform& s) {
            s.transformationType = tType::rigidbody3D;
            o.SetTag(c.tag);
            auto& body = o.AddComponent<Rigidbody>();
            // The body starts in the client's state, so the host row proves that the synchroniser
            // switches both flags on its own, and the client rows prove that it leaves them.
            body.useGravity = false;
            body.isKinematic = true;
        });
        peer.world->Step(kFrame);
        auto* body = peer.world->Find("Ball")->GetComponent<Rigidbody>();
        ASSERT_EQ(body != nullptr, c.body);
        // The removed body has no flags to check, and dereferencing the null pointer below would
        // crash.
        if (!body) continue;
        EXPECT_EQ(body->isKinematic, c.kinematicAfter);
        EXPECT_EQ(body->useGravity, c.gravityAfter);
        // A body made kinematic on the host is made dynamic again in the next frame.
        body->isKinematic = true;
        peer.world->Step(kFrame);
        EXPECT_EQ(body->isKinematic, c.kinematicAfter);
    }

    Peer peer = MakePeer(0);
    AddSync(peer, "0", "Ball",
            [](SceneObject&, GenericNetworkTransform& s) { s.transformationType = tType::rigidbody2D; });
    // A body type without a Rigidbody is reported as an error in the first frame, and the object
    // is still created.
    EXPECT_EQ(peer.world->log().Count(LogLevel::Error, "Rigidbody needed"), 1u);
}

// ---------------------------------------------------------------- two peers

struct Duel {
    // Members are built in this order and destroyed in reverse, so both peers and their worlds are
    // gone before this reference to the network is released.
    std::shared_ptr<LoopbackNetwork> network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    Peer host = MakePeer(0);
    Peer client = MakePeer(1);

    // Both sides need the same setup, because the field count follows from the types: a full 3D
    // transform sends 9 fields and a full 3D body 12, and a receiver of the other type would drop
    // the message.
    explicit Duel(const Setup& setup = {}) {
        network->Join(*host.world, 0);
        network->Join(*client.world, 1);
        AddSync(host, "0", "Heli", setup);
        AddSync(client, "0", "Heli", setup);
    }
    GenericNetworkTransform& Sync(Peer& p) {
        // The object is looked up by name on each call, so it must exist on that peer; both
        // constructors' AddSync calls see to that.
        return *p.world->Find("Heli")->GetComponent<GenericNetworkTransform>();
    }
    Transform& Heli(Peer& p) { return p.world->Find("Heli")->transform(); }
};

TEST(NetTransform, TwoPeersTheClientFollowsTheHostsHelicopter) {
    Duel duel;
    for (int frame = 0; frame < 60; ++frame) {
        // The owner moves 0.06 units in six frames, just over the threshold, so the client gets a
        // steady stream of small steps.
        duel.Heli(duel.host).SetPosition({frame * 0.01f, 0.5f, 0});
        duel.network->StepAll();
    }
    duel.network->StepAll(12);
    // Within the threshold below which the last few moves were not worth a message.
    ExpectNear(duel.Heli(duel.client).position(), duel.Heli(duel.host).position(), 0.051f);
    // The client's copy does not send back.
    EXPECT_TRUE(Kind1Texts(duel.client).empty());
}

TEST(NetTransform, TeleportJumpsOnTheOtherPeerWithoutSmoothing) {
    Duel duel([](SceneObject&, GenericNetworkTransform& s) { s.localTransform = true; });
    duel.Heli(duel.host).SetLocalPosition({0.3f, 0, 0});
    // Twelve frames last 0.2 s: enough for one sample to go out and for the receiver to smooth
    // over a whole interval.
    duel.network->StepAll(12);
    ExpectNear(duel.Heli(duel.client).localPosition(), {0.3f, 0, 0});

    // The arguments are a position and Euler angles, in local space here because both
    // synchronisers are set to localTransform. The call marks the sender as teleporting but leaves
    // moving its own copy to the caller.
    duel.Sync(duel.host).Send_RPC_Teleport({-1, 0.5f, 2}, {0, 180, 0});
    EXPECT_TRUE(duel.Sync(duel.host).teleporting);
    ExpectNear(duel.Heli(duel.host).localPosition(), {0.3f, 0, 0});  // the sender's copy stays
    // Smoothing would cover a sixth of the way in one frame and leave x near 0.08, so standing at
    // -1 already shows the jump.
    duel.client.world->Step(kFrame);
    // Arrived at once, and the teleport is over at the end of the frame.
    ExpectNear(duel.Heli(duel.client).localPosition(), {-1, 0.5f, 2});
    ExpectTurn(duel.Heli(duel.client).localRotation(), {0, 180, 0});
    EXPECT_FALSE(duel.Sync(duel.client).teleporting);
    // The client's frame ended the teleport just on the client. The sender's flag holds until the
    // host's own world has run a frame.
    duel.host.world->Step(kFrame);
    EXPECT_FALSE(duel.Sync(duel.host).teleporting);

    // The owner puts its copy there too and streams on from it.
    duel.Heli(duel.host).SetLocalPosition({-1, 0.5f, 2});
    duel.Heli(duel.host).SetLocalRotation(Quaternion::Euler(0, 180, 0));
    duel.network->StepAll(12);
    ExpectNear(duel.Heli(duel.client).localPosition(), {-1, 0.5f, 2});
    duel.Heli(duel.host).SetLocalPosition({-0.5f, 0.5f, 2});
    // After a teleport, ordinary moves are streamed and smoothed as before; a flag left standing
    // on either side would keep the client at x = -1.
    duel.network->StepAll(12);
    ExpectNear(duel.Heli(duel.client).localPosition(), {-0.5f, 0.5f, 2});
}

TEST(NetTransform, MalformedTeleportIsDroppedOnce) {
    Peer client = MakePeer(1);
    AddSync(client, "0", "Heli");
    // A teleport takes six arguments separated by "^", position then angles. They are counted from
    // 0, so the 'x' is argument 2.
    for (int i = 0; i < 2; ++i)
        client.manager->HandleIncomingMessageHelper(
            "11|0|GenericNetworkTransform|Receive_RPC_Teleport|1^2^x^0^0^0");
    client.manager->HandleIncomingMessageHelper("11|0|GenericNetworkTransform|Receive_RPC_Teleport|1^2");
    client.world->Step(kFrame);
    EXPECT_EQ(client.world->Find("Heli")->transform().position(), Vector3::zero());
    EXPECT_FALSE(client.world->Find("Heli")->GetComponent<GenericNetworkTransform>()->teleporting);
    // Three bad teleports were handled, the last with a different fault, yet there is one line:
    // after the first report further drops for this object stay silent.
    EXPECT_EQ(client.world->log().Count(LogLevel::Error, "Dropped teleport of "), 1u);
    EXPECT_TRUE(client.world->log().Contains(
        LogLevel::Error, "Dropped teleport of 0/Heli: argument 2 is not a real number: 'x'"));
}

}  // namespace
}  // namespace rs::testing
