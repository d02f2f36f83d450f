// The stage and spawning: the reticle follows the table, the spawn button places the stage there and shows
// the mission (or spawns the hangar's helicopter), the stage keeps to its anchor, and despawning hides it.
#include <gtest/gtest.h>

#include "arstage/check_gyroscope.h"
#include "arstage/spawn_script.h"
#include "arstage/spawn_target.h"
#include "arstage/stage_seams.h"
#include "modes/missions/gameplay_b.h"
#include "platform/core/type_builder.h"
#include "platform/device/device_system.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/text.h"
#include "testing/test_world.h"

namespace rs {
namespace {

using nlohmann::json;
// Every test advances time in steps of this size, so one second is 60 frames and the half second
// of the hiding routine is 30.
constexpr float kDt = 1.0f / 60.0f;

/// The hangar's choice as the stage sees it, until the hangar itself is part of these scenes.
class TestHangar : public Component, public VehicleSelection {
  public:
    // The scene text sets "choice" to "Copter" by this name, so the registered name and the key in
    // StageScene have to stay the same.
    static void Reflect(TypeBuilder<TestHangar>& t) { t.Field("choice", &TestHangar::choice); }
    TemplateRef choice;
    TemplateRef CurrentVehicle() const override { return choice; }
};
RS_COMPONENT(TestHangar)

/// Moves the stage root by `push` in every frame update, as a surface controller might.
class StagePusher : public Component {
  public:
    Vector3 push;
    void Update() override {
        // The move is in world space and is added once per frame, so the number of frames stepped
        // decides how far the stage is pushed in total.
        if (SceneObject* stage = world().Find("ARPlane")) stage->transform().Translate(push, Space::World);
    }
};
RS_COMPONENT(StagePusher)

/// A stage scene: the tracking configuration with the reticle on the camera, the table's collider, the
/// spawn button and either the mission controller with one mission or a placed helicopter and a hangar.
json StageScene(bool missions, Vector3 cameraEuler) {
    // The order of this array matters, because the code below reaches the camera as objects[0] and
    // the canvas as objects[6]. The table's box is centred at 0.725 and 0.05 thick, which puts its
    // upper face at y = 0.75, the height the tests expect a hit at.
    json objects = json::parse(R"([
        {"name": "XRCamera", "tag": "MainCamera", "position": [0, 1.45, -1.3], "components": [
            {"type": "TrackedCamera"}, {"type": "SpawnTarget", "spawnSprite": {"ref": "Reticle"}}]},
        {"name": "Reticle"},
        {"name": "XRController", "components": [{"type": "WorldTrackingController"}]},
        {"name": "TableTop", "layer": "Surface", "position": [0, 0.725, 0],
         "components": [{"type": "BoxCollider", "size": [1.6, 0.05, 0.9]}]},
        {"name": "ARPlane", "active": false, "children": [
            {"name": "Mission0", "active": false, "children": [
                {"name": "PlayerStart", "position": [0.1, 0.05, -0.2], "rotation": [0, 90, 0]},
                {"name": "Heli", "tag": "Player", "position": [0.5, 0.5, 0.5], "components": [
                    {"type": "Rigidbody", "useGravity": false, "drag": 0, "angularDrag": 0}]}]}]},
        {"name": "Text_Gyroscope", "components": [{"type": "CheckGyroscope",
            "xrCamera": {"ref": "XRCamera"}, "xrController": {"ref": "XRController"},
            "arPlane": {"ref": "ARPlane"}, "spawnSprite": {"ref": "Reticle"}}]},
        {"name": "Canvas", "children": [
            {"name": "Button_Spawn", "components": [{"type": "SpawnScript"}], "children": [
                {"name": "Label", "components": [{"type": "Text", "text": "SPAWN PLAYER"}]}]}]}
    ])");
    objects[0]["rotation"] = {cameraEuler.x, cameraEuler.y, cameraEuler.z};
    // This writes the flag into the SpawnScript entry of Button_Spawn. It has to agree with the
    // objects added below, since it decides whether spawning shows a mission or makes the hangar's
    // choice.
    objects[6]["children"][0]["components"][0]["missions"] = missions;
    if (missions) {
        // These references are paths from the root, so renaming ARPlane, Mission0 or Heli above
        // means changing them here too. The three lists run in parallel, one entry per mission,
        // with null for a mission that has no text.
        objects.push_back(json::parse(R"({"name": "GameplayB", "components": [{"type": "GameplayB",
            "missions": [{"ref": "ARPlane/Mission0"}], "missionPlayer": [{"ref": "ARPlane/Mission0/Heli"}],
            "missionTexts": [null]}]})"));
    } else {
        // This one carries the Player tag like the Copter template, so a count of tagged objects
        // shows whether the placed helicopter is gone after a spawn.
        objects.push_back(json::parse(R"({"name": "PlacedHeli", "tag": "Player"})"));
        objects.push_back(json::parse(
            R"({"name": "Panel_Top", "components": [{"type": "TestHangar", "choice": "Copter"}]})"));
    }
    return {{"objects", objects}};
}

