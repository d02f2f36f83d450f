// The window's input path with made-up SDL events: pointers and keys reach the interface, the right button
// and the keys drive the simulated device (not while a text field is typed into), F9 switches the physics
// outlines.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/device/device_system.h"
#include "platform/physics/physics_world.h"
#include "platform/render/desktop_controls.h"
#include "platform/ui/canvas.h"
#include "platform/ui/input_field.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Hand-built SDL events go through the controls' Handle, which returns true when the device or a
// debug switch used the event and false when it is left to the interface. Handling a key only
// records that it is held; Update then moves or tilts the device for the time it is given.
// Interface state is read after a world step. The tests therefore follow the order handle, update,
// step, check.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The position is what a pointer move reports, while the relative part is what turns the device
// during a drag.
SDL_Event Motion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

// Only the key code is filled in, not the scancode, so these tests cover mapping by key code.
SDL_Event Key(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    return e;
}

// The world is declared first because the other members are built from it; members are destroyed
// in reverse order, so it also outlives the controls.
class Desktop : public ::testing::Test {
  protected:
    std::unique_ptr<World> world = testing::MakeWorld();
    DesktopControls controls{*world};
    DeviceSystem& device = world->System<DeviceSystem>();
    UiSystem& ui = world->System<UiSystem>();
};

TEST_F(Desktop, LeftButtonAndKeysGoToTheInterface) {
    // With a scale of 2, the window point (100, 50) becomes the pixel (200, 100) checked below.
    EXPECT_FALSE(controls.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50), 2.0f));
    world->Step(0.02f);
    const UiSystem::Pointer* mouse = ui.FindPointer(UiSystem::kMousePointer);
    ASSERT_NE(mouse, nullptr);
    EXPECT_TRUE(mouse->pressed);
    EXPECT_EQ(mouse->position, (Vector2{200, 100}));  // window points to drawable pixels
    controls.Handle(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 50), 2.0f);
    controls.Handle(Key(SDL_KEYDOWN, SDLK_ESCAPE));
    world->Step(0.02f);
    EXPECT_TRUE(ui.BackKeyDown());

    struct Case {
        SDL_Keycode sdl;
        KeyCode key;
    };
    // A key without a counterpart, such as Pause, maps to None and not to some other key.
    for (Case c : {Case{SDLK_a, KeyCode::A}, Case{SDLK_7, KeyCode::Alpha7}, Case{SDLK_F2, KeyCode::F2},
                   Case{SDLK_UP, KeyCode::UpArrow}, Case{SDLK_RETURN, KeyCode::Return},
                   Case{SDLK_PAUSE, KeyCode::None}})
        EXPECT_EQ(KeyFromSdl(c.sdl), c.key) << SDL_GetKeyName(c.sdl);
}

TEST_F(Desktop, RightDragOrbitsAndKeysWalkTheDevice) {
    device.SetPose({0, 1, -2}, Quaternion::identity());
    float yaw = device.yaw();
    controls.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10));
    // The drag is 40 pixels to the right, so yaw grows by 40 times the degrees per pixel.
    EXPECT_TRUE(controls.Handle(Motion(50, 10, 40, 0)));
    EXPECT_NEAR(device.yaw(), yaw + 40 * DesktopControls::kDegreesPerPixel, 1e-3f);
    controls.Handle(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 50, 10));
    EXPECT_FALSE(controls.Handle(Motion(90, 10, 40, 0)));  // no button: an interface pointer move
    EXPECT_NEAR(device.yaw(), yaw + 40 * DesktopControls::kDegreesPerPixel, 1e-3f);

    // The device keys walk the device, and the interface sees them too (a game shortcut on L still works).
    Vector3 start = device.pose().position;
    EXPECT_TRUE(controls.Handle(Key(SDL_KEYDOWN, SDLK_o)));
    // The press alone moves nothing; half a second of holding O raises the device by half its walk
    // speed.
    controls.Update(0.5f);
    EXPECT_NEAR(device.pose().position.y, start.y + 0.5f * DesktopControls::kWalkSpeed, 1e-4f);
    world->Step(0.02f);
    EXPECT_TRUE(ui.GetKey(KeyCode::O));
    controls.Handle(Key(SDL_KEYUP, SDLK_o));
    controls.Update(0.5f);
    // The expected height is the same as before the release: the second half second must add
    // nothing.
    EXPECT_NEAR(device.pose().position.y, start.y + 0.5f * DesktopControls::kWalkSpeed, 1e-4f);
    world->Step(0.02f);
    EXPECT_FALSE(ui.GetKey(KeyCode::O));

    // Tilting: H rolls gravity towards +x.
    device.SetPose({}, Quaternion::identity());
    controls.Handle(Key(SDL_KEYDOWN, SDLK_h));
    controls.Update(0.02f);
    EXPECT_NEAR(device.acceleration().x, DesktopControls::kTilt, 1e-5f);
    // No key-up is sent for H, as happens when the window loses focus during a press. Unless the
    // controls forget held keys here, the tilt would go on.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    controls.Handle(focus);
    controls.Update(0.02f);
    EXPECT_NEAR(device.acceleration().x, 0.0f, 1e-5f);  // nothing stays held after the window loses focus
}

