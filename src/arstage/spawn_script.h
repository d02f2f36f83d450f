// The stage and spawning logic on the spawn button ("Button_Spawn"): pressing it places the stage root
// where the placement reticle points and puts the player's helicopter on it ("SPAWN PLAYER"); pressing it
// again removes the helicopter and hides the stage so that it can be placed anew ("DESPAWN PLAYER").
// Every frame it keeps the stage root on the anchor the user placed it at. In a duel scene it is also the
// session manager's callback object: it spawns the own vehicle on every peer, answers the session
// callbacks, re-announces the players to a newcomer and waits for the room to fill.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class SpawnTarget;
class WorldTrackingController;

class SpawnScript : public Component {
  public:
    static void Reflect(TypeBuilder<SpawnScript>& t);

    /// How far the stage root may drift from its anchor before it is put back.
    static constexpr float kAnchorTolerance = 0.03f;

    /// The vehicle is spawned and the stage is shown.
    bool trackingOn = false;
    /// The current own vehicle, or none.
    Ref<SceneObject> player;
    /// The placement reticle on the world-tracking camera.
    Ref<SpawnTarget> st;
    /// The hangar controller on "Panel_Top" (single-player scenes; it offers a VehicleSelection).
    Ref<Component> pc;
    /// Designer-set: true in the mission scene.
    bool missions = false;
    /// The world-tracking kit's controller, taken from CheckGyroscope.
    Ref<WorldTrackingController> xrController;
    /// The stage anchor: where the stage root must stay.
    Vector3 spawnSpritePos;

    /// The spawn button's click: spawns when not tracking, despawns when tracking.
    void ToggleTracking();
    /// Called by name by the session manager when a peer connects (duel scenes).
    void OnPeerConnected();
    /// Session callbacks, called on every peer (message kind 17).
    void Callback_NetworkAutoSpawnPlayerOn();
    void Callback_NetworkAutoSpawnPlayerOff();
    void Callback_SetPlayerParent();

    void Start() override;
    void Update() override;
    void LateUpdate() override;

  private:
    TimedRoutine HidePlacedHelicopter();
    TimedRoutine WaitForFullRoom();
    void ShowMatchProps();
    void SpawnOnAllPeers();
    /// "Callback Server: " on the host, "Callback Client: " elsewhere, then `text`.
    void LogCallback(const char* text);
    void ShowReticle();
    void HideReticle();
    void SetLabel(const char* text);
    void PlaceStage(SceneObject& stage);
    void Anchor();
    /// The own vehicle if there is one (remembered in `player`), else null.
    SceneObject* FindOwnVehicle();
    void DestroyOwnVehicle();
    void SpawnFromHangar();
    bool Multiplayer() const;

    RoutineHandle roomWait_;
};

}  // namespace rs
