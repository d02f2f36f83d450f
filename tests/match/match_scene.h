// A small duel scene for the match tests: a session manager with three match types (each with a props
// holder "PropsK" and two spawn points), the selector's three buttons, the clock label, the start panel,
// a floor, and the player template "Pilot" with a ground marker, a name tag and a debug label.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/content_library.h"

namespace rs::testing {

// The click is wired as data: the target is looked up by the path "Canvas/Selector", so the scene
// must keep its selector there. The index k is both the name's suffix and the argument, so
// "Button1" calls SelectMatch with 1.
inline nlohmann::json ButtonObject(int k) {
    return {{"name", "Button" + std::to_string(k)},
            {"components",
             {{{"type", "UiImage"}, {"color", {0.2, 0.4, 0.9, 1}}},
              {{"type", "Button"},
               {"onClick",
                {{{"target", {{"ref", "Canvas/Selector"}}}, {"method", "SelectMatch"}, {"arg", k}}}}}}}};
}

/// `matchTypes` types (at most 3) and `buttons` selector buttons; the selector says `declaredTypes`.
inline std::shared_ptr<ContentLibrary> MatchContent(int matchTypes = 3, int buttons = 3,
                                                    int declaredTypes = 3) {
    auto content = std::make_shared<ContentLibrary>();
    // The template below names its layer "Player", so the names are given to the content first.
    content->SetLayerName(8, "Container");
    content->SetLayerName(9, "Player");
    // Tests reach the three children by path under the spawned player, such as "0/Tag", so
    // renaming a child here breaks those lookups.
    content->AddTemplate(
        "Pilot",
        {{"name", "Pilot"},
         {"tag", "Player"},
         {"layer", "Player"},
         {"components",
          {{{"type", "GenericNetworkIdentity"}, {"player", true}},
           {{"type", "BoxCollider"}, {"size", {0.1, 0.1, 0.1}}}}},
         {"children",
          {{{"name", "Marker"}, {"components", {{{"type", "SpriteRenderer"}}, {{"type", "PlayerMarker"}}}}},
           {{"name", "Tag"}, {"components", {{{"type", "TextMesh"}}, {{"type", "Player_Name_Marker"}}}}},
           {{"name", "Label"}, {"components", {{{"type", "TextMesh"}}, {{"type", "Text_Name"}}}}}}}});
    nlohmann::json types = nlohmann::json::array();
    nlohmann::json props = nlohmann::json::array();
    // Indexed by k below, which is why `matchTypes` may not exceed 3.
    const float times[] = {0, 90, 30};
    for (int k = 0; k < matchTypes; ++k) {
        const std::string n = std::to_string(k);
        // Each type finds its holders by name: k = 1 refers to "Props1" and "Spawns1" and lasts 90
        // seconds. The suffix must match the names pushed below.
        types.push_back({{"playerPrefab", "Pilot"},
                         {"matchObjectHolder", {{"ref", "Props" + n}}},
                         {"spawnPointsHolder", {{"ref", "Spawns" + n}}},
                         {"matchMaxTime", times[k]},
                         {"maxNumberOfPlayers", 2},
                         {"matchShortCodeOrGameKey", "duel" + n}});
        // Props start inactive, so a props holder found active shows that its type was applied.
        props.push_back({{"name", "Props" + n}, {"active", false}});
        props.push_back({{"name", "Spawns" + n},
                         {"active", false},
                         {"children",
                          {{{"name", "Spawn0"}, {"position", {-0.3, 0.4, 0}}},
                           {{"name", "Spawn1"}, {"position", {0.3, 0.4, 0}}},
                           {{"name", "Spawn2"}, {"position", {0, 0.4, 0.3}}}}}});
    }
    nlohmann::json buttonList = nlohmann::json::array(), buttonRefs = nlohmann::json::array();
    for (int k = 0; k < buttons; ++k) {
        // Both lists grow in step, so entry k of `matchButtons` is the button whose click passes
        // k.
        buttonList.push_back(ButtonObject(k));
        buttonRefs.push_back({{"ref", "Canvas/Button" + std::to_string(k)}});
    }
    // `declaredTypes` goes in independently of the button list, so a test can make the two
    // disagree: MatchContent(3, 2, 3) declares three types for two buttons. Both panels start
    // inactive; a test begins the countdown by activating "StartPanel".
    nlohmann::json canvas = {
        {"name", "Canvas"},
        {"components", {{{"type", "Canvas"}}}},
        {"children",
         {{{"name", "Selector"},
           {"components",
            {{{"type", "Match_Selection"},
              {"matchButtons", buttonRefs},
              {"numberOfMatchTypes", declaredTypes}}}}},
          {{"name", "Clock"}, {"components", {{{"type", "Text"}}, {{"type", "Match_Timer"}}}}},
          {{"name", "StartPanel"},
           {"active", false},
           {"components",
            {{{"type", "Panel_MatchStart"}, {"countDownText", {{"ref", "Canvas/StartPanel/Text"}}}}}},
           {"children", {{{"name", "Text"}, {"components", {{{"type", "Text"}}}}}}}},
          {{"name", "EndPanel"},
           {"active", false},
           {"children", {{{"name", "Text"}, {"components", {{{"type", "Text"}}}}}}}}}}};
    // The buttons must be children of the canvas for "Canvas/Button0" to resolve, and they must be
    // added before `canvas` is copied into `objects`.
    for (auto& b : buttonList)
        canvas["children"].push_back(b);
    // The floor is 0.1 thick and centred at y = -0.05, which puts its top at y = 0, with the spawn
    // points 0.4 above it.
    nlohmann::json objects = {
        {{"name", "Floor"},
         {"position", {0, -0.05, 0}},
         {"components", {{{"type", "BoxCollider"}, {"size", {4, 0.1, 4}}}}}},
        {{"name", "MatchInfo"}, {"components", {{{"type", "MatchInfo"}, {"matchData", types}}}}},
        {{"name", "NetworkManager"},
         {"components",
          {{{"type", "GenericNetworkManager"},
            {"matchInfo", {{"ref", "MatchInfo"}}},
            {"matchStartPanel", {{"ref", "Canvas/StartPanel"}}},
            {"matchEndPanel", {{"ref", "Canvas/EndPanel"}}}}}}},
        canvas};
    // The holders become root objects, matching the bare names that the match types refer to.
    for (auto& p : props)
        objects.push_back(p);
    content->AddScene("Duel", {{"objects", objects}});
    content->SetSceneList({"Duel"});
    return content;
}

}  // namespace rs::testing
