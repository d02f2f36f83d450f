// The animator synchroniser: sampling with the wrap rule, the kind 8 payload, interpolated and frozen
// playing on a receiver, malformed payloads, and a state followed across two peers.
#include "netsync/generic_network_animator.h"

#include <gtest/gtest.h>

#include "netsync_fixture.h"
#include "platform/anim/animator.h"
#include "testing/loopback_transport.h"

namespace rs::testing {
namespace {

// Six frames make up the 0.1 s send interval, but their float sum may fall just short of it, so
// the tests step seven or more where a full interval has to pass.
constexpr float kFrame = 1.0f / 60.0f;

/// Two looping states of one second each, "Idle" the default.
std::shared_ptr<const AnimatorController> Controller() {
    auto c = std::make_shared<AnimatorController>();
    c->name = "Rig";
    AnimatorLayer layer;
    layer.name = "Base Layer";
    // No default is set explicitly; "Idle" becomes it by being pushed first.
    for (const char* name : {"Idle", "Walk"}) {
        AnimatorState state;
        state.name = name;
        state.clip.name = name;
        // With a length of one second, normalized time and seconds are the same number at speed 1:
        // a step of 0.03 s moves the animation by 0.03 of a cycle.
        state.clip.length = 1.0f;
        state.clip.loop = true;
        layer.states.push_back(state);
    }
    c->layers.push_back(layer);
    return c;
}

/// A child "Rig" of the identity object `owner` with an animator and its synchroniser, started.
GenericNetworkAnimator& AddRig(Peer& peer, const std::string& owner, bool interpolate = true) {
    SceneObject& o = peer.world->CreateObject("Rig", &peer.world->Find(owner)->transform());
    // The animator and its controller are in place before the synchroniser is added and before the
    // first frame runs, so the synchroniser finds them when it starts.
    o.AddComponent<Animator>().SetController(Controller());
    auto& sync = o.AddComponent<GenericNetworkAnimator>();
    sync.interpolateAnim = interpolate;
    peer.world->Step(kFrame);
    return sync;
}

std::vector<std::string> Kind8Texts(const Peer& peer) {
    std::vector<std::string> out;
    for (const auto& m : peer.transport->sent) {
        if (m.text.starts_with("8|")) out.push_back(m.text);
    }
    return out;
}

// The value is the animator's raw normalized time, which may exceed 1 after several loops; callers
// that compare two animators have to wrap the difference themselves.
float Cycle(const GenericNetworkAnimator& sync) {
    return sync.anim->GetCurrentAnimatorStateInfo(0).normalizedTime;
}

TEST(NetAnimator, AnOwnedLoopSendsTenASecondAStillOneNone) {
    Peer host = MakePeer(0);
    GenericNetworkAnimator& sync = AddRig(host, "0");
    host.transport->Clear();
    host.world->StepFrames(60, kFrame);
    const auto sent = Kind8Texts(host);
    // Sixty frames last ten intervals, but rounding in the summed frame times can push the tenth
    // sample past the end, so nine messages are accepted as well.
    EXPECT_TRUE(sent.size() == 9 || sent.size() == 10) << sent.size();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent[0].starts_with("8|0_Rig|Idle|0.")) << sent[0];
    EXPECT_FALSE(host.transport->sent[0].reliable);

    // The payload is the position within the cycle, whatever loop it is in.
    sync.anim->Play("Walk", 0, 3.25f);
    // Seven frames last about 0.117 s, so at least one sample of "Walk" goes out. The animator is
    // then between 3.25 and 3.37, and the fourteenth character is the 0 of the fraction; a raw
    // time would show a 3 there.
    host.world->StepFrames(7, kFrame);
    EXPECT_EQ(Kind8Texts(host).back().substr(0, 14), "8|0_Rig|Walk|0");

