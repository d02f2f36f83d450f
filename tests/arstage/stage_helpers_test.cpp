// The stage helpers: the dark-picture check after a camera draws, backgrounds fitted to the screen,
// facing the camera, depth writing, the room's light, the ambient-occlusion button, following another
// object, and extra colliders that hand their contacts on.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "arstage/ao_toggle.h"
#include "arstage/background_scaler.h"
#include "arstage/bill_board.h"
#include "arstage/black_screen_fix.h"
#include "arstage/check_gyroscope.h"
#include "arstage/component_helper.h"
#include "arstage/debug_zoom.h"
#include "arstage/duplicate_collider.h"
#include "arstage/environmental_light.h"
#include "arstage/fix_grid_to_object.h"
#include "arstage/fix_to_target.h"
#include "arstage/pass_on_collisions.h"
#include "arstage/plane_rotation_offset.h"
#include "arstage/scale_plane_to_screen.h"
#include "arstage/set_z_write.h"
#include "platform/core/type_builder.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "platform/render/light.h"
#include "platform/render/post_process_layer.h"
#include "platform/render/render_system.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {

/// Counts the contacts that begin on its object.
class ContactCounter : public Component {
  public:
    // The contacts are kept in order of arrival, so the first entry is the object that touched
    // first. The pointers are borrowed from the world.
    void OnCollisionEnter(const Collision& c) override { others.push_back(c.gameObject); }
    std::vector<SceneObject*> others;
};
RS_COMPONENT(ContactCounter)

