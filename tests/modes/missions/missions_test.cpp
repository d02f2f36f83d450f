// Mission rules in scenario runs: the ring chain, container pick-up and the goal box, the fire spawner,
// and the ending routine that returns to the menu.
#include <gtest/gtest.h>

#include "mission_scene.h"
#include "modes/missions/arrow.h"
#include "modes/missions/container.h"
#include "modes/missions/container_box.h"
#include "modes/missions/fire_counter.h"
#include "modes/missions/gameplay_b.h"
#include "modes/missions/ring.h"
#include "modes/missions/ring_counter.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/text.h"

namespace rs {
namespace {

using nlohmann::json;
using testing::ContainerObject;
using testing::HeliObject;
using testing::MissionContent;

// Runs the mission components in small scenes built from JSON, moving bodies by hand instead of
// flying them. A builder such as RingChain or FireSpots gives the children of Mission0,
// MissionWorld loads them through MissionContent, and the test then alternates between placing a
// body and stepping frames so that the components can react. Results are read from the component
// fields, the shared mission label, the settings and the active scene. Much of the timing is
// cumulative: each step adds to the clock that the re-arm, outbreak and ending delays run on, so
// changing one step can move a later check across its limit.
constexpr float kDt = 1.0f / 60.0f;

class MissionWorld {
  public:
    // The world has to exist before the load check, since LastLog reads its log for the failure
    // message. One frame has already run when a test receives the world, which counts towards
    // every delay measured from the load.
    explicit MissionWorld(const json& missionChildren, const json& extraRoots = json::array()) {
        world = testing::MakeWorld(MissionContent(missionChildren, extraRoots));
        EXPECT_TRUE(world->LoadSceneNow("Missions")) << LastLog();
        world->StepFrames(1, kDt);
    }
    std::string LastLog() const {
        return world->log().Entries().empty() ? "" : world->log().Entries().back().message;
    }
    // Paths start at a scene root, so anything passed in as a mission child is found under
    // "Mission0/". A wrong path is reported with its text, which tells apart several lookups in
    // one test.
    SceneObject& Obj(std::string_view path) {
        SceneObject* o = world->Find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    template <class T>
    T& Get(std::string_view path) {
        T* c = Obj(path).GetComponent<T>();
        EXPECT_NE(c, nullptr) << path;
        return *c;
    }
    // Sets the position directly, so a body jumps to its new place without touching what lies
    // between. The tests rely on this to enter one ring without crossing another; the effect on
    // triggers is checked only after stepping frames.
    void MoveTo(std::string_view path, Vector3 p) { Obj(path).transform().SetPosition(p); }
    std::string MissionLabel() { return Get<Text>("Canvas/Text_Mission").text; }

    std::unique_ptr<World> world;
};

// ---------------------------------------------------------------- rings

json RingChain(int count) {
    // The rings and the list of references to them are built side by side, in the same order. The
    // list order is the order in which the rings must be flown, and each reference spells out the
    // full path because the rings end up below Mission0.
    json rings = json::array();
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        std::string name = "Ring" + std::to_string(i);
        // Rings stand 0.3 apart along x. Half a ring (0.06) and half a helicopter (0.05) reach
        // only 0.11, so a helicopter centred in one ring cannot touch its neighbour. Keep the
        // spacing above that reach when changing sizes.
        rings.push_back({{"name", name},
                         {"position", {0.3 * i, 0.3, 0}},
                         {"components",
                          {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {0.12, 0.12, 0.03}}},
                           {{"type", "Arrow"}, {"arrow", "Marker"}, {"arrowOffset", {0, 0.1, 0}}},
                           {{"type", "Ring"}}}}});
        list.push_back({{"ref", "Mission0/Rings/" + name}});
    }
    // The first element is an object and not a key with a value, so the JSON library makes this an
    // array of two mission children: the helicopter, then the ring parent.
    return {HeliObject("Heli", {0, 1, -1}),
            {{"name", "Rings"},
             {"children", rings},
             {"components",
              {{{"type", "RingCounter"},
                {"ringList", list},
                {"missionText", {{"ref", "Canvas/Text_Mission"}}}}}}}};
}

