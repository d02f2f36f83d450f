// Canvas scaling from the reference resolution and rectangle layout by anchors, pivot, position and scale.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "ui_fixture.h"

namespace rs {
namespace {

using testing::UiFixture;

TEST(Canvas, ScalesTheReferenceResolutionToTheScreen) {
    struct Case {
        Vector2 screen;
        float match;
        float expected;
    };
    // The factor blends the width and height ratios on a logarithmic scale, with match as the
    // weight of the height. For 3840 x 1080 the ratios are 2 and 1, so a match of 0.5 gives the
    // square root of 2, not the plain average 1.5. For 960 x 2160 they are 0.5 and 2, which cancel
    // to 1.
    const Case cases[] = {
        {{1920, 1080}, 0.5f, 1.0f},
        {{1280, 720}, 0.5f, 2.0f / 3.0f},
        {{3840, 1080}, 0.0f, 2.0f},  // width decides
        {{3840, 1080}, 1.0f, 1.0f},  // height decides
        {{3840, 1080}, 0.5f, std::sqrt(2.0f)},
        {{960, 2160}, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        UiFixture f;
        Canvas& canvas = *f.canvas->GetComponent<Canvas>();
        canvas.scaleWithScreenSize = true;
        canvas.referenceResolution = {1920, 1080};
        canvas.matchWidthOrHeight = c.match;
        f.ui->SetScreenSize(c.screen);
        EXPECT_NEAR(canvas.scaleFactor(), c.expected, 1e-5f)
            << c.screen.x << "x" << c.screen.y << " match " << c.match;
        // The canvas size is in its own units and must fill the screen once scaled. At 1280 x 720
        // the factor is 2/3, so the width must be 1920 units.
        EXPECT_NEAR(canvas.size().x * canvas.scaleFactor(), c.screen.x, 1e-2f);
    }
}

TEST(RectTransform, AnchorsPivotAndPosition) {
    struct Case {
        const char* name;
        Vector2 anchorMin, anchorMax, pivot, position, size;
        UiRect expected;  // in the 800 x 600 screen
    };
    // The size is the span between the anchors plus sizeDelta, and the pivot point lies at
    // anchoredPosition from the matching point between the anchors. For "stretched with margins"
    // that is 800 - 40 = 760 by 600 - 20 = 580, centred on (400, 300), so the corner is at (20,
    // 10). For the bottom-right corner, x is 800 - 10 - 100 = 690. The y axis points down.
    const Case cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {350, 275, 100, 50}},
        {"top-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20, 100, 50}},
        {"bottom-right corner", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {100, 50}, {690, 540, 100, 50}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -20}, {20, 10, 760, 580}},
        {"left half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 400, 600}},
        {"bar along the top", {0, 0}, {1, 0}, {0.5f, 0}, {0, 5}, {0, 30}, {0, 5, 800, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiFixture f;
        SceneObject& o = f.world->CreateObject("E", &f.canvas->transform());
        RectTransform& rt = o.AddComponent<RectTransform>();
        rt.anchorMin = c.anchorMin;
        rt.anchorMax = c.anchorMax;
        rt.pivot = c.pivot;
        rt.anchoredPosition = c.position;
        rt.sizeDelta = c.size;
        // No frame is run between setting the fields and reading the rectangle, so it has to
        // reflect their current values.
        EXPECT_EQ(rt.screenRect(), c.expected);
    }
}

TEST(RectTransform, NestingScaleAndCanvasScale) {
    UiFixture f;
    Canvas& canvas = *f.canvas->GetComponent<Canvas>();
    canvas.scaleWithScreenSize = true;
    canvas.referenceResolution = {400, 300};  // the 800 x 600 screen: 2 pixels per unit
    SceneObject& panel = f.Widget("Panel", {50, 50, 200, 100});
    SceneObject& child = f.Widget("Child", {10, 10, 20, 20}, &panel);
    EXPECT_EQ(ScreenRectOf(panel), (UiRect{100, 100, 400, 200}));
    // The child's position counts from the panel's corner and is then scaled by the canvas: (50 +
    // 10) * 2 = 120, and 20 * 2 = 40 for its size.
    EXPECT_EQ(ScreenRectOf(child), (UiRect{120, 120, 40, 40}));
    // Scaling the panel about its pivot (top-left here) scales the child with it.
    panel.transform().SetLocalScale({2, 0.5f, 1});
    EXPECT_EQ(ScreenRectOf(panel), (UiRect{100, 100, 800, 100}));
    // The panel's scale applies to the child's offset as well as to its size. Horizontally the
    // offset is 10 * 2 * 2 = 40 from 100, giving 140, with a width of 80; vertically it is 10 * 2
    // * 0.5 = 10, giving 110, with a height of 20.
    EXPECT_EQ(ScreenRectOf(child), (UiRect{140, 110, 80, 20}));
    // About a centred pivot the centre stays put.
    panel.transform().SetLocalScale({1, 1, 1});
    RectTransform& rt = *panel.GetComponent<RectTransform>();
    rt.pivot = {0.5f, 0.5f};
    // With the pivot in the middle, the position has to move by half the size to keep the panel
    // where it was: 50 + 100 = 150 and 50 + 50 = 100. The centre is then at pixel (300, 200), and
    // half scale leaves 200 by 100 pixels around it.
    rt.anchoredPosition = {150, 100};
    panel.transform().SetLocalScale({0.5f, 0.5f, 1});
    EXPECT_EQ(ScreenRectOf(panel), (UiRect{200, 150, 200, 100}));
    EXPECT_EQ(ScreenRectOf(panel).center(), (Vector2{300, 200}));
    // Not under an active canvas: no rectangle.
    f.canvas->SetActive(false);
    EXPECT_EQ(ScreenRectOf(panel), UiRect{});
}

TEST(DrawList, CanvasesInOrderThenTheOverlayWithStateTints) {
    UiFixture f;
    SceneObject& back = f.Widget("Back", {0, 0, 100, 100});
    back.GetComponent<UiImage>()->color = {1, 0, 0, 0.5f};
    back.GetComponent<UiImage>()->sprite = "ui/panel";
    SceneObject& label = f.world->CreateObject("Label", &back.transform());
    Text& text = label.AddComponent<Text>();
    text.text = "SPAWN PLAYER";
    text.fontSize = 20;
    text.alignment = TextAnchor::MiddleCenter;
    SceneObject& front = f.world->CreateObject("Front");
    Canvas& frontCanvas = front.AddComponent<Canvas>();
    // The higher sorting order puts this canvas after the first one in the draw list, so its items
    // are drawn on top.
    frontCanvas.sortingOrder = 1;
    frontCanvas.scaleWithScreenSize = false;
    f.Widget("Button", {10, 10, 50, 20}, &front).AddComponent<Button>().interactable = false;
    f.world->CreateObject("Empty", &back.transform()).AddComponent<Text>();  // no text: not drawn
    f.Frame();
    // These calls come after the frame and straight before the list is built, so the label is in
    // the overlay when BuildDrawList reads it.
    f.ui->overlay().BeginArea({0, 0, 400, 600});
    f.ui->overlay().Label("Config");

    UiDrawList list = f.ui->BuildDrawList();
    // The four items are the panel image, its label, the button on the front canvas and the
    // overlay label. A parent comes before its child, and the Text without text adds no item.
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[0].kind, UiDrawItem::Kind::Image);
    EXPECT_EQ(list.items[0].sprite, "ui/panel");
    EXPECT_EQ(list.items[0].color, (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(list.items[0].objectId, back.GetInstanceID());
    EXPECT_EQ(list.items[1].kind, UiDrawItem::Kind::Text);
    EXPECT_EQ(list.items[1].text, "SPAWN PLAYER");
    EXPECT_EQ(list.items[1].rect, (UiRect{0, 0, 100, 100}));  // no RectTransform: fills its parent
    EXPECT_EQ(list.items[1].fontSize, 20);
    // The kind depends on the sprite: the panel image has one and is an Image, while the button's
    // image was given none and is a plain Rect.
    EXPECT_EQ(list.items[2].kind, UiDrawItem::Kind::Rect);  // the button's image, on the higher canvas
    EXPECT_EQ(list.items[2].color, (Color{0.78f, 0.78f, 0.78f, 0.5f})) << "disabled tint";
    EXPECT_EQ(list.items[3].text, "Config");
    // An overlay item belongs to no scene object, so its id is 0.
    EXPECT_EQ(list.items[3].objectId, 0);
    EXPECT_EQ(back.GetComponent<UiImage>()->color, (Color{1, 0, 0, 0.5f}))
        << "the tint never changes the colour";
}

}  // namespace
}  // namespace rs