struct Stage {
    // With the default pitch of 35 degrees the view falls 0.7 from the camera at y = 1.45 to the
    // table at 0.75 and travels about 1.0 forward on the way. It lands near z = -0.3, inside the
    // table's half depth of 0.45.
    explicit Stage(bool missions, Vector3 cameraEuler = {35, 0, 0}) {
        auto content = std::make_shared<ContentLibrary>();
        content->SetLayerName(10, "Surface");
        // The template stands away from the origin, so a spawned copy found at local zero was put
        // there by the spawn and did not merely keep its own position.
        content->AddTemplate("Copter", {{"name", "Copter"}, {"tag", "Player"}, {"position", {3, 3, 3}}});
        content->AddScene("Stage", StageScene(missions, cameraEuler));
        world = testing::MakeWorld(content);
        EXPECT_TRUE(world->LoadSceneNow("Stage")) << world->log().Entries().back().message;
        holder = world->Find("Canvas/Button_Spawn");
        spawn = holder->GetComponent<SpawnScript>();
        // The stage root is inactive in the scene; the reference held by CheckGyroscope gives it
        // whatever its active state.
        stage = world->Instance<CheckGyroscope>()->arPlane.get();
        reticle = world->Find("Reticle");
    }
    std::string Label() const { return holder->GetComponentInChildren<Text>(true)->text; }
    SpawnTarget& Target() const { return *world->Find("XRCamera")->GetComponent<SpawnTarget>(); }

    // The world owns all the objects; the raw pointers below are borrowed and hold only while the
    // world lives and their object has not been destroyed.
    std::unique_ptr<World> world;
    SceneObject* holder = nullptr;
    SpawnScript* spawn = nullptr;
    SceneObject* stage = nullptr;
    SceneObject* reticle = nullptr;
};

// Each axis is compared on its own, so the tolerance bounds the difference per axis and not the
// distance between the points.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(SpawnScript, SpawnPutsTheStageOnTheReticleAndTheMissionHelicopterOnItsStart) {
    Stage s(true);
    // The reticle's ray runs in the frame updates, so frames have to pass before there is a hit
    // for the spawn to use.
    s.world->StepFrames(2, kDt);
    SpawnTarget& st = s.Target();
    EXPECT_EQ(s.spawn->st.get(), &st);
    ASSERT_TRUE(st.hit.collider);
    EXPECT_NEAR(st.hit.point.y, 0.75f, 1e-3f);
    // The reticle floats 0.02 above the surface. The stage is placed on the hit itself, so the two
    // heights checked after spawning differ by that amount.
    ExpectNear(s.reticle->transform().position(), st.hit.point + Vector3(0, 0.02f, 0));
    EXPECT_TRUE(s.reticle->ActiveSelf());
    EXPECT_TRUE(st.Enabled());

    // The toggle does its work within the call: everything below is checked without another frame.
    s.spawn->ToggleTracking();
    EXPECT_TRUE(s.spawn->trackingOn);
    EXPECT_EQ(s.Label(), "DESPAWN PLAYER");
    EXPECT_TRUE(s.stage->ActiveSelf());
    ExpectNear(s.stage->transform().position(), st.hit.point);
    ExpectNear(s.spawn->spawnSpritePos, st.hit.point + Vector3(0, 0.02f, 0));
    SceneObject* mission = s.stage->transform().Find("Mission0")
                               ? &s.stage->transform().Find("Mission0")->gameObject()
                               : nullptr;
    ASSERT_NE(mission, nullptr);
    EXPECT_TRUE(mission->ActiveInHierarchy());
    Transform* start = mission->transform().Find("PlayerStart");
    Transform* heli = mission->transform().Find("Heli");
    // The helicopter starts at (0.5, 0.5, 0.5) under the mission and the start at (0.1, 0.05,
    // -0.2), so equal world positions prove that it was moved.
    ExpectNear(heli->position(), start->position());
    EXPECT_LT(Quaternion::Angle(heli->rotation(), start->rotation()), 0.01f);
    EXPECT_FALSE(s.reticle->ActiveSelf());
    EXPECT_FALSE(st.Enabled());

    // Despawning hides the stage and the mission, recentres tracking and brings the reticle back.
    int recentred = s.world->System<DeviceSystem>().recenterCount();
    s.world->StepFrames(2, kDt);
    s.spawn->ToggleTracking();
    EXPECT_FALSE(s.spawn->trackingOn);
    EXPECT_EQ(s.Label(), "SPAWN PLAYER");
    EXPECT_FALSE(s.stage->ActiveSelf());
    // ActiveSelf reads the mission's own flag, so hiding the parent stage alone would not satisfy
    // this.
    EXPECT_FALSE(mission->ActiveSelf());
    EXPECT_EQ(s.world->System<DeviceSystem>().recenterCount(), recentred + 1);
    EXPECT_TRUE(s.reticle->ActiveSelf());
    EXPECT_TRUE(st.Enabled());
}