// False covers three cases: no Arrow, an Arrow without a marker, and a marker that is switched
// off. A negative check therefore does not prove that a marker exists.
bool MarkerShown(SceneObject& target) {
    Arrow* a = target.GetComponentInChildren<Arrow>(true);
    return a && a->t && a->t->gameObject().ActiveSelf();
}

TEST(Rings, OnlyTheActiveRingCountsAndTheLastOneEndsTheMission) {
    // An untagged body of the helicopter's size, as a stray container or a bullet.
    json stray = HeliObject("Stray", {0, 1, 1});
    // Only the tag is removed. The stray keeps the helicopter's layer, collider and rigidbody, so
    // the tag is the one property that can make the ring ignore it.
    stray.erase("tag");
    MissionWorld m(RingChain(3), json::array({stray}));
    auto& counter = m.Get<RingCounter>("Mission0/Rings");
    EXPECT_EQ(counter.targetRingCount, 3);
    EXPECT_TRUE(MarkerShown(m.Obj("Mission0/Rings/Ring0")));
    EXPECT_FALSE(MarkerShown(m.Obj("Mission0/Rings/Ring1")));

    // Flying through a ring that is not the active one changes nothing and the ring stays.
    m.MoveTo("Mission0/Heli", {0.3f, 0.3f, 0});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(counter.currRingCount, 0);
    EXPECT_NE(m.world->Find("Mission0/Rings/Ring1"), nullptr);
    EXPECT_FALSE(m.Get<Ring>("Mission0/Rings/Ring1").activeRing);
    // The helicopter leaves before the next part, so the count that follows can only come from the
    // stray body.
    m.MoveTo("Mission0/Heli", {0, 1, -1});
    m.world->StepFrames(3, kDt);

    // A body that is not the helicopter changes nothing, not even in the active ring.
    m.MoveTo("Stray", {0, 0.3f, 0});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(counter.currRingCount, 0);
    ASSERT_NE(m.world->Find("Mission0/Rings/Ring0"), nullptr);
    EXPECT_TRUE(m.Get<Ring>("Mission0/Rings/Ring0").activeRing);
    m.MoveTo("Stray", {0, 1, 1});
    m.world->StepFrames(3, kDt);

    // The active ring counts, hides itself and hands over to the next.
    m.MoveTo("Mission0/Heli", {0, 0.3f, 0});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(counter.currRingCount, 1);
    EXPECT_EQ(m.world->Find("Mission0/Rings/Ring0"), nullptr);
    EXPECT_TRUE(m.Get<Ring>("Mission0/Rings/Ring1").activeRing);
    EXPECT_TRUE(MarkerShown(m.Obj("Mission0/Rings/Ring1")));

    // Ring 0 is done, so the loop flies rings 1 and 2 in list order, at x = 0.3 and 0.6.
    for (int i = 1; i < 3; ++i) {
        m.MoveTo("Mission0/Heli", {0.3f * i, 0.3f, 0});
        m.world->StepFrames(3, kDt);
    }
    EXPECT_EQ(counter.currRingCount, 3);
    EXPECT_EQ(m.MissionLabel(), "Mission Complete");
    EXPECT_EQ(m.world->settings().GetInt("OpenMissions"), 1);
    EXPECT_EQ(m.world->activeSceneName(), "Missions");
    // The menu follows 3 seconds after completion. The last ring was counted within the 3 frames
    // (0.05 s) stepped above, so this check falls at 2.95 s at the latest, and the next one lies
    // past 3 s.
    m.world->StepSeconds(2.9f, kDt);
    EXPECT_EQ(m.world->activeSceneName(), "Missions");
    m.world->StepSeconds(0.2f, kDt);
    EXPECT_EQ(m.world->activeSceneName(), "Menu");
}

