// The project's flight test scene and helicopters, flown the way a person does: hold buttons and their
// keyboard shortcuts, the swipe pad, the drop and reset buttons and the settings panel.
#include <gtest/gtest.h>

#include "flight/panel_controls.h"
#include "flight/player.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/post_process_profile.h"
#include "platform/render/render_system.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_system.h"
#include "platform/weapons/launcher.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

// Flies the project's real "FlightTest" scene through simulated input and reads the result from
// world state such as the helicopter's pose, the tagged objects, the settings and the render
// profile. The fixture loads the scene and runs two frames. Its helpers then press, let time pass
// and release, and time advances just when a test steps the world. Two tests build their own world
// instead: one has to act before the first frame, and the other replaces the helicopter with each
// of the three templates in turn.
class FlightScene : public ::testing::Test {
  protected:
    FlightScene() : world(MakeWorld(ProjectContent())) {
        // A constructor cannot use the ASSERT macros, because they return from the function, so a
        // failed load is recorded here and construction goes on.
        EXPECT_TRUE(world->LoadSceneNow("FlightTest"));
        heli = world->Find("ARPlane/Wrenlet");
        // These frames let start-up finish before any input. By then the settings panel has
        // applied the stored values and hidden itself, which the settings test relies on.
        world->StepFrames(2);
    }

    UiSystem& ui() { return world->System<UiSystem>(); }
    Vector3 Position() const { return heli->transform().position(); }
    // The angle wraps around at a full turn, so take a difference of two readings through
    // std::remainder rather than comparing them directly.
    float Yaw() const { return heli->transform().eulerAngles().y; }
    Vector2 CentreOf(const char* path) const { return ScreenRectOf(*world->Find(path)).center(); }
    // Takes the name of a child of "Canvas/Panel_Controls". The extra frame after the release lets
    // it take effect before the caller reads the pose, but the helicopter may still be coasting
    // then, so tests that need it at rest step further.
    void Hold(const char* button, float seconds) {
        const std::string path = std::string("Canvas/Panel_Controls/") + button;
        ui().PressWidget(path);
        world->StepSeconds(seconds);
        ui().ReleaseWidget(path);
        world->Step(1.0f / 60.0f);
    }
    // The keyboard counterpart of Hold, with the key released before the last two frames, so that
    // a following press counts as a new one.
    void HoldKey(KeyCode key, float seconds) {
        ui().KeyDown(key);
        world->StepSeconds(seconds);
        ui().KeyUp(key);
        world->StepFrames(2);
    }

    std::unique_ptr<World> world;
    // Points into the world, which owns the object, and is null if the scene has no such path. The
    // first test asserts that it was found.
    SceneObject* heli = nullptr;
};

