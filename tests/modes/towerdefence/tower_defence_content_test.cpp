// The project's tower-defence scene as a player meets it: the spawn button places the stage and the
// helicopter and starts level 1, the flight buttons fly it, and the designer data holds together.
#include <gtest/gtest.h>

#include "arstage/spawn_script.h"
#include "modes/towerdefence/enemy_soldier.h"
#include "modes/towerdefence/enemy_vehicle.h"
#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "modes/towerdefence/refresh_nav_agent.h"
#include "modes/towerdefence/tower.h"
#include "modes/towerdefence/wander.h"
#include "platform/anim/animator.h"
#include "platform/nav/nav_mesh.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/ui_system.h"
#include "platform/weapons/launcher.h"
#include "platform/weapons/projectile.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Loads the project's real content into a fresh world for each test and runs it in frames of 1/60
// s. The fixture lets the scene settle and looks up the Gameplay object, and `Spawn` then clicks
// the button a player would use. Checks of designer data read Gameplay's lists directly, while
// enemy templates are instantiated one at a time, inspected and destroyed. A test that needs the
// stage in play has to call `Spawn` first, and a further call takes the stage away again.
constexpr float kDt = 1.0f / 60.0f;

class TowerDefenceScene : public ::testing::Test {
  protected:
    TowerDefenceScene() : world(testing::MakeWorld(testing::ProjectContent())) {
        // A fatal ASSERT needs a function returning void, which a constructor is not, so a failed
        // load is recorded here and the setup goes on.
        EXPECT_TRUE(world->LoadSceneNow("TowerDefence"));
        // The stage hides a helicopter placed in the scene for its first half second.
        world->StepFrames(45, kDt);
        game = world->Instance<Gameplay>();
    }
    void Spawn() {
        world->System<UiSystem>().ClickWidget("Canvas/Button_Spawn");
        world->StepFrames(2, kDt);
    }
    std::unique_ptr<World> world;
    // Points into `world`, so it must not be used after the world is gone.
    Gameplay* game = nullptr;
};

TEST_F(TowerDefenceScene, SpawnPlacesTheHelicopterAndStartsLevelOne) {
    ASSERT_NE(game, nullptr);
    Spawn();
    SpawnScript* ss = game->ss.get();
    ASSERT_TRUE(ss->trackingOn);
    ASSERT_NE(ss->player.get(), nullptr);
    EXPECT_EQ(game->currLevel, 1);
    EXPECT_TRUE(game->objects->ActiveInHierarchy());
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "Tower defence: LEVEL 1"));

    SceneObject& heli = *ss->player;
    // Copied before the button goes down, while `heli` stays a reference, so the last check
    // compares the new height with this one.
    const Vector3 start = heli.transform().position();
    world->System<UiSystem>().PressWidget("Canvas/Panel_Controls/Button_Up");
    world->StepSeconds(1.0f, kDt);
    world->System<UiSystem>().ReleaseWidget("Canvas/Panel_Controls/Button_Up");
    world->StepFrames(1, kDt);
    EXPECT_GT(heli.transform().position().y, start.y + 0.1f);
}

TEST_F(TowerDefenceScene, EightOrMoreLevelsGrowInSoldiersAndVehicles) {
    ASSERT_GE(game->levelList.size(), 8u);
    // Neither count may shrink and their sum must grow: 3 soldiers and 1 vehicle may be followed
    // by 3 and 2, but not by 3 and 1 again, nor by 5 and 0.
    for (std::size_t i = 1; i < game->levelList.size(); ++i) {
        EXPECT_GE(game->levelList[i].soldier, game->levelList[i - 1].soldier) << i;
        EXPECT_GE(game->levelList[i].vehicle, game->levelList[i - 1].vehicle) << i;
        EXPECT_GT(game->levelList[i].soldier + game->levelList[i].vehicle,
                  game->levelList[i - 1].soldier + game->levelList[i - 1].vehicle)
            << i;
    }
    // The loop would accept growth in soldiers alone; this makes the last level bring more
    // vehicles than the first.
    EXPECT_GT(game->levelList.back().vehicle, game->levelList.front().vehicle);
    ASSERT_NE(game->tower.get(), nullptr);
    EXPECT_NE(game->tower->GetComponent<Tower>(), nullptr);
    EXPECT_NE(game->levelStartText.get(), nullptr);
    EXPECT_NE(game->gameOverText.get(), nullptr);
}

