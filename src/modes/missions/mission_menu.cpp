/*
 * Starts scenes from the menu. PlayMission passes its choice to the mission scene through the
 * settings, where GameplayB reads it on waking; OpenScene loads a scene directly after checking
 * its name.
 */
#include "modes/missions/mission_menu.h"
#include "economy/settings_keys.h"

#include "platform/core/content_library.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void MissionMenu::Reflect(TypeBuilder<MissionMenu>& t) {
    t.Field("missionSceneName", &MissionMenu::missionSceneName)
        .Method("PlayMission", &MissionMenu::PlayMission)
        .Method("OpenScene", &MissionMenu::OpenScene);
}
RS_COMPONENT(MissionMenu)

void MissionMenu::PlayMission(int index) {
    // Only negative indices are stopped here; one past the end is caught by GameplayB, which plays
    // mission 0.
    if (index < 0) {
        LogError("MissionMenu: mission " + std::to_string(index) + " does not exist");
        return;
    }
    // Must be stored before the load, since the new scene reads it as it starts.
    world().settings().Set(keys::CurrMission, index);
    world().LoadScene(missionSceneName);
}

void MissionMenu::OpenScene(std::string sceneName) {
    if (!world().content().Scene(sceneName)) {
        LogError("MissionMenu: scene '" + sceneName + "' does not exist");
        return;
    }
    world().LoadScene(sceneName);
}

}  // namespace rs
