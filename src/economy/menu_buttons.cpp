/*
 * Drives the main menu: scene loading, the mission choice and the reward for the timed game mode.
 * Start resets some stored options and registers a rewarded-video handler, which OnDestroy has to
 * remove again. A request for a video goes through AdNetworkAds, but its outcome comes back
 * separately through that handler, which calls GiveReward when the video opens. GiveReward zeroes
 * the count kept in the TimeCounter, the same one that UnlockGameMode tests.
 */
#include "economy/menu_buttons.h"

#include "economy/ad_network_ads.h"
#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "platform/ads/ad_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/save/auto_save_manager.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_image.h"

namespace rs {

void MenuButtons::Reflect(TypeBuilder<MenuButtons>& t) {
    t.Field("missionPanel", &MenuButtons::missionPanel)
        .Field("panelMissionListGrid", &MenuButtons::panelMissionListGrid)
        .Field("colorUnselected", &MenuButtons::colorUnselected)
        .Field("colorSelected", &MenuButtons::colorSelected)
        .Field("tc", &MenuButtons::tc)
        .Field("gameModeButton", &MenuButtons::gameModeButton)
        .Field("unlockGameModeButton", &MenuButtons::unlockGameModeButton)
        .Method("LoadScene", &MenuButtons::LoadScene)
        .Method("ShowMissionsPanel", &MenuButtons::ShowMissionsPanel)
        .Method("HideMissionsPanel", &MenuButtons::HideMissionsPanel)
        .Method("SelectMission", &MenuButtons::SelectMission)
        .Method("UnlockGameMode", &MenuButtons::UnlockGameMode)
        .Method("ShowRewardedAd", &MenuButtons::ShowRewardedAd)
        .Method("GiveReward", &MenuButtons::GiveReward);
}
RS_COMPONENT(MenuButtons)

void MenuButtons::Awake() {
    world().SetInstance(this);
}

void MenuButtons::Start() {
    StoredSettings& settings = world().settings();
    settings.Set(keys::Difficulty, "Hard");
    if (settings.Get(keys::OpenMissions) == 1) settings.Set(keys::OpenMissions, 0);
    // The handler captures this object, so it must not stay registered after the menu is
    // destroyed; the identifier is kept for that.
    handlerId_ = AdNetwork::Instance(world()).AddRewardedVideoHandler(
        [this](const std::string& eventName, const std::string& msg) {
            HandleRewardedAdResult(eventName, msg);
        });
}

void MenuButtons::OnDestroy() {
    // The identifier is still 0 if Start never ran, and there is then no handler to remove.
    if (handlerId_) AdNetwork::Instance(world()).RemoveRewardedVideoHandler(handlerId_);
    world().ClearInstance(this);
}

void MenuButtons::Update() {
    // Set again each frame, so a change made elsewhere to the button or the unlock object does not
    // last.
    if (gameModeButton) gameModeButton->interactable = true;
    if (unlockGameModeButton && unlockGameModeButton->ActiveSelf()) unlockGameModeButton->SetActive(false);
}

void MenuButtons::LoadScene(std::string sceneName) {
    world().LoadScene(sceneName);
}

void MenuButtons::ShowMissionsPanel() {
    if (missionPanel) missionPanel->SetActive(true);
    // Selecting the stored mission again paints the highlight; it also writes the same number
    // back.
    SelectMission(world().settings().Get(keys::CurrMission));
}

void MenuButtons::HideMissionsPanel() {
    if (missionPanel) missionPanel->SetActive(false);
}

// Entries are counted from 0 in child order, so n = 2 highlights the third. A number that matches
// no entry leaves them all unselected but is stored all the same.
void MenuButtons::SelectMission(int n) {
    if (panelMissionListGrid) {
        int i = 0;
        for (Transform* entry : panelMissionListGrid->children()) {
            if (UiImage* image = entry->gameObject().GetComponent<UiImage>())
                image->color = i == n ? colorSelected : colorUnselected;
            // Entries without an image are counted too, so the numbers stay in step with the
            // children.
            ++i;
        }
    }
    world().settings().Set(keys::CurrMission, n);
}

TimeCounter* MenuButtons::Counter() const {
    // A counter set in the scene data takes precedence over the world's instance; the result can
    // be null, which callers check.
    return tc ? tc.get() : world().Instance<TimeCounter>();
}

void MenuButtons::UnlockGameMode() {
    TimeCounter* counter = Counter();
    if (!counter) {
        LogError("MenuButtons: the scene has no TimeCounter");
        return;
    }
    // The mode counts as locked once the count has reached the maximum. Below that the press does
    // nothing, so no video is spent on a mode that is still open.
    if (counter->s_currGameModeTime >= counter->maxGameModeTime) ShowRewardedAd();
}

void MenuButtons::ShowRewardedAd() {
    if (AdNetworkAds* ads = world().Instance<AdNetworkAds>()) {
        ads->ShowRewardedAd();
    } else {
        LogError("MenuButtons: the scene has no AdNetworkAds");
    }
}

void MenuButtons::HandleRewardedAdResult(const std::string& eventName, const std::string&) {
    if (eventName == AdNetwork::kOpenedEvent) {
        GiveReward();
    } else {
        LogError("The ad/survey failed to be shown.");
    }
}

void MenuButtons::GiveReward() {
    LogInfo("The ad/survey was successfully shown.");
    // The count is reset before the save below, so the save runs with the new period already
    // begun.
    if (TimeCounter* counter = Counter()) counter->s_currGameModeTime = 0;
    if (gameModeButton) gameModeButton->interactable = true;
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Save();
}

}  // namespace rs