    sync.anim->speed = 0;
    // Ten frames at speed 0 let a sample of the last movement go out before the list is cleared,
    // so the following second measures a truly still animation.
    host.world->StepFrames(10, kFrame);
    host.transport->Clear();
    host.world->StepFrames(60, kFrame);
    EXPECT_TRUE(Kind8Texts(host).empty());

    // Somebody else's player is not sampled here.
    Peer client = MakePeer(1);
    AddRig(client, "0");
    client.world->StepFrames(30, kFrame);
    EXPECT_TRUE(Kind8Texts(client).empty());
}

TEST(NetAnimator, AWrapFromTheEndOfACycleMovesForward) {
    Peer client = MakePeer(1);
    GenericNetworkAnimator& sync = AddRig(client, "0");
    sync.anim->Play("Walk", 0, 0.9f);
    client.manager->HandleIncomingMessageHelper("8|0_Rig|Walk|0.95");
    client.world->StepFrames(3, 0.03f);  // t = 0.9: played at 0.945, then this frame's 0.03
    EXPECT_NEAR(Cycle(sync), 0.975f, 1e-3f);

    // The animation stands at 0.975 and the new position is 0.05. Played directly it would run
    // backwards, so the start is shifted down a cycle to -0.025, and the remaining 0.075 is
    // covered forwards: animTime is about -0.0025, 0.02 and 0.0425 in the three frames.
    client.manager->HandleIncomingMessageHelper("8|0_Rig|Walk|0.05");
    float previous = -1;
    for (int frame = 0; frame < 3; ++frame) {
        client.world->Step(0.03f);
        EXPECT_GT(sync.animTime, previous);
        EXPECT_GE(sync.animTime, -0.05f);
        EXPECT_LE(sync.animTime, 0.05f);
        previous = sync.animTime;
    }
    EXPECT_NEAR(sync._startTime, -0.025f, 1e-3f);
    EXPECT_NEAR(sync.animTime, -0.025f + 0.075f * 0.9f, 1e-3f);
}

TEST(NetAnimator, FreezesAfterAnIntervalWithoutNewsAndResumes) {
    Peer client = MakePeer(1);
    GenericNetworkAnimator& sync = AddRig(client, "0");
    client.manager->HandleIncomingMessageHelper("8|0_Rig|Walk|0.2");
    // Eight frames last 0.133 s, longer than the one interval over which a message is
    // interpolated, so the receiver has run out of news and sets the speed to 0.
    client.world->StepFrames(8, kFrame);
    EXPECT_EQ(sync.anim->speed, 0.0f);
    const float frozen = Cycle(sync);
    client.world->StepFrames(20, kFrame);
    EXPECT_EQ(Cycle(sync), frozen);

    client.manager->HandleIncomingMessageHelper("8|0_Rig|Walk|0.4");
    // Three frames reach about half of the new interval, so the animation is moving again and has
    // not yet had time to freeze a second time.
    client.world->StepFrames(3, kFrame);
    EXPECT_EQ(sync.anim->speed, 1.0f);
    EXPECT_GT(Cycle(sync), frozen);
}

TEST(NetAnimator, WithoutInterpolationPlaysTheReceivedPosition) {
    Peer client = MakePeer(1);
    GenericNetworkAnimator& sync = AddRig(client, "0", false);
    client.manager->HandleIncomingMessageHelper("8|0_Rig|Walk|0.5");
    // Twenty frames are over three intervals without news. The position is played anew in each
    // frame, so the animator's own step never adds up, and the speed stays 1 because freezing
    // belongs to interpolation.
    for (int frame = 0; frame < 20; ++frame) {
        client.world->Step(kFrame);
        EXPECT_NEAR(Cycle(sync), 0.5f + kFrame, 1e-4f);  // played at 0.5, then this frame's step
    }
    EXPECT_EQ(sync.anim->speed, 1.0f);
}

TEST(NetAnimator, MalformedPayloadsChangeNothing) {
    struct Case {
        const char* payload;
        const char* logged;
    };
    // "NaN" and "-inf" are in the table because common number parsers accept them, while a
    // position has to be finite and from 0 to 1.
    const std::vector<Case> cases = {
        {"8|0_Rig|Fly|0.5", "Dropped network message of kind 8 for 0_Rig: unknown state 'Fly'"},
        {"8|0_Rig|Walk", "Dropped network message of kind 8 for 0_Rig: 3 fields, expected 4"},
        {"8|0_Rig|Walk|0.5|1", "5 fields, expected 4"},
        {"8|0_Rig|Walk|half", "field 3 is not a real number: 'half'"},
        {"8|0_Rig|Walk|NaN", "field 3 is not a real number: 'NaN'"},
        {"8|0_Rig|Walk|-inf", "field 3 is not a real number: '-inf'"},
        {"8|0_Rig|Walk|1.5", "position '1.5' is not within a cycle (0 to 1)"},
        {"8|0_Rig||0.5", "unknown state ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        Peer client = MakePeer(1);
        GenericNetworkAnimator& sync = AddRig(client, "0");
        // A valid message gives the synchroniser a known destination and time stamp. The three
        // frames after it move the clock on, so a bad payload that refreshed the stamp would show.
        client.manager->HandleIncomingMessageHelper("8|0_Rig|Idle|0.5");
        client.world->StepFrames(3, kFrame);
        const float destination = sync._destinationTime;
        const float since = sync._lastUpdateTime;
        client.manager->HandleIncomingMessageHelper(c.payload);
        client.manager->HandleIncomingMessageHelper(c.payload);
        EXPECT_EQ(sync.animStateName, "Idle");
        EXPECT_EQ(sync._destinationTime, destination);
        EXPECT_EQ(sync._lastUpdateTime, since);
        client.world->Step(kFrame);
        EXPECT_TRUE(sync.anim->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
        // The payload was handled twice but is logged once, so a peer that keeps sending the same
        // bad message does not flood the log.
        EXPECT_EQ(client.world->log().Count(LogLevel::Error, c.logged), 1u);
    }
}

TEST(NetAnimator, AnOwnerWithLocalAuthorityIgnoresMessages) {
    Peer client = MakePeer(1);
    // Authority is set before AddRig runs the synchroniser's first frame. It makes this device the
    // source for the object although its player id is 1 and the object belongs to "0".
    client.world->Find("0")->GetComponent<GenericNetworkIdentity>()->isLocalAuthority = true;
    GenericNetworkAnimator& sync = AddRig(client, "0");
    client.manager->HandleIncomingMessageHelper("8|0_Rig|Walk|0.5");
    client.world->StepFrames(3, kFrame);
    EXPECT_FALSE(sync.sync);
    EXPECT_TRUE(sync.anim->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
}

TEST(NetAnimator, TwoPeersTheClientPlaysTheHostsState) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    Peer host = MakePeer(0);
    Peer client = MakePeer(1);
    network->Join(*host.world, 0);
    network->Join(*client.world, 1);
    GenericNetworkAnimator& sender = AddRig(host, "0");
    GenericNetworkAnimator& receiver = AddRig(client, "0");
    // "Walk" is not the default state, so the receiver can be in it only because a message
    // arrived.
    sender.anim->Play("Walk", 0, 0.0f);
    network->StepAll(40);
    EXPECT_TRUE(receiver.anim->GetCurrentAnimatorStateInfo(0).IsName("Walk"));
    // A message is at most one interval and one frame old; the receiver plays close behind the sender.
    const float behind = std::fmod(Cycle(sender) - Cycle(receiver) + 1.0f, 1.0f);
    EXPECT_LT(behind, 0.2f) << Cycle(sender) << " " << Cycle(receiver);
    EXPECT_EQ(client.manager->objectAnimatorList.size(), 4u);  // the three probes and the receiver
}

}  // namespace
}  // namespace rs::testing