namespace {

constexpr float kDt = 1.0f / 60.0f;

void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Each test gets a fresh world from the constructor. Tests that loop over cases assign a new one
// to it, which ends the old world and every reference taken from it.
class StageHelpers : public ::testing::Test {
  protected:
    StageHelpers() : world(testing::MakeWorld(testing::ProjectContent())) {}
    // Every call creates another camera with the MainCamera tag, so a test calls it once per world
    // and keeps the reference.
    Camera& MainCamera() {
        SceneObject& o = world->CreateObject("Main Camera");
        o.SetTag("MainCamera");
        return o.AddComponent<Camera>();
    }
    std::unique_ptr<World> world;
};

TEST_F(StageHelpers, BlackScreenFixRemovesPostProcessingOnlyWhenEveryChannelIsDark) {
    struct Case {
        std::uint8_t dark[3], light[3];  // two pixels of each
        const char* logged;
        bool removed;
    };
    // The picture is half dark and half light, so a channel of 0 and 250 averages 125 / 255 =
    // 0.490, and 0 and 255 gives exactly 0.5. One channel at 0.5 or above is enough to keep
    // post-processing; only the last case has all three below.
    for (const Case& c :
         {Case{{0, 0, 0}, {250, 250, 255}, "Avg Color : RGBA(0.490, 0.490, 0.500, 1.000)", false},
          Case{{125, 125, 153}, {125, 125, 153}, "Avg Color : RGBA(0.490, 0.490, 0.600, 1.000)", false},
          Case{{0, 0, 0}, {250, 250, 250}, "Avg Color : RGBA(0.490, 0.490, 0.490, 1.000)", true}}) {
        // A new world per case also means an empty log, which the counts of "Avg Color" below rely
        // on.
        world = testing::MakeWorld(testing::ProjectContent());
        Camera& main = MainCamera();
        // The layer sits on the main camera while the check sits on the offscreen one, so the
        // removal has to reach across to another object.
        main.gameObject().AddComponent<PostProcessLayer>();
        SceneObject& offscreen = world->CreateObject("Picture Camera");
        auto& cam = offscreen.AddComponent<Camera>();
        cam.targetTexture = std::make_shared<RenderTexture>(2, 2);
        offscreen.AddComponent<BlackScreenFix>();
        Image picture(2, 2);
        // The index runs row by row: i % 2 is the column and i / 2 the row, so the first row is
        // dark and the second light.
        for (int i = 0; i < 4; ++i)
            std::copy_n(i < 2 ? c.dark : c.light, 3, picture.Pixel(i % 2, i / 2));
        picture.Pixel(0, 0)[3] = 0;  // alpha is not part of the average
        // In the dark case the fix removes its whole object. This Ref tells whether the object
        // still exists without touching freed memory.
        Ref<SceneObject> ref = offscreen;
        auto draw = [&] {  // what the renderer does after the camera drew
            cam.targetTexture->StorePixels(picture);
            cam.NotifyRendered();
        };
        world->StepFrames(1, kDt);
        draw();  // not checked before the first second
        EXPECT_EQ(world->log().Count(LogLevel::Info, "Avg Color"), 0u);
        // Together with the frame before, 61 frames have passed, just over one second, so the next
        // draw is due for a check.
        world->StepFrames(60, kDt);
        draw();
        // The first draw may already have removed the camera's object, and the lambda uses the
        // camera by reference. The second draw therefore runs only while the object is alive.
        if (ref) draw();  // one check per second
        EXPECT_EQ(world->log().Count(LogLevel::Info, "Avg Color"), 1u);
        EXPECT_EQ(world->log().Count(LogLevel::Info, c.logged), 1u) << c.logged;
        // The removals are judged one frame later, since destroying an object need not take effect
        // inside the call that asks for it.
        world->StepFrames(1, kDt);
        EXPECT_EQ(main.GetComponent<PostProcessLayer>() == nullptr, c.removed) << c.logged;
        EXPECT_EQ(ref.get() == nullptr, c.removed) << c.logged;
    }
}

TEST_F(StageHelpers, BackgroundFillsTheCameraAspectMirroredAndCentred) {
    struct Case {
        Vector2 screen;
        float offset;
    };
    // The offset is (1 - aspect) / 2, which keeps the picture centred: 900 x 600 has aspect 1.5
    // and gives -0.25, a square screen gives 0, and 1200 x 400 has aspect 3 and gives -1.
    for (Case c : {Case{{900, 600}, -0.25f}, Case{{600, 600}, 0.0f}, Case{{1200, 400}, -1.0f}}) {
        world->System<RenderSystem>().SetScreenSize(c.screen);
        MainCamera();
        SceneObject& quad = world->CreateObject("Background");
        // Only the height of 2 is meant to survive. The uneven 5 and 7 show that width and depth
        // are replaced and not multiplied.
        quad.transform().SetLocalScale({5, 2, 7});
        auto& renderer = quad.AddComponent<MeshRenderer>();
        quad.AddComponent<BackgroundScaler>();
        world->StepFrames(2, kDt);
        float aspect = c.screen.x / c.screen.y;
        // The width follows from the height, and its minus sign is the mirroring: at aspect 1.5
        // the scale becomes (-3, 2, 1).
        ExpectNear(quad.transform().localScale(), {-2 * aspect, 2, 1});
        EXPECT_NEAR(renderer.material.GetTextureScale("_MainTex").x, aspect, 1e-5f);
        EXPECT_NEAR(renderer.material.GetTextureOffset("_MainTex").x, c.offset, 1e-5f);
        EXPECT_EQ(renderer.material.GetTextureOffset("_MainTex").y, 0.0f);
        // The next case needs its own world, or a second main camera and background would join the
        // first ones.
        world = testing::MakeWorld(testing::ProjectContent());
    }
}

TEST_F(StageHelpers, PlaneScaledToTheScreenInPixelsWithTheWholeRatioAcross) {
    world->System<RenderSystem>().SetScreenSize({2000, 600});
    SceneObject& plane = world->CreateObject("Plane");
    auto& renderer = plane.AddComponent<MeshRenderer>();
    plane.AddComponent<ScalePlaneToScreen>();
    world->StepFrames(1, kDt);
    // 2000 / 600 is 3.33, and only the whole part is used as the texture scale.
    EXPECT_EQ(renderer.material.GetTextureScale("_MainTex").x, 3.0f);
    ExpectNear(plane.transform().localScale(), {2000, -600, 1});
    // The size is followed every frame, but the texture scale is not: 800 / 1200 has a whole part
    // of 0, and the value of 3 from the start must remain.
    world->System<RenderSystem>().SetScreenSize({800, 1200});
    world->StepFrames(1, kDt);
    ExpectNear(plane.transform().localScale(), {800, -1200, 1});
    EXPECT_EQ(renderer.material.GetTextureScale("_MainTex").x, 3.0f);  // only at start
}

TEST_F(StageHelpers, BillboardFacesTheMainCameraAndZWriteStaysOn) {
    Camera& cam = MainCamera();
    cam.transform().SetEulerAngles({30, 40, 0});
    SceneObject& label = world->CreateObject("Label");
    // The label starts turned away from the expected direction, so the check below cannot pass
    // without the billboard acting.
    label.transform().SetEulerAngles({0, 180, 10});
    label.AddComponent<BillBoard>();
    auto& renderer = label.AddComponent<MeshRenderer>();
    renderer.material.shader = ShaderKind::Transparent;
    label.AddComponent<SetZWrite>().mat = &renderer;
    // This confirms the starting state: a transparent material does not write depth, so the value
    // found after the frame comes from SetZWrite.
    EXPECT_FALSE(renderer.material.ZWrite());
    world->StepFrames(1, kDt);
    // The label takes the reverse of the camera's view direction and does not aim at its position.
    // Both objects stand at the same point here, where aiming would have no direction.
    ExpectNear(label.transform().forward(), -cam.transform().forward());
    EXPECT_TRUE(renderer.material.ZWrite());
    EXPECT_EQ(renderer.material.GetFloat("_ZWrite"), 1.0f);
}

TEST_F(StageHelpers, EnvironmentalLightIsTheRoomEstimatePlusItsBase) {
    SceneObject& sun = world->CreateObject("Sun");
    auto& light = sun.AddComponent<Light>();
    auto& env = sun.AddComponent<EnvironmentalLight>();
    env.baseIntensityLight = 0.25f;
    world->StepFrames(1, kDt);
    // The default estimate is 1, so with the base of 0.25 the light comes to 1.25.
    EXPECT_NEAR(light.intensity, 1.25f, 1e-5f);  // no kit: the default estimate stays
    // The kit appears after the light has already run a frame, so the light has to pick it up
    // later and not only at its start.
    auto& kit = world->CreateObject("Markerless").AddComponent<MarkerlessTracking>();
    kit.StartMarkerlessTracking();
    world->StepFrames(2, kDt);
    // If the kit still reported 1, the next check would pass even with the kit ignored; this line
    // rules that out.
    EXPECT_NE(kit.lightEstimate().ambientIntensity, 1.0f);
    EXPECT_NEAR(light.intensity, kit.lightEstimate().ambientIntensity + 0.25f, 1e-5f);
    // The component keeps the bare estimate, and the base is added only on the way to the light.
    // Storing the sum here would add the base again each frame.
    EXPECT_EQ(env.intensity, kit.lightEstimate().ambientIntensity);
}

TEST_F(StageHelpers, AmbientOcclusionButtonStartsOnAndToggles) {
    Camera& cam = MainCamera();
    auto& layer = cam.gameObject().AddComponent<PostProcessLayer>();
    // Ambient occlusion is an optional part of the profile and has to be created before the button
    // has anything to switch.
    layer.profile().ambientOcclusion.emplace();
    SceneObject& button = world->CreateObject("Button_AO");
    auto& label = world->CreateObject("Label", &button.transform()).AddComponent<Text>();
    auto& toggle = button.AddComponent<AO_Toggle>();
    toggle.aoEffect = &layer;
    world->StepFrames(1, kDt);
    EXPECT_TRUE(layer.ambientOcclusion()->enabled);
    EXPECT_EQ(label.text, "AO ON");
    // The effect is on after the first frame, so the first press turns it off; three presses cover
    // both directions and a repeat.
    for (bool on : {false, true, false}) {
        // The method is called by its name as text, so renaming ToggleAO compiles but breaks the
        // call here.
        button.SendMessage("ToggleAO");
        EXPECT_EQ(layer.ambientOcclusion()->enabled, on);
        EXPECT_EQ(label.text, on ? "AO ON" : "AO OFF");
    }
}

TEST_F(StageHelpers, PlaneTurnsHalfRoundOnlyWithoutWorldTracking) {
    for (bool tracked : {true, false}) {
        world = testing::MakeWorld(testing::ProjectContent());
        // The presence of a CheckGyroscope is all that stands for world tracking in this test; no
        // reference to it is handed to the plane.
        if (tracked) world->CreateObject("Tracking").AddComponent<CheckGyroscope>();
        SceneObject& plane = world->CreateObject("Plane");
        plane.transform().SetLocalEulerAngles({10, 20, 0});
        auto& offset = plane.AddComponent<PlaneRotationOffset>();
        world->StepFrames(1, kDt);
        EXPECT_EQ(offset.offsetDone, !tracked);
        // Directions are compared because one rotation can be written as different angles. Without
        // tracking the tilt of 10 and the turn of 20 are discarded, not added to, and the plane
        // faces -z.
        ExpectNear(
            plane.transform().localRotation() * Vector3::forward(),
            Quaternion::Euler(tracked ? Vector3{10, 20, 0} : Vector3{0, -180, 0}) * Vector3::forward());
    }
}

TEST_F(StageHelpers, FollowerTakesTheTargetsPoseAndLocalScale) {
    SceneObject& parent = world->CreateObject("Stage");
    // The doubled parent separates the two readings of scale: the target's world scale is (1, 2,
    // 3), but the follower must take the local (0.5, 1, 1.5).
    parent.transform().SetLocalScale({2, 2, 2});
    SceneObject& target = world->CreateObject("Tower", &parent.transform());
    target.transform().SetPosition({1, 2, 3});
    target.transform().SetEulerAngles({0, 90, 0});
    target.transform().SetLocalScale({0.5f, 1, 1.5f});
    SceneObject& follower = world->CreateObject("Halo");
    auto& fix = follower.AddComponent<FixToTarget>();
    fix.target = &target.transform();
    fix.positionOffset = {0, 1, 0};
    world->StepFrames(1, kDt);
    ExpectNear(follower.transform().position(), {1, 3, 3});
    ExpectNear(follower.transform().forward(), {1, 0, 0});
    ExpectNear(follower.transform().localScale(), {0.5f, 1, 1.5f});
}

TEST_F(StageHelpers, ExtraColliderFollowsItsSourceOnItsOwnLayerAndHandsContactsOn) {
    auto content = std::make_shared<ContentLibrary>();
    content->SetLayerName(8, "ExtraColliders");
    content->SetLayerName(9, "Balls");
    content->AddTemplate(
        "ExtraCollider",
        nlohmann::json::parse(R"({"name": "ExtraCollider", "components": [{"type": "PassOnCollisions"}]})"));
    world = testing::MakeWorld(content);
    // The crate stays on the default layer 0, which the ball now passes through. A contact counted
    // on the crate can therefore only have come by way of the copy on layer 8.
    Physics::IgnoreLayerCollision(*world, 9, 0);  // the ball meets only the extra collider
    // The copy is parented to this object, which DuplicateCollider is not given a reference to;
    // the tag is what marks it.
    SceneObject& holder = world->CreateObject("Extra Colliders");
    holder.SetTag("ExtraCollidersParent");
    SceneObject& crate = world->CreateObject("Crate");
    crate.transform().SetPosition({0, 0.5f, 0});
    crate.transform().SetEulerAngles({0, 30, 0});
    auto& box = crate.AddComponent<BoxCollider>();
    box.size = {2, 1, 2};
    box.center = {0, 0.1f, 0};
    auto& counter = crate.AddComponent<ContactCounter>();
    auto& dup = crate.AddComponent<DuplicateCollider>();
    // The template holds PassOnCollisions but no collider. The box on the copy is added from the
    // crate's own, and its size and centre are checked below.
    dup.colliderEmptyPrefab = TemplateRef{"ExtraCollider"};
    world->StepFrames(1, kDt);

    SceneObject* copy = dup.colliderInstance.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "Crate_ExtraCollider");
    EXPECT_EQ(copy->tag(), "ExtraCollider");
    EXPECT_EQ(copy->layer, 8);
    EXPECT_EQ(copy->transform().parent(), &holder.transform());
    auto* copiedBox = copy->GetComponent<BoxCollider>();
    ASSERT_NE(copiedBox, nullptr);
    ExpectNear(copiedBox->size, {2, 1, 2});
    ExpectNear(copiedBox->center, {0, 0.1f, 0});
    // The crate moves after the copy was made, so this tests following and not just the pose at
    // creation.
    crate.transform().SetPosition({0, 0.25f, 0});
    world->StepFrames(1, kDt);
    ExpectNear(copy->transform().position(), {0, 0.25f, 0});
    ExpectNear(copy->transform().forward(), crate.transform().forward());

