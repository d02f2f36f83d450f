// The hangar's turn pad: a drag across the pad turns the selected model about its own up axis by
// delta.x × frame time × speed degrees, through the real pointer routing; without a model nothing turns.
#include <gtest/gtest.h>

#include "flight/flight_seams.h"
#include "flight/panel_turn.h"
#include "platform/core/type_builder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs::testing {

/// Stands in for the hangar's stats screen: offers whichever model the test selects.
class TurnTestHangar : public Component, public HangarModel {
  public:
    static void Reflect(TypeBuilder<TurnTestHangar>&) {}
    SceneObject* selected = nullptr;
    void Awake() override { world().SetInstance<HangarModel>(this); }
    void OnDestroy() override { world().ClearInstance<HangarModel>(this); }
    SceneObject* SelectedModel() const override { return selected; }
};
RS_COMPONENT(TurnTestHangar)

namespace {

constexpr float kDt = 0.05f;

class PanelTurnTest : public ::testing::Test {
  protected:
    PanelTurnTest() : world(MakeWorld()) {
        SceneObject& canvas = world->CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        SceneObject& pad = world->CreateObject("TurnPad", &canvas.transform());
        pad.AddComponent<Graphic>();  // catches the pointer over the whole canvas
        turn = &pad.AddComponent<Panel_Turn>();
        turn->speed = 2.0f;
        model = &world->CreateObject("Sparrowhawk");
        model->transform().SetLocalRotation(kTilt);
        world->Step(kDt);
    }
    void Drag(float dx) {
        world->System<UiSystem>().PressWidget("Canvas/TurnPad");
        world->System<UiSystem>().DragWidget("Canvas/TurnPad", {dx, 7});
        world->System<UiSystem>().ReleaseWidget("Canvas/TurnPad");
        world->Step(kDt);
    }

    const Quaternion kTilt = Quaternion::Euler(0, 0, 30);
    std::unique_ptr<World> world;
    Panel_Turn* turn = nullptr;
    SceneObject* model = nullptr;
};

TEST_F(PanelTurnTest, ADragTurnsTheSelectedModelAboutItsOwnUpAxis) {
    auto& hangar = world->CreateObject("Hangar").AddComponent<TurnTestHangar>();
    hangar.selected = model;
    Drag(30);  // 30 px × 0.05 s × 2 = 3 degrees, clockwise seen from above
    EXPECT_LT(
        Quaternion::Angle(model->transform().localRotation(), kTilt * Quaternion::AngleAxis(3, {0, 1, 0})),
        0.01f);
    Drag(-30);
    EXPECT_LT(Quaternion::Angle(model->transform().localRotation(), kTilt), 0.01f);

    hangar.selected = nullptr;  // no model of the selected name
    Drag(30);
    EXPECT_LT(Quaternion::Angle(model->transform().localRotation(), kTilt), 0.01f);
}

TEST_F(PanelTurnTest, WithoutAHangarADragTurnsNothingAndSaysSoOnce) {
    Drag(30);
    Drag(30);
    EXPECT_LT(Quaternion::Angle(model->transform().localRotation(), kTilt), 0.01f);
    EXPECT_EQ(world->log().Count(LogLevel::Warning, "Panel_Turn: no hangar model to turn"), 1u);
}

}  // namespace
}  // namespace rs::testing
