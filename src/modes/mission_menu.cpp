/*
 * Turns a menu choice into a scene change, passing the mission index through the settings.
 */
#include "modes/mission_menu.h"

#include "platform/core/world.h"

namespace rs {

void MissionMenu::Reflect(TypeBuilder<MissionMenu>& t) {
    t.Field("missionSceneName", &MissionMenu::missionSceneName)
        .Method("PlayMission", &MissionMenu::PlayMission);
}
RS_COMPONENT(MissionMenu)

void MissionMenu::PlayMission(int index) {
    if (index < 0) {
        LogError("MissionMenu: mission " + std::to_string(index) + " does not exist");
        return;
    }
    // Stored before the load is requested, so that the index is in place when the mission scene
    // starts.
    world().settings().SetInt("currMission", index);
    world().LoadScene(missionSceneName);
}

}  // namespace rs
