// Fuzz target: any bytes as a sequence of network messages (one per line) handed to a peer whose players
// carry transform synchronisers of every kind (with and without a body, local and world space, following
// parents) and an animator synchroniser, one frame between messages. Nothing may crash, and no object may
// ever stand at a position that is not a finite number. A first line starting with "#" sets up the peer:
// "h" host (default: client 1), "," a comma decimal separator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "netsync/generic_network_animator.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/generic_network_transform.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigidbody.h"
#include "testing/recording_transport.h"

namespace rs {
namespace {

std::shared_ptr<const AnimatorController> Controller() {
    auto c = std::make_shared<AnimatorController>();
    AnimatorLayer layer;
    for (const char* name : {"Idle", "Walk"}) {
        AnimatorState state;
        state.name = name;
        state.clip.name = name;
        state.clip.loop = std::string_view(name) == "Idle";
        layer.states.push_back(state);
    }
    c->layers.push_back(layer);
    return c;
}

struct SyncKind {
    const char* name;
    tType type;
    rType rotation;
    bool local;
    bool setParent;
};

// On every player: keys "N_Heli", "N_Ball", "N_Plate", "N_Vane"; "N_Rig" animates.
constexpr SyncKind kSyncs[] = {
    {"Heli", tType::transform, rType::xYZ_Full3D, true, true},
    {"Ball", tType::rigidbody3D, rType::y_Topdown2D, false, true},
    {"Plate", tType::rigidbody2D, rType::xY_FPS, false, false},
    {"Vane", tType::transform, rType::yZ, false, false},
};

void AddPlayer(World& world, const std::string& name) {
    SceneObject& player = world.CreateObject(name);
    player.AddComponent<GenericNetworkIdentity>().player = true;
    SceneObject& holder = world.CreateObject("Holder", &player.transform());
    world.CreateObject("Holder", &holder.transform());
    for (const SyncKind& kind : kSyncs) {
        SceneObject& o = world.CreateObject(kind.name, &player.transform());
        auto& sync = o.AddComponent<GenericNetworkTransform>();
        sync.transformationType = kind.type;
        sync.rotationType = kind.rotation;
        sync.localTransform = kind.local;
        sync.setParent = kind.setParent;
        if (kind.type != tType::transform) {
            o.AddComponent<Rigidbody>();
            o.AddComponent<BoxCollider>();
        }
    }
    SceneObject& rig = world.CreateObject("Rig", &player.transform());
    rig.AddComponent<Animator>().SetController(Controller());
    rig.AddComponent<GenericNetworkAnimator>();
}

bool Finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace
}  // namespace rs

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rs;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    WorldOptions options;
    options.logToStderr = false;
    World world(options);
    auto& manager = world.CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
    auto& transport = world.System<RecordingTransport>();
    manager.SetMeshTransport(&transport);
    for (const char* name : {"0", "1", "2"})
        AddPlayer(world, name);
    world.Step(0.02f);
    manager.playerNetworkId = 1;
    manager.receivedFirstMessage = true;

    if (!input.empty() && input.front() == '#') {
        const std::size_t end = input.find('\n');
        for (char c : input.substr(0, end)) {
            if (c == 'h') manager.playerNetworkId = 0;
            if (c == ',') manager.numberFormat = NetNumberFormat::WithDecimalSeparator(',');
        }
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    for (int count = 0; count < 32; ++count) {
        const std::size_t end = input.find('\n');
        if (auto* m = world.Instance<GenericNetworkManager>())
            m->HandleIncomingMessageHelper(input.substr(0, end));
        world.Step(0.02f);
        for (auto* sync : world.FindObjectsOfType<GenericNetworkTransform>()) {
            if (!Finite(sync->transform().position())) __builtin_trap();
        }
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