TEST_F(FlightScene, TheHelicopterRestsOnTheTableAndIsFoundByTheControls) {
    ASSERT_NE(heli, nullptr);
    auto* panel = world->Find("Canvas/Panel_Controls")->GetComponent<Panel_Controls>();
    EXPECT_EQ(panel->player.get(), &heli->transform());
    const Vector3 start = Position();
    world->StepSeconds(2.0f);
    EXPECT_NEAR((Position() - start).magnitude(), 0.0f, 1e-3f) << "it hovers where it was put";
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

TEST_F(FlightScene, TakeOffClimbTurnAndFlyForwardAndBack) {
    const Vector3 start = Position();
    Hold("Button_Up", 1.0f);
    EXPECT_GT(Position().y, start.y + 0.1f);
    // The climb is given two seconds to die out before the height is taken, and the next second
    // must then add almost nothing.
    world->StepSeconds(2.0f);
    const float top = Position().y;
    world->StepSeconds(1.0f);
    EXPECT_NEAR(Position().y, top, 0.01f) << "released, it stops climbing";

    const float yaw = Yaw();
    Hold("Button_TurnLeft", 0.5f);
    // Brings the difference into the range -180 to 180. Going from 10 to 350 degrees gives 340,
    // which becomes -20, a turn to the left.
    const float turned = std::remainder(Yaw() - yaw, 360.0f);
    EXPECT_LT(turned, -5.0f) << "turning left is counter-clockwise seen from above";
    EXPECT_GT(turned, -120.0f);

    const Vector3 before = Position();
    // The heading is read after the turn, and the way flown is projected onto it, so the check
    // holds whatever the yaw has become. The same vector serves for flying back, as no turn comes
    // between.
    const Vector3 ahead = heli->transform().forward();
    Hold("Button_Forward", 1.0f);
    EXPECT_GT(Vector3::Dot(Position() - before, ahead), 0.1f);
    const Vector3 forwardEnd = Position();
    Hold("Button_Back", 1.0f);
    // The reference point was taken one frame after the forward button was released, so any
    // forward speed left over works against the way back. The extra second gives the backward
    // motion time to show.
    world->StepSeconds(1.0f);
    EXPECT_LT(Vector3::Dot(Position() - forwardEnd, ahead), -0.1f);
}

TEST_F(FlightScene, KeyboardShortcutsHoldTheButtons) {
    Transform* helper = heli->transform().Find("TweenHelper");
    const Vector3 start = Position();
    ui().KeyDown(KeyCode::W);
    world->StepSeconds(0.8f);
    // Checked while the key is still down. The angle covers the whole rotation, so an unwanted yaw
    // or roll of the model would fail here as well as a wrong pitch.
    EXPECT_LT(Quaternion::Angle(helper->localRotation(), Quaternion::Euler(8, 0, 0)), 0.1f)
        << "the model pitches";
    ui().KeyUp(KeyCode::W);
    world->StepSeconds(1.0f);
    EXPECT_GT(Position().z, start.z + 0.05f);
    EXPECT_LT(Quaternion::Angle(helper->localRotation(), Quaternion::identity()), 0.1f);

    HoldKey(KeyCode::UpArrow, 0.5f);
    EXPECT_GT(Position().y, start.y + 0.05f);

    // The launcher is reached through the player's own list, which shows that the player found it.
    // With an empty list at() throws instead of reading past the end.
    Launcher* launcher = heli->GetComponent<Player>()->launcherList.at(0).get();
    HoldKey(KeyCode::Space, 1.0f);
    EXPECT_GE(launcher->shotsFired(), 3);
}

TEST_F(FlightScene, SwipesDodgeBetweenTheTableLanesAndTapsFireVolleys) {
    Hold("Button_Up", 0.3f);
    const Vector2 pad = CentreOf("Canvas/Panel_Thumb");
    // An 80 pixel move held for 0.1 seconds counts as a swipe. The next 1.2 seconds let the lane
    // change finish, since x must then match the lane to within 0.001.
    ui().PointerDown(0, pad);
    ui().PointerMove(0, pad + Vector2(80, 0));
    world->StepSeconds(0.1f);
    ui().PointerUp(0, pad + Vector2(80, 0));
    world->StepSeconds(1.2f);
    EXPECT_NEAR(Position().x, -0.3f, 1e-3f) << "a swipe to the right is the MoveRight lane change";

    const size_t before = world->FindGameObjectsWithTag("Bullet").size();
    ui().PointerDown(0, pad);
    // This move is about 22 pixels long (the root of 20 * 20 + 10 * 10) and no time passes before
    // the release, so it still counts as a tap and not as a swipe.
    ui().PointerMove(0, pad + Vector2(20, 10));
    ui().PointerUp(0, pad + Vector2(20, 10));
    world->Step(1.0f / 60.0f);
    EXPECT_EQ(world->FindGameObjectsWithTag("Bullet").size(), before + 2) << "one bullet per muzzle";
}

TEST_F(FlightScene, DropMakesOneContainerAndResetReturnsToTheSpawnPoint) {
    const Vector3 spawn = world->Find("ARPlane/SpawnPoint")->transform().position();
    Hold("Button_Up", 0.8f);
    ui().ClickWidget("Canvas/Panel_Controls/Button_Drop");
    world->StepFrames(2);
    // A second input right after the click. The count below must still be exactly one container.
    ui().KeyDown(KeyCode::B);
    world->StepFrames(2);
    ui().KeyUp(KeyCode::B);
    world->StepSeconds(1.0f);
    ASSERT_EQ(world->FindGameObjectsWithTag("Container").size(), 1u);
    EXPECT_LT(world->FindWithTag("Container")->transform().position().y, Position().y - 0.05f) << "it falls";

    ui().ClickWidget("Canvas/Panel_Controls/Button_Reset");
    world->StepFrames(2);
    EXPECT_NEAR((Position() - spawn).magnitude(), 0.0f, 0.01f);
}

TEST(FlightSceneStart, ASettingsClickInTheFirstFrameOpensThePanel) {
    auto world = MakeWorld(ProjectContent());
    // Stored before the scene loads, so that start-up has a value to apply. 0.5 shows as an
    // exposure of 1.5 below, while the settings test, which stores nothing beforehand, starts at
    // 1.0.
    world->settings().SetFloat("Brightness", 0.5f);
    ASSERT_TRUE(world->LoadSceneNow("FlightTest"));
    world->System<UiSystem>().ClickWidget("Canvas/Button_Settings");
    world->StepFrames(2);
    SceneObject* panel = nullptr;
    // Passing true includes inactive objects, which matters because the panel is hidden whenever
    // it is closed.
    for (SceneObject* o : world->AllObjects(true)) {
        if (o->Path() == "Canvas/Panel_Settings") panel = o;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ActiveSelf()) << "paused with the panel open, so that it can be closed";
    EXPECT_FLOAT_EQ(world->time().timeScale(), 0.0f);
    EXPECT_FLOAT_EQ(world->System<RenderSystem>().Profile("Default").colorGrading->postExposure, 1.5f)
        << "the stored values are applied before it opens";
}

TEST_F(FlightScene, TheSettingsPanelPausesChangesTheProfileAndIsStored) {
    SceneObject* panel = nullptr;
    for (SceneObject* o : world->AllObjects(true)) {
        if (o->Path() == "Canvas/Panel_Settings") panel = o;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->ActiveSelf()) << "hidden once the stored values are applied";
    PostProcessProfile& profile = world->System<RenderSystem>().Profile("Default");
    EXPECT_FLOAT_EQ(profile.colorGrading->postExposure, 1.0f);

    ui().ClickWidget("Canvas/Button_Settings");
    world->StepFrames(2);
    EXPECT_TRUE(panel->ActiveSelf());
    EXPECT_FLOAT_EQ(world->time().timeScale(), 0.0f);

    const UiRect contrast = ScreenRectOf(*world->Find("Canvas/Panel_Settings/Slider_Contrast"));
    // One pixel inside the right edge is close to the slider's maximum, so the stored contrast has
    // to exceed 95.
    ui().PointerDown(0, {contrast.xMax() - 1, contrast.center().y});
    ui().PointerUp(0, {contrast.xMax() - 1, contrast.center().y});
    const UiRect brightness = ScreenRectOf(*world->Find("Canvas/Panel_Settings/Slider_Brightness"));
    // Three quarters along gives about 0.5, as on a scale from -1 to 1: -1 + 0.75 * 2 = 0.5. The
    // exposure is one more than that, 1.5.
    ui().PointerDown(0, {brightness.x + brightness.width * 0.75f, brightness.center().y});
    ui().PointerUp(0, {brightness.x + brightness.width * 0.75f, brightness.center().y});
    world->StepFrames(2);
    EXPECT_FLOAT_EQ(profile.colorGrading->contrast, 100.0f);
    EXPECT_GT(world->settings().GetFloat("Contrast"), 95.0f);
    EXPECT_NEAR(profile.colorGrading->postExposure, 1.5f, 0.02f);
    EXPECT_NEAR(world->settings().GetFloat("Brightness"), 0.5f, 0.02f);

    ui().KeyDown(KeyCode::Escape);
    world->StepFrames(1);
    // The key has to go up, with frames in between, before the second press can count as a new one
    // and open the panel again.
    ui().KeyUp(KeyCode::Escape);
    world->StepFrames(2);
    EXPECT_FALSE(panel->ActiveSelf()) << "the back key closes the open panel";
    EXPECT_FLOAT_EQ(world->time().timeScale(), 1.0f);

    ui().KeyDown(KeyCode::Escape);
    world->StepFrames(1);
    ui().KeyUp(KeyCode::Escape);
    world->StepFrames(1);
    EXPECT_TRUE(panel->ActiveSelf()) << "and opens the closed one";
}

TEST(Helicopters, EachTemplateHasTheLayoutAndFliesWell) {
    struct Case {
        const char* name;
        bool mainAndTail, coaxial, multiRotor, hose;
    };
    for (Case c : {Case{"Wrenlet", true, false, false, false}, Case{"Dovetwin", false, true, false, true},
                   Case{"Quadmoth", false, false, true, false}}) {
        SCOPED_TRACE(c.name);
        auto world = MakeWorld(ProjectContent());
        ASSERT_TRUE(world->LoadSceneNow("FlightTest"));
        world->Destroy(world->Find("ARPlane/Wrenlet"));
        // The step lets the removal of the old helicopter complete before its replacement enters
        // the scene.
        world->Step(0.01f);
        SceneObject* heli = world->Instantiate(c.name, &world->Find("ARPlane")->transform());
        ASSERT_NE(heli, nullptr);
        heli->transform().SetLocalPosition({0, 0.2f, 0});
        Transform& root = heli->transform();
        EXPECT_TRUE(heli->CompareTag("Player"));
        for (const char* child : {"TweenHelper", "Mesh", "Container_Holder", "Guns_Holder"}) {
            ASSERT_NE(root.Find(child), nullptr) << child;
            // Find also accepts longer paths, so comparing the parent makes sure that these are
            // direct children of the root.
            EXPECT_EQ(root.Find(child)->parent(), &root) << child;
        }
        auto* player = heli->GetComponent<Player>();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->containerHolder.get(), &root.Find("TweenHelper/ContainerHolder")->gameObject());
        EXPECT_FALSE(player->guns.empty());
        EXPECT_TRUE(player->gunSound);
        EXPECT_FALSE(player->launcherList.empty());
        // Rotors are checked as sets: an expected true needs both members of the pair, and an
        // expected false needs at least one of them to be unset.
        EXPECT_EQ(bool(player->rotor) && bool(player->rotorBack), c.mainAndTail);
        EXPECT_EQ(bool(player->rotorUpper) && bool(player->rotorLower), c.coaxial);
        EXPECT_EQ(!player->rotorsLeft.empty() && !player->rotorsRight.empty(), c.multiRotor);
        EXPECT_EQ(bool(player->waterHoseTarget), c.hose);

        auto* panel = world->Find("Canvas/Panel_Controls")->GetComponent<Panel_Controls>();
        // The panel already started with the old helicopter. Running Awake again makes it look up
        // the new one, and the assertion on rBody proves that before any flying.
        panel->Awake();
        auto* body = heli->GetComponent<Rigidbody>();
        ASSERT_EQ(panel->rBody.get(), body);
        panel->MoveForwardBackward(1);
        world->StepSeconds(2.0f);
        const float cruise = body->velocity.magnitude();
        EXPECT_GT(cruise, 0.15f);
        EXPECT_LT(cruise, 0.6f);
        panel->StopForwardBackward();
        world->StepSeconds(2.0f);
        EXPECT_LT(body->velocity.magnitude(), 0.02f) << "it comes to rest";

        panel->TurnLeftRight(-1);
        world->StepSeconds(1.0f);
        // The factor 57.3 turns radians into degrees, so the limits of 45 and 230 are about 0.79
        // and 4.0 radians per second. The argument -1 gives a positive yaw rate here, while
        // Button_TurnLeft makes the yaw fall.
        const float rate = body->angularVelocity.y * 57.3f;
        EXPECT_GT(rate, 45.0f) << "degrees per second";
        EXPECT_LT(rate, 230.0f);
        panel->StopLeftRight();
        world->StepSeconds(1.5f);
        EXPECT_LT(std::fabs(body->angularVelocity.y), 0.05f);
        EXPECT_LT(Vector3::Angle(heli->transform().up(), Vector3::up()), 1.0f) << "it stays level";
    }
}

}  // namespace
}  // namespace rs::testing