/// A spawned enemy's launcher fires a projectile template that exists and hurts what it hits.
void ExpectArmed(World& world, const SceneObject& enemy) {
    const Launcher* launcher = enemy.GetComponentInChildren<Launcher>();
    // A failed ASSERT leaves this helper only; the calling test carries on with its own clean-up
    // and the next template.
    ASSERT_NE(launcher, nullptr);
    // No frame is stepped before the shot is destroyed, so it is only inspected and never flies.
    SceneObject* shot = world.Instantiate(launcher->projectile.name);
    ASSERT_NE(shot, nullptr) << launcher->projectile.name;
    const Projectile* projectile = shot->GetComponent<Projectile>();
    ASSERT_NE(projectile, nullptr);
    EXPECT_GT(projectile->damage, 0);
    world.Destroy(shot);
    const HealthBar* hb = enemy.GetComponentInChildren<HealthBar>();
    ASSERT_NE(hb, nullptr);
    EXPECT_NE(hb->bar.get(), nullptr);
    // A bar's width is its health divided by this value, so zero would leave it undefined.
    EXPECT_GT(hb->maxHealth, 0.0f);
}

TEST_F(TowerDefenceScene, SoldiersAndVehiclesAreArmedAndAnimated) {
    ASSERT_GE(game->soldierPrefabs.size(), 2u);
    ASSERT_GE(game->vehiclePrefabs.size(), 2u);
    for (const TemplateRef& t : game->soldierPrefabs) {
        SCOPED_TRACE(t.name);
        SceneObject* s = world->Instantiate(t.name);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->GetComponent<Enemy_Soldier>(), nullptr);
        const Animator* anim = s->GetComponent<Animator>();
        ASSERT_NE(anim, nullptr);
        const AnimatorController* c = anim->runtimeController();
        ASSERT_NE(c, nullptr) << anim->controller;
        const struct {
            const char* name;
            AnimatorParameterType type;
        } params[] = {{"Speed_f", AnimatorParameterType::Float},
                      {"Shoot_b", AnimatorParameterType::Bool},
                      {"DeathType_int", AnimatorParameterType::Int},
                      {"Death_b", AnimatorParameterType::Bool}};
        for (const auto& p : params) {
            // A negative index means the controller lacks the parameter, so the check is fatal:
            // the index is used on the next line.
            const int i = c->FindParameter(p.name);
            ASSERT_GE(i, 0) << p.name;
            EXPECT_EQ(c->parameters[static_cast<std::size_t>(i)].type, p.type) << p.name;
        }
        const AnimatorLayer& layer = c->layers.at(0);
        for (const char* state : {"Run", "Shoot", "Death_01", "Death_02"})
            EXPECT_GE(layer.FindState(state), 0) << state;
        // Soldiers are carried by their animation, so a run clip without forward root motion would
        // leave them running on the spot.
        EXPECT_GT(layer.states[static_cast<std::size_t>(layer.FindState("Run"))].clip.rootPosition.z, 0.0f);
        ExpectArmed(*world, *s);
        world->Destroy(s);
    }
    for (const TemplateRef& t : game->vehiclePrefabs) {
        SCOPED_TRACE(t.name);
        SceneObject* v = world->Instantiate(t.name);
        ASSERT_NE(v, nullptr);
        const Enemy_Vehicle* vehicle = v->GetComponent<Enemy_Vehicle>();
        ASSERT_NE(vehicle, nullptr);
        EXPECT_NE(vehicle->turret.get(), nullptr);
        EXPECT_GT(vehicle->moveSpeed, 0.0f);
        ExpectArmed(*world, *v);
        world->Destroy(v);
    }
    // The loops above step no frames, so whatever the world leaves to its next frame after a
    // Destroy still runs inside this test.
    world->StepFrames(1, kDt);
}

TEST_F(TowerDefenceScene, TheStageHasWanderingPropsAndANavigationUnit) {
    Spawn();
    const auto units = world->FindObjectsOfType<RefreshNavAgent>();
    // Fatal, because `units[0]` is read from here on.
    ASSERT_EQ(units.size(), 1u);
    const Vector3 start = units[0]->transform().position();
    world->StepFrames(30, kDt);
    const auto wanderers = world->FindObjectsOfType<Wander>();
    EXPECT_GE(wanderers.size(), 2u);
    EXPECT_TRUE(world->System<NavMesh>().HasMesh());
    world->StepSeconds(3.0f, kDt);
    EXPECT_GT(Vector3::Distance(start, units[0]->transform().position()), 0.05f);

    // Leaving and placing the stage again puts the cart back at its start on the mesh.
    Spawn();
    Spawn();
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "Sampled Position"));
    // The cart had to be more than 0.05 away above, so a limit of 0.03 fails if it merely stayed
    // where it was.
    EXPECT_LT(Vector3::Distance(start, units[0]->transform().position()), 0.03f);
    // Counts from the creation of the world, so errors logged while the scene loaded fail the test
    // too.
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

}  // namespace
}  // namespace rs
