// Fuzz target: any bytes as a sequence of network messages (one per line) handed to
// HandleIncomingMessageHelper of a small multiplayer scene. Nothing may crash, and no call from the network
// may reach a method that is not remote-callable. A first line starting with "#" sets up the peer:
// "h" host, "u" own id unknown (default: client 1), "b" over the backend, "," a comma decimal separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/network_synchroniser.h"
#include "platform/core/content_library.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "testing/recording_transport.h"

namespace rs {

// Receiver for calls that arrive by message. Six methods are registered with Remote and one with
// plain Method, so the manager finds both sorts by name and has to tell them apart by how they
// were registered; getting that wrong ends in the trap at the bottom.
class FuzzRpcTarget : public Component {
  public:
    int calls = 0;
    static void Reflect(TypeBuilder<FuzzRpcTarget>& t) {
        t.Remote("RPC_Ping", &FuzzRpcTarget::RPC_Ping)
            .Remote("RPC_Args", &FuzzRpcTarget::RPC_Args)
            .Remote("RPC_Sets", &FuzzRpcTarget::RPC_Sets)
            .Remote("RPC_Spawn", &FuzzRpcTarget::RPC_Spawn)
            .Remote("RPC_SelfDestruct", &FuzzRpcTarget::RPC_SelfDestruct)
            .Remote("Callback_Echo", &FuzzRpcTarget::Callback_Echo)
            .Method("NotFromTheNetwork", &FuzzRpcTarget::NotFromTheNetwork);
    }
    void RPC_Ping() { ++calls; }
    // Each argument is parsed on its own, so a bad one adds nothing to the count and does not stop
    // the rest.
    void RPC_Args(const StringArray& args) {
        float value = 0;
        for (const auto& a : args)
            calls += ParseReal(a, value) ? 1 : 0;
    }
    void RPC_Sets(const StringArrayList& lists) { calls += static_cast<int>(lists.size()); }
    // Calls back into the manager while it is still handling the message that led here. The first
    // argument serves as the x of the second parameter and the y of the third; an empty list or a
    // text that is no number sends nothing.
    void RPC_Spawn(const StringArray& args) {
        auto* m = world().Instance<GenericNetworkManager>();
        float x = 0;
        if (m && !args.empty() && ParseReal(args[0], x))
            m->SendNetworkSpawnObject("Box", {x, 0, 0}, {0, x, 0});
    }
    // Takes the receiver away in the middle of handling a message, so the dispatching code must
    // not count on the object afterwards.
    void RPC_SelfDestruct() { world().Destroy(&gameObject()); }
    // Makes one incoming message cause an outgoing one; what is sent ends up in the transport's
    // list and is replayed to a second world at the end of the run.
    void Callback_Echo() {
        if (auto* m = world().Instance<GenericNetworkManager>())
            m->SendRPCSimple("1", "Fuzz", "RPC_Ping", true);
    }
    // Reaching this from a message would be a hole in the remote-callable check.
    void NotFromTheNetwork() { __builtin_trap(); }
};
RS_COMPONENT(FuzzRpcTarget)

// Reads kind 1 messages addressed to it the way a transform synchroniser does.
class FuzzSync : public NetworkSynchroniser {
  public:
    // Compared with field 1 of a message; AddIdentity sets it to the player's name plus "_Body".
    std::string key;
    Vector3 position;
    // Needs five fields: the key in field 1 and the coordinates in fields 2 to 4. The position
    // changes only when all three numbers parse, so a half readable message leaves the old one
    // whole.
    void MessageReceived(std::string_view data) override {
        NetFields f = SplitNetFields(data);
        if (f.count < 5 || f[1] != key) return;
        Vector3 p;
        if (ParseReal(f[2], p.x) && ParseReal(f[3], p.y) && ParseReal(f[4], p.z)) position = p;
    }
};
RS_COMPONENT(FuzzSync)

namespace {

// Templates for the names that the entry point puts into networkPrefabList and playerPrefab. Box
// and Crate carry identity and receiver on one object; Pilot has the identity at its root and the
// receiver on a child, so that both layouts are spawned.
std::shared_ptr<ContentLibrary> FuzzContent() {
    auto content = std::make_shared<ContentLibrary>();
    for (const char* name : {"Box", "Crate"}) {
        content->AddTemplate(
            name, {{"name", name},
                   {"components", {{{"type", "GenericNetworkIdentity"}}, {{"type", "FuzzRpcTarget"}}}}});
    }
    content->AddTemplate("Pilot",
                         {{"name", "Pilot"},
                          {"components", {{{"type", "GenericNetworkIdentity"}, {"player", true}}}},
                          {"children", {{{"name", "Body"}, {"components", {{{"type", "FuzzRpcTarget"}}}}}}}});
    return content;
}

// Builds a root with the identity and a receiver, and a child "Body" with a second receiver and
// the synchroniser. Player "1" thus answers to the key "1_Body".
void AddIdentity(World& world, GenericNetworkManager& manager, const std::string& name, bool player) {
    SceneObject& o = world.CreateObject(name);
    o.AddComponent<GenericNetworkIdentity>().player = player;
    o.AddComponent<FuzzRpcTarget>();
    SceneObject& body = world.CreateObject("Body", &o.transform());
    body.AddComponent<FuzzRpcTarget>();
    auto& sync = body.AddComponent<FuzzSync>();
    sync.key = name + "_Body";
    // Set by hand because the identity sits on the root and not on the synchroniser's own object.
    sync.nIdentity = o.GetComponent<GenericNetworkIdentity>();
    // The same component goes into both lists, so a message reaches it whichever of the two the
    // manager walks.
    manager.objectTransformList.Add(sync);
    manager.objectAnimatorList.Add(sync);
}

// Properties of the codec that hold for any text.
void CheckCodec(std::string_view text) {
    float value = 0;
    if (ParseReal(text, value)) {
        float again = 0;
        if (!ParseReal(RealText(value), again)) __builtin_trap();
        // A text in the C library's own spelling must read exactly as strtof reads it.
        if (text.find_first_not_of("0123456789.eE+-") == std::string_view::npos) {
            // strtof needs a terminating zero, which a string_view does not promise.
            const std::string copy(text);
            const float expected = std::strtof(copy.c_str(), nullptr);
            // Compares bits and not values: "-0" has to give negative zero, which == would accept
            // as equal to 0.
            if (std::memcmp(&expected, &value, sizeof(float)) != 0) __builtin_trap();
        }
    }
    int target = 0;
    NetMessageTarget(text, target);
    // Decoding must lose nothing, even from malformed text: encoding the result has to give back
    // every byte.
    StringArrayList lists = DecodeArgSet(text);
    if (EncodeArgSet(lists) != text) __builtin_trap();
}

}  // namespace

}  // namespace rs