TEST(Rings, ARespawnContinuesTheChainWhereItStopped) {
    MissionWorld m(RingChain(3));
    m.MoveTo("Mission0/Heli", {0, 0.3f, 0});
    m.world->StepFrames(3, kDt);
    // The helicopter is out of the ring before the mission is switched off, so no contact is
    // waiting when it comes back on.
    m.MoveTo("Mission0/Heli", {0, 1, -1});
    SceneObject& mission = m.Obj("Mission0");
    // Switching the whole mission off and on stands for the respawn. The progress must survive the
    // second enable: the count stays at 1, the flown ring stays gone, and the marker belongs to
    // ring 1 and not to ring 0 or 2.
    mission.SetActive(false);
    m.world->StepFrames(2, kDt);
    mission.SetActive(true);
    m.world->StepFrames(2, kDt);
    auto& counter = m.Get<RingCounter>("Mission0/Rings");
    EXPECT_EQ(counter.currRingCount, 1);
    EXPECT_EQ(m.world->Find("Mission0/Rings/Ring0"), nullptr);
    EXPECT_TRUE(m.Get<Ring>("Mission0/Rings/Ring1").activeRing);
    EXPECT_TRUE(MarkerShown(m.Obj("Mission0/Rings/Ring1")));
    EXPECT_FALSE(MarkerShown(m.Obj("Mission0/Rings/Ring2")));
}

// ---------------------------------------------------------------- containers

TEST(Containers, PickUpWaitsForTheDropAndTheRearmDelay) {
    // B is kinematic so that it stays exactly where it is placed until a helicopter takes it,
    // while A is a free body that can fall when dropped.
    json children = {HeliObject("Heli", {-0.5f, 0.5f, 0}), HeliObject("Heli2", {0.5f, 0.5f, 0}),
                     ContainerObject("A", 0, 0), ContainerObject("B", 0.3f, 0, true)};
    MissionWorld m(children);
    auto& a = m.Get<Container>("Mission0/A");
    auto& b = m.Get<Container>("Mission0/B");
    Transform* holder1 = m.Obj("Mission0/Heli").transform().Find("TweenHelper/ContainerHolder");
    Transform* holder2 = m.Obj("Mission0/Heli2").transform().Find("TweenHelper/ContainerHolder");
    m.world->StepSeconds(1.6f, kDt);  // past the re-arm that the first enable starts

    // Hovering just above A picks it up.
    m.MoveTo("Mission0/Heli", {0, 0.075f, 0});
    m.world->StepFrames(2, kDt);
    ASSERT_EQ(a.transform().parent(), holder1);
    EXPECT_FALSE(a.transportable);
    EXPECT_TRUE(a.rBody->isKinematic);
    // MissionContent turns off collisions between the Container and Player layers, so on this
    // layer the load cannot push against the helicopter that carries it.
    EXPECT_EQ(a.gameObject().layer, m.world->NameToLayer("Container"));
    EXPECT_EQ(a.transform().localPosition(), Vector3::zero());
    EXPECT_FALSE(MarkerShown(a.gameObject()));

    // A helicopter that carries a container picks up no second one...
    m.MoveTo("Mission0/Heli", {0.255f, 0.075f, 0});
    m.world->StepFrames(5, kDt);
    EXPECT_EQ(b.transform().parent(), &m.Obj("Mission0").transform());
    EXPECT_TRUE(b.transportable);
    EXPECT_EQ(holder1->childCount(), 1);
    // ...while an empty one in the same place does.
    m.MoveTo("Mission0/Heli", {-0.5f, 0.5f, 0});
    m.MoveTo("Mission0/Heli2", {0.255f, 0.075f, 0});
    m.world->StepFrames(2, kDt);
    EXPECT_EQ(b.transform().parent(), holder2);
    m.MoveTo("Mission0/Heli2", {0.5f, 0.5f, 0.5f});

    // Dropped, A falls back into the mission and cannot be taken for 1.5 seconds.
    m.MoveTo("Mission0/Heli", {0, 0.5f, 0});
    // These frames let the carried container follow to its new height before the drop, about 0.44,
    // from where it falls to 0.02.
    m.world->StepFrames(2, kDt);
    a.DetachFromHelicopter();
    EXPECT_EQ(a.transform().parent(), &m.Obj("Mission0").transform());
    EXPECT_FALSE(a.rBody->isKinematic);
    EXPECT_EQ(a.gameObject().layer, 0);
    EXPECT_TRUE(MarkerShown(a.gameObject()));
    m.world->StepSeconds(1.0f, kDt);
    EXPECT_NEAR(a.transform().position().y, 0.02f, 0.005f);
    // The landing place is read back from A, as a falling body need not come to rest exactly below
    // the drop point.
    m.MoveTo("Mission0/Heli", {a.transform().position().x, 0.075f, a.transform().position().z});
    // This brings the time since the drop to 1.45 s, just short of the delay, and the next step to
    // 1.55 s. The helicopter hovers in place throughout, so the pick-up must work without it
    // leaving and coming back.
    m.world->StepSeconds(0.45f, kDt);
    EXPECT_FALSE(a.transportable);
    EXPECT_EQ(a.transform().parent(), &m.Obj("Mission0").transform());
    m.world->StepSeconds(0.1f, kDt);
    EXPECT_EQ(a.transform().parent(), holder1);
}

