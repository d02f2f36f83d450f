// A plain mission picker for the menu scene: a button per mission stores the mission's index under
// "currMission" and loads the mission scene; other buttons open the other play scenes.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class MissionMenu : public Component {
  public:
    static void Reflect(TypeBuilder<MissionMenu>& t);

    /// The scene that plays the missions.
    std::string missionSceneName = "Missions";

    /// Stores `index` under "currMission" and loads the mission scene.
    void PlayMission(int index);
    /// Loads another play scene by name; a name the content lacks is logged and nothing changes.
    void OpenScene(std::string sceneName);
};

}  // namespace rs
