/*
 * Drives a two-state toggle held in trackingOn. ToggleTracking either shows and places the stage
 * and brings in a vehicle, or hides the stage and takes the vehicle away. The vehicle comes from
 * the current mission, from the hangar choice or, in a duel, from a spawn announced to the peers.
 * PlaceStage records the anchor in spawnSpritePos, and Anchor pulls the stage back to it in Update
 * and LateUpdate. In a duel, spawn messages are bracketed by callbacks that open and close
 * allowPlayerSpawning, and a last callback puts the vehicles under the selected match's props.
 */
#include "arstage/spawn_script.h"

#include "arstage/check_gyroscope.h"
#include "arstage/duel_state.h"
#include "arstage/spawn_target.h"
#include "arstage/stage_seams.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/match_info.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/device/world_tracking_controller.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/text.h"

namespace rs {

// The Remote names are the strings passed to SendCallbackSimple, so a rename has to change both
// places.
void SpawnScript::Reflect(TypeBuilder<SpawnScript>& t) {
    t.Field("trackingOn", &SpawnScript::trackingOn)
        .Field("player", &SpawnScript::player)
        .Field("st", &SpawnScript::st)
        .Field("missions", &SpawnScript::missions)
        .Field("spawnSpritePos", &SpawnScript::spawnSpritePos)
        .Method("ToggleTracking", &SpawnScript::ToggleTracking)
        .Method("OnPeerConnected", &SpawnScript::OnPeerConnected)
        .Remote("Callback_NetworkAutoSpawnPlayerOn", &SpawnScript::Callback_NetworkAutoSpawnPlayerOn)
        .Remote("Callback_NetworkAutoSpawnPlayerOff", &SpawnScript::Callback_NetworkAutoSpawnPlayerOff)
        .Remote("Callback_SetPlayerParent", &SpawnScript::Callback_SetPlayerParent);
}
RS_COMPONENT(SpawnScript)

bool SpawnScript::Multiplayer() const {
    const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
    return cg && cg->useMultiplayer;
}

void SpawnScript::Start() {
    // The placed helicopter is stored before the routine below starts, because
    // HidePlacedHelicopter copies `player` on its first step to know what to hide.
    if (!Multiplayer() && !missions) {
        if (SceneObject* placed = world().FindWithTag("Player")) {
            player = placed;
            placed->SetActive(false);
        }
    }
    if (SceneObject* holder = world().Find("Text_Gyroscope")) {
        const CheckGyroscope* cg = holder->GetComponent<CheckGyroscope>();
        if (cg && cg->xrCamera) st = cg->xrCamera->GetComponent<SpawnTarget>();
    }
    if (const CheckGyroscope* cg = world().Instance<CheckGyroscope>(); cg && cg->xrController)
        xrController = cg->xrController->GetComponent<WorldTrackingController>();
    if (!Multiplayer()) {
        if (SceneObject* top = world().Find("Panel_Top")) {
            // The loop does not stop at a match, so the last component offering a VehicleSelection
            // wins. It is kept as a plain Component and cast back in SpawnFromHangar.
            for (const auto& c : top->components()) {
                if (dynamic_cast<VehicleSelection*>(c.get())) pc = c.get();
            }
        }
    }
    if (missions) {
        ShowReticle();
    } else {
        StartRoutine(HidePlacedHelicopter());
    }
}

TimedRoutine SpawnScript::HidePlacedHelicopter() {
    ShowReticle();
    // The helicopter placed in the scene may be re-activated by its own start-up; hide it a few times.
    // Only that one: a helicopter spawned meanwhile becomes `player` and must stay visible.
    Ref<SceneObject> placed = player;
    // The first pass hides at once and the other five follow 0.1 s apart, so the hiding ends after
    // about half a second.
    for (int i = 0; i < 6; ++i) {
        if (i > 0) co_await WaitSeconds{0.1f};
        if (placed) placed->SetActive(false);
    }
    ShowReticle();
}

void SpawnScript::Update() {
    // While the lookup in Start has given no reticle, the tagged camera is tried on each update.
    if (!st) {
        if (SceneObject* cam = world().FindWithTag("MainCamera")) st = cam->GetComponent<SpawnTarget>();
    }
    if (Multiplayer()) ShowMatchProps();
    Anchor();
}

namespace {

// Gives null for a negative id or one past the end: with 3 match types, ids 0 to 2 are valid. The
// result points into matchData, so use it at once and do not store it.
const MatchData* SelectedMatch(const GenericNetworkManager& m) {
    if (!m.matchInfo || m.selectedMatchID < 0) return nullptr;
    const auto& types = m.matchInfo->matchData;
    const auto index = static_cast<std::size_t>(m.selectedMatchID);
    return index < types.size() ? &types[index] : nullptr;
}

}  // namespace

// While trackingOn is false nothing counts as selected, so the props of all match types are hidden
// together with the stage.
void SpawnScript::ShowMatchProps() {
    const GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
    if (!m || !m->matchInfo) return;
    // Match types may share their props: a holder shows when it is the selected type's.
    const MatchData* selected = trackingOn ? SelectedMatch(*m) : nullptr;
    const SceneObject* shown = selected ? selected->matchObjectHolder.get() : nullptr;
    for (const MatchData& type : m->matchInfo->matchData) {
        SceneObject* holder = type.matchObjectHolder.get();
        // Holders are compared, not types: if types 0 and 1 share a holder and 0 is selected,
        // comparing types would switch the holder off again at 1.
        const bool show = holder == shown;
        // With nothing selected, a type without a holder also compares equal to `shown`, hence the
        // null test. SetActive is called just on a change.
        if (holder && holder->ActiveSelf() != show) holder->SetActive(show);
    }
}

// Checks a second time, so that a move made by another component's Update is undone in the same
// frame.
void SpawnScript::LateUpdate() {
    Anchor();
}

// A drift of 0.02 is left alone, while 0.04 puts the stage exactly back on the anchor. Code that
// moves the stage on purpose must update spawnSpritePos too, as PlaceStage does, or the move is
// undone here. Rotation is not touched.
void SpawnScript::Anchor() {
    const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
    if (!cg || !cg->arPlane) return;
    Transform& stage = cg->arPlane->transform();
    if (Vector3::Distance(stage.position(), spawnSpritePos) > kAnchorTolerance)
        stage.SetPosition(spawnSpritePos);
}

void SpawnScript::ShowReticle() {
    if (!st) return;
    if (st->spawnSprite) st->spawnSprite->gameObject().SetActive(true);
    st->SetEnabled(true);
}

void SpawnScript::HideReticle() {
    if (!st) return;
    if (st->spawnSprite) st->spawnSprite->gameObject().SetActive(false);
    st->SetEnabled(false);
}

void SpawnScript::SetLabel(const char* text) {
    if (Text* label = gameObject().GetComponentInChildren<Text>(true)) label->text = text;
}

// The stage goes to the reticle's hit point, or to the origin without a reticle. The anchor is the
// sprite's position when there is one; otherwise it is the stage position just set, so the order
// of the two lines matters.
void SpawnScript::PlaceStage(SceneObject& stage) {
    stage.transform().SetPosition(st ? st->hit.point : Vector3::zero());
    spawnSpritePos = st && st->spawnSprite ? st->spawnSprite->position() : stage.transform().position();
}

// Both directions end by flipping trackingOn and switching the reticle the opposite way: it shows
// while the user is choosing a place and is hidden while a vehicle is out.
void SpawnScript::ToggleTracking() {
    if (GenericNetworkManager* m = Multiplayer() ? world().Instance<GenericNetworkManager>() : nullptr) {
        m->allowPlayerSpawning = false;
        // A later spawn puts the vehicle back where it was.
        const auto own = static_cast<std::size_t>(m->playerNetworkId);
        // A negative id is ruled out along with one past the end, and a slot in the list may be
        // empty; in those cases the old spawn pose stays.
        if (player && m->playerNetworkId >= 0 && own < m->spawnPosition.size() && m->spawnPosition[own]) {
            m->spawnPosition[own]->SetPosition(player->transform().position());
            m->spawnPosition[own]->SetEulerAngles(player->transform().eulerAngles());
        }
    }
    CheckGyroscope* cg = world().Instance<CheckGyroscope>();
    SceneObject* stage = cg ? cg->arPlane.get() : nullptr;
    MissionStage* mission = missions ? world().Instance<MissionStage>() : nullptr;
    if (!stage) LogError("SpawnScript: the scene has no stage root (CheckGyroscope.arPlane)");

    // The label names what the next press will do, not the present state.
    if (trackingOn) {
        SetLabel("SPAWN PLAYER");
        if (xrController) xrController->Recenter();
        if (stage) {
            PlaceStage(*stage);
            stage->SetActive(false);
        }
        if (missions) {
            if (SceneObject* current = mission ? mission->CurrentMissionObject() : nullptr)
                current->SetActive(false);
        } else {
            DestroyOwnVehicle();
        }
        ShowReticle();
        trackingOn = false;
        return;
    }

    SetLabel("DESPAWN PLAYER");
    if (stage) {
        stage->SetActive(true);
        PlaceStage(*stage);
    }
    if (missions) {
        SceneObject* current = mission ? mission->CurrentMissionObject() : nullptr;
        if (current) {
            current->SetActive(true);
            Transform* start = current->transform().Find("PlayerStart");
            SceneObject* heli = mission->CurrentMissionPlayer();
            if (start && heli) {
                // The start pose is read after PlaceStage has run, so a PlayerStart that lies
                // under the stage already has its new position.
                heli->transform().SetPositionAndRotation(start->position(), start->rotation());
                // The mission's helicopter was only hidden; like a rebuilt vehicle it starts at rest.
                if (auto* body = heli->GetComponent<Rigidbody>()) {
                    body->velocity = Vector3::zero();
                    body->angularVelocity = Vector3::zero();
                }
            }
            if (!start) LogError("SpawnScript: mission '" + current->name + "' has no child 'PlayerStart'");
        } else {
            LogError("SpawnScript: the mission scene has no current mission to show");
        }
    } else {
        // Clears away an own vehicle that is still there, including one made by a spawn message,
        // so that the spawn below does not leave two.
        DestroyOwnVehicle();
    }
    trackingOn = true;
    if (!missions) {
        if (Multiplayer()) {
            SpawnOnAllPeers();
        } else {
            SpawnFromHangar();
        }
    }
    HideReticle();
}

// The order matters: spawning is allowed, the own vehicle is made here, its spawn is announced,
// spawning is closed again, and the parent callback goes last because it gathers the vehicles that
// exist by then.
void SpawnScript::SpawnOnAllPeers() {
    GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
    if (!m) {
        LogError("SpawnScript: the duel scene has no GenericNetworkManager");
        return;
    }
    const int id = m->playerNetworkId;
    const auto own = static_cast<std::size_t>(id);
    // An id of -1 means that none has been assigned yet. With two spawn points, ids 0 and 1 pass;
    // this is checked before the first callback so that a failure does not leave spawning open.
    if (id < 0 || own >= m->spawnPosition.size() || !m->spawnPosition[own]) {
        LogError("SpawnScript: no spawn point for player " + std::to_string(id) + "; nothing spawned");
        return;
    }
    Ref<Component> self(this);
    m->SendCallbackSimple("Callback_NetworkAutoSpawnPlayerOn");
    if (!self) return;
    const Transform& point = *m->spawnPosition[own];
    SceneObject* vehicle = world().Instantiate(m->playerPrefab.name, point.position(), point.rotation());
    if (vehicle) {
        // The name is the bare id, such as "1", the same text that FindIdentity is given elsewhere
        // to look a player up.
        vehicle->name = std::to_string(id);
        player = vehicle;
    }
    m->SendNetworkSpawnPlayer(id, id);
    m->SendCallbackSimple("Callback_NetworkAutoSpawnPlayerOff");
    m->SendCallbackSimple("Callback_SetPlayerParent");
}

void SpawnScript::LogCallback(const char* text) {
    const GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
    LogInfo(std::string(m && m->IsServer() ? "Callback Server: " : "Callback Client: ") + text);
}

void SpawnScript::Callback_NetworkAutoSpawnPlayerOn() {
    if (GenericNetworkManager* m = world().Instance<GenericNetworkManager>()) m->allowPlayerSpawning = true;
    LogCallback("AutoSpawnPlayer On");
}

void SpawnScript::Callback_NetworkAutoSpawnPlayerOff() {
    if (GenericNetworkManager* m = world().Instance<GenericNetworkManager>()) m->allowPlayerSpawning = false;
    LogCallback("AutoSpawnPlayer Off");
}

// Takes all objects tagged Player, not just the newest, so it can run again after each spawn. It
// needs a selected match type with a holder; otherwise the vehicles keep their parents.
void SpawnScript::Callback_SetPlayerParent() {
    const GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
    const MatchData* match = m ? SelectedMatch(*m) : nullptr;
    SceneObject* holder = match ? match->matchObjectHolder.get() : nullptr;
    if (holder) {
        for (SceneObject* vehicle : world().FindGameObjectsWithTag("Player"))
            vehicle->transform().SetParent(&holder->transform(), true);
    } else {
        LogError("SpawnScript: the selected match type has no matchObjectHolder to put the players under");
    }
    LogCallback("Player Parents Set");
}

// Assigns this peer's id if it has none, lets the host announce the existing players, then starts
// the wait for a full room on host and client alike.
void SpawnScript::OnPeerConnected() {
    if (!Multiplayer()) return;
    GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
    if (!m) return;
    const NetTransport* transport = m->useLan ? m->meshTransport() : m->backendTransport();
    const int peers = transport ? transport->PeerCount() : 0;
    // An id that is already set is kept, so later connections do not renumber anyone. In a LAN
    // room for two the host gets 0 and the joiner, with one peer, gets 1. Backend peer numbers
    // start at 1, so number 2 becomes id 1.
    if (m->playerNetworkId == -1 && transport) {
        if (m->useLan) {
            // A joiner's peer count is its id only in a room for two, where its one peer is the host; in a
            // larger room the host's spawn message (kind 0), which follows, gives the id.
            if (transport->IsHost()) {
                m->playerNetworkId = 0;
            } else if (m->maxPlayersPerRoom <= 2) {
                m->playerNetworkId = peers;
            }
        } else if (transport->OwnPeerNumber() >= 1) {
            m->playerNetworkId = transport->OwnPeerNumber() - 1;
        }
    }
    if (m->IsServer()) {
        LogInfo("On Peer connected callback : Server : Name-" + gameObject().name + " : Type-" +
                (Type() ? Type()->name : std::string("SpawnScript")));
        // The callbacks may lead to this component being destroyed. The reference is then empty,
        // and the method stops before it touches roomWait_.
        Ref<Component> self(this);
        m->SendCallbackSimple("Callback_NetworkAutoSpawnPlayerOn");
        // The newcomer creates every player that exists already.
        for (int i = 0; i < peers && self; ++i) {
            // With 2 peers this looks at ids 0 and 1; an id without an identity has nothing to
            // announce.
            if (m->FindIdentity(std::to_string(i))) m->SendNetworkSpawnPlayer(i, i);
        }
        if (!self) return;
        m->SendCallbackSimple("Callback_NetworkAutoSpawnPlayerOff");
        m->SendCallbackSimple("Callback_SetPlayerParent");
        if (!self) return;
    } else {
        LogInfo("On Peer connected callback : Client Id : " + std::to_string(m->playerNetworkId));
    }
    // Each connection replaces the earlier wait, so several joiners do not leave several routines
    // that would each open the panel.
    StopRoutine(roomWait_);
    roomWait_ = StartRoutine(WaitForFullRoom());
}

TimedRoutine SpawnScript::WaitForFullRoom() {
    // The manager is looked up afresh at each test and the wait goes on while there is none; the
    // lines after it rely on that. The count must match exactly: a room for 4 is still waiting at
    // 3.
    co_await WaitUntil{[this] {
        const GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
        return m && m->GetCurrentPlayerCountInRoom() == m->maxPlayersPerRoom;
    }};
    GenericNetworkManager* m = world().Instance<GenericNetworkManager>();
    LogInfo("Current Player Count : " + std::to_string(m->GetCurrentPlayerCountInRoom()));
    if (m->matchStartPanel) m->matchStartPanel->SetActive(true);
}

SceneObject* SpawnScript::FindOwnVehicle() {
    // The remembered vehicle comes first, then the search of the world, then the identity with the
    // own id. The rs:: prefix is needed because this member hides the free function of the same
    // name.
    if (!player) player = rs::FindOwnVehicle(world());
    // A spawn message may have made the own player object already (the backend session's ready spawns
    // player 0), under the match props that stay hidden until the stage shows: it is the own vehicle too.
    const GenericNetworkManager* m = Multiplayer() ? world().Instance<GenericNetworkManager>() : nullptr;
    if (!player && m && m->playerNetworkId >= 0) {
        if (GenericNetworkIdentity* own = m->FindIdentity(std::to_string(m->playerNetworkId)))
            player = &own->gameObject();
    }
    return player.get();
}

void SpawnScript::DestroyOwnVehicle() {
    SceneObject* own = FindOwnVehicle();
    if (!own) return;
    // Deactivated first so that nothing finds it by tag during the rest of this frame.
    own->SetActive(false);
    world().Destroy(own);
    // Cleared so that the next FindOwnVehicle searches again instead of returning the vehicle just
    // destroyed.
    player = nullptr;
}

void SpawnScript::SpawnFromHangar() {
    // An empty `pc` casts to null and ends in the same error as an empty choice, with no vehicle
    // spawned.
    const auto* selection = dynamic_cast<const VehicleSelection*>(pc.get());
    TemplateRef choice = selection ? selection->CurrentVehicle() : TemplateRef{};
    if (choice.empty()) {
        LogError("SpawnScript: no hangar choice on 'Panel_Top' to spawn a helicopter from");
        return;
    }
    SceneObject* stage = world().Find("ARPlane");
    SceneObject* heli = world().Instantiate(choice.name, stage ? &stage->transform() : nullptr);
    if (!heli) return;
    // Zeroing the local pose seats the helicopter at the stage's origin, facing as the stage does,
    // whatever pose its template carries.
    heli->transform().SetLocalPosition(Vector3::zero());
    heli->transform().SetLocalRotation(Quaternion::identity());
    player = heli;
}

}  // namespace rs