// The trigger spans x 0.4 to 0.6, y 0 to 0.2 and z -0.1 to 0.1, so its floor is the table top and
// a container at rest on the table is still inside it.
json GoalBox(int target) {
    return {{"name", "Box"},
            {"position", {0.5, 0.1, 0}},
            {"components",
             {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {0.2, 0.2, 0.2}}},
              {{"type", "ContainerBox"},
               {"targetContainerCount", target},
               {"missionText", {{"ref", "Canvas/Text_Mission"}}}}}}};
}

TEST(Containers, TheGoalBoxCountsWhatIsInsideAndNeverGoesBelowZero) {
    json children = {HeliObject("Heli", {-0.5f, 0.5f, 0}), GoalBox(3), ContainerObject("C0", -0.3f, 0.3f),
                     ContainerObject("C1", -0.2f, 0.3f), ContainerObject("C2", -0.1f, 0.3f)};
    MissionWorld m(children);
    auto& box = m.Get<ContainerBox>("Mission0/Box");
    EXPECT_EQ(box.targetContainerCount, 3);

    // A container dropped into the box counts and loses its marker; bouncing out lowers the count again.
    m.MoveTo("Mission0/C0", {0.5f, 0.15f, 0});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(box.currContainerCount, 1);
    EXPECT_FALSE(MarkerShown(m.Obj("Mission0/C0")));
    m.MoveTo("Mission0/C0", {-0.3f, 0.02f, 0.3f});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(box.currContainerCount, 0);

    // Re-enabling the box resets its count; a container leaving afterwards does not take it below 0.
    m.MoveTo("Mission0/C0", {0.5f, 0.05f, 0});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(box.currContainerCount, 1);
    // C0 stays inside while the box is switched off and on. The count restarts at 0 without it, so
    // its later exit would give -1 if the box did not stop at zero.
    box.SetEnabled(false);
    box.SetEnabled(true);
    EXPECT_EQ(box.currContainerCount, 0);
    m.MoveTo("Mission0/C0", {-0.3f, 0.02f, 0.3f});
    m.world->StepFrames(3, kDt);
    EXPECT_EQ(box.currContainerCount, 0);
    EXPECT_NE(m.MissionLabel(), "Mission Complete");

    // With the default target, three containers inside complete the mission.
    for (int i = 0; i < 3; ++i) {
        // The centres 0.45, 0.50 and 0.55 leave 0.01 between containers 0.04 wide, so all three
        // fit in the box without pushing one another out.
        m.MoveTo("Mission0/C" + std::to_string(i), {0.45f + 0.05f * i, 0.05f, 0});
        m.world->StepFrames(2, kDt);
    }
    EXPECT_EQ(box.currContainerCount, 3);
    EXPECT_EQ(m.MissionLabel(), "Mission Complete");
    EXPECT_EQ(m.world->settings().GetInt("OpenMissions"), 1);
    m.world->StepSeconds(3.1f, kDt);
    EXPECT_EQ(m.world->activeSceneName(), "Menu");
}

// ---------------------------------------------------------------- fires

json FireSpots(int count) {
    // Spots are created without children, and a fire becomes a child of its spot. That is why the
    // helpers below can treat a child count above zero as burning.
    json spots = json::array();
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        std::string name = "Spot" + std::to_string(i);
        spots.push_back({{"name", name},
                         {"tag", "FireBox"},
                         {"position", {0.2 * i, 0.02, 0.4}},
                         {"components",
                          {{{"type", "BoxCollider"}, {"size", {0.08, 0.04, 0.08}}}, {{"type", "FireBox"}}}}});
        list.push_back({{"ref", "Mission0/Fires/" + name}});
    }
    return {HeliObject("Heli", {0, 1, -1}),
            {{"name", "Fires"},
             {"children", spots},
             {"components",
              {{{"type", "FireCounter"},
                {"fireList", list},
                {"firePrefab", "Fire"},
                {"missionText", {{"ref", "Canvas/Text_Mission"}}}}}}}};
}

