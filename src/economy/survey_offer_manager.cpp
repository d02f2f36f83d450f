/*
 * Hands the component's options to the survey network at every enable, forwards Escape presses to
 * it and pays out when a survey ends. The reward travels through `rewardType`: ShowRewardedSurvey
 * stores it before the survey opens and SurveyCompleted reads it back, since the completion call
 * carries no argument.
 */
#include "economy/survey_offer_manager.h"

#include "economy/menu_buttons.h"
#include "platform/ads/survey_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void SurveyOfferManager::Reflect(TypeBuilder<SurveyOfferManager>& t) {
    t.Field("offerwallMode", &SurveyOfferManager::offerwallMode)
        .Field("indPadding", &SurveyOfferManager::indPadding)
        .Method("ShowRewardedSurvey", &SurveyOfferManager::ShowRewardedSurvey)
        .Method("SurveyCompleted", &SurveyOfferManager::SurveyCompleted);
}
RS_COMPONENT(SurveyOfferManager)

void SurveyOfferManager::Awake() {
    world().SetInstance(this);
    world().DontDestroyOnLoad(gameObject());
}

void SurveyOfferManager::OnDestroy() {
    world().ClearInstance(this);
}

void SurveyOfferManager::OnEnable() {
    SurveyNetwork& network = SurveyNetwork::Instance(world());
    // Overwrites whatever the field held, so the key comes from the network's settings. An empty
    // key is still passed on and changes only the log text.
    apiKey = network.settings().apiKey;
    SurveyParams params;
    params.offerwallMode = offerwallMode;
    params.indicatorPadding = indPadding;
    params.releaseMode = releaseMode;
    params.rewardMode = rewardMode;
    params.indicatorPosition = indicatorPosition;
    network.Initialize(apiKey, params, gameObject());
    LogInfo(apiKey.empty() ? "SurveyOfferManager: the survey network is initialised without an API key"
                           : "SurveyOfferManager: the survey network is initialised");
}

void SurveyOfferManager::Update() {
    if (world().System<UiSystem>().GetKeyDown(KeyCode::Escape))
        SurveyNetwork::Instance(world()).OnBackPressed();
}

void SurveyOfferManager::ShowRewardedSurvey(int r) {
    rewardType = r;
    SurveyNetwork::Instance(world()).ShowSurvey();
}

void SurveyOfferManager::SurveyCompleted() {
    // A survey shown with `rewardType` 3, say, ends here without a payout; only 0 goes on to the
    // menu.
    if (rewardType != kGameModeReward) return;
    if (MenuButtons* menu = world().Instance<MenuButtons>()) {
        menu->GiveReward();
    } else {
        LogError("SurveyOfferManager: a survey was completed but the scene has no MenuButtons");
    }
}

}  // namespace rs
