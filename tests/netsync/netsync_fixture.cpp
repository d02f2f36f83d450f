/*
 * Builds the scenes the network tests run on and gives access to what their probes recorded.
 * MakePeer assembles one world with a manager, a recording transport, spawn points and a callback
 * object, and adds the player identities through AddIdentity. A test then hands one peer's
 * recorded messages to another with Receive and reads the effect from the `calls` of the RpcProbe
 * components, which Probe and CallsOn look up.
 */
#include "netsync_fixture.h"
#include "platform/core/type_builder.h"

namespace rs::testing {

// Remote opens a method to messages from other peers; Method only registers it under its name.
// Moving ResetScore to Remote would lose the case of a known method that a message may not call.
void RpcProbe::Reflect(TypeBuilder<RpcProbe>& t) {
    t.Remote("RPC_RequestHealth", &RpcProbe::RPC_RequestHealth)
        .Remote("RPC_ApplyDamage", &RpcProbe::RPC_ApplyDamage)
        .Remote("RPC_Complex", &RpcProbe::RPC_Complex)
        .Remote("Callback_NetworkAutoSpawnPlayerOn", &RpcProbe::Callback_NetworkAutoSpawnPlayerOn)
        .Method("ResetScore", &RpcProbe::ResetScore)
        .Method("OnPeerConnected", &RpcProbe::OnPeerConnected);
}
RS_COMPONENT(RpcProbe)
RS_COMPONENT(SyncProbe)

namespace {
std::string Join(const StringArray& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i)
        out += (i ? ",\"" : "\"") + args[i] + "\"";
    return out;
}
}  // namespace

void RpcProbe::RPC_ApplyDamage(const StringArray& args) {
    calls.push_back("RPC_ApplyDamage(" + Join(args) + ")");
}

void RpcProbe::RPC_Complex(const StringArrayList& lists) {
    std::string out;
    // Brackets alone part the lists, so an empty list still shows up as [].
    for (const auto& l : lists)
        out += "[" + Join(l) + "]";
    calls.push_back("RPC_Complex(" + out + ")");
}

std::shared_ptr<ContentLibrary> NetsyncContent() {
    auto content = std::make_shared<ContentLibrary>();
    for (const char* name : {"Box", "Crate"}) {
        content->AddTemplate(
            name,
            {{"name", name}, {"components", {{{"type", "GenericNetworkIdentity"}}, {{"type", "RpcProbe"}}}}});
    }
    content->AddTemplate("Pilot",
                         {{"name", "Pilot"},
                          {"components", {{{"type", "GenericNetworkIdentity"}, {"player", true}}}},
                          {"children", {{{"name", "Body"}, {"components", {{{"type", "RpcProbe"}}}}}}}});
    return content;
}

RpcProbe* Peer::Probe(const std::string& name) const {
    SceneObject* o = world->Find(name);
    return o ? o->GetComponent<RpcProbe>() : nullptr;
}

std::vector<std::string> Peer::CallsOn(const std::string& name) const {
    std::vector<std::string> out;
    SceneObject* o = world->Find(name);
    // An unknown name gives the same empty result as an object whose probes recorded nothing.
    if (!o) return out;
    for (RpcProbe* p : o->GetComponentsInChildren<RpcProbe>(true))
        out.insert(out.end(), p->calls.begin(), p->calls.end());
    return out;
}

SceneObject& Peer::AddIdentity(const std::string& name, bool player) {
    SceneObject& o = world->CreateObject(name);
    o.AddComponent<GenericNetworkIdentity>().player = player;
    o.AddComponent<RpcProbe>();
    SceneObject& body = world->CreateObject("Body", &o.transform());
    body.AddComponent<RpcProbe>();
    auto& sync = body.AddComponent<SyncProbe>();
    // The synchroniser sits on the child while the identity sits on the parent, so the link is set
    // by hand.
    sync.nIdentity = o.GetComponent<GenericNetworkIdentity>();
    manager->objectTransformList.Add(sync);
    manager->objectAnimatorList.Add(sync);
    return o;
}

void Peer::Receive(Peer& from) {
    // The messages go straight into the manager. What it sends in answer lands in this peer's own
    // record, so `from` has to be another peer: the list being walked must not grow.
    for (const auto& m : from.transport->sent)
        manager->HandleIncomingMessageHelper(m.text);
    from.transport->Clear();
}

Peer MakePeer(int playerNetworkId, bool withPlayers) {
    Peer p;
    p.world = MakeWorld(NetsyncContent());
    SceneObject& holder = p.world->CreateObject("NetworkManager");
    p.manager = &holder.AddComponent<GenericNetworkManager>();
    p.transport = &p.world->System<RecordingTransport>();
    p.manager->SetMeshTransport(p.transport);
    p.manager->SetBackendTransport(p.transport);
    p.manager->networkPrefabList = {{"Box"}, {"Crate"}};
    p.manager->playerPrefab = {"Pilot"};
    SceneObject& points = p.world->CreateObject("SpawnPoints");
    for (int i = 0; i < 3; ++i) {
        SceneObject& point = p.world->CreateObject("Point" + std::to_string(i), &points.transform());
        point.transform().SetPosition({float(i), 0, 0});
        p.manager->spawnPosition.emplace_back(&point.transform());
    }
    p.callbackObject = &p.world->CreateObject("Multiplayer");
    p.callbackObject->AddComponent<RpcProbe>();
    auto& id = p.callbackObject->AddComponent<GenericNetworkIdentity>();
    id.staticNetworkObject = true;
    p.manager->callbackObject = p.callbackObject;
    if (withPlayers) {
        for (const char* name : {"0", "1", "2"})
            p.AddIdentity(name, true);
    }
    p.world->Step(1.0f / 60.0f);
    p.manager->playerNetworkId = playerNetworkId;
    // The raw pointers survive the move, because the unique_ptr hands over the world without
    // relocating it.
    return p;
}

}  // namespace rs::testing