    SceneObject& ball = world->CreateObject("Ball");
    ball.layer = 9;
    ball.transform().SetPosition({0.3f, 2, 0});
    ball.AddComponent<SphereCollider>().radius = 0.1f;
    ball.AddComponent<Rigidbody>();
    // The ball has to fall about 1.05 to reach the box, which takes roughly half a second, so the
    // time allowed is ample.
    world->StepSeconds(1.5f, kDt);
    ASSERT_FALSE(counter.others.empty()) << "the ball's contact did not reach the crate";
    // The contact handed on names the ball as the other object, just as if it had hit the crate
    // itself.
    EXPECT_EQ(counter.others.front(), &ball);
    // The lowered box has its top at 0.25 + 0.1 + 0.5 = 0.85, so the ball rests with its centre
    // near 0.95. On a copy left at the old height it would rest near 1.2 and fail.
    EXPECT_LT(ball.transform().position().y, 1.0f);
}

TEST_F(StageHelpers, ComponentHelperCopiesOnlyARegisteredClassOfItsOwnType) {
    SceneObject& source = world->CreateObject("Source");
    auto& fix = source.AddComponent<FixToTarget>();
    fix.target = &world->CreateObject("Target").transform();
    fix.positionOffset = {1, 2, 3};
    SceneObject& other = world->CreateObject("Other");
    FixToTarget* copy = ComponentHelper::AddComponent(other, fix);
    ASSERT_NE(copy, nullptr);
    // The reference is copied as it is: both components point to the same target object.
    EXPECT_EQ(copy->target, fix.target);
    ExpectNear(copy->positionOffset, {1, 2, 3});
    // Seen as its base class it is not copied.
    EXPECT_EQ(ComponentHelper::AddComponent<Component>(other, fix), nullptr);
    // Only the successful copy is counted, so the refused one must not leave an empty component
    // behind.
    EXPECT_EQ(other.components().size(), 1u);
}

