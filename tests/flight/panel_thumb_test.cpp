// The swipe pad: taps fire a volley, horizontal swipes beyond 50 pixels dodge, diagonal ones never do.
#include <gtest/gtest.h>

#include "flight/panel_thumb.h"
#include "flight_fixture.h"

namespace rs::testing {
namespace {

// Feeds made-up pointer events straight into the swipe pad and judges them by the bullets in the
// world and the helicopter's sideways position. Down fixes the start, Drag sets the offset and Up
// ends the gesture: a short one fires on release, a long horizontal one dodges as frames pass
// while it is held. The tests therefore call the three in that order and step the world between
// Drag and Up when they expect movement.
class PanelThumbTest : public FlightTest {
  protected:
    PanelThumbTest() {
        SceneObject& pad = world->CreateObject("Panel_Thumb");
        thumb = &pad.AddComponent<Panel_Thumb>();
        world->Step(0.01f);  // the pad looks up the helicopter when it starts
    }

    void Down(Vector2 at) { thumb->OnPointerDown(Event(at)); }
    void Drag(Vector2 to) { thumb->OnDrag(Event(to)); }
    void Up(Vector2 at) { thumb->OnPointerUp(Event(at)); }
    static PointerEventData Event(Vector2 at) {
        PointerEventData e;
        e.position = at;
        return e;
    }
    size_t Bullets() const { return world->FindGameObjectsWithTag("Bullet").size(); }

    Panel_Thumb* thumb = nullptr;
    const Vector2 start{400, 300};
};

TEST_F(PanelThumbTest, ReleasingWithinFiftyPixelsFiresOneVolley) {
    struct Case {
        Vector2 offset;
        bool fires;
    };
    const size_t perVolley = player->guns.size();
    ASSERT_GT(perVolley, 0u);
    // The limit itself still fires: (0, 50) and (30, -40) are both exactly 50 pixels long. Half a
    // pixel more gives no volley, whether the drag is vertical or horizontal.
    for (Case c : {Case{{0, 0}, true}, Case{{0, 50}, true}, Case{{30, -40}, true}, Case{{0, 50.5f}, false},
                   Case{{-50.5f, 0}, false}}) {
        SCOPED_TRACE(std::to_string(c.offset.x) + ", " + std::to_string(c.offset.y));
        const size_t before = Bullets();
        Down(start);
        Drag(start + c.offset);
        Up(start + c.offset);
        EXPECT_EQ(Bullets() - before, c.fires ? perVolley : 0u);
        EXPECT_EQ(thumb->dragAmount, 0.0f);
    }
}

TEST_F(PanelThumbTest, AHeldHorizontalSwipeDodgesAndStopsWhenLifted) {
    Down(start);
    Drag(start + Vector2(50.5f, 0));
    world->StepSeconds(1.1f);
    EXPECT_NEAR(heli->transform().position().x, -40.0f, 1e-3f) << "a swipe to the right is MoveRight";
    Up(start + Vector2(50.5f, 0));
    EXPECT_EQ(thumb->direction.x, 50.5f) << "the direction is kept after the finger is lifted";

    // Held on, each frame's move aims at the lane past the one the helicopter is crossing towards, until
    // it has reached the last lane.
    Down(start);
    Drag(start + Vector2(-80, 20));
    world->StepSeconds(0.1f);
    EXPECT_GT(heli->transform().position().x, -40.0f);
    world->StepSeconds(2.0f);
    EXPECT_NEAR(heli->transform().position().x, 40.0f, 1e-3f);
    Up(start + Vector2(-80, 20));
    // The helicopter is put back in the middle after the lift, so a pad that still acted on the
    // kept direction would move it away again.
    heli->transform().SetPosition({0, 1, 0});
    world->StepSeconds(1.1f);
    EXPECT_NEAR(heli->transform().position().x, 0.0f, 1e-5f) << "lifted: no more dodges";
}

TEST_F(PanelThumbTest, ADiagonalDragNeverDodges) {
    // Covers offsets with equal parts both ways and one that is mostly vertical; all are longer
    // than 50 pixels, so they must not fire either.
    for (Vector2 offset : {Vector2(60, 60), Vector2(-60, 60), Vector2(60, -60), Vector2(10, -80)}) {
        Down(start);
        Drag(start + offset);
        world->StepSeconds(0.5f);
        EXPECT_NEAR(heli->transform().position().x, 0.0f, 1e-5f) << offset.x << ", " << offset.y;
        EXPECT_EQ(Bullets(), 0u);
        Up(start + offset);
    }
}

TEST_F(PanelThumbTest, WithoutAHelicopterAtStartTheSwipesDoNothing) {
    SceneObject& pad = world->CreateObject("Panel_Thumb_Early");
    world->Destroy(heli);
    world->Step(0.01f);
    Panel_Thumb& early = pad.AddComponent<Panel_Thumb>();
    world->Step(0.01f);
    // This helicopter arrives after the pad has started and must not be picked up, as the lookup
    // is not repeated.
    world->Instantiate("TestHeli");
    early.OnPointerDown(Event(start));
    early.OnDrag(Event(start + Vector2(80, 0)));
    world->StepFrames(3, 0.01f);
    // Released 10 pixels from the start, which would count as a tap and fire if the pad had a
    // helicopter.
    early.OnPointerUp(Event(start + Vector2(10, 0)));
    EXPECT_FALSE(early.script);
    EXPECT_EQ(Bullets(), 0u);
}

}  // namespace
}  // namespace rs::testing
