// What a streamed helicopter costs and how well the other peer follows it. A helicopter flies a scripted
// figure-eight over the table (climbing and sinking, up to about 1 unit/s) on the host; its transform
// synchroniser streams it to a client over the in-process network with 50 ms +- 20 ms delay and 5 % loss of
// the unreliable messages. Every frame the client's copy is compared with the host's true position, beside
// a copy that only snaps to each received sample, and the largest move either copy makes in one frame (how
// smooth it looks) against the true path's. Also the bytes per second the synchroniser sends while the
// helicopter flies and while it stands still. Figures are min / median / max over runs with different
// network seeds; frames are stepped, so the figures do not depend on the machine.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/generic_network_transform.h"
#include "netsync/net_message.h"
#include "netsync/net_transport.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"
#include "testing/loopback_transport.h"

namespace rs {

namespace {

constexpr float kFrame = 1.0f / 60.0f;

Vector3 PathAt(float t) {
    return {0.6f * std::sin(0.8f * t), 0.3f + 0.1f * std::sin(0.5f * t), 0.4f * std::sin(1.6f * t)};
}

}  // namespace

// Flies its body along the path: every physics step the velocity that reaches the next point of the path.
class PathFlyer : public Component {
  public:
    void FixedUpdate() override {
        auto* body = GetComponent<Rigidbody>();
        if (!body) return;
        const float dt = world().time().fixedDeltaTime();
        const Vector3 next = PathAt(world().time().time() + dt);
        body->useGravity = false;
        body->velocity = (next - transform().position()) / dt;
        if (body->velocity.sqrMagnitude() > 1e-8f)
            transform().SetRotation(Quaternion::LookRotation(body->velocity));
    }
};
RS_COMPONENT(PathFlyer)

// Puts its object at every position it receives: the reference the smoothing is measured against.
class SnapReceiver : public NetworkSynchroniser {
  public:
    void MessageReceived(std::string_view data) override {
        const NetFields f = SplitNetFields(data);
        Vector3 p;
        if (f.count > 4 && HasKey(f[1]) && ParseReal(f[2], p.x) && ParseReal(f[3], p.y) &&
            ParseReal(f[4], p.z))
            transform().SetPosition(p);
    }
};
RS_COMPONENT(SnapReceiver)

namespace {

class CountingTransport final : public NetTransport {
  public:
    std::size_t bytes = 0, messages = 0;
    void SendToAll(std::string_view message, bool) override {
        bytes += message.size();
        ++messages;
    }
    void SendToPlayer(int, std::string_view message, bool) override { SendToAll(message, false); }
};

struct Peer {
    std::unique_ptr<World> world;
    GenericNetworkManager* manager = nullptr;
    SceneObject* heli = nullptr;
    SceneObject* snapped = nullptr;
};

// Player 0's object with a child "Heli" (its body streamed by a synchroniser of `type`); the host flies it,
// the client also holds a snapping copy under the same key.
Peer MakePeer(int playerId, tType type) {
    Peer p;
    WorldOptions options;
    options.logToStderr = false;
    p.world = std::make_unique<World>(options);
    p.manager = &p.world->CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
    SceneObject& player = p.world->CreateObject("0");
    auto& identity = player.AddComponent<GenericNetworkIdentity>();
    identity.player = true;
    p.heli = &p.world->CreateObject("Heli", &player.transform());
    p.heli->transform().SetPosition(PathAt(0));
    auto& body = p.heli->AddComponent<Rigidbody>();
    body.useGravity = false;
    body.drag = 0;
    p.heli->AddComponent<GenericNetworkTransform>().transformationType = type;
    if (playerId == 0) {
        p.heli->AddComponent<PathFlyer>();
    } else {
        SceneObject& shadow = p.world->CreateObject("Shadow", &player.transform());
        p.snapped = &p.world->CreateObject("Heli", &shadow.transform());
        p.snapped->transform().SetPosition(PathAt(0));
        auto& snap = p.snapped->AddComponent<SnapReceiver>();
        snap.nIdentity = &identity;
        p.manager->objectTransformList.Add(snap);
    }
    p.world->Step(kFrame);
    p.manager->playerNetworkId = playerId;
    p.manager->receivedFirstMessage = true;
    return p;
}

struct Errors {
    double smoothMean = 0, smoothMax = 0, snapMean = 0, snapMax = 0;
    /// The largest move in one frame of the true path and of each copy.
    double trueStep = 0, smoothStep = 0, snapStep = 0;
};

Errors FlyOverTheNetwork(tType type, std::uint32_t seed) {
    auto network = LoopbackNetwork::Create(LoopbackTopology::ServerClient);
    Peer host = MakePeer(0, type);
    Peer client = MakePeer(1, type);
    network->Join(*host.world, 0);
    network->Join(*client.world, 1);
    network->SetLink({0.03f, 0.07f, 0.05f, seed});
    constexpr int kWarmUp = 60, kFrames = 60 * 60;
    Errors e;
    Vector3 lastTruth, lastSmooth, lastSnap;
    for (int frame = 0; frame < kWarmUp + kFrames; ++frame) {
        network->StepAll();
        const Vector3 truth = host.heli->transform().position();
        const Vector3 smoothed = client.heli->transform().position();
        const Vector3 snapped = client.snapped->transform().position();
        if (frame >= kWarmUp) {
            e.trueStep = std::max(e.trueStep, static_cast<double>(Vector3::Distance(truth, lastTruth)));
            e.smoothStep =
                std::max(e.smoothStep, static_cast<double>(Vector3::Distance(smoothed, lastSmooth)));
            e.snapStep = std::max(e.snapStep, static_cast<double>(Vector3::Distance(snapped, lastSnap)));
        }
        lastTruth = truth;
        lastSmooth = smoothed;
        lastSnap = snapped;
        if (frame < kWarmUp) continue;
        const double smooth = Vector3::Distance(smoothed, truth);
        const double snap = Vector3::Distance(snapped, truth);
        e.smoothMean += smooth / kFrames;
        e.snapMean += snap / kFrames;
        e.smoothMax = std::max(e.smoothMax, smooth);
        e.snapMax = std::max(e.snapMax, snap);
    }
    return e;
}

// Bytes per second the host's synchroniser sends over `seconds`, flying or standing.
double BytesPerSecond(bool flying, double& outMessagesPerSecond) {
    Peer host = MakePeer(0, tType::transform);
    if (!flying) host.world->Destroy(host.heli->GetComponent<PathFlyer>());
    CountingTransport transport;
    host.manager->SetMeshTransport(&transport);
    constexpr float kSeconds = 20;
    host.world->StepSeconds(1, kFrame);
    transport.bytes = transport.messages = 0;
    host.world->StepSeconds(kSeconds, kFrame);
    host.manager->SetMeshTransport(nullptr);
    outMessagesPerSecond = static_cast<double>(transport.messages) / kSeconds;
    return static_cast<double>(transport.bytes) / kSeconds;
}

}  // namespace
}  // namespace rs

