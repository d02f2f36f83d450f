#include "economy/player_change.h"

#include <climits>

#include "economy/ad_network_ads.h"
#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "economy/timer_math.h"
#include "platform/ads/ad_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/save/auto_save_manager.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"

namespace rs {

void PlayerChange::Reflect(TypeBuilder<PlayerChange>& t) {
    t.Field("videoForCoinsTimeMax", &PlayerChange::videoForCoinsTimeMax)
        .Field("videoForCoinsTimeCurr", &PlayerChange::videoForCoinsTimeCurr)
        .Field("videoCoinReward", &PlayerChange::videoCoinReward)
        .Field("coinRewardText", &PlayerChange::coinRewardText)
        .Field("currCoinsText", &PlayerChange::currCoinsText)
        .Method("GetCoinsForVideo", &PlayerChange::GetCoinsForVideo)
        .Method("UpdateAdTime", &PlayerChange::UpdateAdTime)
        .Method("UpdateCurrCoinsUI", &PlayerChange::UpdateCurrCoinsUI)
        .Method("LoadVariables", &PlayerChange::LoadVariables);
}
RS_COMPONENT(PlayerChange)

void PlayerChange::Awake() {
    world().SetInstance(this);
}

void PlayerChange::Start() {
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    RestoreVideoTime();
    InvokeRepeating("UpdateAdTime", 0.0f, 1.0f);
    handlerId_ = AdNetwork::Instance(world()).AddRewardedVideoHandler(
        [this](const std::string& eventName, const std::string& msg) {
            HandleRewardedAdResult(eventName, msg);
        });
    UpdateCurrCoinsUI();
}

void PlayerChange::OnDestroy() {
    world().ClearInstance(this);
    if (handlerId_ == 0) return;  // never started: there is no count to keep
    AdNetwork::Instance(world()).RemoveRewardedVideoHandler(handlerId_);
    StoreVideoTime();  // leaving the scene keeps the count
}

void PlayerChange::RestoreVideoTime() {
    const TimeCounter* tc = world().Instance<TimeCounter>();
    if (!tc) LogError("PlayerChange: the scene has no TimeCounter");
    const int stored = world().settings().GetInt(keys::VideoCoinTime.name, videoForCoinsTimeMax);
    videoForCoinsTimeCurr = timers::SaturatingAdd(stored, tc ? tc->GetAppCloseTime() : 0);
}

void PlayerChange::StoreVideoTime() {
    world().settings().Set(keys::VideoCoinTime, videoForCoinsTimeCurr);
}

void PlayerChange::SaveFields() {
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Save();
}

void PlayerChange::UpdateAdTime() {
    if (videoForCoinsTimeCurr < INT_MAX) ++videoForCoinsTimeCurr;
    if (!coinRewardText) return;
    coinRewardText->text =
        videoForCoinsTimeCurr < videoForCoinsTimeMax
            ? "WAIT FOR " + timers::MinutesSeconds(videoForCoinsTimeMax - videoForCoinsTimeCurr)
            : "GET COINS";
}

void PlayerChange::GetCoinsForVideo() {
    if (videoForCoinsTimeCurr < videoForCoinsTimeMax) return;
    if (AdNetworkAds* ads = world().Instance<AdNetworkAds>()) {
        ads->ShowRewardedAd();
    } else {
        LogError("PlayerChange: the scene has no AdNetworkAds");
    }
}

void PlayerChange::HandleRewardedAdResult(const std::string& eventName, const std::string&) {
    if (eventName != AdNetwork::kOpenedEvent) {
        LogError("The ad failed to be shown.");
        return;
    }
    LogInfo("The ad was successfully shown.");
    StoredSettings& settings = world().settings();
    {
        // The reward and the new wait are kept together.
        StoredSettings::Batch batch(settings);
        settings.Set(keys::CurrentCoins,
                     timers::SaturatingAdd(settings.Get(keys::CurrentCoins), videoCoinReward));
        videoForCoinsTimeCurr = 0;
        StoreVideoTime();
    }
    UpdateCurrCoinsUI();
    SaveFields();
}

void PlayerChange::UpdateCurrCoinsUI() {
    if (currCoinsText) currCoinsText->text = std::to_string(world().settings().Get(keys::CurrentCoins));
}

void PlayerChange::LoadVariables() {
    if (loaded) return;
    loaded = true;
    if (LegacyAutoSaveManager* manager = LegacyAutoSaveManager::Find(world())) manager->Load();
}

void PlayerChange::Update() {
    const UiSystem& ui = world().System<UiSystem>();
    if (ui.GetKeyDown(KeyCode::P)) {
        LogInfo("Saved");
        SaveFields();
    }
    if (ui.GetKeyDown(KeyCode::L)) {
        LogInfo("Loaded");
        if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    }
}

void PlayerChange::OnApplicationPause(bool paused) {
    if (paused) {
        StoreVideoTime();
        SaveFields();
        return;
    }
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    RestoreVideoTime();
}

void PlayerChange::OnApplicationQuit() {
    StoreVideoTime();
    SaveFields();
}

}  // namespace rs
