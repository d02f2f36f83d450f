#include "economy/menu_buttons.h"

#include "economy/ad_network_ads.h"
#include "economy/time_counter.h"
#include "platform/ads/ad_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/save/auto_save_manager.h"
#include "platform/ui/button.h"

namespace rs {

void MenuButtons::Reflect(TypeBuilder<MenuButtons>& t) {
    t.Field("tc", &MenuButtons::tc)
        .Field("gameModeButton", &MenuButtons::gameModeButton)
        .Method("UnlockGameMode", &MenuButtons::UnlockGameMode)
        .Method("ShowRewardedAd", &MenuButtons::ShowRewardedAd)
        .Method("GiveReward", &MenuButtons::GiveReward);
}
RS_COMPONENT(MenuButtons)

void MenuButtons::Awake() {
    world().SetInstance(this);
}

void MenuButtons::Start() {
    handlerId_ = AdNetwork::Instance(world()).AddRewardedVideoHandler(
        [this](const std::string& eventName, const std::string& msg) {
            HandleRewardedAdResult(eventName, msg);
        });
}

void MenuButtons::OnDestroy() {
    if (handlerId_) AdNetwork::Instance(world()).RemoveRewardedVideoHandler(handlerId_);
    world().ClearInstance(this);
}

TimeCounter* MenuButtons::Counter() const {
    return tc ? tc.get() : world().Instance<TimeCounter>();
}

void MenuButtons::UnlockGameMode() {
    TimeCounter* counter = Counter();
    if (!counter) {
        LogError("MenuButtons: the scene has no TimeCounter");
        return;
    }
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
    if (TimeCounter* counter = Counter()) counter->s_currGameModeTime = 0;
    if (gameModeButton) gameModeButton->interactable = true;
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Save();
}

}  // namespace rs