TEST_F(StageHelpers, GridMovesAndTurnsWithTheStage) {
    SceneObject& stage = world->CreateObject("Stage");
    stage.transform().SetPosition({2, 0.75f, 1});
    stage.transform().SetEulerAngles({0, 30, 0});
    SceneObject& pathfinder = world->CreateObject("Pathfinder");
    auto& grid = pathfinder.AddComponent<GridGraph>();
    auto& fix = pathfinder.AddComponent<FixGridToObject>();
    fix.target = &stage.transform();
    fix.positionOffset = {0, 0.01f, 0};
    world->StepFrames(1, kDt);
    // The offset is added to the stage's position: 0.75 + 0.01 gives a height of 0.76.
    ExpectNear(grid.center, {2, 0.76f, 1});
    EXPECT_NEAR(grid.rotation.y, 30, 1e-3f);
    // A second angle shows that the grid is turned again on later frames and not only when it
    // starts.
    stage.transform().SetEulerAngles({0, 120, 0});
    world->StepFrames(1, kDt);
    EXPECT_NEAR(grid.rotation.y, 120, 1e-3f);
}

TEST_F(StageHelpers, DebugZoomMovesAlongTheViewWhileHeldAndKeepsAmbientOcclusionOff) {
    Camera& cam = MainCamera();
    cam.transform().SetEulerAngles({0, 90, 0});  // looking along +x
    auto& layer = cam.gameObject().AddComponent<PostProcessLayer>();
    // The effect is switched on in the profile beforehand, so finding it off at the end shows that
    // the zoom component did it.
    world->System<RenderSystem>().Profile("Zoomed").ambientOcclusion.emplace().enabled = true;
    auto& zoom = cam.gameObject().AddComponent<Debug_Zoom>();
    // A speed of 6 over 10 frames of 1/60 s moves the camera by 1, the distance the cases expect.
    zoom.zoomSpeed = 6;
    zoom.profile = "Zoomed";
    UiSystem& ui = world->System<UiSystem>();
    struct Case {
        float pointerX;
        float movedX;  // over 10 frames of 1/60 s
    };
    // The pointer's place across the screen sets the direction: 1000 moves forward along the view
    // and 200 moves back.
    for (Case c : {Case{1000, 1.0f}, Case{200, -1.0f}}) {
        // The camera is not reset between cases, so each one measures from where the last ended.
        float x = cam.transform().position().x;
        ui.PointerDown(0, {c.pointerX, 300});
        world->StepFrames(10, kDt);
        ui.PointerUp(0, {c.pointerX, 300});
        world->StepFrames(3, kDt);  // the release arrives with the next frame
        // The frames stepped after the release must add nothing, or the distance would exceed that
        // of the ten held frames.
        EXPECT_NEAR(cam.transform().position().x - x, c.movedX, 1e-3f) << c.pointerX;
        EXPECT_NEAR(cam.transform().position().z, 0, 1e-5f);
    }
    EXPECT_EQ(layer.profileName, "Zoomed");
    EXPECT_FALSE(layer.ambientOcclusion()->enabled);
}

}  // namespace
}  // namespace rs
