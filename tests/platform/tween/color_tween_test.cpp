// Colour and fade tweens on materials, sprites and interface graphics, with and without children.
#include <gtest/gtest.h>

#include "platform/render/mesh_renderer.h"
#include "platform/tween/tween.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/ui_image.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Starts colour and fade tweens on a small tree, a parent with one child, then steps the world in
// fixed frames and reads the colour fields back. Halfway values are worked out from a linear ease;
// end values are read after more time than the tween needs. The fixture builds the tree afresh for
// each test, and both images are expected to begin white and opaque.
constexpr float kDt = 0.125f;

class ColorTweens : public ::testing::Test {
  protected:
    // Members initialise in declaration order, so the world must stay above the objects created
    // from it, and those above their components.
    std::unique_ptr<World> world = testing::MakeWorld();
    SceneObject& item = world->CreateObject("MenuItem");
    SceneObject& icon = world->CreateObject("Icon", &item.transform());
    UiImage& background = item.AddComponent<UiImage>();
    UiImage& picture = icon.AddComponent<UiImage>();
};

TEST_F(ColorTweens, FadeToChangesTheAlphaOfTheObjectAndItsChildren) {
    Tween::FadeTo(item, {{"alpha", 0.0f}, {"time", 0.5f}, {"easetype", "linear"}});
    world->StepSeconds(0.25f, kDt);
    EXPECT_NEAR(background.color.a, 0.5f, 1e-5f);
    EXPECT_NEAR(picture.color.a, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(background.color.r, 1.0f);  // only the alpha changes
    world->StepSeconds(0.5f, kDt);
    EXPECT_FLOAT_EQ(background.color.a, 0.0f);
    EXPECT_FLOAT_EQ(picture.color.a, 0.0f);
}

TEST_F(ColorTweens, ColorFromStartsAtTheGivenColourAndReturnsToEachOwnColour) {
    picture.color = Color(0, 1, 0, 1);
    Tween::ColorFrom(item, {{"color", Color(1, 0, 0, 0)}, {"time", 0.5f}, {"easetype", "linear"}});
    // The jump happens inside the call, before a frame has run.
    EXPECT_EQ(background.color, Color(1, 0, 0, 0));
    EXPECT_EQ(picture.color, Color(1, 0, 0, 0));
    world->StepSeconds(1.0f, kDt);
    EXPECT_EQ(background.color, Color::white());
    EXPECT_EQ(picture.color, Color(0, 1, 0, 1));
}

TEST_F(ColorTweens, ChildrenCanBeLeftOutAndMaterialsAndSpritesTakePart) {
    auto& mesh = item.AddComponent<MeshRenderer>();
    auto& sprite = icon.AddComponent<SpriteRenderer>();
    // Naming r alone leaves the other channels as they are.
    Tween::ColorTo(item, {{"r", 0.0f}, {"includechildren", false}, {"time", 0.25f}});
    world->StepSeconds(0.5f, kDt);
    EXPECT_FLOAT_EQ(background.color.r, 0.0f);
    EXPECT_FLOAT_EQ(mesh.material.color.r, 0.0f);
    EXPECT_FLOAT_EQ(picture.color.r, 1.0f);
    Tween::ColorTo(item, Color::blue(), 0.25f);
    world->StepSeconds(0.5f, kDt);
    EXPECT_EQ(sprite.color, Color::blue());

    // A destroyed child is skipped from then on.
    Tween::FadeTo(item, 0.0f, 1.0f);
    world->StepSeconds(0.25f, kDt);
    // Destroyed a quarter of the way through the fade, so the remaining frames run without the
    // child; the parent must still reach zero.
    world->Destroy(&icon);
    world->StepSeconds(1.0f, kDt);
    EXPECT_FLOAT_EQ(background.color.a, 0.0f);

    SceneObject& bare = world->CreateObject("Bare");
    Tween::FadeTo(bare, 0.0f, 1.0f);
    world->StepSeconds(0.25f, kDt);
    EXPECT_TRUE(world->log().Contains(LogLevel::Warning,
                                      "tween color on 'Bare': the object has no colour to change"));
}

}  // namespace
}  // namespace rs