// The helicopter has no gravity and no drag, so any speed left over from the first flight would go
// on carrying it after the respawn.
TEST(SpawnScript, ARespawnedMissionHelicopterStartsAtRestOnItsStart) {
    Stage s(true);
    s.world->StepFrames(2, kDt);
    s.spawn->ToggleTracking();
    Transform& start = s.world->Find("ARPlane/Mission0/PlayerStart")->transform();
    SceneObject& heli = *s.world->Find("ARPlane/Mission0/Heli");
    auto* body = heli.GetComponent<Rigidbody>();
    ASSERT_NE(body, nullptr);
    // Flying when it is despawned.
    body->velocity = {0.4f, 0.1f, -0.2f};
    body->angularVelocity = {0.0f, 3.0f, 1.0f};
    s.world->StepFrames(5, kDt);
    s.spawn->ToggleTracking();
    s.world->StepFrames(2, kDt);
    s.spawn->ToggleTracking();
    EXPECT_EQ(body->velocity, Vector3::zero());
    EXPECT_EQ(body->angularVelocity, Vector3::zero());
    // A leftover 0.4 along x would move the helicopter about 0.067 in these ten frames, far beyond
    // the tolerance of the position check.
    s.world->StepFrames(10, kDt);
    ExpectNear(heli.transform().position(), start.position());
    EXPECT_LT(Quaternion::Angle(heli.transform().rotation(), start.rotation()), 0.01f);
}

TEST(SpawnScript, SpawningBeforeTheReticleHitAnythingPlacesTheStageAtTheOrigin) {
    Stage s(true, {-60, 0, 0});  // looking at the ceiling
    // The stage is moved off the origin first, otherwise finding it at zero would not show that
    // spawning placed it there.
    s.stage->transform().SetPosition({0.4f, 0.75f, 0.1f});
    s.world->StepFrames(2, kDt);
    EXPECT_FALSE(s.Target().hit.collider);
    s.spawn->ToggleTracking();
    ExpectNear(s.stage->transform().position(), Vector3::zero());
    s.world->StepFrames(3, kDt);
    ExpectNear(s.stage->transform().position(), Vector3::zero());
}

TEST(SpawnScript, LookingAwayKeepsTheLastHitForTheStage) {
    Stage s(true);
    s.world->StepFrames(2, kDt);
    const Vector3 onTable = s.Target().hit.point;
    const Vector3 sprite = s.reticle->transform().position();
    // Only the pitch changes, from 35 degrees down to 60 degrees up. The ray then misses the
    // table, and the hit and the reticle have to keep their last values.
    s.world->System<DeviceSystem>().SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(-60, 0, 0));
    s.world->StepFrames(2, kDt);
    ExpectNear(s.Target().hit.point, onTable);
    ExpectNear(s.reticle->transform().position(), sprite);
    s.spawn->ToggleTracking();
    ExpectNear(s.stage->transform().position(), onTable);
}

