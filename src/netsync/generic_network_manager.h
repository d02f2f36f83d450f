// The session object of a multiplayer scene: the selected match type, the registries of synchronised
// objects, the sending operations of every message kind with their local effects, the one receiving entry
// that every transport calls (HandleIncomingMessageHelper), the players, the match clock, peers arriving and
// leaving, the rematch across a scene reload and the match screens. Reached with
// `world.Instance<GenericNetworkManager>()`; docs/netsync.md describes the session flow.
//
// Named calls that arrive from the network reach only methods registered with `.Remote(...)`: remote
// procedures on a target object and its descendants, callbacks on `callbackObject`, and the manager's own
// remote methods (kinds 6 and 18). Anything else is refused and logged.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "netsync/net_message.h"
#include "netsync/net_transport.h"
#include "netsync/synchroniser_list.h"
#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class Button;
class GenericNetworkIdentity;
class MatchInfo;
class SceneObject;
class Text;
class Transform;

/// How this device joined the session.
enum class StartedAs { None = 0, LanServer = 1, LanClient = 2, Internet = 3 };

class GenericNetworkManager : public Component {
  public:
    static void Reflect(TypeBuilder<GenericNetworkManager>& t);

    /// Live objects that messages from other peers may create (kinds 2 and 4) before further ones are
    /// refused.
    static constexpr int kDefaultMaxRemoteObjects = 256;
    /// Senders whose refused destroys and replacements are each logged once; past this many, unlogged.
    static constexpr std::size_t kMaxLoggedSenders = 16;

    // ---- designer fields
    /// Receives the session callbacks (kind 17, the local calls of SendCallbackSimple, "OnPeerConnected").
    Ref<SceneObject> callbackObject;
    Ref<MatchInfo> matchInfo;
    /// True: the UDP mesh transport carries the messages; false: the hosted backend's session.
    bool useLan = true;
    bool allowPlayerSpawning = true;
    TemplateRef playerPrefab;
    /// Spawn point k serves player id k.
    std::vector<Ref<Transform>> spawnPosition;
    /// The templates that may be spawned over the network, found by name.
    std::vector<TemplateRef> networkPrefabList;
    /// The registered static identities, at most one per name.
    std::vector<Ref<GenericNetworkIdentity>> staticObjectList;
    /// Copied from the selected match type: players needed to start, this device included; a transport
    /// refuses connections beyond it.
    int maxPlayersPerRoom = 2;
    /// Index into the match types, set by match selection.
    int selectedMatchID = 0;
    /// Match length and remaining time in seconds (copied from the selected match type).
    float matchMaxTime = 0;
    float matchCurrTimeLeft = 0;
    /// The last player left in a running match wins.
    bool autoWinOnSinglePlayerLeft = false;
    /// Copied from the selected match type: players may join and leave a running match.
    bool dropInOut = false;
    /// Objects created by other peers' messages (kinds 2 and 4) that may be alive at once; more are refused.
    int maxRemoteObjects = kDefaultMaxRemoteObjects;
    Ref<SceneObject> genericNetworkUI;
    Ref<SceneObject> lanMatchUI;
    Ref<SceneObject> internetMatchUI;
    Ref<SceneObject> matchEndPanel;
    Ref<SceneObject> waitingForOtherPlayersPanel;
    Ref<SceneObject> backButton;
    Ref<SceneObject> previousSceneButton;
    /// The start countdown panel, shown by the stage when the room is full.
    Ref<SceneObject> matchStartPanel;
    /// The connection line; its parent is shown once the own player id is known.
    Ref<Text> hostDetailsText;
    Ref<Button> rematchButton;
    /// The scene GoBackToPreviousScene loads.
    std::string previousSceneName;

    // ---- session state
    /// Every registered identity, in registration order, at most once each.
    std::vector<Ref<GenericNetworkIdentity>> networkIdentityList;
    SynchroniserList objectTransformList;
    SynchroniserList objectAnimatorList;
    StartedAs startedAs = StartedAs::None;
    /// Own player id: -1 unknown, 0 the host, 1 and up the others.
    int playerNetworkId = -1;
    /// The first-message synchronisation has run.
    bool receivedFirstMessage = false;
    bool readyForRematch = false;
    /// Set by the match flow when the match begins; the vehicles do not move before.
    bool matchStarted = false;
    /// Set by the match modes' own result and by the automatic win.
    bool matchEnded = false;
    /// The device's number convention for real numbers in messages.
    NetNumberFormat numberFormat;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // ---- the match and the session (called by match selection, the transports and the screens' buttons)
    /// Applies the match type at `selectedMatchID`: template, spawn points, time, player count, key.
    void SetMatchInfo();
    /// Registered identities whose trimmed name is an integer.
    int GetCurrentPlayerCountInRoom() const;
    /// One tick of the match clock (a repeating call every second from Start).
    void UpdateTimer();
    void EndMatch();
    /// A transport has a new connection: the newcomer is sent the existing objects, then the callback
    /// object's own components get "OnPeerConnected". The id is not used.
    void OnPeerConnected(int peerId);
    /// Player `peerId` left: its object goes and the players above it move down, here (drop-in/out) or on
    /// every peer; in a running match the automatic win is checked.
    void OnPeerDisconnected(int peerId);
    /// The UDP mesh client lost the host: every player object goes, the own one too.
    void OnServerDisconnected();
    /// Leaves the session and reloads the scene.
    void ForceDisconnectMatch();
    void ShowLanMatchUI();
    void ShowInternetMatchUI();
    void HideMatchUI();
    void GoBackToPreviousScene();
    void ReloadCurrentScene();
    /// The rematch button: remembers the role under "RematchType" and reloads the scene.
    void SetRematch();

