// A small mission scene for the scenario tests: a mission controller with one mission object, a stand-in
// helicopter body (tagged "Player", with "TweenHelper/ContainerHolder") moved by the test, a table, and
// whatever objective objects the test adds to the mission. The "Menu" scene is empty.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/world.h"
#include "testing/test_world.h"

namespace rs::testing {

/// A helicopter stand-in: a kinematic box 0.1 wide and 0.04 high whose container holder hangs 0.06 below.
inline nlohmann::json HeliObject(const std::string& name, Vector3 position) {
    return {{"name", name},
            {"tag", "Player"},
            {"layer", "Player"},
            {"position", {position.x, position.y, position.z}},
            {"components",
             {{{"type", "Rigidbody"}, {"isKinematic", true}, {"useGravity", false}},
              {{"type", "BoxCollider"}, {"size", {0.1, 0.04, 0.1}}}}},
            {"children",
             {{{"name", "TweenHelper"},
               {"children", {{{"name", "ContainerHolder"}, {"position", {0, -0.06, 0}}}}}}}}};
}

/// A container 0.04 on a side resting on the table at (x, z).
inline nlohmann::json ContainerObject(const std::string& name, float x, float z, bool kinematic = false) {
    return {{"name", name},
            {"tag", "Container"},
            {"position", {x, 0.02, z}},
            {"components",
             {{{"type", "Rigidbody"}, {"mass", 0.05}, {"isKinematic", kinematic}},
              {{"type", "BoxCollider"}, {"size", {0.04, 0.04, 0.04}}},
              {{"type", "Arrow"}, {"arrow", "Marker"}, {"arrowOffset", {0, 0.1, 0}}},
              {{"type", "Container"}}}}};
}

/// Content with the marker and fire templates, the layers and the scenes "Missions" (holding `objects` in
/// its mission object "Mission0") and "Menu".
inline std::shared_ptr<ContentLibrary> MissionContent(
    const nlohmann::json& missionChildren, const nlohmann::json& extraRoots = nlohmann::json::array()) {
    auto content = std::make_shared<ContentLibrary>();
    content->SetLayerName(8, "Container");
    content->SetLayerName(9, "Player");
    content->AddDocument("project", {{"ignoreLayerCollisions", {{"Container", "Player"}}}});
    content->AddTemplate("Marker", {{"name", "Marker"}});
    content->AddTemplate("Fire", {{"name", "Fire"}});
    content->SetSceneList({"Menu", "Missions"});
    content->AddScene("Menu", {{"objects", nlohmann::json::array()}});
    nlohmann::json roots = {
        {{"name", "Canvas"},
         {"children", {{{"name", "Text_Mission"}, {"components", {{{"type", "Text"}}}}}}}},
        {{"name", "Table"},
         {"position", {0, -0.05, 0}},
         {"components", {{{"type", "BoxCollider"}, {"size", {2, 0.1, 2}}}}}},
        {{"name", "Mission0"}, {"children", missionChildren}},
        {{"name", "GameplayB"},
         {"components",
          {{{"type", "GameplayB"},
            {"missions", {{{"ref", "Mission0"}}}},
            {"missionPlayer", {{{"ref", "Mission0/Heli"}}}},
            {"missionTexts", {{{"ref", "Canvas/Text_Mission"}}}},
            {"mainMenuSceneName", "Menu"}}}}}};
    for (const auto& r : extraRoots)
        roots.push_back(r);
    content->AddScene("Missions", {{"objects", roots}});
    return content;
}

}  // namespace rs::testing
