// Tower-defence rules in scenario runs: the level banner and its timing, spawning around the tower, the
// next wave after the last body is gone, empty levels, damage and the health bar, the tower's fall, and
// the enemies' and stage units' behaviours.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "arstage/spawn_script.h"
#include "modes/towerdefence/bullet_explosion.h"
#include "modes/towerdefence/effect_lifetime.h"
#include "modes/towerdefence/enemy_soldier.h"
#include "modes/towerdefence/enemy_vehicle.h"
#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "modes/towerdefence/refresh_nav_agent.h"
#include "modes/towerdefence/tower.h"
#include "modes/towerdefence/wander.h"
#include "modes/towerdefence/waypoint.h"
#include "modes/towerdefence/waypoint_patrol.h"
#include "platform/anim/animator.h"
#include "platform/nav/behaviour_tree.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/text.h"
#include "platform/weapons/damage_record.h"
#include "platform/weapons/launcher.h"
#include "tower_defence_scene.h"

namespace rs {
namespace {

using nlohmann::json;
using Level = Gameplay::Level;

// Plays a small scene in fixed steps of 0.01 s and checks the state after chosen moments of game
// time. TowerDefenceWorld loads the scene and holds the objects the tests touch; `Track` starts or
// leaves the mode, and `StartAndSpawn` goes on until the first wave stands. Tests then send
// damage, call behaviours or write fields directly, and step again so that the frame updates
// react. Events are mostly bracketed by a check shortly before and one shortly after, so changing
// this step or a duration in the game shifts those windows. The stage-unit tests build their own
// world with extra objects added to the same scene.
constexpr float kDt = 0.01f;

// Distance on the ground plane; height is ignored because the tower, the enemies and the stage lie
// at different heights.
float Horizontal(Vector3 a, Vector3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Owns one world and keeps plain pointers to its controller, spawn control and tower. They belong
// to the scene "TD", so once a test has reached the menu it reads only the world and its log.
class TowerDefenceWorld {
  public:
    // Builds the standard content and hands it to the other constructor, which does the loading.
    explicit TowerDefenceWorld(const std::vector<Level>& levels, float towerHealth = 100.0f,
                               std::uint64_t seed = 1)
        : TowerDefenceWorld(testing::TowerDefenceContent(levels, towerHealth), seed) {}
    // For tests that have changed the content first. The seed goes to the world and defaults to a
    // fixed value, so the random draws do not depend on the run.
    explicit TowerDefenceWorld(std::shared_ptr<const ContentLibrary> content, std::uint64_t seed = 1) {
        world = testing::MakeWorld(std::move(content), seed);
        // Not fatal, since a constructor cannot use ASSERT; the last log message is added to show
        // why the load failed.
        EXPECT_TRUE(world->LoadSceneNow("TD")) << LastLog();
        world->Step(kDt);
        game = world->Instance<Gameplay>();
        ss = world->Find("Canvas/Button_Spawn")->GetComponent<SpawnScript>();
        tower = game->tower->GetComponent<Tower>();
    }

    std::string LastLog() const {
        return world->log().Entries().empty() ? "" : world->log().Entries().back().message;
    }
    /// What the spawn control does: the stage's tracking state, then the mode's toggle.
    void Track(bool on) {
        // The flag is set first, so that `ToggleObjects` already runs with the new state.
        ss->trackingOn = on;
        game->ToggleObjects();
    }
    double Now() const { return world->time().timeAsDouble(); }
    /// Steps until `seconds` of game time have passed since `since`.
    void StepUntil(double since, double seconds) {
        // The small margin absorbs rounding in the summed steps: if twenty steps added up to
        // 0.19999999, a wait of 0.2 would otherwise run a further frame. When the time has already
        // passed, nothing is stepped.
        while (Now() - since < seconds - 1e-6)
            world->Step(kDt);
    }
    Transform& Holder() { return game->enemyHolder->transform(); }
    int Enemies() { return Holder().childCount(); }
    // Indices follow the holder's children, so they shift when a body is removed; keep a reference
    // or a `Ref` across such a moment.
    SceneObject& Enemy(int i) { return Holder().GetChild(i)->gameObject(); }
    Text& Banner() { return *game->levelStartText->GetComponent<Text>(); }
    bool BannerShown() { return game->levelStartText->ActiveSelf(); }
    Text& GameOverLabel() { return *game->gameOverText->GetComponent<Text>(); }
    static void Damage(SceneObject& target, int amount) {
        // Damage travels by message name instead of being written to the health, so the target's
        // own handling is part of the test. It acts on the object given, without a projectile.
        target.SendMessage("ApplyDamage", RecordArg(DamageRecord{amount, nullptr}));
    }
    /// Starts the mode and steps until the first wave is on the stage.
    void StartAndSpawn() {
        Track(true);
        // The banner takes 1.4 s, so this stops about five frames after the spawn. Enemies may
        // already have moved or fired by then.
        StepUntil(Now(), 1.45);
    }
    // Counts Info entries containing the text; errors are not included.
    int LogCount(std::string_view text) const {
        return static_cast<int>(world->log().Count(LogLevel::Info, text));
    }

    std::unique_ptr<World> world;
    Gameplay* game = nullptr;
    SpawnScript* ss = nullptr;
    Tower* tower = nullptr;
};

// ---------------------------------------------------------------- levels and banner

TEST(TowerDefenceLevels, BannerFadesInHoldsFadesOutThenTheWaveSpawns) {
    // The timeline checked here is 0.4 s of fading in, full until 1.0 s, and 0.4 s of fading out,
    // so the wave is due at 1.4 s.
    TowerDefenceWorld td({{2, 1}, {2, 1}});
    // Taken before the start, so the times below count from the press.
    const double t0 = td.Now();
    td.Track(true);
    // At once: level 1, fully transparent, shown.
    EXPECT_EQ(td.game->currLevel, 1);
    EXPECT_TRUE(td.BannerShown());
    EXPECT_EQ(td.Banner().text, "LEVEL 1");
    EXPECT_FLOAT_EQ(td.Banner().color.a, 0.0f);

    td.StepUntil(t0, 0.2);
    // Halfway through the fade: 0.2 / 0.4 = 0.5. One step changes the alpha by 0.025, so the
    // tolerance allows for a single frame of difference.
    EXPECT_NEAR(td.Banner().color.a, 0.5f, 0.04f);
    td.StepUntil(t0, 0.45);
    EXPECT_FLOAT_EQ(td.Banner().color.a, 1.0f);
    td.StepUntil(t0, 0.98);
    // Just before the hold ends at 1.0 s.
    EXPECT_FLOAT_EQ(td.Banner().color.a, 1.0f);
    td.StepUntil(t0, 1.2);
    // 0.2 s into fading out, so 1 - 0.2 / 0.4 = 0.5.
    EXPECT_NEAR(td.Banner().color.a, 0.5f, 0.04f);
    td.StepUntil(t0, 1.38);
    EXPECT_TRUE(td.BannerShown());
    EXPECT_EQ(td.Enemies(), 0);
    td.StepUntil(t0, 1.41);
    EXPECT_FALSE(td.BannerShown());
    // Two soldiers and one vehicle, spawned as the banner disappears.
    EXPECT_EQ(td.Enemies(), 3);
    EXPECT_EQ(td.LogCount("Tower defence: LEVEL 1 (2 soldiers, 1 vehicles)"), 1);
}

TEST(TowerDefenceLevels, EnemiesAppearOneUnitFromTheTowerOnTheHoldersGround) {
    TowerDefenceWorld td({{12, 6}});
    td.Track(true);
    // `StartAndSpawn` would run some frames too many here, so the loop stops at the frame in which
    // the wave appears.
    while (td.Enemies() == 0)
        td.world->Step(kDt);
    // Checked in the spawn frame, before any enemy has moved.
    ASSERT_EQ(td.Enemies(), 18);
    const Vector3 towerAt = td.game->tower->transform().position();
    int soldiers = 0;
    for (int i = 0; i < td.Enemies(); ++i) {
        Transform& e = td.Enemy(i).transform();
        SCOPED_TRACE(td.Enemy(i).name);
        // Measured from the tower, which stands at x 0.3 and z -0.2 on the stage; a ring around
        // the stage's centre would fail.
        EXPECT_NEAR(Horizontal(e.position(), towerAt), 1.0f, 1e-4f);
        EXPECT_NEAR(e.localPosition().y, 0.0f, 1e-6f);
        // The holder is at 0.75 + 0.05 = 0.8 while the tower's base is at 0.75, so enemies placed
        // at the tower's height would fail.
        EXPECT_NEAR(e.position().y, td.Holder().position().y, 1e-6f);
        if (e.gameObject().GetComponent<Enemy_Soldier>()) ++soldiers;
    }
    // With 18 enemies in the holder, the other 6 are the vehicles.
    EXPECT_EQ(soldiers, 12);
}

TEST(TowerDefenceLevels, EachEnemyIsDrawnFromTheTemplatesOfItsKind) {
    auto content = testing::TowerDefenceContent({{12, 12}});
    // The second templates differ from the first in name alone, which is how the spawned instances
    // are told apart.
    json soldierB = testing::SoldierTemplate();
    soldierB["name"] = "TestSoldierB";
    json vehicleB = testing::VehicleTemplate();
    vehicleB["name"] = "TestVehicleB";
    content->AddTemplate("TestSoldierB", soldierB);
    content->AddTemplate("TestVehicleB", vehicleB);
    // Works on a copy of the scene; adding it again under the same name puts the edited version in
    // place before the world is built.
    json scene = *content->Scene("TD");
    for (json& root : scene["objects"]) {
        if (root["name"] != "Gameplay") continue;
        root["components"][0]["soldierPrefabs"].push_back("TestSoldierB");
        root["components"][0]["vehiclePrefabs"].push_back("TestVehicleB");
    }
    content->AddScene("TD", scene);
    TowerDefenceWorld td(content);
    td.Track(true);
    while (td.Enemies() == 0)
        td.world->Step(kDt);
    std::map<std::string, int> spawned;
    for (int i = 0; i < td.Enemies(); ++i)
        ++spawned[td.Enemy(i).name];
    // Has to come before the lookups below, because `operator[]` on a map inserts missing names
    // and would raise the size.
    EXPECT_EQ(spawned.size(), 4u);
    for (const char* kind : {"TestSoldier", "TestVehicle"}) {
        const std::string first = std::string(kind) + "(Clone)", second = std::string(kind) + "B(Clone)";
        // If both templates are equally likely, twelve draws all land on the same one about once
        // in 2048 tries, so a missing name points to the choice and not to chance.
        EXPECT_GT(spawned[first], 0) << kind;
        EXPECT_GT(spawned[second], 0) << kind;
        EXPECT_EQ(spawned[first] + spawned[second], 12) << kind;
    }
}

TEST(TowerDefenceLevels, NextWaveComesOnlyAfterTheLastBodyIsRemoved) {
    TowerDefenceWorld td({{1, 0}, {1, 0}});
    td.StartAndSpawn();
    ASSERT_EQ(td.Enemies(), 1);
    SceneObject& last = td.Enemy(0);
    TowerDefenceWorld::Damage(last, 1000);
    td.world->Step(kDt);
    // Taken after the frame that handles the damage; the waits below are measured from here.
    const double died = td.Now();
    EXPECT_TRUE(last.GetComponent<Enemy_Soldier>()->newLevel);
    // The level routine is already running, but it waits: level 2 must not be announced while the
    // body is on the stage.
    EXPECT_TRUE(td.game->LevelRoutineRunning());

    td.StepUntil(died, 1.95);
    // A dead enemy still counts as a child of the holder until it is removed 2 s after its death.
    EXPECT_EQ(td.Enemies(), 1);
    EXPECT_EQ(td.game->currLevel, 1);
    EXPECT_FALSE(td.BannerShown());
    td.StepUntil(died, 2.05);
    EXPECT_EQ(td.Enemies(), 0);
    EXPECT_EQ(td.game->currLevel, 2);
    EXPECT_EQ(td.Banner().text, "LEVEL 2");
    td.StepUntil(died, 3.5);
    // Removal at 2 s plus a banner of 1.4 s puts the second wave at 3.4 s.
    EXPECT_EQ(td.Enemies(), 1);
}

TEST(TowerDefenceLevels, LastTwoEnemiesFallingInOneFrameStillLeadToTheNextLevel) {
    TowerDefenceWorld td({{2, 0}, {1, 1}});
    td.StartAndSpawn();
    ASSERT_EQ(td.Enemies(), 2);
    // Both are hit before the next step, so they die in the same frame and neither is the only one
    // left.
    TowerDefenceWorld::Damage(td.Enemy(0), 1000);
    TowerDefenceWorld::Damage(td.Enemy(1), 1000);
    td.world->Step(kDt);
    const double died = td.Now();
    // Each saw the other one still in the holder.
    EXPECT_FALSE(td.game->LevelRoutineRunning());
    td.StepUntil(died, 2.1);
    // The level must still advance once both bodies are gone, although no routine was started at
    // the moment of death.
    EXPECT_EQ(td.game->currLevel, 2);
    td.StepUntil(died, 3.6);
    EXPECT_EQ(td.Enemies(), 2);
}

TEST(TowerDefenceLevels, AnEmptyLevelShowsItsBannerAndEndsTheSequence) {
    // The third level has an enemy, so a sequence that skipped the empty level would show up as
    // "LEVEL 3".
    TowerDefenceWorld td({{1, 0}, {0, 0}, {1, 0}});
    td.StartAndSpawn();
    TowerDefenceWorld::Damage(td.Enemy(0), 1000);
    td.StepUntil(td.Now(), 2.1);
    EXPECT_EQ(td.game->currLevel, 2);
    // The body went at about 2.0 s and the banner stays for 1.4 s, so 2.1 s falls inside it.
    EXPECT_TRUE(td.BannerShown());
    // Long enough for several more banners and waves, had anything started them. No enemy exists
    // whose death could lead on.
    td.StepUntil(td.Now(), 20.0);
    EXPECT_EQ(td.game->currLevel, 2);
    EXPECT_EQ(td.Enemies(), 0);
    EXPECT_FALSE(td.BannerShown());
    EXPECT_FALSE(td.game->LevelRoutineRunning());
    EXPECT_FALSE(td.world->log().Contains("LEVEL 3"));
}

TEST(TowerDefenceLevels, ClearingTheLastLevelAnnouncesItAndReturnsToTheMenu) {
    TowerDefenceWorld td({{1, 0}});
    td.StartAndSpawn();
    TowerDefenceWorld::Damage(td.Enemy(0), 1000);
    td.world->Step(kDt);
    const double died = td.Now();
    td.StepUntil(died, 2.05);
    // With a single entry in the list, the removal of the last body ends the game instead of
    // starting a level.
    EXPECT_TRUE(td.game->AllLevelsCleared());
    EXPECT_EQ(td.Banner().text, "ALL LEVELS CLEARED");
    // The level number stays at the last level played and does not run past the list.
    EXPECT_EQ(td.game->currLevel, 1);
    td.StepUntil(died, 4.9);
    // The message stands for 3 s after the body is removed at 2 s, so the menu is due at 5 s.
    EXPECT_EQ(td.world->activeSceneName(), "TD");
    td.StepUntil(died, 5.1);
    EXPECT_EQ(td.world->activeSceneName(), "Menu");
}

TEST(TowerDefenceLevels, TrackingOffClearsTheStageAndTrackingOnStartsAgainAtLevelOne) {
    TowerDefenceWorld td({{3, 1}, {1, 0}});
    td.StartAndSpawn();
    ASSERT_EQ(td.Enemies(), 4);
    td.Track(false);
    // One frame is given for the enemies to go; they are not checked straight after the toggle.
    td.world->Step(kDt);
    EXPECT_EQ(td.Enemies(), 0);
    EXPECT_EQ(td.game->currLevel, 0);
    EXPECT_FALSE(td.game->objects->ActiveSelf());

    td.StartAndSpawn();
    EXPECT_TRUE(td.game->objects->ActiveSelf());
    EXPECT_EQ(td.game->currLevel, 1);
    // Again 3 + 1; anything left over from the first visit would raise the count.
    EXPECT_EQ(td.Enemies(), 4);
}

TEST(TowerDefenceLevels, ObjectsStayHiddenWhileNotTracking) {
    TowerDefenceWorld td({{1, 0}});
    // Activated without touching `trackingOn`, which nobody has set here, so the controller's own
    // frame update has to hide them again.
    td.game->objects->SetActive(true);
    td.world->Step(kDt);
    EXPECT_FALSE(td.game->objects->ActiveSelf());
}

TEST(TowerDefenceLevels, RestartingNeverCountsALevelTwice) {
    // Pressing spawn again during the banner, and leaving while the next level waits for the last body,
    // both start over at level 1 with a single wave.
    TowerDefenceWorld td({{2, 1}, {2, 1}});
    td.Track(true);
    td.StepUntil(td.Now(), 0.5);
    // Pressed in the middle of the first banner, whose own wave would be due 0.9 s from now. The
    // wait below runs past that moment, so two live routines would leave six enemies instead of
    // three.
    td.Track(true);
    td.StepUntil(td.Now(), 1.45);
    EXPECT_EQ(td.game->currLevel, 1);
    EXPECT_EQ(td.Enemies(), 3);

    // Damage does not remove bodies at once, so the count and the indices hold during the loop.
    for (int i = 0; i < td.Enemies(); ++i)
        TowerDefenceWorld::Damage(td.Enemy(i), 1000);
    td.StepUntil(td.Now(), 0.5);
    // 0.5 s after the deaths the bodies are still there, so the mode is left while the next level
    // is pending.
    td.Track(false);
    td.world->Step(kDt);
    td.StartAndSpawn();
    // In total 4.45 s after the restart, well past the moment at which the interrupted wait would
    // have ended, so a surviving one would have announced level 2.
    td.StepUntil(td.Now(), 3.0);
    EXPECT_EQ(td.game->currLevel, 1);
    EXPECT_EQ(td.Enemies(), 3);
    EXPECT_FALSE(td.world->log().Contains("LEVEL 2"));
}

TEST(TowerDefenceLevels, ALevelWithoutAnEntryIsLoggedAndSpawnsNothing) {
    TowerDefenceWorld td({{1, 0}});
    // Written directly to reach a level the list does not cover: with one entry, level 1 is the
    // last that has data.
    td.game->currLevel = 5;
    td.game->SpawnSoldiers();
    EXPECT_TRUE(td.world->log().Contains(LogLevel::Error,
                                         "Gameplay.SpawnSoldiers: level 5 has no entry in levelList"));
    EXPECT_EQ(td.Enemies(), 0);
}

// ---------------------------------------------------------------- damage, health bar, tower

TEST(TowerDefenceDamage, DamageNeverRaisesHealthAndTheBarStaysWithinBounds) {
    TowerDefenceWorld td({{1, 1}}, 100.0f);
    td.StartAndSpawn();
    ASSERT_EQ(td.Enemies(), 2);
    // An enemy of each kind and the tower go through the same checks, as each has a health bar of
    // its own. The whole test takes 21 steps after the spawn, so no body reaches its removal and
    // the menu is not loaded while these pointers are in use.
    std::vector<SceneObject*> bodies = {&td.Enemy(0), &td.Enemy(1),
                                        &td.game->tower.get()->transform().gameObject()};
    // Ordinary, zero and negative amounts while alive, then a blow larger than any health here,
    // then a positive and a negative amount on a dead body.
    const int amounts[] = {10, 0, -25, 7, 1000, 5, -1000};
    for (SceneObject* body : bodies) {
        SCOPED_TRACE(body->name);
        HealthBar* hb = body->GetComponentInChildren<HealthBar>();
        ASSERT_NE(hb, nullptr);
        const float fullWidth = hb->maxBarScale;
        for (int amount : amounts) {
            // Read right before the damage with no step in between, so a round hitting the tower
            // cannot disturb the comparison.
            const float before = hb->currHealth;
            TowerDefenceWorld::Damage(*body, amount);
            EXPECT_LE(hb->currHealth, before) << "damage " << amount;
            if (before <= 0.0f) {
                // Once the health is gone it must stay exactly as it is; the amount of -1000 must
                // not revive anyone.
                EXPECT_EQ(hb->currHealth, before) << "damage " << amount;
            }
            td.world->Step(kDt);
            EXPECT_GE(hb->currHealth, 0.0f);
            EXPECT_LE(hb->currHealth, hb->maxHealth);
            const float width = hb->bar->transform().localScale().x;
            EXPECT_GE(width, 0.0f);
            EXPECT_LE(width, fullWidth);
            // A tower with 83 of 100 health and a bar 0.1 wide shows 0.083. The width is compared
            // with the current health, not with a fixed sum, so stray rounds do not matter.
            EXPECT_NEAR(width, hb->currHealth / hb->maxHealth * fullWidth, 1e-5f);
        }
        EXPECT_EQ(hb->currHealth, 0.0f);
    }
}

TEST(TowerDefenceDamage, StrayHealthValuesAreClampedByTheBar) {
    TowerDefenceWorld td({{1, 0}});
    // The mode is started because the tower is hidden otherwise. The four steps below end long
    // before the first wave, so nothing shoots at the tower meanwhile.
    td.Track(true);
    HealthBar* hb = td.tower->hb.get();
    // Health is written past the damage handling, so it is the bar's frame update that must bring
    // it into 0 to 100. NaN compares false with everything, so it needs care that an ordinary
    // range check does not give; it has to end as 0.
    const struct {
        float written, shown;
    } cases[] = {{150.0f, 100.0f}, {-20.0f, 0.0f}, {std::nanf(""), 0.0f}, {42.0f, 42.0f}};
    for (const auto& c : cases) {
        hb->currHealth = c.written;
        td.world->Step(kDt);
        EXPECT_EQ(hb->currHealth, c.shown) << c.written;
        EXPECT_NEAR(hb->bar->transform().localScale().x, c.shown / 100.0f * hb->maxBarScale, 1e-6f);
        // The template gives the bar a depth of 1, so 0 shows that the update sets this axis as
        // well as the width.
        EXPECT_EQ(hb->bar->transform().localScale().z, 0.0f);
    }
}

TEST(TowerDefenceDamage, BarsFaceTheWayTheMainCameraLooks) {
    TowerDefenceWorld td({{1, 0}});
    td.StartAndSpawn();
    // Read once, since nothing here moves the camera. Bars must share its direction of view, not
    // point at its position.
    const Vector3 look = td.world->FindWithTag("MainCamera")->transform().forward();
    for (HealthBar* hb : td.world->FindObjectsOfType<HealthBar>()) {
        td.world->Step(kDt);
        // 0.9999 allows less than one degree. Enemies turn towards their targets, so a bar that
        // simply inherited its parent's rotation would fail.
        EXPECT_GT(Vector3::Dot(hb->bar->transform().forward(), look), 0.9999f) << hb->gameObject().Path();
    }
}

TEST(TowerDefenceDamage, MapIsLinear) {
    // The result is not limited to the output range: 150 on 0 to 100 maps to 3 on 0 to 2. An
    // offset range works the same way: 5 on 0 to 10 is half, so 10 + 0.5 * 10 = 15. An input range
    // of zero width gives the lower output, 7, instead of dividing by zero.
    const struct {
        float x, inMin, inMax, outMin, outMax, expected;
    } cases[] = {{50, 0, 100, 0, 2, 1},  {0, 0, 100, 0, 2, 0},   {100, 0, 100, 0, 2, 2},
                 {150, 0, 100, 0, 2, 3}, {5, 0, 10, 10, 20, 15}, {3, 3, 3, 7, 9, 7}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(HealthBar::Map(c.x, c.inMin, c.inMax, c.outMin, c.outMax), c.expected) << c.x;
}

TEST(TowerDefenceTower, FallenTowerShowsGameOverOnceAndLoadsTheMenuAfterOnePointFourSeconds) {
    TowerDefenceWorld td({{1, 0}});
    td.StartAndSpawn();
    // The first 60 of 100 must leave the tower standing; the second takes it to zero.
    TowerDefenceWorld::Damage(td.tower->gameObject(), 60);
    td.world->Step(kDt);
    EXPECT_FALSE(td.tower->gameOver);
    TowerDefenceWorld::Damage(td.tower->gameObject(), 60);
    td.world->Step(kDt);
    const double fell = td.Now();
    EXPECT_TRUE(td.tower->gameOver);
    EXPECT_TRUE(td.game->gameOverText->ActiveSelf());
    // The label is shown in the frame of the fall but starts fully transparent.
    EXPECT_FLOAT_EQ(td.GameOverLabel().color.a, 0.0f);

    // More damage and another call by name change nothing.
    TowerDefenceWorld::Damage(td.tower->gameObject(), 60);
    td.tower->CallMethod("GameOver");
    td.StepUntil(fell, 0.2);
    // Fades like the level banner: 0.2 / 0.4 = 0.5.
    EXPECT_NEAR(td.GameOverLabel().color.a, 0.5f, 0.04f);
    td.StepUntil(fell, 0.45);
    EXPECT_FLOAT_EQ(td.GameOverLabel().color.a, 1.0f);
    td.StepUntil(fell, 1.38);
    EXPECT_EQ(td.world->activeSceneName(), "TD");
    td.StepUntil(fell, 1.42);
    EXPECT_EQ(td.world->activeSceneName(), "Menu");
    EXPECT_EQ(td.LogCount("the tower has fallen"), 1);
    EXPECT_EQ(td.LogCount("loaded scene Menu"), 1);
    // A second pending load, started by the extra damage or the extra call, would have happened by
    // now and raised the count.
    td.world->StepSeconds(3.0f, kDt);
    EXPECT_EQ(td.LogCount("loaded scene Menu"), 1);
}

TEST(TowerDefenceTower, LeavingTheStageRightAfterTheFallStillReturnsToTheMenu) {
    TowerDefenceWorld td({{1, 0}});
    td.StartAndSpawn();
    TowerDefenceWorld::Damage(td.tower->gameObject(), 1000);
    td.world->Step(kDt);
    const double fell = td.Now();
    ASSERT_TRUE(td.tower->gameOver);
    // This hides the objects the tower belongs to, so the return to the menu must not depend on
    // the tower staying active.
    td.Track(false);
    td.StepUntil(fell, 1.42);
    EXPECT_EQ(td.world->activeSceneName(), "Menu");
    EXPECT_EQ(td.LogCount("loaded scene Menu"), 1);
}

// ---------------------------------------------------------------- enemies

TEST(TowerDefenceEnemies, SoldiersRunToPointsNearTheTowerOrStandAndShootAtIt) {
    // The high health keeps the tower standing while six soldiers shoot, so the menu cannot cut
    // the test short.
    TowerDefenceWorld td({{6, 0}}, 100000.0f);
    td.StartAndSpawn();
    const Vector3 towerAt = td.game->tower->transform().position();
    int runs = 0, stands = 0;
    // Eight rounds with six soldiers give 48 random choices, enough to expect both running and
    // standing.
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < td.Enemies(); ++i) {
            SceneObject& s = td.Enemy(i);
            auto* soldier = s.GetComponent<Enemy_Soldier>();
            // Called directly rather than waiting for the soldier's own schedule.
            soldier->HitAndRun();
            EXPECT_NEAR(Horizontal(soldier->moveTarget, towerAt), 0.5f, 1e-4f);
            // The target lies at the soldier's own height, so facing it does not tilt the body.
            EXPECT_FLOAT_EQ(soldier->moveTarget.y, s.transform().position().y);
            const float speed = soldier->anim->GetFloat("Speed_f");
            EXPECT_TRUE(speed == 0.0f || speed == 1.0f);
        }
        // The choice is made above, but facing and shooting are checked after a frame, when the
        // soldiers' update has acted on it.
        td.world->Step(kDt);
        for (int i = 0; i < td.Enemies(); ++i) {
            auto* soldier = td.Enemy(i).GetComponent<Enemy_Soldier>();
            const Transform& t = soldier->transform();
            const bool running = soldier->anim->GetFloat("Speed_f") != 0.0f;
            // A standing soldier looks at the tower, again levelled to its own height.
            const Vector3 aim = running ? soldier->moveTarget : Vector3(towerAt.x, t.position().y, towerAt.z);
            EXPECT_GT(Vector3::Dot(t.forward(), (aim - t.position()).normalized()), 0.999f);
            // Shooting and running exclude each other.
            EXPECT_EQ(soldier->anim->GetBool("Shoot_b"), !running);
            running ? ++runs : ++stands;
        }
    }
    EXPECT_GT(runs, 0);
    EXPECT_GT(stands, 0);
    int shots = 0;
    for (int i = 0; i < td.Enemies(); ++i)
        shots += td.Enemy(i).GetComponentInChildren<Launcher>()->shotsFired();
    EXPECT_GT(shots, 0);
}

TEST(TowerDefenceEnemies, RunningSoldiersAreCarriedForwardByTheirAnimationAndHoldTheirFire) {
    TowerDefenceWorld td({{1, 0}}, 100000.0f);
    td.StartAndSpawn();
    auto* soldier = td.Enemy(0).GetComponent<Enemy_Soldier>();
    const Vector3 start = soldier->transform().position();
    // Running towards a point 0.5 away; the next HitAndRun is 3 s after the spawn.
    soldier->moveTarget = start + Vector3(0.5f, 0.0f, 0.0f);
    soldier->anim->SetFloat("Speed_f", 1.0f);
    // Taken as a baseline, since the soldier may have fired between its spawn and now.
    const int shots = soldier->weapon->shotsFired();
    td.StepUntil(td.Now(), 1.5);
    EXPECT_EQ(soldier->weapon->shotsFired(), shots) << "its rifle fires once a second while it stands";
    EXPECT_FALSE(soldier->anim->GetBool("Shoot_b"));
    EXPECT_TRUE(soldier->anim->GetCurrentAnimatorStateInfo(0).IsName("Run"));
    const Vector3 travelled = soldier->transform().position() - start;
    // 1 unit per second of its own size (0.1), less the cross-fade into the run.
    EXPECT_GT(travelled.x, 0.1f);
    // At full speed for 1.5 s it would cover 0.1 * 1.5 = 0.15, so more than 0.16 would mean that
    // something besides the animation moves it.
    EXPECT_LT(travelled.x, 0.16f);
    EXPECT_NEAR(travelled.y, 0.0f, 1e-4f);
    EXPECT_NEAR(travelled.z, 0.0f, 0.01f);
    EXPECT_GT(soldier->dist, 0.0f);
}

TEST(TowerDefenceEnemies, ADyingSoldierPlaysADeathAndIsRemovedTwoSecondsLater) {
    TowerDefenceWorld td({{3, 0}}, 100000.0f);
    td.StartAndSpawn();
    // A `Ref` turns false when its object is destroyed, which is how the removal is seen below.
    // The plain `soldier` pointer must not be used after that.
    Ref<SceneObject> body = &td.Enemy(0);
    auto* soldier = body->GetComponent<Enemy_Soldier>();
    TowerDefenceWorld::Damage(*body, 1000);
    const double died = td.Now();
    // Checked in each of the first 20 frames, so that a normal update or a new choice cannot set a
    // dying soldier running again.
    for (int i = 0; i < 20; ++i) {
        td.world->Step(kDt);
        EXPECT_EQ(soldier->anim->GetFloat("Speed_f"), 0.0f);
        EXPECT_TRUE(soldier->anim->GetBool("Death_b"));
        const int type = soldier->anim->GetInteger("DeathType_int");
        EXPECT_TRUE(type == 1 || type == 2) << type;
    }
    td.StepUntil(died, 1.0);
    const auto state = soldier->anim->GetCurrentAnimatorStateInfo(0);
    // Either death animation may be drawn, so both names are accepted.
    EXPECT_TRUE(state.IsName("Death_01") || state.IsName("Death_02")) << state.name;
    // Two others are alive, so the dying one does not start a level.
    EXPECT_FALSE(soldier->newLevel);
    td.StepUntil(died, 1.95);
    EXPECT_TRUE(body);
    td.StepUntil(died, 2.05);
    EXPECT_FALSE(body);
    EXPECT_EQ(td.Enemies(), 2);
}

TEST(TowerDefenceEnemies, VehiclesAimTheirTurretAtTheTowerAndDriveTowardsTheirTarget) {
    TowerDefenceWorld td({{0, 1}}, 100000.0f);
    td.StartAndSpawn();
    SceneObject& v = td.Enemy(0);
    auto* vehicle = v.GetComponent<Enemy_Vehicle>();
    const Vector3 towerAt = td.game->tower->transform().position();
    vehicle->HitAndRun();
    // Each axis is limited separately, so the target lies in a square of 2 by 2 around the tower,
    // not on a circle as for the soldiers.
    EXPECT_LE(std::fabs(vehicle->moveTarget.x - towerAt.x), 1.0f);
    EXPECT_LE(std::fabs(vehicle->moveTarget.z - towerAt.z), 1.0f);
    EXPECT_FLOAT_EQ(vehicle->moveTarget.y, towerAt.y);

    vehicle->moving = true;
    // Straight to its right, so the vehicle has to turn. At 0.001 per step it covers 0.03 in the
    // loop and never gets there.
    vehicle->moveTarget = v.transform().position() + v.transform().right() * 0.5f;
    for (int i = 0; i < 30; ++i) {
        // Position and heading are sampled before each step, so the step can be compared with the
        // heading it started from.
        const Vector3 before = v.transform().position();
        const Vector3 forward = v.transform().forward();
        const Vector3 eulerBefore = v.transform().eulerAngles();
        td.world->Step(kDt);
        const Vector3 step = v.transform().position() - before;
        // 0.1 units per second times 0.01 s is 0.001 per frame.
        EXPECT_NEAR(step.magnitude(), vehicle->moveSpeed * kDt, 1e-5f);
        // The vehicle moves along the heading it had before the frame, so it drives a curve and
        // does not slide sideways to the target.
        EXPECT_GT(Vector3::Dot(step.normalized(), forward), 0.9999f);
        EXPECT_LE(std::fabs(v.transform().eulerAngles().magnitude() - eulerBefore.magnitude()),
                  Enemy_Vehicle::kMaxEulerChangePerFrame + 1e-3f);
        const Transform& turret = vehicle->turret.get()[0];
        // Levelled to the turret's own height, so only its turn around the vertical counts.
        const Vector3 aim = Vector3(towerAt.x, turret.position().y, towerAt.z) - turret.position();
        // Aimed before the vehicle moved on in the same frame.
        EXPECT_GT(Vector3::Dot(turret.forward(), aim.normalized()), 0.998f);
    }
    // It turned towards the target on its right.
    EXPECT_GT(v.transform().eulerAngles().y, 30.0f);
    EXPECT_GT(vehicle->weapon->shotsFired(), 0);

    vehicle->moving = false;
    const Vector3 parked = v.transform().position();
    td.world->Step(kDt);
    // Compared exactly: a parked vehicle must not creep at all.
    EXPECT_EQ(v.transform().position(), parked);
}

TEST(TowerDefenceEnemies, EulerVectorsTurnAndStretchByBoundedSteps) {
    // Euler angles are treated as plain vectors, with a limit in radians for the direction and one
    // for the length. There is no wrapping at 360: from 350 to 10 the first case goes down to 348,
    // not up through 360. In the fourth, 3 radians cover the right angle at once, while the length
    // grows only from 10 to 12.
    const struct {
        Vector3 from, to;
        float maxRadians, maxLength;
        Vector3 expected;
    } cases[] = {
        {{0, 350, 0}, {0, 10, 0}, 10.0f, 2.0f, {0, 348, 0}},  // parallel: only the length moves
        {{0, 90, 0}, {0, 91, 0}, 10.0f, 2.0f, {0, 91, 0}},    // reached within the step
        {{10, 0, 0}, {0, 10, 0}, 0.1f, 2.0f, {10 * std::cos(0.1f), 10 * std::sin(0.1f), 0}},
        {{10, 0, 0}, {0, 20, 0}, 3.0f, 2.0f, {0, 12, 0}},  // the whole turn, length +2
        {{0, 0, 0}, {0, 5, 0}, 1.0f, 2.0f, {0, 2, 0}},     // from nothing: moves towards it
    };
    for (const auto& c : cases) {
        const Vector3 r = Enemy_Vehicle::RotateTowards(c.from, c.to, c.maxRadians, c.maxLength);
        EXPECT_NEAR(r.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-3f);
    }
    // Opposite vectors have no single plane to turn in, so only the length and the angle are
    // checked: 0.2 radians, about 11.5 degrees, in whatever direction.
    const Vector3 opposite = Enemy_Vehicle::RotateTowards({0, 10, 0}, {0, -10, 0}, 0.2f, 2.0f);
    EXPECT_NEAR(opposite.magnitude(), 10.0f, 1e-3f);
    EXPECT_NEAR(Vector3::Angle({0, 1, 0}, opposite), 0.2f * 57.29578f, 1e-2f);
}

TEST(TowerDefenceEnemies, AShellHurtsTheTowerAndExplodesWhereItMeetsIt) {
    TowerDefenceWorld td({{1, 0}});
    // Brings the tower into play without waiting for the wave; the test reads the health before
    // any enemy exists, so it can expect an exact value.
    td.Track(true);
    td.world->Step(kDt);
    const Vector3 towerAt = td.game->tower->transform().position();
    // The tower's face is 0.1 from its centre, which leaves about 0.5 to fly. At speed 2 that
    // takes 0.25 s, so the shell has hit well within the 0.5 s below.
    const Vector3 from = towerAt + Vector3(-0.6f, 0.1f, 0.0f);
    SceneObject* shell = td.world->Instantiate("TestShell", from, Quaternion::LookRotation(Vector3::right()));
    ASSERT_NE(shell, nullptr);
    Ref<SceneObject> alive = shell;
    td.world->StepSeconds(0.5f, kDt);
    EXPECT_FALSE(alive);
    // 100 - 7: the hit must count once, although the shell carries both a projectile and an
    // explosion component.
    EXPECT_EQ(td.tower->hb->currHealth, 93.0f);
    std::vector<SceneObject*> booms;
    for (SceneObject* o : td.world->AllObjects())
        if (o->name == "TestBoom(Clone)") booms.push_back(o);
    // The explosion starts at about 0.25 s and lasts 0.5 s, so it is still there now and gone
    // after the next 0.6 s.
    ASSERT_EQ(booms.size(), 1u);
    // At the tower's face, upright.
    EXPECT_NEAR(booms[0]->transform().position().x, towerAt.x - 0.1f, 0.05f);
    // The shell was turned to fly along x; the explosion must not take over that rotation.
    EXPECT_EQ(booms[0]->transform().rotation(), Quaternion::identity());
    Ref<SceneObject> boom = booms[0];
    td.world->StepSeconds(0.6f, kDt);
    EXPECT_FALSE(boom);
}

// ---------------------------------------------------------------- stage units

json StageGround() {
    // The box is 0.1 thick and centred at -0.05, so its top lies at height 0 of its parent, where
    // the waypoints and the truck stand.
    return {{"name", "Ground"},
            {"position", {0, -0.05, 0}},
            {"components", {{{"type", "BoxCollider"}, {"size", {4, 0.1, 4}}}}}};
}

TEST(TowerDefenceStageUnits, WanderersHeadForTargetsAroundAStartThatMovesWithTheStage) {
    json roots = json::array(
        {{{"name", "Field"},
          {"position", {2, 0, 0}},
          {"children",
           json::array({{{"name", "Rover"},
                         {"position", {0.1, 0.02, 0}},
                         {"components",
                          {{{"type", "Rigidbody"}, {"useGravity", false}, {"constraints", "FreezeRotation"}},
                           {{"type", "BoxCollider"}, {"size", {0.04, 0.04, 0.04}}},
                           {{"type", "Wander"},
                            {"wanderRadius", 0.5},
                            {"moveSpeed", 0.2},
                            {"reachDistance", 0.03}}}}}})}}});
    auto world = testing::MakeWorld(testing::TowerDefenceContent({{1, 0}}, 100.0f, roots), 7);
    ASSERT_TRUE(world->LoadSceneNow("TD"));
    SceneObject* rover = world->Find("Field/Rover");
    ASSERT_NE(rover, nullptr);
    auto* wander = rover->GetComponent<Wander>();
    // Field at 2 plus 0.1 gives x 2.1: the start is held in world coordinates as the scene loads.
    EXPECT_EQ(wander->iniPos, Vector3(2.1f, 0.02f, 0.0f));
    // The stage is put down elsewhere after the rover was created.
    world->Find("Field")->transform().SetPosition({-1, 0.5f, 1});
    // The new field position plus the rover's offset: -1 + 0.1, 0.5 + 0.02 and 1 + 0.
    const Vector3 start{-0.9f, 0.52f, 1.0f};
    int offCourse = 0;
    for (int i = 0; i < 400; ++i) {
        world->Step(kDt);
        // A start still held at the old place would put targets around x 2.1, far outside this
        // limit.
        EXPECT_LE(Horizontal(wander->wanderTarget, start), 0.5f + 1e-4f);
        // After its own turn the rover faces its target, except in a frame where it picked a new one.
        const Vector3 to = wander->wanderTarget - rover->transform().position();
        if (Vector3::Dot(rover->transform().forward(), to.normalized()) < 0.99f) ++offCourse;
    }
    // Only frames with a new target may be off course. In 4 s the rover drives 0.8 units, so a
    // handful of targets is plausible and more would mean it is not steering.
    EXPECT_LT(offCourse, 8);
    const Rigidbody* body = rover->GetComponent<Rigidbody>();
    EXPECT_NEAR(body->velocity.magnitude(), 0.2f, 1e-3f);
    EXPECT_LE(Horizontal(rover->transform().position(), start), 0.6f);

    wander->rotOffset = 30.0f;
    // With no reach distance the rover does not count its target as reached, so the target holds
    // still while the offset is measured.
    wander->reachDistance = 0.0f;
    world->Step(kDt);
    world->Step(kDt);
    const Vector3 to = Vector3(wander->wanderTarget - rover->transform().position()).normalized();
    // The angle from the rover's heading to its target is negative because the offset turns the
    // rover 30 degrees beyond the target.
    EXPECT_NEAR(Wander::SignedAngle(rover->transform().forward(), to, Vector3::up()), -30.0f, 1.0f);
}

TEST(TowerDefenceStageUnits, WaypointsHideTheirRenderer) {
    // One waypoint with a mesh, one with a sprite and one with neither, which must load just as
    // well.
    json roots = json::array(
        {{{"name", "Post"},
          {"components",
           {{{"type", "MeshFilter"}, {"mesh", "Cube"}}, {{"type", "MeshRenderer"}}, {{"type", "Waypoint"}}}}},
         {{"name", "Flag"}, {"components", {{{"type", "SpriteRenderer"}}, {{"type", "Waypoint"}}}}},
         {{"name", "Bare"}, {"components", {{{"type", "Waypoint"}}}}}});
    auto world = testing::MakeWorld(testing::TowerDefenceContent({{1, 0}}, 100.0f, roots));
    ASSERT_TRUE(world->LoadSceneNow("TD"));
    // No frame has been stepped, so the renderers must be off as soon as the scene is loaded.
    EXPECT_FALSE(world->Find("Post")->GetComponent<MeshRenderer>()->Enabled());
    EXPECT_FALSE(world->Find("Flag")->GetComponent<SpriteRenderer>()->Enabled());
    EXPECT_NE(world->Find("Bare")->GetComponent<Waypoint>(), nullptr);
}

json PatrolUnit() {
    // A second root named "Stage" beside the scene's own, so paths such as "Stage/Truck" have to
    // resolve under either root. The mesh is built for the same radius and height as the agent.
    // The tree runs its two steps by method name, so `GoToWaypoint` and `WaitAtWaypoint` must keep
    // their names.
    return {
        {"name", "Stage"},
        {"position", {0, 0, 0}},
        {"components",
         {{{"type", "NavMeshSurface"},
           {"agentRadius", 0.05},
           {"agentHeight", 0.1},
           {"minRegionArea", 0.01}}}},
        {"children",
         {StageGround(),
          {{"name", "A"}, {"position", {0.8, 0, 0}}, {"components", {{{"type", "Waypoint"}}}}},
          {{"name", "B"}, {"position", {-0.8, 0, 0.5}}, {"components", {{{"type", "Waypoint"}}}}},
          {{"name", "Truck"},
           {"position", {0, 0, -0.5}},
           {"components",
            {{{"type", "NavMeshAgent"}, {"speed", 0.5}, {"radius", 0.05}, {"height", 0.1}},
             {{"type", "BehaviourTree"},
              {"root",
               {{"kind", "Sequence"},
                {"children", json::array({{{"method", "GoToWaypoint"}}, {{"method", "WaitAtWaypoint"}}})}}}},
             {{"type", "WaypointPatrol"},
              {"waypoints", json::array({{{"ref", "Stage/A"}}, {{"ref", "Stage/B"}}})},
              {"waitTime", 0.5}},
             {{"type", "RefreshNavAgent"}}}}}}}};
}

TEST(TowerDefenceStageUnits, ANavigationUnitRestartsFromItsPlaceOnEveryEnableAndPatrols) {
    auto world =
        testing::MakeWorld(testing::TowerDefenceContent({{1, 0}}, 100.0f, json::array({PatrolUnit()})));
    ASSERT_TRUE(world->LoadSceneNow("TD"));
    SceneObject* truck = world->Find("Stage/Truck");
    auto* agent = truck->GetComponent<NavMeshAgent>();
    auto* tree = truck->GetComponent<BehaviourTree>();
    auto* patrol = truck->GetComponent<WaypointPatrol>();
    // Created before the stage's mesh was built: nothing to sample yet.
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "..."));
    // The unit holds its agent back while there is no mesh and switches it on in the next frame,
    // together with the tree that drives it.
    EXPECT_FALSE(agent->Enabled());
    world->Step(kDt);
    EXPECT_TRUE(agent->Enabled());
    EXPECT_TRUE(tree->Enabled());

    // The first waypoint is about 0.94 away, some 1.9 s at speed 0.5. After a wait of 0.5 s the
    // truck is on its way to the second one when this ends.
    world->StepSeconds(4.0f, kDt);
    EXPECT_GE(patrol->current, 1) << "the truck never reached its first waypoint";
    const Vector3 away = truck->transform().position();
    EXPECT_GT(Horizontal(away, {0, 0, -0.5f}), 0.3f);

    truck->SetActive(false);
    world->Step(kDt);
    truck->SetActive(true);
    // Checked before any step: the unit samples its place during the activation itself.
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "Sampled Position"));
    EXPECT_FALSE(agent->Enabled());
    EXPECT_FALSE(tree->Enabled());
    // Back at its starting place, not where it was when it was switched off.
    EXPECT_LT(Horizontal(truck->transform().position(), {0, 0, -0.5f}), 0.02f);
    // Agent and tree come back one frame after the truck was moved, so the agent starts from the
    // restored position.
    world->Step(kDt);
    EXPECT_TRUE(agent->Enabled());
    EXPECT_TRUE(tree->Enabled());
    EXPECT_TRUE(agent->IsOnNavMesh());
}

}  // namespace
}  // namespace rs
