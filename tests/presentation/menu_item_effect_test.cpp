// The menu item's slide from x = -1080 and its fade-in, with and without a delay, from a designer-set
// position and with a tinted colour; everything stepped in frames of 0.05 s.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/core/type_builder.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_image.h"
#include "presentation/menu_item_effect.h"
#include "testing/test_world.h"

namespace rs {

/// Reads where the menu item is during the updates of the frame in which the effect starts.
class ItemPositionProbe : public Component {
  public:
    // Nothing is registered, since the probe is added from code and the test reads its result
    // straight from the public field.
    static void Reflect(TypeBuilder<ItemPositionProbe>&) {}
    void Update() override {
        // Later frames would overwrite the answer, so the position is taken once and the list
        // holds at most one entry.
        if (seen.empty())
            seen.push_back(world().Find("Canvas/Item")->GetComponent<RectTransform>()->anchoredPosition);
    }
    std::vector<Vector2> seen;
};
RS_COMPONENT(ItemPositionProbe)

namespace {

// A delay of 0.3 s is six of these frames and the 0.5 s slide is ten, so the checks fall on whole
// frames.
constexpr float kDt = 0.05f;

class MenuItemEffectTest : public ::testing::Test {
  protected:
    /// A canvas with one menu item (background image, first child the item image) carrying the effect.
    void Load(const nlohmann::json& effect) {
        // The scene places the item at (300, 300), which no check expects, so a position left
        // untouched by the effect would show up.
        auto content = std::make_shared<ContentLibrary>();
        nlohmann::json item = {{"type", "MenuItemEffect"}};
        // Merges the test's fields into the component's data; a key present in both takes the
        // test's value.
        item.update(effect);
        content->AddScene("Menu",
                          {{"objects",
                            {{{"name", "Canvas"},
                              {"components", {{{"type", "Canvas"}}}},
                              {"children",
                               {{{"name", "Item"},
                                 {"components",
                                  {{{"type", "RectTransform"}, {"anchoredPosition", {300, 300}}},
                                   {{"type", "UiImage"}},
                                   item}},
                                 {"children",
                                  {{{"name", "Icon"}, {"components", {{{"type", "UiImage"}}}}},
                                   {{"name", "Label"}, {"components", {{{"type", "UiImage"}}}}}}}}}}}}}});
        world = testing::MakeWorld(content);
        // The pointers below are looked up only after a successful load. ASSERT_TRUE returns from
        // the function on failure, which is why this helper returns void.
        ASSERT_TRUE(world->LoadSceneNow("Menu"));
        // The world owns the item and its components; the fixture only borrows them, so they must
        // not be used once that scene or world is gone.
        SceneObject* o = world->Find("Canvas/Item");
        rect = o->GetComponent<RectTransform>();
        background = o->GetComponent<UiImage>();
        icon = world->Find("Canvas/Item/Icon")->GetComponent<UiImage>();
        label = world->Find("Canvas/Item/Label")->GetComponent<UiImage>();
    }
    void ExpectAt(float x, float y, float alpha, const char* when) {
        // Adds the moment to each failure message, because the line numbers reported inside this
        // helper are the same for all callers.
        SCOPED_TRACE(when);
        EXPECT_NEAR(rect->anchoredPosition.x, x, 0.01f);
        EXPECT_FLOAT_EQ(rect->anchoredPosition.y, y);
        EXPECT_NEAR(background->color.a, alpha, 1e-5f);
        EXPECT_NEAR(icon->color.a, alpha, 1e-5f);
    }

    std::unique_ptr<World> world;
    RectTransform* rect = nullptr;
    UiImage* background = nullptr;
    UiImage* icon = nullptr;
    UiImage* label = nullptr;
};

TEST_F(MenuItemEffectTest, WaitsForItsDelayThenSlidesAndFadesInAlongAStraightLine) {
    Load({{"delay", 0.3}});
    world->Step(kDt);  // the component starts
    ExpectAt(-1080, 0, 0, "at the start");
    world->StepFrames(5, kDt);
    ExpectAt(-1080, 0, 0, "0.25 s into the delay");
    world->StepFrames(1, kDt);
    ExpectAt(-1080, 0, 0, "when the delay is over");
    // Five more frames reach 0.55 s, which is 0.25 s into the slide: half of 0.5 s, so x is -1080
    // + 1080 * 0.5 = -540 and alpha is 0.5.
    world->StepFrames(5, kDt);
    ExpectAt(-540, 0, 0.5f, "0.55 s after the start");
    world->StepFrames(5, kDt);
    ExpectAt(0, 0, 1, "0.8 s after the start");
    world->StepFrames(10, kDt);
    ExpectAt(0, 0, 1, "long after");
    EXPECT_FLOAT_EQ(label->color.a, 1.0f) << "only the first child is the item image";
}

TEST_F(MenuItemEffectTest, ADesignerPositionIsShownAtTheStartAndOnlyItsHeightIsKept) {
    Load({{"pos", {-500, 40}}});
    // The probe must exist before the first step, because the designer position is visible only
    // during that frame's updates; by the end of the frame x is already -1080.
    auto& probe = world->CreateObject("Probe").AddComponent<ItemPositionProbe>();
    world->Step(kDt);
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_FLOAT_EQ(probe.seen[0].x, -500.0f) << "when it starts";
    EXPECT_FLOAT_EQ(probe.seen[0].y, 40.0f);
    ExpectAt(-1080, 40, 0, "the end of the first frame of the effect");
    world->StepFrames(5, kDt);
    ExpectAt(-540, 40, 0.5f, "half way");
    world->StepFrames(5, kDt);
    ExpectAt(0, 40, 1, "at the end");
}

TEST_F(MenuItemEffectTest, TheColourTintsBothImagesWhileTheyFadeIn) {
    Load({{"color", {1, 0, 0, 0}}});
    // The first frame starts the effect and five more make 0.25 s, half of the fade. Alpha
    // therefore reads 0.5 although the configured colour has alpha 0.
    world->StepFrames(6, kDt);
    for (const UiImage* image : {background, icon}) {
        EXPECT_FLOAT_EQ(image->color.r, 1.0f);
        EXPECT_FLOAT_EQ(image->color.g, 0.0f);
        EXPECT_FLOAT_EQ(image->color.b, 0.0f);
        EXPECT_NEAR(image->color.a, 0.5f, 1e-5f);
    }
}

}  // namespace
}  // namespace rs