int BurningSpots(MissionWorld& m, int count) {
    int burning = 0;
    for (int i = 0; i < count; ++i)
        burning += m.Obj("Mission0/Fires/Spot" + std::to_string(i)).transform().childCount() > 0 ? 1 : 0;
    return burning;
}

/// What the water hose does to a fire it has put out.
void PutOut(MissionWorld& m, FireCounter& counter) {
    // Takes the first burning spot in list order and stops after it; with no fire left it does
    // nothing. The object and the count are changed together, because the counter's own total must
    // match the spots that burn.
    for (const Ref<Transform>& spot : counter.fireList) {
        if (spot->childCount() == 0) continue;
        m.world->Destroy(&spot->GetChild(0)->gameObject());
        --counter.currFires;
        return;
    }
}

TEST(Fires, ThreeBreakOutThenOneEveryIntervalWhileFewerBurn) {
    MissionWorld m(FireSpots(4));
    auto& counter = m.Get<FireCounter>("Mission0/Fires");
    EXPECT_EQ(counter.currFires, 3);
    EXPECT_EQ(BurningSpots(m, 4), 3);
    for (const Ref<Transform>& spot : counter.fireList) {
        if (spot->childCount() > 0) {
            EXPECT_EQ(spot->GetChild(0)->position(), spot->position());
        }
    }

    // At the cap, the outbreak at 30 s does nothing.
    m.world->StepSeconds(31.0f, kDt);
    EXPECT_EQ(counter.currFires, 3);
    // One put out: the next outbreak (at 60 s) brings it back to three, on the free spot or the one put out.
    PutOut(m, counter);
    m.world->StepFrames(1, kDt);
    EXPECT_EQ(BurningSpots(m, 4), 2);
    // The clock is now just past 59 s, so the count is still 2; the 1.5 s that follow carry it
    // over the outbreak at 60 s.
    m.world->StepSeconds(28.0f, kDt);
    EXPECT_EQ(counter.currFires, 2);
    m.world->StepSeconds(1.5f, kDt);
    EXPECT_EQ(counter.currFires, 3);
    EXPECT_EQ(BurningSpots(m, 4), 3);
    EXPECT_FALSE(counter.missionComplete);
}

TEST(Fires, TheMissionEndsTheFrameTheLastFireIsOut) {
    MissionWorld m(FireSpots(4));
    auto& counter = m.Get<FireCounter>("Mission0/Fires");
    // Just before the first outbreak at 30 s, so that it falls into the 3 s before the menu.
    m.world->StepSeconds(28.5f, kDt);
    PutOut(m, counter);
    PutOut(m, counter);
    // With one of three fires left the mission must stay open, which rules out ending on any fire
    // put out.
    m.world->StepFrames(1, kDt);
    EXPECT_FALSE(counter.missionComplete);
    PutOut(m, counter);
    m.world->StepFrames(1, kDt);
    EXPECT_TRUE(counter.missionComplete);
    EXPECT_EQ(m.MissionLabel(), "Mission Complete");
    EXPECT_EQ(m.world->settings().GetInt("OpenMissions"), 1);
    EXPECT_EQ(m.world->log().Count(LogLevel::Info, "Mission Complete"), 1u);
    // The spawner is stopped: no fire breaks out before the menu is loaded.
    m.world->StepSeconds(2.9f, kDt);
    EXPECT_EQ(counter.currFires, 0);
    EXPECT_EQ(BurningSpots(m, 4), 0);
    m.world->StepSeconds(0.2f, kDt);
    EXPECT_EQ(m.world->activeSceneName(), "Menu");
}

TEST(Fires, EveryBurningSpotBlocksFurtherOutbreaks) {
    json spots = FireSpots(2);
    // Element 1 is the fire parent and its first component the FireCounter. A cap of 3 above two
    // spots makes the lack of a free spot, and not the cap, the reason that no third fire starts
    // at 30 s.
    spots[1]["components"][0]["maxConcurrentFires"] = 3;
    MissionWorld m(spots);
    auto& counter = m.Get<FireCounter>("Mission0/Fires");
    EXPECT_EQ(counter.currFires, 2);
    EXPECT_EQ(BurningSpots(m, 2), 2);
    m.world->StepSeconds(31.0f, kDt);
    EXPECT_EQ(counter.currFires, 2);
}