int main() {
    using namespace rs;
    using bench::Format;
    using bench::SpreadOf;
    double flyingRate = 0, stillRate = 0;
    const double flying = BytesPerSecond(true, flyingRate);
    const double still = BytesPerSecond(false, stillRate);
    std::printf("a flying helicopter at the default rate: %.0f bytes/s in %.1f messages/s\n", flying,
                flyingRate);
    std::printf("a helicopter standing still: %.0f bytes/s in %.1f messages/s (goal 0)\n", still, stillRate);

    constexpr int kRuns = 9;
    for (tType type : {tType::transform, tType::rigidbody3D}) {
        std::vector<double> smoothMean, smoothMax, snapMean, snapMax, meanRatio, maxRatio, smoothJump,
            snapJump;
        for (int run = 0; run < kRuns; ++run) {
            const Errors e = FlyOverTheNetwork(type, static_cast<std::uint32_t>(run + 1));
            smoothMean.push_back(e.smoothMean);
            smoothMax.push_back(e.smoothMax);
            snapMean.push_back(e.snapMean);
            snapMax.push_back(e.snapMax);
            meanRatio.push_back(e.smoothMean / e.snapMean);
            maxRatio.push_back(e.smoothMax / e.snapMax);
            smoothJump.push_back(e.smoothStep / e.trueStep);
            snapJump.push_back(e.snapStep / e.trueStep);
        }
        const char* name = type == tType::transform ? "transform" : "rigidbody3D";
        std::printf("\n%s, 50 +- 20 ms delay, 5 %% loss, %d runs of 60 s (min / median / max, units):\n",
                    name, kRuns);
        std::printf("  smoothed: mean error %s, max error %s\n", Format(SpreadOf(smoothMean), 4, "").c_str(),
                    Format(SpreadOf(smoothMax), 4, "").c_str());
        std::printf("  snapped:  mean error %s, max error %s\n", Format(SpreadOf(snapMean), 4, "").c_str(),
                    Format(SpreadOf(snapMax), 4, "").c_str());
        std::printf("  smoothed against snapped (goal < 1 on both): mean %s, max %s\n",
                    Format(SpreadOf(meanRatio)).c_str(), Format(SpreadOf(maxRatio)).c_str());
        std::printf("  largest move in one frame against the true path's: smoothed %s, snapped %s\n",
                    Format(SpreadOf(smoothJump)).c_str(), Format(SpreadOf(snapJump)).c_str());
    }
}