TEST(SpawnScript, TheStageKeepsToItsAnchor) {
    struct Case {
        Vector3 offset;  // from the anchor
        bool putBack;
    };
    // The cases bracket a limit of about 0.03: 0.029 is tolerated and 0.031 is put back. They also
    // cover different axes and both signs, so a check of one axis or of positive offsets only
    // would fail.
    for (Case c : {Case{{0.02f, 0, 0}, false}, Case{{0, -0.02f, 0}, false}, Case{{0, 0, -0.029f}, false},
                   Case{{0.04f, 0, 0}, true}, Case{{0, 0.031f, 0}, true}}) {
        Stage s(true);
        s.world->StepFrames(2, kDt);
        s.spawn->ToggleTracking();
        // The anchor is the reticle's position, 0.02 above where the stage was just placed. That
        // gap is within the tolerance, so spawning itself causes no correction.
        const Vector3 anchor = s.spawn->spawnSpritePos;
        // Moved between frames: the frame update corrects it.
        s.stage->transform().SetPosition(anchor + c.offset);
        s.world->StepFrames(1, kDt);
        ExpectNear(s.stage->transform().position(), c.putBack ? anchor : anchor + c.offset);
        // Moved during the frame updates, after the spawn button's: corrected before the frame ends.
        s.stage->transform().SetPosition(anchor);
        auto& pusher = s.world->CreateObject("Pusher").AddComponent<StagePusher>();
        pusher.push = c.offset;
        // Exactly one frame is stepped because the push adds up: a second push of 0.02 would make
        // 0.04 and cross the limit.
        s.world->StepFrames(1, kDt);
        ExpectNear(s.stage->transform().position(), c.putBack ? anchor : anchor + c.offset);
    }
}

// The hiding is timed from the start of the scene. The first reactivation comes at about 0.22 s
// and is undone by 0.34 s; the second comes at about 0.64 s, after the routine has ended, and
// lasts.
TEST(SpawnScript, ASinglePlayerSceneHidesThePlacedHelicopterAndSpawnsTheHangarChoice) {
    Stage s(false);
    SceneObject* placed = s.world->Find("PlacedHeli");
    ASSERT_NE(placed, nullptr);
    s.world->StepFrames(1, kDt);
    EXPECT_FALSE(placed->ActiveSelf());
    // The hiding routine deactivates it again until half a second has passed.
    s.world->StepSeconds(0.2f, kDt);
    placed->SetActive(true);
    s.world->StepSeconds(0.12f, kDt);
    EXPECT_FALSE(placed->ActiveSelf());
    s.world->StepSeconds(0.3f, kDt);
    placed->SetActive(true);
    s.world->StepSeconds(0.3f, kDt);
    EXPECT_TRUE(placed->ActiveSelf());

    // Spawning destroys the placed helicopter and puts the hangar's choice at the stage root.
    Ref<SceneObject> placedRef = placed;
    // The Ref taken above turns false once its object is destroyed, whereas the raw pointer would
    // dangle. From here on only the Ref may be used.
    s.spawn->ToggleTracking();
    s.world->StepFrames(1, kDt);
    EXPECT_FALSE(placedRef);
    SceneObject* copter = s.spawn->player.get();
    ASSERT_NE(copter, nullptr);
    EXPECT_EQ(copter->name, "Copter(Clone)");
    EXPECT_EQ(copter->transform().parent(), &s.stage->transform());
    ExpectNear(copter->transform().localPosition(), Vector3::zero());
    // A count of one shows both that the placed helicopter left and that a single copy was made.
    EXPECT_EQ(s.world->FindGameObjectsWithTag("Player").size(), 1u);

    // Despawning removes it; spawning again makes a new one.
    Ref<SceneObject> first = copter;
    s.spawn->ToggleTracking();
    s.world->StepFrames(1, kDt);
    EXPECT_FALSE(first);
    EXPECT_EQ(s.world->FindWithTag("Player"), nullptr);
    s.spawn->ToggleTracking();
    s.world->StepFrames(1, kDt);
    ASSERT_TRUE(s.spawn->player);
    EXPECT_EQ(s.world->FindGameObjectsWithTag("Player").size(), 1u);
}

TEST(SpawnScript, AHelicopterSpawnedWhileThePlacedOneIsBeingHiddenStaysVisible) {
    Stage s(false);
    // At 0.15 s the hiding routine is still running. The new helicopter has the same Player tag as
    // the placed one, so a routine that looked the tag up again each time would hide it too.
    s.world->StepSeconds(0.15f, kDt);
    s.spawn->ToggleTracking();  // within the first half second
    s.world->StepSeconds(0.6f, kDt);
    ASSERT_TRUE(s.spawn->player);
    EXPECT_TRUE(s.spawn->player->ActiveSelf());
}

}  // namespace
}  // namespace rs
