// A small tower-defence scene for the scenario tests: the level controller, a spawn button that only
// holds `trackingOn`, a tower with a health bar, the enemy holder raised above the stage, the banner and
// game-over labels, a main camera, and two enemy templates (a soldier with the project's soldier animator
// and a vehicle with a turret), an exploding shell and its explosion. The "Menu" scene is empty.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "modes/towerdefence/gameplay.h"
#include "platform/core/world.h"
#include "testing/test_world.h"

namespace rs::testing {

/// A health bar child: a sprite bar 0.1 wide, full health `maxHealth`.
inline nlohmann::json HealthBarObject(float maxHealth) {
    // `json::array` spells out that the single child is a list. Sizes are local to the parent:
    // under a soldier scaled by 0.1 the bar is 0.01 wide in the world, which is why the tests
    // compare local scales.
    return {{"name", "HealthBar"},
            {"position", {0, 0.2, 0}},
            {"components", {{{"type", "HealthBar"}, {"maxHealth", maxHealth}}}},
            {"children", nlohmann::json::array(
                             {{{"name", "Bar"},
                               {"scale", {0.1, 0.01, 1}},
                               {"components", {{{"type", "SpriteRenderer"}, {"color", {0, 1, 0, 1}}}}}}})}};
}

// The scale of 0.1 applies to everything below it, so the capsule of 1.4 stands 0.14 tall in the
// world. `applyRootMotion` has to stay on, because the run animation is what moves a soldier.
// Instances carry the name with "(Clone)" added, which the tests look up.
inline nlohmann::json SoldierTemplate() {
    return {{"name", "TestSoldier"},
            {"layer", "Enemy"},
            {"scale", {0.1, 0.1, 0.1}},
            {"components",
             {{{"type", "Animator"}, {"controller", "Soldier"}, {"applyRootMotion", true}},
              {{"type", "CapsuleCollider"}, {"radius", 0.3}, {"height", 1.4}, {"center", {0, 0.7, 0}}},
              {{"type", "Enemy_Soldier"}}}},
            {"children",
             {HealthBarObject(30),
              {{"name", "Rifle"},
               {"position", {0.2, 0.9, 0.6}},
               {"components",
                {{{"type", "Launcher"},
                  {"projectile", "TestRound"},
                  {"fireRate", 1},
                  {"owner", {{"ref", ""}}}}}}}}}};
}

// Unlike the soldier this template has no scale, so its sizes and its speed of 0.1 are world
// units. The launcher sits on a child of the turret, so turning the turret swings the gun with it.
// There is no Animator: the vehicle moves by its own `moveSpeed`.
inline nlohmann::json VehicleTemplate() {
    return {{"name", "TestVehicle"},
            {"layer", "Enemy"},
            {"components",
             {{{"type", "BoxCollider"}, {"size", {0.08, 0.05, 0.12}}, {"center", {0, 0.025, 0}}},
              {{"type", "Enemy_Vehicle"}, {"turret", {{"ref", "Turret"}}}, {"moveSpeed", 0.1}}}},
            {"children",
             {HealthBarObject(80),
              {{"name", "Turret"},
               {"position", {0, 0.06, 0}},
               {"children", nlohmann::json::array({{{"name", "Gun"},
                                                    {"position", {0, 0, 0.08}},
                                                    {"components",
                                                     {{{"type", "Launcher"},
                                                       {"projectile", "TestRound"},
                                                       {"fireRate", 1},
                                                       {"owner", {{"ref", ""}}}}}}}})}}}}};
}

/// Content for the scene "TD" with the given levels; the stage lies at height 0.75 and the enemy holder
/// 0.05 above it.
inline std::shared_ptr<ContentLibrary> TowerDefenceContent(
    const std::vector<Gameplay::Level>& levels, float towerHealth = 100.0f,
    const nlohmann::json& extraRoots = nlohmann::json::array()) {
    auto content = std::make_shared<ContentLibrary>();
    // These are the names the templates' "layer" fields refer to.
    content->SetLayerName(9, "Player");
    content->SetLayerName(11, "Enemy");
    content->SetLayerName(12, "Bullet");
    // The soldier's states, parameters and run motion come from the project's own controller, so
    // the animation tests depend on that document. If it is missing, the scene is still built,
    // without it.
    if (const nlohmann::json* soldier = ProjectContent()->Document("animators/Soldier"))
        content->AddDocument("animators/Soldier", *soldier);
    content->AddTemplate("TestSoldier", SoldierTemplate());
    content->AddTemplate("TestVehicle", VehicleTemplate());
    // One hit costs 1 health, little against the default 100 of the tower. Tests that let enemies
    // shoot for long raise the tower's health instead.
    content->AddTemplate(
        "TestRound",
        {{"name", "TestRound"},
         {"layer", "Bullet"},
         {"components", {{{"type", "Projectile"}, {"damage", 1}, {"speed", 2}, {"hitMask", 1}}}}});
    // A shell that explodes where its trigger volume meets something, and the short-lived explosion.
    content->AddTemplate("TestShell",
                         {{"name", "TestShell"},
                          {"layer", "Bullet"},
                          {"components",
                           {{{"type", "Rigidbody"}, {"isKinematic", true}, {"useGravity", false}},
                            {{"type", "SphereCollider"}, {"radius", 0.02}, {"isTrigger", true}},
                            {{"type", "Projectile"}, {"damage", 7}, {"speed", 2}, {"hitMask", 1}},
                            {{"type", "BulletExplosion"}, {"explosionPrefab", "TestBoom"}}}}});
    // Half a second is long enough for a test to find the explosion and short enough to watch it
    // vanish.
    content->AddTemplate("TestBoom", {{"name", "TestBoom"},
                                      {"components", {{{"type", "EffectLifetime"}, {"lifetime", 0.5}}}}});
    // "Menu" has to exist because both the fall of the tower and the clearing of the last level
    // lead there.
    content->SetSceneList({"Menu", "TD"});
    content->AddScene("Menu", {{"objects", nlohmann::json::array()}});
    // Starting from an explicit array keeps an empty `levels` an empty list instead of null.
    // Position matters: the first entry is level 1.
    nlohmann::json levelList = nlohmann::json::array();
    for (const auto& l : levels)
        levelList.push_back({{"soldier", l.soldier}, {"vehicle", l.vehicle}});
    // Placed off the stage's centre, so enemies spawned around the stage instead of the tower
    // would be noticed. The box is 0.2 wide, which puts its left face 0.1 from the tower's
    // position; the shell test relies on that.
    nlohmann::json tower = {{"name", "Tower"},
                            {"position", {0.3, 0, -0.2}},
                            {"components",
                             {{{"type", "BoxCollider"}, {"size", {0.2, 0.4, 0.2}}, {"center", {0, 0.2, 0}}},
                              {{"type", "Tower"}}}},
                            {"children", {HealthBarObject(towerHealth)}}};
    // Gameplay finds its parts by path, so renaming or moving an object here means changing its
    // "ref" below as well as the lookups in the tests. The camera is both pitched and turned, so a
    // health bar that merely keeps its default direction does not pass for one that follows the
    // camera. The labels start inactive and are shown by the game.
    nlohmann::json roots = {
        {{"name", "Main Camera"},
         {"tag", "MainCamera"},
         {"position", {0, 1.6, -2}},
         {"rotation", {30, 10, 0}}},
        {{"name", "Canvas"},
         {"children",
          {{{"name", "Button_Spawn"}, {"components", {{{"type", "SpawnScript"}}}}},
           {{"name", "Text_Level"},
            {"active", false},
            {"components", {{{"type", "Text"}, {"color", {1, 1, 1, 1}}}}}},
           {{"name", "Text_GameOver"},
            {"active", false},
            {"components", {{{"type", "Text"}, {"text", "GAME OVER"}, {"color", {1, 0, 0, 1}}}}}}}}},
        {{"name", "Stage"},
         {"position", {0, 0.75, 0}},
         {"children",
          {{{"name", "Objects"}, {"children", {tower, {{"name", "Enemies"}, {"position", {0, 0.05, 0}}}}}}}}},
        {{"name", "Gameplay"},
         {"components",
          {{{"type", "Gameplay"},
            {"tower", {{"ref", "Stage/Objects/Tower"}}},
            {"objects", {{"ref", "Stage/Objects"}}},
            {"enemyHolder", {{"ref", "Stage/Objects/Enemies"}}},
            {"ss", {{"ref", "Canvas/Button_Spawn"}}},
            {"soldierPrefabs", nlohmann::json::array({"TestSoldier"})},
            {"vehiclePrefabs", nlohmann::json::array({"TestVehicle"})},
            {"levelList", levelList},
            {"levelStartText", {{"ref", "Canvas/Text_Level"}}},
            {"gameOverText", {{"ref", "Canvas/Text_GameOver"}}}}}}}};
    // `extraRoots` must be an array of objects; a bare object would be walked field by field and
    // its values added as roots.
    for (const auto& r : extraRoots)
        roots.push_back(r);
    content->AddScene("TD", {{"objects", roots}});
    // Returned as non-const, so a test can add templates or replace the scene before building its
    // world.
    return content;
}

}  // namespace rs::testing
