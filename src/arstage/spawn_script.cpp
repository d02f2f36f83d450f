// Spawning for the mission scene and the single-player scenes. In a duel scene the own vehicle is spawned
// on every peer through the session manager; that path joins here with the session-manager work, and until
// then a duel scene only places and hides the stage.
#include "arstage/spawn_script.h"

#include "arstage/check_gyroscope.h"
#include "arstage/spawn_target.h"
#include "arstage/stage_seams.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/device/world_tracking_controller.h"
#include "platform/ui/text.h"

namespace rs {

void SpawnScript::Reflect(TypeBuilder<SpawnScript>& t) {
    t.Field("trackingOn", &SpawnScript::trackingOn)
        .Field("player", &SpawnScript::player)
        .Field("st", &SpawnScript::st)
        .Field("missions", &SpawnScript::missions)
        .Field("spawnSpritePos", &SpawnScript::spawnSpritePos)
        .Method("ToggleTracking", &SpawnScript::ToggleTracking);
}
RS_COMPONENT(SpawnScript)

bool SpawnScript::Multiplayer() const {
    const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
    return cg && cg->useMultiplayer;
}

void SpawnScript::Start() {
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
    for (int i = 0; i < 6; ++i) {
        if (i > 0) co_await WaitSeconds{0.1f};
        if (placed) placed->SetActive(false);
    }
    ShowReticle();
}

void SpawnScript::Update() {
    if (!st) {
        if (SceneObject* cam = world().FindWithTag("MainCamera")) st = cam->GetComponent<SpawnTarget>();
    }
    Anchor();
}

void SpawnScript::LateUpdate() {
    Anchor();
}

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

void SpawnScript::PlaceStage(SceneObject& stage) {
    stage.transform().SetPosition(st ? st->hit.point : Vector3::zero());
    spawnSpritePos = st && st->spawnSprite ? st->spawnSprite->position() : stage.transform().position();
}

void SpawnScript::ToggleTracking() {
    CheckGyroscope* cg = world().Instance<CheckGyroscope>();
    SceneObject* stage = cg ? cg->arPlane.get() : nullptr;
    MissionStage* mission = missions ? world().Instance<MissionStage>() : nullptr;
    if (!stage) LogError("SpawnScript: the scene has no stage root (CheckGyroscope.arPlane)");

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
            if (start && heli) heli->transform().SetPositionAndRotation(start->position(), start->rotation());
            if (!start) LogError("SpawnScript: mission '" + current->name + "' has no child 'PlayerStart'");
        } else {
            LogError("SpawnScript: the mission scene has no current mission to show");
        }
    } else {
        DestroyOwnVehicle();
    }
    trackingOn = true;
    if (!missions && !Multiplayer()) SpawnFromHangar();
    HideReticle();
}

SceneObject* SpawnScript::FindOwnVehicle() {
    if (player) return player.get();
    // In a duel scene the own vehicle is the one named by the own player id; that lookup comes with the
    // session manager, so a duel scene finds none here.
    if (Multiplayer()) return nullptr;
    player = world().FindWithTag("Player");
    return player.get();
}

void SpawnScript::DestroyOwnVehicle() {
    SceneObject* own = FindOwnVehicle();
    if (!own) return;
    // Deactivated first so that nothing finds it by tag during the rest of this frame.
    own->SetActive(false);
    world().Destroy(own);
    player = nullptr;
}

void SpawnScript::SpawnFromHangar() {
    const auto* selection = dynamic_cast<const VehicleSelection*>(pc.get());
    TemplateRef choice = selection ? selection->CurrentVehicle() : TemplateRef{};
    if (choice.empty()) {
        LogError("SpawnScript: no hangar choice on 'Panel_Top' to spawn a helicopter from");
        return;
    }
    SceneObject* stage = world().Find("ARPlane");
    SceneObject* heli = world().Instantiate(choice.name, stage ? &stage->transform() : nullptr);
    if (!heli) return;
    heli->transform().SetLocalPosition(Vector3::zero());
    heli->transform().SetLocalRotation(Quaternion::identity());
    player = heli;
}

}  // namespace rs
