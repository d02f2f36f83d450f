// Scenes for the network tests: probe components that record the remote procedures and synchroniser
// messages they receive, templates that can be spawned over the network, and a peer (a world with a
// GenericNetworkManager, a callback object and identities "0", "1" and "2" with a child "Body").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/network_synchroniser.h"
#include "platform/core/type_builder.h"
#include "testing/recording_transport.h"
#include "testing/test_world.h"

namespace rs::testing {

/// Records each call it receives as `Method("a","b")`, lists as `Method(["a","b"]["c"])`.
class RpcProbe : public Component {
  public:
    static void Reflect(TypeBuilder<RpcProbe>& t);
    std::vector<std::string> calls;

    void RPC_RequestHealth() { calls.push_back("RPC_RequestHealth()"); }
    void RPC_ApplyDamage(const StringArray& args);
    void RPC_Complex(const StringArrayList& lists);
    void Callback_NetworkAutoSpawnPlayerOn() { calls.push_back("Callback_NetworkAutoSpawnPlayerOn()"); }
    /// Registered, but not remote-callable.
    void ResetScore() { calls.push_back("ResetScore()"); }
    /// The session manager's local call on its callback object when a peer connects.
    void OnPeerConnected() { calls.push_back("OnPeerConnected()"); }
};

/// A synchroniser that keeps every message it is handed.
class SyncProbe : public NetworkSynchroniser {
  public:
    std::vector<std::string> received;
    void MessageReceived(std::string_view data) override { received.emplace_back(data); }
};

/// Content with the templates "Box" and "Crate" (identity + probe) and "Pilot" (player identity with a
/// probe on its child "Body").
std::shared_ptr<ContentLibrary> NetsyncContent();

struct Peer {
    std::unique_ptr<World> world;
    GenericNetworkManager* manager = nullptr;
    RecordingTransport* transport = nullptr;
    SceneObject* callbackObject = nullptr;

    /// The probe on the object named `name` (first one found in scene order), or null.
    RpcProbe* Probe(const std::string& name) const;
    /// Calls that reached `name` and its child "Body", in order.
    std::vector<std::string> CallsOn(const std::string& name) const;
    /// Adds an identity object with a probe and a child "Body" with a probe and a SyncProbe.
    SceneObject& AddIdentity(const std::string& name, bool player);
    /// Feeds every message `from` recorded into this peer's manager, then clears `from`'s record.
    void Receive(Peer& from);
    bool Logged(LogLevel level, std::string_view text) const { return world->log().Contains(level, text); }
};

/// A peer with a recording transport (as both mesh and backend transport), a callback object
/// "Multiplayer", spawn points for players 0 to 2 and, when `withPlayers`, identities "0", "1", "2".
/// The world has run one frame, so identities are registered.
Peer MakePeer(int playerNetworkId, bool withPlayers = true);

}  // namespace rs::testing