    // ---- transports
    /// The transport modules attach themselves here and detach (null) before they go away.
    void SetMeshTransport(NetTransport* transport) { meshTransport_ = transport; }
    void SetBackendTransport(NetTransport* transport) { backendTransport_ = transport; }
    NetTransport* meshTransport() const { return meshTransport_; }
    NetTransport* backendTransport() const { return backendTransport_; }

    /// Sends to every other peer over the transport `useLan` selects.
    void SendString(std::string_view msg, bool reliable);
    /// Sends to the one peer whose player id is `id`.
    void SendStringToID(int id, std::string_view msg, bool reliable);
    /// The single receiving entry: every transport calls it once per received message, on the frame thread,
    /// with the peer it came from. A destroy or replacement that the sender may not make is ignored (Admits).
    void HandleIncomingMessageHelper(std::string_view msg, NetSender sender) {
        HandleIncomingMessageHelper(msg, ReadNetMessageHead(msg), sender);
    }
    /// The same, for a transport that has read the message's head already (`ReadNetMessageHead(msg)`).
    void HandleIncomingMessageHelper(std::string_view msg, const NetMessageHead& head, NetSender sender);
    /// A message from the host of a server-client session (its clients' one connection), as the tests send.
    void HandleIncomingMessageHelper(std::string_view msg) {
        HandleIncomingMessageHelper(msg, NetSender::Host());
    }
    /// False (logged once per sender) for a message that destroys or replaces what its sender may not: a
    /// destroy (kind 3) of an object another player owns, a replacement (kind 4) from anyone but the host or
    /// of an object a player owns, a player's removal (kind 5) from anyone but the host or that player.
    /// A server-client host asks before it forwards a message, and forwards only what it admits.
    bool Admits(std::string_view msg, NetSender sender) {
        return Admits(msg, ReadNetMessageHead(msg), sender);
    }
    bool Admits(std::string_view msg, const NetMessageHead& head, NetSender sender);

    // ---- sending operations (each sends reliably; see docs/netsync.md for the texts)
    void SendNetworkSpawnPlayer(int playerId, int networkId);
    /// Also destroys the local object of the identity named `id`.
    void SendNetworkDestroyPlayer(int id);
    /// Instantiates the template locally, names it template "_" instance number, sends it; null (logged)
    /// when `networkPrefabList` has no such template.
    SceneObject* SendNetworkSpawnObject(std::string_view networkIdentityName, Vector3 pos, Vector3 rot);
    /// Also destroys the local object of that identity.
    void SendNetworkDestroyObject(std::string_view networkIdentityInstanceName);
    void SyncNetworkObject(std::string_view networkIdentityName, std::string_view instanceID, Vector3 pos,
                           Vector3 rot);
    /// Kind 6 with the own "myPlayerPos".
    void SendMethodNamePlayer(std::string_view methodName);
    /// Also calls `methodName` on the local `callbackObject` and its descendants.
    void SendCallbackSimple(std::string_view methodName);
    /// With `invokeOnSelf`, also schedules `methodName` on this manager with zero delay.
    void SendRPCOnNetworkManager(std::string_view methodName, bool invokeOnSelf);
    void SendRPCSimple(std::string_view senderNetworkIdentityName, std::string_view type,
                       std::string_view methodName, bool invokeOnSender);
    void SendRPCbyIDSimple(int toNetworkID, std::string_view senderNetworkIdentityName, std::string_view type,
                           std::string_view methodName, bool invokeOnSender);
    void SendRPCArgsSimple(std::string_view senderNetworkIdentityName, std::string_view type,
                           std::string_view methodName, const StringArray& args, bool invokeOnSender);
    void SendRPCbyIDArgsSimple(int toNetworkID, std::string_view senderNetworkIdentityName,
                               std::string_view type, std::string_view methodName, const StringArray& args,
                               bool invokeOnSender);
    void SendRPCArgsComplex(std::string_view senderNetworkIdentityName, std::string_view type,
                            std::string_view methodName, const StringArrayList& args, bool invokeOnSender);
    void SendRPCbyIDArgsComplex(int toNetworkID, std::string_view senderNetworkIdentityName,
                                std::string_view type, std::string_view methodName,
                                const StringArrayList& args, bool invokeOnSender);
    void SendConnectClientToIp(std::string_view ip, int port);
    /// Also renumbers locally.
    void UpdatePlayerNamesAndNetworkIdsOverNetwork(int disconnectedID);