// Checks the codec on the raw bytes, then plays them into a world built anew for each input, so
// that no state carries over and a crash can be repeated from its input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rs;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckCodec(input);

    WorldOptions options;
    options.content = FuzzContent();
    options.logToStderr = false;
    World world(options);
    auto& manager = world.CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
    auto& transport = world.System<RecordingTransport>();
    transport.ownPeerNumber = 2;
    // One recording transport takes both roles, so its list holds what is sent whether useLan is
    // on or off.
    manager.SetMeshTransport(&transport);
    manager.SetBackendTransport(&transport);
    manager.networkPrefabList = {{"Box"}, {"Crate"}};
    manager.playerPrefab = {"Pilot"};
    for (int i = 0; i < 3; ++i)
        manager.spawnPosition.emplace_back(&world.CreateObject("Point" + std::to_string(i)).transform());
    SceneObject& callbacks = world.CreateObject("Multiplayer");
    callbacks.AddComponent<FuzzRpcTarget>();
    callbacks.AddComponent<GenericNetworkIdentity>().staticNetworkObject = true;
    manager.callbackObject = &callbacks;
    for (const char* name : {"0", "1", "2"})
        AddIdentity(world, manager, name, true);
    world.Instantiate("Crate")->name = "Crate";
    world.Step(0.02f);
    // Set after the first frame so that nothing done in that frame can overwrite it; the setup
    // line below may still change it.
    manager.playerNetworkId = 1;

    if (!input.empty() && input.front() == '#') {
        std::size_t end = input.find('\n');
        std::string_view setup = input.substr(0, end);
        // Flags may stand in any order and the last one wins: "#hu" leaves the id at -1, "#uh" at
        // 0.
        for (char c : setup) {
            if (c == 'h') manager.playerNetworkId = 0;
            if (c == 'u') manager.playerNetworkId = -1;
            if (c == 'b') manager.useLan = false;
            if (c == ',') manager.numberFormat = NetNumberFormat::WithDecimalSeparator(',');
        }
        // A setup line without a line feed leaves an empty input, and the loop below then still
        // hands over one empty message.
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    // The manager is looked up anew each round because a message may have destroyed it, which also
    // ends the loop. "a\nb" gives two messages, "a\n" gives "a" and an empty one; 32 is the limit.
    for (int count = 0; count < 32 && world.Instance<GenericNetworkManager>(); ++count) {
        std::size_t end = input.find('\n');
        world.Instance<GenericNetworkManager>()->HandleIncomingMessageHelper(input.substr(0, end));
        world.Step(0.02f);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    // Whatever the manager sent must itself be a message its peers can take.
    World peer(options);
    // This world has no players, prefabs or transport set up, so the replayed messages name
    // objects it does not know.
    auto& other = peer.CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
    peer.Step(0.02f);
    for (const auto& m : transport.sent) {
        if (NetMessageKindOf(m.text) == kNetKindUnparsed) __builtin_trap();
        other.HandleIncomingMessageHelper(m.text);
    }
    return 0;
}