TEST_F(Desktop, TypingIntoATextFieldNeverWalksTheDevice) {
    SceneObject& canvas = world->CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    SceneObject& fieldObject = world->CreateObject("Field", &canvas.transform());
    fieldObject.AddComponent<UiImage>();
    InputField& field = fieldObject.AddComponent<InputField>();
    world->Step(0.02f);
    ui.Focus(&field);
    device.SetPose({0, 1, -2}, Quaternion::identity());
    const Vector3 start = device.pose().position;
    // These ten keys drive the device when no field has the focus, so false here shows that the
    // focus takes them away from it.
    for (SDL_Keycode k : {SDLK_i, SDLK_j, SDLK_k, SDLK_l, SDLK_u, SDLK_o, SDLK_t, SDLK_f, SDLK_g, SDLK_h})
        EXPECT_FALSE(controls.Handle(Key(SDL_KEYDOWN, k))) << SDL_GetKeyName(k);
    // SDL sends typed characters apart from key presses. The field ends up with the four
    // characters of this event, not the ten keys pressed above.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "ijkl");
    controls.Handle(text);
    controls.Update(0.5f);
    world->Step(0.02f);
    EXPECT_EQ(device.pose().position, start);
    EXPECT_NEAR(device.acceleration().x, 0.0f, 1e-5f);
    EXPECT_EQ(field.text(), "ijkl");
    EXPECT_TRUE(ui.GetKey(KeyCode::L)) << "the game still sees the keys";
    // Releasing all ten leaves no key held, so the climb checked below comes from the new press of
    // O alone.
    for (SDL_Keycode k : {SDLK_i, SDLK_j, SDLK_k, SDLK_l, SDLK_u, SDLK_o, SDLK_t, SDLK_f, SDLK_g, SDLK_h})
        controls.Handle(Key(SDL_KEYUP, k));

    ui.Focus(nullptr);
    EXPECT_TRUE(controls.Handle(Key(SDL_KEYDOWN, SDLK_o)));
    controls.Update(0.5f);
    EXPECT_GT(device.pose().position.y, start.y) << "the field lost the focus: the keys walk again";
}

TEST_F(Desktop, F9SwitchesThePhysicsOutlines) {
    PhysicsWorld& physics = world->System<PhysicsWorld>();
    EXPECT_FALSE(physics.debugDrawEnabled);
    EXPECT_TRUE(controls.Handle(Key(SDL_KEYDOWN, SDLK_F9)));
    EXPECT_TRUE(physics.debugDrawEnabled);
    // SDL marks the presses it generates while a key is held down with a nonzero repeat. If those
    // switched too, holding F9 would flip the outlines on and off.
    SDL_Event repeat = Key(SDL_KEYDOWN, SDLK_F9);
    repeat.key.repeat = 1;
    controls.Handle(repeat);
    EXPECT_TRUE(physics.debugDrawEnabled);
    controls.Handle(Key(SDL_KEYUP, SDLK_F9));
    controls.Handle(Key(SDL_KEYDOWN, SDLK_F9));
    EXPECT_FALSE(physics.debugDrawEnabled);
}

}  // namespace
}  // namespace rs
