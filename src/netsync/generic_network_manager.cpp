/*
 * Keeps a multiplayer match in step between peers over a choice of two transports, and runs its
 * timer, screens and rematch. An incoming text message first triggers a one-time synchronisation
 * of the scene's objects; streamed state then goes straight to the synchronisers of the named
 * object, while other kinds are split, checked against the sender's rights and carried out.
 * Outgoing operations write a message for the active transport, and several of them also act
 * locally. The object name is the shared key: registry lookups, player numbers and message targets
 * rest on it, so renaming or removing objects must keep the registry and the synchroniser lists in
 * step. SetMatchInfo has to run before players spawn, since it fills their spawn points.
 */
#include "netsync/generic_network_manager.h"
#include "economy/settings_keys.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include <random>

#include "netsync/generic_network_identity.h"
#include "netsync/match_info.h"
#include "netsync/network_synchroniser.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"

namespace rs {

namespace {

// Strips spaces and the characters from tab to carriage return off both ends, so " 3\n" becomes
// "3" and all-white text becomes empty. The result is a view into the argument, not a copy, and
// must not outlive it.
std::string_view Trim(std::string_view s) {
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

// An unassigned object counts as inactive, so a scene without an end panel is treated as a match
// whose end is not being shown.
bool IsActive(const Ref<SceneObject>& object) {
    return object && object->ActiveSelf();
}

// Sender and receivers both build an object's name here from the template name and the number
// carried in the message, which is how the copies come to have equal names. A change to this form
// has to reach all peers together.
std::string InstanceName(std::string_view templateName, int instanceNumber) {
    std::string name(templateName);
    name.push_back(kNetNameSeparator);
    AppendInt(name, instanceNumber);
    return name;
}

}  // namespace

// The texts given here are the names by which methods are called, so "UpdateTimer" must stay equal
// to the text in Start. RPC_SignalReadyForRematch is the one entry added with Remote, and
// InvokeOnManager demands that mark; moving another entry from Method to Remote would open it to
// calls by peers.
void GenericNetworkManager::Reflect(TypeBuilder<GenericNetworkManager>& t) {
    t.Field("callbackObject", &GenericNetworkManager::callbackObject)
        .Field("matchInfo", &GenericNetworkManager::matchInfo)
        .Field("useLan", &GenericNetworkManager::useLan)
        .Field("allowPlayerSpawning", &GenericNetworkManager::allowPlayerSpawning)
        .Field("playerPrefab", &GenericNetworkManager::playerPrefab)
        .Field("spawnPosition", &GenericNetworkManager::spawnPosition)
        .Field("networkPrefabList", &GenericNetworkManager::networkPrefabList)
        .Field("staticObjectList", &GenericNetworkManager::staticObjectList)
        .Field("maxPlayersPerRoom", &GenericNetworkManager::maxPlayersPerRoom)
        .Field("selectedMatchID", &GenericNetworkManager::selectedMatchID)
        .Field("matchMaxTime", &GenericNetworkManager::matchMaxTime)
        .Field("matchCurrTimeLeft", &GenericNetworkManager::matchCurrTimeLeft)
        .Field("autoWinOnSinglePlayerLeft", &GenericNetworkManager::autoWinOnSinglePlayerLeft)
        .Field("dropInOut", &GenericNetworkManager::dropInOut)
        .Field("maxRemoteObjects", &GenericNetworkManager::maxRemoteObjects)
        .Field("genericNetworkUI", &GenericNetworkManager::genericNetworkUI)
        .Field("lanMatchUI", &GenericNetworkManager::lanMatchUI)
        .Field("internetMatchUI", &GenericNetworkManager::internetMatchUI)
        .Field("matchEndPanel", &GenericNetworkManager::matchEndPanel)
        .Field("waitingForOtherPlayersPanel", &GenericNetworkManager::waitingForOtherPlayersPanel)
        .Field("backButton", &GenericNetworkManager::backButton)
        .Field("previousSceneButton", &GenericNetworkManager::previousSceneButton)
        .Field("matchStartPanel", &GenericNetworkManager::matchStartPanel)
        .Field("hostDetailsText", &GenericNetworkManager::hostDetailsText)
        .Field("rematchButton", &GenericNetworkManager::rematchButton)
        .Field("previousSceneName", &GenericNetworkManager::previousSceneName)
        .Method("UpdateTimer", &GenericNetworkManager::UpdateTimer)
        .Method("EndMatch", &GenericNetworkManager::EndMatch)
        .Method("SetMatchInfo", &GenericNetworkManager::SetMatchInfo)
        .Method("ShowLanMatchUI", &GenericNetworkManager::ShowLanMatchUI)
        .Method("ShowInternetMatchUI", &GenericNetworkManager::ShowInternetMatchUI)
        .Method("HideMatchUI", &GenericNetworkManager::HideMatchUI)
        .Method("GoBackToPreviousScene", &GenericNetworkManager::GoBackToPreviousScene)
        .Method("ReloadCurrentScene", &GenericNetworkManager::ReloadCurrentScene)
        .Method("SetRematch", &GenericNetworkManager::SetRematch)
        .Method("ForceDisconnectMatch", &GenericNetworkManager::ForceDisconnectMatch)
        .Remote("RPC_SignalReadyForRematch", &GenericNetworkManager::RPC_SignalReadyForRematch);
}
RS_COMPONENT(GenericNetworkManager)

void GenericNetworkManager::Awake() {
    world().SetInstance(this);
    // The registries are emptied here and not in Start, because identities register when they
    // start themselves and a later clearing could drop some that are already in.
    networkIdentityList.clear();
    objectTransformList.Clear();
    objectAnimatorList.Clear();
    // Every world numbers its objects from the same start, so two peers would name their spawns alike.
    nameSalt_ = static_cast<int>(std::random_device{}() & 0x7fffffffu);
}

void GenericNetworkManager::Start() {
    // -1 means that this device has no player number yet. Dispatch assigns one when a spawn
    // message arrives, and UpdateScreens leaves the connection screens alone until then.
    playerNetworkId = -1;
    InvokeRepeating("UpdateTimer", 0.0f, 1.0f);
    // The word "null" is stored when no rematch is wanted. Any other value was left by SetRematch
    // in the scene before this one.
    if (world().settings().Get(keys::RematchType) != "null") StartRoutine(DoRematch());
}

void GenericNetworkManager::Update() {
    UpdateScreens();
}

// ---------------------------------------------------------------- the match

void GenericNetworkManager::SetActive(const Ref<SceneObject>& object, bool active) {
    // Acts only on a real change, which matters because UpdateScreens calls it for the same
    // objects in every frame.
    if (object && object->ActiveSelf() != active) object->SetActive(active);
}

// Applies the match type at selectedMatchID to the manager and the scene. Both error checks come
// before the first assignment, so a missing matchInfo or a bad index leaves the earlier settings
// whole.
void GenericNetworkManager::SetMatchInfo() {
    if (!matchInfo) {
        LogError("MatchInfo not set in GenericNetworkManager");
        return;
    }
    const std::vector<MatchData>& types = matchInfo->matchData;
    // With three match types the indices 0 to 2 pass and 3 is refused. The sign is tested before
    // the cast to an unsigned type.
    if (selectedMatchID < 0 || static_cast<std::size_t>(selectedMatchID) >= types.size()) {
        LogError("SetMatchInfo: no match type " + std::to_string(selectedMatchID) + " (there are " +
                 std::to_string(types.size()) + ")");
        return;
    }
    const MatchData& d = types[static_cast<std::size_t>(selectedMatchID)];
    playerPrefab = d.playerPrefab;
    // The countdown starts full: the time left and the maximum get the same value.
    matchCurrTimeLeft = matchMaxTime = d.matchMaxTime;
    maxPlayersPerRoom = d.maxNumberOfPlayers;
    dropInOut = d.dropInOut;
    // Everything is switched off before the chosen type is switched on. Match types may share a
    // holder, and the reverse order would hide a shared one again.
    for (const MatchData& other : types) {
        SetActive(other.matchObjectHolder, false);
        SetActive(other.matchUI, false);
        SetActive(other.spawnPointsHolder, false);
    }
    SetActive(d.matchObjectHolder, true);
    SetActive(d.matchUI, true);
    SetActive(d.spawnPointsHolder, true);
    // The order of the holder's children decides who starts where, because SpawnPlayerPrefab uses
    // the player id as index: player 0 gets the first child. Without a holder the list stays empty
    // and no player can be spawned.
    spawnPosition.clear();
    if (d.spawnPointsHolder) {
        for (Transform* point : d.spawnPointsHolder->transform().children())
            spawnPosition.emplace_back(point);
    }
    // Both transports get the key, whichever useLan selects now, so a later switch between LAN and
    // internet needs no second call.
    for (NetTransport* transport : {meshTransport_, backendTransport_}) {
        if (transport) transport->SetMatchKey(d.matchShortCodeOrGameKey);
    }
}

// Recognises a player by its name alone, which must read as an integer after trimming; the player
// flag is not consulted. The parsed number itself is not needed.
int GenericNetworkManager::GetCurrentPlayerCountInRoom() const {
    int count = 0, number = 0;
    for (const auto& ref : networkIdentityList) {
        if (ref && ParseInt(Trim(ref->gameObject().name), number)) ++count;
    }
    return count;
}

// Runs once a second from Start's repeating call. Nothing is counted before the match starts, when
// matchMaxTime is 0 or less (no time limit), or while the end panel is showing.
void GenericNetworkManager::UpdateTimer() {
    if (!matchStarted || matchMaxTime <= 0 || IsActive(matchEndPanel)) return;
    // The match ends on the tick after the time has reached 0: with 3 seconds left, three ticks
    // bring it to 2, 1 and 0, and the fourth goes on to EndMatch.
    if (matchCurrTimeLeft > 0) {
        matchCurrTimeLeft -= 1;
        return;
    }
    // The repeating tick is stopped before the end is shown, so that the time limit ends the match
    // once.
    CancelInvoke();
    EndMatch();
}

// Showing the panel is the whole effect, and its active state is what UpdateTimer and
// OnPeerDisconnected test afterwards. matchEnded is left unchanged, unlike in AutoWin.
void GenericNetworkManager::EndMatch() {
    SetActive(matchEndPanel, true);
}

TimedRoutine GenericNetworkManager::AutoWin() {
    // The count is taken at the end of the frame, so that departures handled within one frame are
    // all included: when two of three players leave together, one remains and wins.
    co_await EndOfFrame{};
    // A match whose mode has already decided it keeps that result when a player leaves afterwards.
    if (!autoWinOnSinglePlayerLeft || matchEnded || GetCurrentPlayerCountInRoom() != 1) co_return;
    // Set even if no end panel is assigned, so the result stands and a second AutoWin stops at the
    // test above.
    matchEnded = true;
    SetActive(matchEndPanel, true);
    if (Text* label = matchEndPanel ? matchEndPanel->GetComponentInChildren<Text>(true) : nullptr)
        label->text = "You've WON!";
}

// ---------------------------------------------------------------- peers arriving and leaving

void GenericNetworkManager::OnPeerConnected(int /*peerId*/) {
    // The newcomer receives the existing objects: the host sends them again, the others replace theirs.
    receivedFirstMessage = false;
    // Synchronising sends messages and destroys objects, which can end this manager too. The
    // reference turns null in that case, and no member may be touched after that.
    Ref<Component> self(this);
    SyncHelper();
    if (!self) return;
    if (!callbackObject) {
        LogError("Callback object not assigned in Generic Network Manager");
        return;
    }
    // The callback object need not have an OnPeerConnected method; without one the message simply
    // has no effect.
    callbackObject->SendMessage("OnPeerConnected", MethodArg{}, SendOptions::DontRequireReceiver);
}

// With dropInOut the departure is worked out on this device only; otherwise the same two steps are
// also sent to the other peers. In both cases the player's object goes first and the numbers close
// up afterwards. If 1 of the players 0, 1 and 2 leaves, renumbering first would turn 2 into "1",
// and the removal of "1" could then hit the wrong player.
void GenericNetworkManager::OnPeerDisconnected(int peerId) {
    LogInfo("Generic peer disconnected : " + std::to_string(peerId));
    Ref<Component> self(this);
    if (dropInOut) {
        DestroyPlayerObjects(std::to_string(peerId));
        UpdatePlayerNamesAndNetworkIds(peerId);
    } else {
        // This message has to go out before the renumbering one, because a receiver drops a
        // renumbering for a player whose object it still finds.
        SendNetworkDestroyPlayer(peerId);
        UpdatePlayerNamesAndNetworkIdsOverNetwork(peerId);
    }
    // self is tested first, since the steps above destroy objects and the other conditions read
    // members.
    if (self && !IsActive(matchEndPanel) && matchStarted) StartRoutine(AutoWin());
}

// Removes the player objects, known by their integer names, and leaves scene objects and spawned
// ones in place.
void GenericNetworkManager::OnServerDisconnected() {
    // The names are collected first because DestroyPlayerObjects erases from networkIdentityList,
    // which would invalidate a loop running over that list.
    std::vector<std::string> players;
    int number = 0;
    for (const auto& ref : networkIdentityList) {
        if (ref && ParseInt(ref->gameObject().name, number)) players.push_back(ref->gameObject().name);
    }
    for (const std::string& name : players)
        DestroyPlayerObjects(name);
}

// ---------------------------------------------------------------- leaving, screens, rematch

void GenericNetworkManager::ForceDisconnectMatch() {
    if (NetTransport* transport = useLan ? meshTransport_ : backendTransport_) transport->Leave();
    ReloadCurrentScene();
}

// The reload comes last wherever a method reloads: outside a frame it replaces the scene, this manager
// included, at once.
void GenericNetworkManager::LeaveToNetworkScreens() {
    // The transport must be chosen before useLan is reset on the next line. In the reverse order
    // an internet session would stay joined and the mesh would be told to leave instead.
    if (NetTransport* transport = useLan ? meshTransport_ : backendTransport_) transport->Leave();
    useLan = true;
    SetActive(lanMatchUI, false);
    SetActive(internetMatchUI, false);
    SetActive(backButton, false);
    SetActive(genericNetworkUI, true);
    SetActive(previousSceneButton, true);
}

// The useLan set here does more than pick a screen: ActiveTransport, the leaving methods,
// SetRematch and the spawn handling in Dispatch all follow it.
void GenericNetworkManager::ShowLanMatchUI() {
    useLan = true;
    SetActive(lanMatchUI, true);
    SetActive(backButton, true);
    SetActive(genericNetworkUI, false);
    SetActive(previousSceneButton, false);
}

// Also called by DoRematch, to bring the internet screen back in the reloaded scene.
void GenericNetworkManager::ShowInternetMatchUI() {
    useLan = false;
    SetActive(internetMatchUI, true);
    SetActive(backButton, true);
    SetActive(genericNetworkUI, false);
    SetActive(previousSceneButton, false);
}

void GenericNetworkManager::HideMatchUI() {
    LeaveToNetworkScreens();
    ReloadCurrentScene();
}

void GenericNetworkManager::GoBackToPreviousScene() {
    world().LoadScene(previousSceneName);
}

// The new scene has a new manager, so fields of this one are lost. What must survive goes into the
// stored settings, as SetRematch does.
void GenericNetworkManager::ReloadCurrentScene() {
    world().LoadScene(world().activeSceneName());
}

// Hands the wish for a rematch to the next scene through the stored settings, where Start finds it
// and runs DoRematch. On a LAN a device that is neither client nor server stores nothing and only
// reloads.
void GenericNetworkManager::SetRematch() {
    StoredSettings& settings = world().settings();
    if (useLan) {
        if (startedAs == StartedAs::LanClient) {
            settings.Set(keys::RematchType, "LanClient");
        } else if (startedAs == StartedAs::LanServer) {
            settings.Set(keys::RematchType, "LanHost");
            // Sent before the reload, while this scene's transport is still there to carry it. A
            // client's rematch button stays disabled until readyForRematch is set.
            SendRPCOnNetworkManager("RPC_SignalReadyForRematch", true);
        }
    } else {
        // This sets useLan back to true, so the stored type alone tells the new scene that the
        // rematch is over the internet.
        LeaveToNetworkScreens();
        settings.Set(keys::RematchType, "Internet");
    }
    ReloadCurrentScene();
}

// Takes up a rematch in the freshly loaded scene: a LAN host opens its session again, a LAN client
// rejoins, and an internet player authenticates and then looks for a match.
TimedRoutine GenericNetworkManager::DoRematch() {
    StoredSettings& settings = world().settings();
    const std::string type = settings.Get(keys::RematchType);
    // The wish is used up at once, after its value was copied. Otherwise any later reload, such as
    // the one in ForceDisconnectMatch, would start the rematch again.
    settings.Set(keys::RematchType, "null");
    // The transports of the new scene attach themselves while it starts: act from its first frame on.
    co_await NextFrame{};
    if (type == "LanHost" || type == "LanClient") {
        useLan = true;
        if (!meshTransport_) {
            LogError("Rematch: no UDP mesh transport attached");
            co_return;
        }
        if (type == "LanHost") {
            meshTransport_->StartHost();
        } else {
            meshTransport_->RejoinHost();
        }
    } else if (type == "Internet") {
        useLan = false;
        ShowInternetMatchUI();
        co_await EndOfFrame{};
        if (!backendTransport_) {
            LogError("Rematch: no backend transport attached");
            co_return;
        }
        backendTransport_->Authenticate();
        // The wait also ends when the transport is detached, so that the routine does not hang on
        // a missing one. That is why the pointer is tested again afterwards.
        co_await WaitUntil{[this] { return !backendTransport_ || backendTransport_->Authenticated(); }};
        if (backendTransport_) backendTransport_->StartMatchmaking();
    } else {
        LogError("Rematch Type is null or unknown");
    }
}

// Derives the screens afresh from the manager's state in every frame, so code that changes the
// state need not touch these panels.
void GenericNetworkManager::UpdateScreens() {
    if (Button* rematch = rematchButton.get()) {
        // A LAN client has to wait for readyForRematch, while a LAN server and an internet player
        // may ask for a rematch at any time.
        rematch->interactable = (startedAs == StartedAs::LanClient && readyForRematch) ||
                                startedAs == StartedAs::LanServer || startedAs == StartedAs::Internet;
    }
    if (waitingForOtherPlayersPanel) {
        // The waiting panel needs all three: the match has not started, this device has its player
        // number, and the player object of that number exists.
        SetActive(waitingForOtherPlayersPanel, !matchStarted && playerNetworkId != -1 &&
                                                   FindIdentity(std::to_string(playerNetworkId)) != nullptr);
    }
    // Without a player number the Show methods decide which connection screen is visible. Once
    // there is one, those screens are forced off in every frame.
    if (playerNetworkId == -1) return;
    SetActive(genericNetworkUI, false);
    SetActive(backButton, false);
    SetActive(lanMatchUI, false);
    SetActive(internetMatchUI, false);
    Text* line = hostDetailsText.get();
    if (!line) return;
    // The text's parent is switched on along with it, since the line may sit in a panel that
    // starts hidden.
    if (Transform* parent = line->transform().parent())
        SetActive(Ref<SceneObject>(&parent->gameObject()), true);
    std::string address;
    int port = 0;
    // An internet player sees its display name, a LAN host its own endpoint, and a LAN client the
    // endpoint of its first peer. If the endpoint cannot be had, the old text stays.
    if (!useLan) {
        if (backendTransport_) line->text = "Player Name : " + backendTransport_->PlayerDisplayName();
    } else if (meshTransport_ && IsServer()) {
        if (meshTransport_->HostEndpoint(address, port))
            line->text = "Server hosted at " + address + ":" + std::to_string(port);
    } else if (meshTransport_ && meshTransport_->FirstPeerEndpoint(address, port)) {
        line->text = "Connected to " + address + ":" + std::to_string(port);
    }
}

void GenericNetworkManager::OnDestroy() {
    // The counterpart of SetInstance in Awake, so that the world does not keep pointing to a
    // destroyed manager.
    world().ClearInstance(this);
}

// ---------------------------------------------------------------- transports

NetTransport* GenericNetworkManager::ActiveTransport() {
    // Returns null when the transport chosen by useLan is not attached. That is logged once per
    // manager, for both transports together, because streamed state would otherwise repeat the
    // line with each send.
    NetTransport* transport = useLan ? meshTransport_ : backendTransport_;
    if (!transport && !reportedNoTransport_) {
        reportedNoTransport_ = true;
        LogError(std::string("GenericNetworkManager: no ") + (useLan ? "UDP mesh" : "backend") +
                 " transport attached; messages are not sent");
    }
    return transport;
}

// The manager's own send operations end here. Without a transport the message is dropped, but the
// local part of an operation still takes place in its caller.
void GenericNetworkManager::SendString(std::string_view msg, bool reliable) {
    if (NetTransport* transport = ActiveTransport()) transport->SendToAll(msg, reliable);
}

void GenericNetworkManager::SendStringToID(int id, std::string_view msg, bool reliable) {
    if (NetTransport* transport = ActiveTransport()) transport->SendToPlayer(id, msg, reliable);
}

// ---------------------------------------------------------------- receiving

void GenericNetworkManager::HandleIncomingMessageHelper(std::string_view msg, const NetMessageHead& head,
                                                        NetSender sender) {
    // Only the head is read before the synchronisation: kinds 1 and 8 hand the unsplit text on, so streamed
    // state costs neither a copy, an allocation nor a reference count here.
    if (!receivedFirstMessage) {
        // The synchronisation has to come before the message is handled. On a peer that is not the
        // host it destroys local copies of scene objects, and one just created by this message
        // could otherwise be destroyed with them.
        Ref<Component> self(this);
        SyncHelper();
        if (!self) return;
    }
    const int kind = head.kind;
    if (kind == static_cast<int>(NetMessageKind::Transform) ||
        kind == static_cast<int>(NetMessageKind::Animator)) {
        // Field 1 names the object whose state is streamed; without it there is nobody to deliver
        // to.
        if (!head.hasField1) return;
        SynchroniserList& list =
            kind == static_cast<int>(NetMessageKind::Transform) ? objectTransformList : objectAnimatorList;
        const SynchroniserList::Candidates& found = list.Find(head.field1, world().time().frameCount());
        const std::size_t count = found.size();
        if (count <= 1) {
            // The usual single receiver: nothing of the list is used after its call.
            if (NetworkSynchroniser* s = count ? found.front().get() : nullptr) s->MessageReceived(msg);
            return;
        }
        // A receiver may change the list or end this manager: several are copied first (on the stack for
        // the usual few).
        Ref<Component> self(this);
        // Up to four receivers are copied into the array without an allocation; with five or more
        // the whole candidate list is copied instead.
        constexpr std::size_t kFew = 4;
        std::array<Ref<NetworkSynchroniser>, kFew> few;
        SynchroniserList::Candidates many;
        if (count <= kFew) {
            std::copy(found.begin(), found.end(), few.begin());
        } else {
            many = found;
        }
        // count was read before the first call and stays valid even if the list changes. Each
        // reference is tested again because an earlier receiver may have destroyed a later one,
        // and the loop ends as soon as the manager is gone.
        for (std::size_t i = 0; i < count && self; ++i) {
            if (NetworkSynchroniser* s = (count <= kFew ? few[i] : many[i]).get()) s->MessageReceived(msg);
        }
        return;
    }
    // The kind comes from the message and Dispatch uses it as an index into kNetFieldsOfKind, so
    // numbers outside the table must stop here.
    if (kind < 0 || kind >= kNetMessageKindCount) return;
    Dispatch(kind, SplitNetFields(msg), msg, sender);
}

// Answers whether a message may be taken from this sender, without acting on it. Only the three
// kinds that destroy or replace something are split and examined. An unknown kind passes as well
// and is dropped in HandleIncomingMessageHelper, so the table index below is only ever one of
// those three.
bool GenericNetworkManager::Admits(std::string_view msg, const NetMessageHead& head, NetSender sender) {
    if (sender.viaHost) return true;
    const int kind = head.kind;
    if (kind != static_cast<int>(NetMessageKind::DestroyObject) &&
        kind != static_cast<int>(NetMessageKind::SyncObject) &&
        kind != static_cast<int>(NetMessageKind::DestroyPlayer)) {
        return true;
    }
    const NetFields f = SplitNetFields(msg);
    // A message without its fields is dropped, and logged, where it is handled.
    if (f.count < kNetFieldsOfKind[static_cast<std::size_t>(kind)]) return true;
    return Permitted(kind, f, sender);
}

// Who may destroy or replace what: an object's owner its object, the host the scene's objects and any
// player's when the player leaves, a player itself. What the host of a server-client session hands on
// it has checked itself.
bool GenericNetworkManager::Permitted(int kind, const NetFields& f, NetSender sender) {
    if (sender.viaHost) return true;
    // A sender the transport cannot name owns nothing here.
    const bool known = sender.playerId >= 0;
    int number = 0;
    switch (static_cast<NetMessageKind>(kind)) {
        case NetMessageKind::DestroyObject: {
            // A name that nobody bears passes, since there is nothing to protect; Dispatch then
            // logs that the request was dropped. For an object of player 2, sender 2 is accepted
            // while 1 and even 0 are refused, unless the message came via the host.
            const GenericNetworkIdentity* identity = FindIdentity(f[1]);
            if (!identity || (known && identity->ownerPlayerId == sender.playerId)) return true;
            RefuseFrom(sender, kind,
                       QuoteNetText(f[1]) + " is player " + std::to_string(identity->ownerPlayerId) + "'s");
            return false;
        }
        case NetMessageKind::SyncObject: {
            // An unnamed sender, with a negative id, is refused here too.
            if (sender.playerId != 0) {
                RefuseFrom(sender, kind, "only the host replaces scene objects");
                return false;
            }
            // A number that does not parse is let through on purpose: ReadInt in Dispatch logs it
            // and stops the message before anything is replaced.
            if (!ParseInt(f[2], number)) return true;
            const std::string name = InstanceName(f[1], number);
            // The whole registry is searched, not just the first match, because ReceiveSyncObject
            // destroys all objects of that name. One that belongs to a player is enough to refuse.
            for (const auto& ref : networkIdentityList) {
                if (!ref || ref->gameObject().name != name || ref->ownerPlayerId == 0) continue;
                RefuseFrom(sender, kind,
                           QuoteNetText(name) + " is player " + std::to_string(ref->ownerPlayerId) + "'s");
                return false;
            }
            return true;
        }
        case NetMessageKind::DestroyPlayer:
            // Player 2 may remove player 2 but not player 3, and the host may remove either. Text
            // that is no integer passes here and is rejected by ReadInt.
            if (!ParseInt(f[1], number) || (known && (sender.playerId == 0 || sender.playerId == number)))
                return true;
            RefuseFrom(sender, kind,
                       "only the host or player " + std::to_string(number) + " itself removes player " +
                           std::to_string(number));
            return false;
        default:
            return true;
    }
}

// Logs the first refusal of each sender only, and stops adding senders at kMaxLoggedSenders, so
// repeated messages fill neither the log nor the set. The refusal itself does not depend on this:
// the caller returns false either way.
void GenericNetworkManager::RefuseFrom(NetSender sender, int kind, std::string_view why) {
    if (refusedSenders_.contains(sender.playerId) || refusedSenders_.size() >= kMaxLoggedSenders) return;
    refusedSenders_.insert(sender.playerId);
    LogError("Ignored network message of kind " + std::to_string(kind) + " from player " +
             std::to_string(sender.playerId) + ": " + std::string(why));
}

// Once this returns true, indices below count may be read from f.
bool GenericNetworkManager::NeedFields(int kind, const NetFields& f, std::size_t count) {
    if (f.count >= count) return true;
    LogError("Dropped network message of kind " + std::to_string(kind) + ": too few fields (" +
             std::to_string(f.count) + ", needs " + std::to_string(count) + ")");
    return false;
}

// out may be used only after a true result. The log line gives the field's index, and its text
// goes through QuoteNetText because it comes from a peer.
bool GenericNetworkManager::ReadInt(int kind, const NetFields& f, std::size_t index, int& out) {
    if (ParseInt(f[index], out)) return true;
    LogError("Dropped network message of kind " + std::to_string(kind) + ": field " + std::to_string(index) +
             " is not an integer: " + QuoteNetText(f[index]));
    return false;
}

// Reads in the manager's numberFormat, so the peers have to write real numbers in that same
// format.
bool GenericNetworkManager::ReadReal(int kind, const NetFields& f, std::size_t index, float& out) {
    if (ParseReal(f[index], out, numberFormat)) return true;
    LogError("Dropped network message of kind " + std::to_string(kind) + ": field " + std::to_string(index) +
             " is not a real number: " + QuoteNetText(f[index]));
    return false;
}

// Fields 3 to 5 are the position and 6 to 8 the rotation in Euler angles, the order in which the
// spawn and sync messages are written. The chain stops at the first bad field, so one message
// gives one log line.
bool GenericNetworkManager::ReadPose(int kind, const NetFields& f, Vector3& outPos, Vector3& outRot) {
    return ReadReal(kind, f, 3, outPos.x) && ReadReal(kind, f, 4, outPos.y) &&
           ReadReal(kind, f, 5, outPos.z) && ReadReal(kind, f, 6, outRot.x) &&
           ReadReal(kind, f, 7, outRot.y) && ReadReal(kind, f, 8, outRot.z);
}

// Each kind logs first where it has a log line, then reads all its fields, then acts: a field that is
// missing or does not parse stops the message there, and what happened before it (the synchronisation,
// the log line) stays.
void GenericNetworkManager::Dispatch(int kind, const NetFields& f, std::string_view msg, NetSender sender) {
    const auto k = static_cast<NetMessageKind>(kind);
    if (k == NetMessageKind::SpawnPlayer) LogInfo("player network spawn : " + std::string(msg));
    if (k == NetMessageKind::CallbackSimple) LogInfo("Debug message : " + std::string(msg));
    // The field count is checked before the rights, because Permitted reads fields 1 and 2.
    if (!NeedFields(kind, f, kNetFieldsOfKind[static_cast<std::size_t>(kind)])) return;
    // Tested here as well as in Admits, so that the rule holds directly before the action however
    // the message arrived.
    if (!Permitted(kind, f, sender)) return;

    int id = 0;
    switch (k) {
        case NetMessageKind::SpawnPlayer: {
            int networkId = 0;
            // Both numbers are read before anything is spawned, so a bad second field leaves no
            // half-handled player.
            if (!ReadInt(kind, f, 1, id) || !ReadInt(kind, f, 2, networkId)) return;
            Ref<Component> self(this);
            SpawnPlayerPrefab(id);
            if (!self) return;
            // On a LAN the first spawn message gives this device its number, and later ones, for
            // other players, leave it alone. Over the backend the number follows from the
            // transport, which counts peers from 1: peer 3 is player 2.
            if (useLan) {
                if (playerNetworkId == -1) playerNetworkId = networkId;
            } else if (backendTransport_ && backendTransport_->OwnPeerNumber() >= 1) {
                playerNetworkId = backendTransport_->OwnPeerNumber() - 1;
            }
            return;
        }
        case NetMessageKind::SpawnObject:
        case NetMessageKind::SyncObject: {
            Vector3 pos, rot;
            if (!ReadInt(kind, f, 2, id) || !ReadPose(kind, f, pos, rot)) return;
            const std::string name = InstanceName(f[1], id);
            // Both kinds create a named copy. A spawned object belongs to its sender and is added
            // beside what exists; a synchronised one belongs to the host and replaces objects of
            // the same name.
            if (k == NetMessageKind::SpawnObject) {
                ReceiveSpawnObject(f, name, pos, rot, sender);
            } else {
                ReceiveSyncObject(f, name, pos, rot);
            }
            return;
        }
        case NetMessageKind::DestroyObject:
            if (GenericNetworkIdentity* identity = FindIdentity(f[1])) {
                DestroyIdentityObject(*identity);
            } else {
                LogInfo("Dropped destroy request: no network identity named " + QuoteNetText(f[1]));
            }
            return;
        case NetMessageKind::DestroyPlayer:
            // Turning the number back into text gives the plain decimal form that player objects
            // are named by.
            if (ReadInt(kind, f, 1, id)) DestroyPlayerObjects(std::to_string(id));
            return;
        case NetMessageKind::MethodNamePlayer:
            if (!ReadInt(kind, f, 1, id)) return;
            // The id is the position the sender wrote from its own settings, so a device holding
            // that same position, the sender included, skips the call.
            if (id != world().settings().Get(keys::MyPlayerPos)) InvokeOnManager(f[2]);
            return;
        case NetMessageKind::Text:
            LogInfo(f[1]);
            return;
        case NetMessageKind::RpcSimple:
            // Field 1 is the object's name, field 2 the type and field 3 the method, followed by
            // arguments if there are any. The ById kinds carry a player id in field 1, which moves
            // each of the others up by one.
            CallRemoteProcedure(f[1], f[3], MethodArg{});
            return;
        case NetMessageKind::RpcByIdSimple:
            if (ReadInt(kind, f, 1, id)) CallRemoteProcedure(f[2], f[4], MethodArg{});
            return;
        case NetMessageKind::RpcArgsSimple:
            CallRemoteProcedure(f[1], f[3], MethodArg{DecodeArgs(f[4])});
            return;
        case NetMessageKind::RpcByIdArgsSimple:
            if (ReadInt(kind, f, 1, id)) CallRemoteProcedure(f[2], f[4], MethodArg{DecodeArgs(f[5])});
            return;
        case NetMessageKind::RpcArgsComplex:
            CallRemoteProcedure(f[1], f[3], MethodArg{DecodeArgSet(f[4])});
            return;
        case NetMessageKind::RpcByIdArgsComplex:
            if (ReadInt(kind, f, 1, id)) CallRemoteProcedure(f[2], f[4], MethodArg{DecodeArgSet(f[5])});
            return;
        case NetMessageKind::ConnectClientToIp:
            if (ReadInt(kind, f, 2, id)) ReceiveConnectToIp(f, id);
            return;
        case NetMessageKind::UpdatePlayerIds:
            if (!ReadInt(kind, f, 1, id)) return;
            // Renumbering below 0 or past a player still in the session would give two players one name.
            if (id < 0 || FindIdentity(std::to_string(id))) {
                LogError("Dropped network message of kind 16: player " + std::to_string(id) +
                         (id < 0 ? " is not a player id" : " is still in the session"));
                return;
            }
            // The departed player's object must be gone by now, hence DestroyPlayer is sent before
            // this kind. With 1 gone from 0, 1 and 2, player 2 becomes 1; a repeated message for 1
            // then finds that name in use and is dropped by the test above.
            UpdatePlayerNamesAndNetworkIds(id);
            return;
        case NetMessageKind::CallbackSimple:
            CallOnCallbackObject(f[1]);
            return;
        case NetMessageKind::RpcOnNetworkManager:
            InvokeOnManager(f[1]);
            return;
        case NetMessageKind::Transform:
        case NetMessageKind::Animator:
            // HandleIncomingMessageHelper has already delivered these two kinds and returned
            // before the message was split.
            return;
    }
}

// Limits how many living objects other peers can have made here, counting spawned and synchronised
// ones together. References to destroyed objects are erased first, so each destruction makes room
// again: with a limit of 100 and 100 alive the next is refused, with 99 it is accepted.
bool GenericNetworkManager::RemoteObjectAllowed(int kind) {
    std::erase_if(remoteObjects_, [](const Ref<SceneObject>& o) { return !o; });
    if (static_cast<int>(remoteObjects_.size()) < maxRemoteObjects) return true;
    LogError("Dropped network message of kind " + std::to_string(kind) + ": " +
             std::to_string(remoteObjects_.size()) +
             " objects made by other peers are alive (maxRemoteObjects)");
    return false;
}

void GenericNetworkManager::ReceiveSpawnObject(const NetFields& f, const std::string& name, Vector3 pos,
                                               Vector3 rot, NetSender sender) {
    // A peer can only name templates listed in networkPrefabList; any other name ends here, before
    // something is created.
    const TemplateRef* prefab = FindNetworkPrefab(f[1]);
    if (!prefab) {
        LogError("Dropped spawn request: no network prefab named " + QuoteNetText(f[1]));
        return;
    }
    if (!RemoteObjectAllowed(static_cast<int>(NetMessageKind::SpawnObject))) return;
    SceneObject* copy = InstantiateNamed(*prefab, name, pos, rot);
    if (!copy) return;
    // Counted before the identity is looked for, so a template without one uses up the limit too.
    remoteObjects_.emplace_back(copy);
    if (auto* identity = copy->GetComponentInChildren<GenericNetworkIdentity>(true)) {
        identity->originalName = std::string(f[1]);
        identity->networkInstantiated = true;
        // Permitted compares later destroy requests with this id, so the sender can remove its
        // object again.
        identity->ownerPlayerId = sender.playerId;
    }
}

void GenericNetworkManager::ReceiveSyncObject(const NetFields& f, const std::string& name, Vector3 pos,
                                              Vector3 rot) {
    // Several objects may bear the name, so the loop runs until none is left. It ends because
    // DestroyIdentityObject takes the entry out of the registry at once.
    while (GenericNetworkIdentity* old = FindIdentity(name))
        DestroyIdentityObject(*old);
    const TemplateRef* prefab = FindNetworkPrefab(f[1]);
    if (!prefab) {
        LogError("Dropped sync request: no network prefab named " + QuoteNetText(f[1]));
        return;
    }
    if (!RemoteObjectAllowed(static_cast<int>(NetMessageKind::SyncObject))) return;
    SceneObject* copy = InstantiateNamed(*prefab, name, pos, rot);
    if (!copy) return;
    remoteObjects_.emplace_back(copy);
    if (auto* identity = copy->GetComponentInChildren<GenericNetworkIdentity>(true)) {
        identity->originalName = std::string(f[1]);
        // Replaced scene objects belong to the host, who alone may send this kind.
        identity->ownerPlayerId = 0;
    }
}

void GenericNetworkManager::ReceiveConnectToIp(const NetFields& f, int port) {
    // The address comes from a peer: only a dotted IPv4 address and a real port reach the transport.
    in_addr parsed{};
    // inet_pton needs zero-terminated text, which a view does not promise, so the field is copied.
    // The function returns 1 only for a valid address: "localhost" is dropped, as is port 65536,
    // while 65535 passes. The parsed form is not used further; the transport gets the text.
    const std::string ip(f[1]);
    if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1 || port < 1 || port > 65535) {
        LogError("Dropped connect request: " + QuoteNetText(f[1]) + " port " + std::to_string(port) +
                 " is not an IPv4 address and port");
        return;
    }
    if (!meshTransport_) {
        LogError("Dropped connect request: no UDP mesh transport attached");
        return;
    }
    meshTransport_->MeshConnect(ip, port);
}

// ---------------------------------------------------------------- named calls

bool GenericNetworkManager::CallRemoteProcedure(std::string_view senderNetworkIdentityName,
                                                std::string_view methodName, const MethodArg& arg) {
    // Used for calls from peers and, through SendRpc, for the sender's own call. The method is
    // looked for on the object that bears the name, and false means that nothing received it.
    GenericNetworkIdentity* target = FindIdentity(senderNetworkIdentityName);
    if (!target) {
        LogInfo("Dropped remote procedure " + QuoteNetText(methodName) + ": no network identity named " +
                QuoteNetText(senderNetworkIdentityName));
        return false;
    }
    SceneObject& object = target->gameObject();
    // The path is taken before the call, because a call may destroy the object and the error line
    // below must not read from it.
    const std::string path = object.Path();
    if (object.BroadcastRemoteCall(methodName, arg) > 0) return true;
    LogError("Remote procedure " + QuoteNetText(methodName) + " has no receiver on '" + path + "'");
    return false;
}

bool GenericNetworkManager::CallOnCallbackObject(std::string_view methodName) {
    // The target is fixed by the scene, so a message chooses only the method and not the object.
    SceneObject* target = callbackObject.get();
    if (!target) {
        LogError("Callback object not assigned in Generic Network Manager");
        return false;
    }
    // Taken before the call for the same reason as in CallRemoteProcedure: the target may not
    // outlive it.
    const std::string path = target->Path();
    if (target->BroadcastRemoteCall(methodName, MethodArg{}) > 0) return true;
    LogError("Callback " + QuoteNetText(methodName) + " has no receiver on '" + path + "'");
    return false;
}

bool GenericNetworkManager::InvokeOnManager(std::string_view methodName) {
    // Being listed in Reflect is not enough: the entry must be marked remote and take no
    // arguments. This also applies to the local call made by SendRPCOnNetworkManager.
    const MethodInfo* method = Type() ? Type()->FindMethod(methodName) : nullptr;
    if (!method || !method->remote || method->argForm != "none") {
        LogError("refused remote call of " + QuoteNetText(methodName) +
                 " on the network manager: the method is not remote-callable");
        return false;
    }
    Invoke(methodName, 0.0f);
    // Says that the method was accepted, not that it has already run.
    return true;
}

// ---------------------------------------------------------------- sending operations

void GenericNetworkManager::SendNetworkSpawnPlayer(int playerId, int networkId) {
    // Only sends; this device does not spawn the player here. Receivers use playerId as the
    // object's name and spawn point, and on a LAN one that has no number yet adopts networkId.
    SendString(Write().Kind(NetMessageKind::SpawnPlayer).Int(playerId).Int(networkId).str(), true);
}

// The others are told first, then the same removal is made on this device.
void GenericNetworkManager::SendNetworkDestroyPlayer(int id) {
    SendString(Write().Kind(NetMessageKind::DestroyPlayer).Int(id).str(), true);
    DestroyPlayerObjects(std::to_string(id));
}

SceneObject* GenericNetworkManager::SendNetworkSpawnObject(std::string_view networkIdentityName, Vector3 pos,
                                                           Vector3 rot) {
    const TemplateRef* prefab = FindNetworkPrefab(networkIdentityName);
    if (!prefab) {
        LogError("SendNetworkSpawnObject: no network prefab named " + QuoteNetText(networkIdentityName));
        return nullptr;
    }
    // The copy starts out under the plain template name, because its final name needs the instance
    // number, which exists only once the object does.
    SceneObject* copy = InstantiateNamed(*prefab, std::string(networkIdentityName), pos, rot);
    if (!copy) return nullptr;
    const int instance = NetworkInstanceNumber(*copy);
    copy->name = InstanceName(networkIdentityName, instance);
    // InstantiateNamed already did this for the temporary name; the renaming above makes it
    // necessary again.
    NetworkNamesChanged();
    if (auto* identity = copy->GetComponentInChildren<GenericNetworkIdentity>(true)) {
        identity->originalName = std::string(networkIdentityName);
        identity->ownerPlayerId = playerNetworkId;
    }
    // Sending may run code that destroys the new object, for instance when a transport loops a
    // message back. The reference then gives the caller null and not a dangling pointer.
    Ref<SceneObject> alive(copy);
    SendString(Write()
                   .Kind(NetMessageKind::SpawnObject)
                   .Text(networkIdentityName)
                   .Int(instance)
                   .Real(pos.x)
                   .Real(pos.y)
                   .Real(pos.z)
                   .Real(rot.x)
                   .Real(rot.y)
                   .Real(rot.z)
                   .str(),
               true);
    return alive.get();
}

// The message is written before the object is destroyed, since the view passed in may be the
// object's own name. It is sent even if this device knows no such object.
void GenericNetworkManager::SendNetworkDestroyObject(std::string_view networkIdentityInstanceName) {
    SendString(Write().Kind(NetMessageKind::DestroyObject).Text(networkIdentityInstanceName).str(), true);
    if (GenericNetworkIdentity* identity = FindIdentity(networkIdentityInstanceName)) {
        DestroyIdentityObject(*identity);
    }
}

// Tells the peers to replace their copy and changes nothing here. instanceID must be the decimal
// text of an int, because receivers parse it as one and drop the message otherwise.
void GenericNetworkManager::SyncNetworkObject(std::string_view networkIdentityName,
                                              std::string_view instanceID, Vector3 pos, Vector3 rot) {
    SendString(Write()
                   .Kind(NetMessageKind::SyncObject)
                   .Text(networkIdentityName)
                   .Text(instanceID)
                   .Real(pos.x)
                   .Real(pos.y)
                   .Real(pos.z)
                   .Real(rot.x)
                   .Real(rot.y)
                   .Real(rot.z)
                   .str(),
               true);
}

// The own position travels along so that a receiver can tell its own message and skip it. The
// method is not called here.
void GenericNetworkManager::SendMethodNamePlayer(std::string_view methodName) {
    const int position = world().settings().Get(keys::MyPlayerPos);
    SendString(Write().Kind(NetMessageKind::MethodNamePlayer).Int(position).Text(methodName).str(), true);
}

// Runs the callback on the peers and on this device, so the caller must not call it a second time
// itself.
void GenericNetworkManager::SendCallbackSimple(std::string_view methodName) {
    SendString(Write().Kind(NetMessageKind::CallbackSimple).Text(methodName).str(), true);
    CallOnCallbackObject(methodName);
}

void GenericNetworkManager::SendRPCOnNetworkManager(std::string_view methodName, bool invokeOnSelf) {
    SendString(Write().Kind(NetMessageKind::RpcOnNetworkManager).Text(methodName).str(), true);
    if (invokeOnSelf) InvokeOnManager(methodName);
}

// The common path of the six RPC senders below. The kind, the presence of toNetworkID and the form
// of args must agree, because the receiver picks field positions and decoder by the kind alone.
void GenericNetworkManager::SendRpc(NetMessageKind kind, std::optional<int> toNetworkID,
                                    std::string_view senderNetworkIdentityName, std::string_view type,
                                    std::string_view methodName, const MethodArg& args, bool invokeOnSender) {
    NetMessageWriter message = Write();
    message.Kind(kind);
    if (toNetworkID) message.Int(*toNetworkID);
    message.Text(senderNetworkIdentityName).Text(type).Text(methodName);
    // At most one of these two lines applies, as args holds one form at a time. Without arguments
    // no field is added after the method name.
    if (const auto* list = std::get_if<StringArray>(&args)) message.Args(*list);
    if (const auto* lists = std::get_if<StringArrayList>(&args)) message.ArgSet(*lists);
    SendString(message.str(), true);
    // The local call gets the original arguments, not the text that was sent.
    if (invokeOnSender) CallRemoteProcedure(senderNetworkIdentityName, methodName, args);
}

void GenericNetworkManager::SendRPCSimple(std::string_view senderNetworkIdentityName, std::string_view type,
                                          std::string_view methodName, bool invokeOnSender) {
    SendRpc(NetMessageKind::RpcSimple, std::nullopt, senderNetworkIdentityName, type, methodName, MethodArg{},
            invokeOnSender);
}

void GenericNetworkManager::SendRPCbyIDSimple(int toNetworkID, std::string_view senderNetworkIdentityName,
                                              std::string_view type, std::string_view methodName,
                                              bool invokeOnSender) {
    SendRpc(NetMessageKind::RpcByIdSimple, toNetworkID, senderNetworkIdentityName, type, methodName,
            MethodArg{}, invokeOnSender);
}

// A flat list of strings goes with the ArgsSimple kinds, which the receiver reads with DecodeArgs.
void GenericNetworkManager::SendRPCArgsSimple(std::string_view senderNetworkIdentityName,
                                              std::string_view type, std::string_view methodName,
                                              const StringArray& args, bool invokeOnSender) {
    SendRpc(NetMessageKind::RpcArgsSimple, std::nullopt, senderNetworkIdentityName, type, methodName,
            MethodArg{args}, invokeOnSender);
}

void GenericNetworkManager::SendRPCbyIDArgsSimple(int toNetworkID, std::string_view senderNetworkIdentityName,
                                                  std::string_view type, std::string_view methodName,
                                                  const StringArray& args, bool invokeOnSender) {
    SendRpc(NetMessageKind::RpcByIdArgsSimple, toNetworkID, senderNetworkIdentityName, type, methodName,
            MethodArg{args}, invokeOnSender);
}

// A list of string lists goes with the ArgsComplex kinds, read with DecodeArgSet. Under an
// ArgsSimple kind the receiver would decode it in the wrong form.
void GenericNetworkManager::SendRPCArgsComplex(std::string_view senderNetworkIdentityName,
                                               std::string_view type, std::string_view methodName,
                                               const StringArrayList& args, bool invokeOnSender) {
    SendRpc(NetMessageKind::RpcArgsComplex, std::nullopt, senderNetworkIdentityName, type, methodName,
            MethodArg{args}, invokeOnSender);
}

void GenericNetworkManager::SendRPCbyIDArgsComplex(int toNetworkID,
                                                   std::string_view senderNetworkIdentityName,
                                                   std::string_view type, std::string_view methodName,
                                                   const StringArrayList& args, bool invokeOnSender) {
    SendRpc(NetMessageKind::RpcByIdArgsComplex, toNetworkID, senderNetworkIdentityName, type, methodName,
            MethodArg{args}, invokeOnSender);
}

// Receivers accept only a dotted IPv4 address and a port from 1 to 65535, so a host name passed
// here would be dropped by them.
void GenericNetworkManager::SendConnectClientToIp(std::string_view ip, int port) {
    SendString(Write().Kind(NetMessageKind::ConnectClientToIp).Text(ip).Int(port).str(), true);
}

// To be called after SendNetworkDestroyPlayer for the same id, as OnPeerDisconnected does. All
// devices make the same renumbering, which keeps the names equal.
void GenericNetworkManager::UpdatePlayerNamesAndNetworkIdsOverNetwork(int disconnectedID) {
    SendString(Write().Kind(NetMessageKind::UpdatePlayerIds).Int(disconnectedID).str(), true);
    UpdatePlayerNamesAndNetworkIds(disconnectedID);
}

// ---------------------------------------------------------------- registries and players

GenericNetworkIdentity* GenericNetworkManager::FindIdentity(std::string_view name) const {
    // Compares the exact name, without trimming, and returns the first living match or null. The
    // pointer is good only until that object is destroyed, so it should not be stored.
    for (const auto& ref : networkIdentityList) {
        GenericNetworkIdentity* identity = ref.get();
        if (identity && identity->gameObject().name == name) return identity;
    }
    return nullptr;
}

void GenericNetworkManager::DestroyIdentityObject(GenericNetworkIdentity& identity) {
    // The entry goes before the object, so the name is free at once and a search no longer finds
    // it. This changes networkIdentityList and must not be called from a loop over that list.
    std::erase_if(networkIdentityList,
                  [&](const Ref<GenericNetworkIdentity>& r) { return r.get() == &identity; });
    world().Destroy(&identity.gameObject());
}

void GenericNetworkManager::DestroyPlayerObjects(const std::string& name) {
    auto named = [&](const Ref<GenericNetworkIdentity>& r) { return r && r->gameObject().name == name; };
    // A synchroniser belongs to the player if its identity has the name. The test reads the name
    // from the living object, so the lists are cleared before Destroy.
    auto ofName = [&](const Ref<NetworkSynchroniser>& s) { return s && named(s->nIdentity); };
    SceneObject* object = nullptr;
    // The object is looked up before the registry entry is erased, as it could not be found by
    // name afterwards.
    if (GenericNetworkIdentity* identity = FindIdentity(name)) object = &identity->gameObject();
    std::erase_if(networkIdentityList, named);
    objectTransformList.EraseIf(ofName);
    objectAnimatorList.EraseIf(ofName);
    if (object) world().Destroy(object);
}

void GenericNetworkManager::SyncHelper() {
    if (receivedFirstMessage) return;
    // Set first: the host's steps send messages, and a transport that loops one back must not restart this.
    receivedFirstMessage = true;
    // Works on a copy, because a step may destroy its object and so change the registry. Each
    // reference is tested in the loop, since an earlier step may have removed a later object.
    const std::vector<Ref<GenericNetworkIdentity>> identities = networkIdentityList;
    for (const auto& ref : identities) {
        if (GenericNetworkIdentity* identity = ref.get())
            identity->SyncNetworkIdsAcrossNetworkForExistingObjects();
    }
}

// Creates the player's object at its spawn point and returns true only if a new one was made. A
// repeated spawn message for a player already present does nothing, and so does a call while
// allowPlayerSpawning is off.
bool GenericNetworkManager::SpawnPlayerPrefab(int id) {
    const std::string name = std::to_string(id);
    for (const auto& ref : networkIdentityList) {
        if (ref && Trim(ref->gameObject().name) == name) return false;
    }
    if (!allowPlayerSpawning) return false;
    // spawnPosition is filled by SetMatchInfo: with four points the ids 0 to 3 are valid. A point
    // that has been destroyed since then is refused as well.
    if (id < 0 || static_cast<std::size_t>(id) >= spawnPosition.size() ||
        !spawnPosition[static_cast<std::size_t>(id)]) {
        LogError("SpawnPlayerPrefab: no spawn point for player " + name);
        return false;
    }
    Transform& point = *spawnPosition[static_cast<std::size_t>(id)];
    SceneObject* object = world().Instantiate(playerPrefab.name, point.position(), point.rotation());
    if (!object) return false;
    object->name = name;
    if (auto* identity = object->GetComponentInChildren<GenericNetworkIdentity>(true)) {
        identity->ownerPlayerId = id;
        // Registered now and not only when the identity starts, so a second spawn message arriving
        // before that already finds the player. The later registration adds nothing, because an
        // entry is added only if absent. Name and owner are set beforehand, so the entry is
        // complete from the beginning.
        identity->RegisterObject();
    }
    return true;
}

// Closes the gap a departed player leaves. If 1 of the players 0 to 3 leaves, 2 becomes 1 and 3
// becomes 2. Each object is judged by its own number and renamed once, so the order of the
// registry does not matter.
void GenericNetworkManager::UpdatePlayerNamesAndNetworkIds(int disconnectedId) {
    for (const auto& ref : networkIdentityList) {
        GenericNetworkIdentity* identity = ref.get();
        int number = 0;
        if (identity && identity->player && ParseInt(identity->gameObject().name, number) &&
            number > disconnectedId) {
            identity->gameObject().name = std::to_string(number - 1);
        }
        // What the departed player made is the host's to remove from now on.
        if (identity && identity->ownerPlayerId == disconnectedId) {
            identity->ownerPlayerId = 0;
        } else if (identity && identity->ownerPlayerId > disconnectedId) {
            --identity->ownerPlayerId;
        }
    }
    NetworkNamesChanged();
    // This device's own number moves down like the others. An unassigned -1 stays, because it is
    // below any player id.
    if (playerNetworkId > disconnectedId) --playerNetworkId;
}

// XOR with a fixed salt can be undone, so different objects of this device keep different numbers:
// with salt 12, ids 5 and 6 give 9 and 10. The salt is drawn in Awake and must not change while
// names made with it are in use.
int GenericNetworkManager::NetworkInstanceNumber(const SceneObject& object) const {
    return object.GetInstanceID() ^ nameSalt_;
}

// Unset slots are skipped. The pointer leads into networkPrefabList and is valid only until that
// list changes.
const TemplateRef* GenericNetworkManager::FindNetworkPrefab(std::string_view name) const {
    for (const TemplateRef& prefab : networkPrefabList) {
        if (!prefab.empty() && prefab.name == name) return &prefab;
    }
    return nullptr;
}

// rot holds Euler angles, as in the messages. The result is null when the template could not be
// instantiated, and callers have to test for it.
SceneObject* GenericNetworkManager::InstantiateNamed(const TemplateRef& prefab, const std::string& name,
                                                     Vector3 pos, Vector3 rot) {
    SceneObject* copy = world().Instantiate(prefab.name, pos, Quaternion::Euler(rot));
    if (copy) copy->name = name;
    NetworkNamesChanged();
    return copy;
}

// The synchroniser lists find receivers by object name, so an answer remembered from before a
// renaming could deliver state to the wrong object. Call this after changing the name of a
// networked object.
void GenericNetworkManager::NetworkNamesChanged() {
    objectTransformList.Invalidate();
    objectAnimatorList.Invalidate();
}

}  // namespace rs