// ---------------------------------------------------------------- marker

TEST(Arrow, TheMarkerHangsAtItsOffsetPointingDownAndSpins) {
    json target = {{"name", "Target"},
                   {"position", {0.2, 0.1, 0.3}},
                   {"components", {{{"type", "Arrow"}, {"arrow", "Marker"}, {"arrowOffset", {0, 0.15, 0}}}}}};
    MissionWorld m(json::array({HeliObject("Heli", {0, 1, 0}), target}));
    auto& arrow = m.Get<Arrow>("Mission0/Target");
    ASSERT_TRUE(arrow.t);
    EXPECT_EQ(arrow.t->parent(), &arrow.transform());
    // The marker already exists, so a repeated call must not add a second child.
    arrow.CreateMarker();
    EXPECT_EQ(arrow.transform().childCount(), 1);

    m.world->StepFrames(1, kDt);
    // The marker's forward axis points down along the spin axis and does not change as it turns,
    // so the sideways axis is used to measure the rotation.
    Vector3 before = arrow.t->right();
    m.world->StepFrames(30, kDt);
    // 200 degrees a second, clockwise seen from above (a positive turn about the vertical).
    const Vector3 after = arrow.t->right();
    // 30 frames are 0.5 s, which gives 100 degrees. The angle alone has no sign, so the cross
    // product below settles the direction: its upward part is about 0.98 for this turn and
    // negative for the opposite one.
    EXPECT_NEAR(Vector3::Angle(before, after), 100.0f, 1.0f);
    EXPECT_GT(Vector3::Dot(Vector3::Cross(before, after), Vector3::up()), 0.5f);
    Vector3 at = arrow.t->position();
    EXPECT_NEAR(at.x, 0.2f, 1e-4f);
    EXPECT_NEAR(at.y, 0.25f, 1e-4f);
    EXPECT_NEAR(at.z, 0.3f, 1e-4f);
    EXPECT_NEAR(Vector3::Dot(arrow.t->forward(), Vector3::down()), 1.0f, 1e-3f);

    arrow.HideArrow();
    EXPECT_FALSE(arrow.t->gameObject().ActiveSelf());
    arrow.ShowArrow();
    EXPECT_TRUE(arrow.t->gameObject().ActiveSelf());
}

// ---------------------------------------------------------------- controller

TEST(GameplayB, PicksTheStoredMissionAndFallsBackOnABadIndex) {
    struct Case {
        int stored;
        int expected;
        bool error;
    };
    // With two missions the valid indexes are 0 and 1. The bad values are the first one past the
    // end and one below zero; both must fall back to mission 0 and log an error.
    for (Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 0, true}, Case{-1, 0, true}}) {
        auto content = MissionContent(json::array({HeliObject("Heli", {0, 1, 0})}),
                                      json::array({{{"name", "Mission1"}}}));
        // This is a copy, so the edits take effect only when it is added again under the same
        // name, which has to happen before the scene is loaded.
        json scene = *content->Scene("Missions");
        for (auto& root : scene["objects"]) {
            if (root["name"] == "GameplayB") {
                auto& g = root["components"][0];
                g["missions"].push_back({{"ref", "Mission1"}});
                // The null entries keep the three lists equally long, since a mission, its player
                // and its text share one index. Mission1 has neither a player nor a text, and
                // choosing it must still work.
                g["missionPlayer"].push_back(nullptr);
                g["missionTexts"].push_back(nullptr);
            }
        }
        content->AddScene("Missions", scene);
        auto world = testing::MakeWorld(content);
        world->settings().SetInt("currMission", c.stored);
        ASSERT_TRUE(world->LoadSceneNow("Missions")) << world->log().Entries().back().message;
        auto* controller = world->Instance<GameplayB>();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->currMission, c.expected) << c.stored;
        EXPECT_EQ(controller->CurrentMissionObject()->name, c.expected == 0 ? "Mission0" : "Mission1");
        EXPECT_EQ(world->log().Contains(LogLevel::Error, "is not one of the 2 missions"), c.error)
            << c.stored;
    }
}

}  // namespace
}  // namespace rs
