// A small flight scene for the tests: a helicopter built from a test template (rigid body without
// gravity or drag, rotors of every kind, two active muzzles and an inactive one, a hose target) and the
// control panel, with in-memory "Prefabs/Container" and "Prefabs/Bullet" resources.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "flight/panel_controls.h"
#include "flight/player.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"
#include "testing/test_world.h"

namespace rs::testing {

/// The test helicopter: root at (0, 1, 0) with mass `mass`.
inline nlohmann::json TestHeliTemplate(float mass = 2.0f) {
    nlohmann::json heli = nlohmann::json::parse(R"({
      "name": "Heli", "tag": "Player", "position": [0, 1, 0],
      "components": [
        {"type": "Rigidbody", "mass": 2, "useGravity": false, "drag": 0, "angularDrag": 0,
         "maxAngularVelocity": 50},
        {"type": "BoxCollider", "size": [0.4, 0.2, 0.6]},
        {"type": "Player", "rotorSpeed": 10,
         "rotor": {"ref": "Mesh/Rotor"}, "rotorBack": {"ref": "Mesh/TailRotor"},
         "rotorUpper": {"ref": "Mesh/Upper"}, "rotorLower": {"ref": "Mesh/Lower"},
         "rotorsLeft": [{"ref": "Mesh/Left0"}, {"ref": "Mesh/Left1"}],
         "rotorsRight": [{"ref": "Mesh/Right0"}],
         "launcherHolder": {"ref": "Mesh"},
         "containerHolder": {"ref": "TweenHelper/ContainerHolder"},
         "waterHoseTarget": {"ref": "HoseTarget"}}
      ],
      "children": [
        {"name": "TweenHelper", "children": [{"name": "ContainerHolder"}]},
        {"name": "Mesh", "children": [
          {"name": "Rotor", "position": [0, 0.1, 0]},
          {"name": "TailRotor", "position": [0, 0, -0.3], "rotation": [0, 0, 90]},
          {"name": "Upper", "rotation": [0, 30, 0]}, {"name": "Lower"},
          {"name": "Left0"}, {"name": "Left1"}, {"name": "Right0"},
          {"name": "Launcher", "position": [0, -0.05, 0.3], "components": [
            {"type": "Launcher", "projectile": "Prefabs/Rocket", "fireRate": 5}]},
          {"name": "LauncherOff", "active": false, "components": [
            {"type": "Launcher", "projectile": "Prefabs/Rocket", "fireRate": 5}]}
        ]},
        {"name": "Container_Holder", "position": [0, -0.2, 0]},
        {"name": "Guns_Holder", "components": [
           {"type": "AudioSource", "clip": "audio/TestBurst", "playOnAwake": false}], "children": [
          {"name": "Muzzle_L", "position": [-0.1, 0, 0.3],
           "children": [{"name": "Muzzle_L_Tip", "position": [0, 0, 0.05]}]},
          {"name": "Muzzle_Off", "active": false, "children": [{"name": "Under_Off"}]},
          {"name": "Muzzle_R", "position": [0.1, 0, 0.3], "rotation": [0, 10, 0]}
        ]},
        {"name": "HoseTarget", "position": [0, -1, 0]}
      ]
    })");
    heli["components"][0]["mass"] = mass;
    return heli;
}

/// Content of the test scene "Flight"; `extraRoots` are added to its objects.
inline std::shared_ptr<ContentLibrary> FlightTestContent(
    float mass = 2.0f, const nlohmann::json& extraRoots = nlohmann::json::array()) {
    auto content = std::make_shared<ContentLibrary>();
    content->SetLayerName(8, "Container");
    content->SetLayerName(9, "Player");
    content->AddTemplate("TestHeli", TestHeliTemplate(mass));
    content->AddDocument("resources/Prefabs/Container", nlohmann::json::parse(R"({
      "name": "Container", "tag": "Container",
      "components": [{"type": "BoxCollider", "size": [0.1, 0.1, 0.1]}]})"));
    content->AddDocument("resources/Prefabs/Bullet", nlohmann::json::parse(R"({
      "name": "Bullet", "tag": "Bullet"})"));
    content->AddDocument("audio/TestBurst", {{"tone", 440}, {"duration", 0.2}, {"waveform", "noise"}});
    content->AddDocument("resources/Prefabs/Rocket", nlohmann::json::parse(R"({"name": "Rocket"})"));
    nlohmann::json scene = nlohmann::json::parse(R"({"objects": [
      {"template": "TestHeli", "name": "Heli"},
      {"name": "SpawnPoint", "position": [1, 2, 3], "rotation": [0, 45, 0]},
      {"name": "Canvas", "children": [
        {"name": "Panel_Controls", "components": [
          {"type": "Panel_Controls", "moveForce": 3, "turnForce": 2, "spawnPoint": {"ref": "SpawnPoint"}}]}
      ]}
    ]})");
    for (const auto& root : extraRoots)
        scene["objects"].push_back(root);
    content->AddScene("Flight", std::move(scene));
    return content;
}

class FlightTest : public ::testing::Test {
  protected:
    static constexpr float kStep = 0.02f;

    explicit FlightTest(std::shared_ptr<ContentLibrary> content = FlightTestContent())
        : world(MakeWorld(content)) {
        EXPECT_TRUE(world->LoadSceneNow("Flight"));
        heli = world->Find("Heli");
        panel = world->Find("Canvas/Panel_Controls")->GetComponent<Panel_Controls>();
        player = heli->GetComponent<Player>();
        body = heli->GetComponent<Rigidbody>();
    }

    /// One frame that holds exactly one physics step.
    void PhysicsStep() { world->Step(kStep); }
    /// Puts `object` under a new parent that is moved and turned (by default pitched 10 degrees and yawed
    /// 90), keeping its world pose, so that anything done in local instead of world space shows.
    void UnderTurnedParent(SceneObject& object, Vector3 position = {7, -2, 3}, Vector3 euler = {10, 90, 0}) {
        SceneObject& carrier = world->CreateObject(object.name + "_Carrier");
        carrier.transform().SetPositionAndRotation(position, Quaternion::Euler(euler));
        object.transform().SetParent(&carrier.transform(), true);
    }

    std::unique_ptr<World> world;
    SceneObject* heli = nullptr;
    Panel_Controls* panel = nullptr;
    Player* player = nullptr;
    Rigidbody* body = nullptr;
};

}  // namespace rs::testing
