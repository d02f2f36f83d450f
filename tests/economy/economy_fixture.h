// A menu-and-hangar scene for the economy tests: the two save managers, the TimeCounter, the gift button,
// the video-coins controller, the ad components and the menu's reward part, on a manual wall clock and a
// profile folder that outlives each run (so that a test can close the app and start it again).
#pragma once

#include <memory>
#include <string>

#include "economy/ad_network_ads.h"
#include "economy/ad_network_ads_init.h"
#include "economy/button_gift.h"
#include "economy/event_on_auto_save_destroy.h"
#include "economy/menu_buttons.h"
#include "economy/player_change.h"
#include "economy/settings_keys.h"
#include "economy/survey_offer_manager.h"
#include "economy/time_counter.h"
#include "platform/ads/ad_network.h"
#include "platform/ads/survey_network.h"
#include "platform/save/auto_save.h"
#include "platform/save/auto_save_manager.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs::testing {

class EconomyScene {
  public:
    static constexpr float kLoadDelay = 0.5f;
    static constexpr float kVideoSeconds = 3.0f;
    static constexpr int kFps = 20;

    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(1767225600);
    TempDir profile;
    std::unique_ptr<World> world;
    TimeCounter* tc = nullptr;
    Button_Gift* gift = nullptr;
    PlayerChange* pc = nullptr;
    MenuButtons* menu = nullptr;
    Button* gameModeButton = nullptr;
    Text* gameModeLabel = nullptr;
    Text* giftLabel = nullptr;
    Text* coinLabel = nullptr;
    Text* videoLabel = nullptr;

    EconomyScene() { Start(); }

    /// Starts the app: a new world on the same profile and clock, with the scene built and its first frame
    /// run.
    void Start(bool withMenu = true) {
        WorldOptions options;
        options.profileDir = profile.path();
        options.logToStderr = false;
        options.wallClock = clock;
        options.seed = 3;
        world = std::make_unique<World>(options);
        world->System<UiSystem>().SetScreenSize({800, 600});
        AdNetworkSettings adSettings;
        adSettings.appId = "test-app";
        adSettings.rewardedAdUnitId = "test-rewarded";
        adSettings.loadDelaySeconds = kLoadDelay;
        adSettings.videoSeconds = kVideoSeconds;
        AdNetwork::Instance(*world).Configure(adSettings);
        SurveyNetworkSettings surveys;
        surveys.apiKey = "test-survey-key";
        surveys.surveySeconds = 2.0f;
        SurveyNetwork::Instance(*world).Configure(surveys);

        SceneObject& saveObject = world->CreateObject(AutoSaveManager::kObjectName);
        saveObject.AddComponent<AutoSaveManager>();
        world->CreateObject(LegacyAutoSaveManager::kObjectName).AddComponent<LegacyAutoSaveManager>();
        SceneObject& canvas = world->CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        gameModeLabel = &Label(canvas, "GameModeTime");
        giftLabel = &Label(canvas, "GiftTime");
        coinLabel = &Label(canvas, "Coins");
        videoLabel = &Label(canvas, "VideoCoins");

        SceneObject& tcObject = world->CreateObject("TimeCounter");
        tcObject.AddComponent<AutoSave>();
        tc = &tcObject.AddComponent<TimeCounter>();
        tc->timeText = gameModeLabel;
        saveObject.AddComponent<EventOnAutoSaveDestroy>().target = &tcObject;

        SceneObject& ads = world->CreateObject("Ads");
        ads.AddComponent<AdNetworkAdsInit>();
        ads.AddComponent<AdNetworkAds>();

        SceneObject& giftObject = world->CreateObject("Button_Gift", &canvas.transform());
        giftObject.AddComponent<UiImage>();
        gift = &giftObject.AddComponent<Button_Gift>();
        gift->normalColor = Color(1, 1, 1, 1);
        gift->activeColor = Color(1, 0.8f, 0, 1);
        gift->timeText = giftLabel;
        gift->currCoinsText = coinLabel;

        pc = &world->CreateObject("PlayerChange").AddComponent<PlayerChange>();
        pc->coinRewardText = videoLabel;
        if (withMenu) {
            SceneObject& menuObject = world->CreateObject("MenuButtons");
            menu = &menuObject.AddComponent<MenuButtons>();
            gameModeButton =
                &world->CreateObject("GameModeButton", &canvas.transform()).AddComponent<Button>();
            gameModeButton->interactable = false;
            menu->gameModeButton = gameModeButton;
            menu->tc = tc;
        } else {
            menu = nullptr;
            gameModeButton = nullptr;
        }
        Frame();
    }

    /// Quits the app (the components store and save) and throws the world away.
    void Close() {
        world->Quit();
        world.reset();
    }

    void Frame(int n = 1) { world->StepFrames(n, 1.0f / kFps); }
    /// Runs whole seconds of frames while the wall clock moves along.
    void Seconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock->Advance(1);
            Frame(kFps);
        }
    }
    int Coins() { return world->settings().Get(keys::CurrentCoins); }
    Log& log() { return world->log(); }

  private:
    Text& Label(SceneObject& canvas, const std::string& name) {
        return world->CreateObject(name, &canvas.transform()).AddComponent<Text>();
    }
};

}  // namespace rs::testing