    // ---- named calls
    /// Calls a remote procedure on the first registered identity named `senderNetworkIdentityName`, on every
    /// component of its object and descendants that defines it; false when nothing answered (logged).
    bool CallRemoteProcedure(std::string_view senderNetworkIdentityName, std::string_view methodName,
                             const MethodArg& arg);
    /// Calls `methodName` on every component of `callbackObject` and its descendants.
    bool CallOnCallbackObject(std::string_view methodName);
    /// Schedules one of the manager's remote methods with zero delay; false (logged) for any other name.
    bool InvokeOnManager(std::string_view methodName);

    // ---- registries and players
    bool IsServer() const { return playerNetworkId == 0; }
    /// The first registered identity whose object is named `name` exactly.
    GenericNetworkIdentity* FindIdentity(std::string_view name) const;
    /// Destroys the identity's object and takes the identity out of the registry at once.
    void DestroyIdentityObject(GenericNetworkIdentity& identity);
    /// Destroys the object of the identity `name` and drops every identity and synchroniser of that name.
    void DestroyPlayerObjects(const std::string& name);
    /// Runs the first-message synchronisation once (until `receivedFirstMessage` is cleared again).
    void SyncHelper();
    /// Spawns player `id` at its spawn point; false when it exists, spawning is off or the spawn fails.
    bool SpawnPlayerPrefab(int id);
    /// Renames every player above a departed one to its id minus one; the own id follows.
    void UpdatePlayerNamesAndNetworkIds(int disconnectedId);
    /// The number in the network name of an object this device names (template "_" number): its instance
    /// number mixed with this session manager's own salt, so that objects named by different peers never
    /// share a name; the same object always gets the same number.
    int NetworkInstanceNumber(const SceneObject& object) const;
    /// A network name changed: the streamed kinds look their keys up anew.
    void NetworkNamesChanged();
    /// Remote procedure: the host asked for a rematch.
    void RPC_SignalReadyForRematch() { readyForRematch = true; }

  private:
    TimedRoutine AutoWin();
    TimedRoutine DoRematch();
    void SetActive(const Ref<SceneObject>& object, bool active);
    void UpdateScreens();
    /// Leaves the session and shows the network screens again (HideMatchUI without its reload).
    void LeaveToNetworkScreens();
    /// False (logged) once `maxRemoteObjects` objects made by other peers' messages are alive.
    bool RemoteObjectAllowed(int kind);
    /// Kinds 9 to 14: the message (with `toNetworkID` for kinds 10, 12 and 14, and the arguments when
    /// `args` holds a list or a set of lists), then the local call when `invokeOnSender`.
    void SendRpc(NetMessageKind kind, std::optional<int> toNetworkID,
                 std::string_view senderNetworkIdentityName, std::string_view type,
                 std::string_view methodName, const MethodArg& args, bool invokeOnSender);
    void Dispatch(int kind, const NetFields& f, std::string_view msg, NetSender sender);
    /// Admits for a split message whose fields are all there.
    bool Permitted(int kind, const NetFields& f, NetSender sender);
    /// An ignored message, logged the first time from each sender.
    void RefuseFrom(NetSender sender, int kind, std::string_view why);
    bool NeedFields(int kind, const NetFields& f, std::size_t count);
    bool ReadInt(int kind, const NetFields& f, std::size_t index, int& out);
    bool ReadReal(int kind, const NetFields& f, std::size_t index, float& out);
    bool ReadPose(int kind, const NetFields& f, Vector3& outPos, Vector3& outRot);
    const TemplateRef* FindNetworkPrefab(std::string_view name) const;
    SceneObject* InstantiateNamed(const TemplateRef& prefab, const std::string& name, Vector3 pos,
                                  Vector3 rot);
    void ReceiveSpawnObject(const NetFields& f, const std::string& name, Vector3 pos, Vector3 rot,
                            NetSender sender);
    void ReceiveSyncObject(const NetFields& f, const std::string& name, Vector3 pos, Vector3 rot);
    void ReceiveConnectToIp(const NetFields& f, int port);
    NetTransport* ActiveTransport();
    NetMessageWriter Write() { return NetMessageWriter(sendBuffer_, numberFormat); }

    NetTransport* meshTransport_ = nullptr;
    NetTransport* backendTransport_ = nullptr;
    bool reportedNoTransport_ = false;
    std::string sendBuffer_;
    /// Mixed into the instance numbers of the names this device makes.
    int nameSalt_ = 0;
    std::vector<Ref<SceneObject>> remoteObjects_;
    std::set<int> refusedSenders_;
};

}  // namespace rs
