// Initialises the survey-offer network (API key: a setting) each time it is enabled, shows a survey on
// request and turns a completed survey of reward type 0 into the game-mode reward. Survives scene loads;
// reached with `world.Instance<SurveyOfferManager>()`.
#pragma once

#include <string>

#include "platform/ads/survey_network.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class SurveyOfferManager : public Component {
  public:
    static void Reflect(TypeBuilder<SurveyOfferManager>& t);

    /// The game-mode reward.
    static constexpr int kGameModeReward = 0;

    bool offerwallMode = false;
    int indPadding = 0;
    bool releaseMode = true;
    bool rewardMode = true;
    SurveyIndicatorPosition indicatorPosition = SurveyIndicatorPosition::MiddleRight;
    std::string apiKey;
    /// What the survey being shown pays for.
    int rewardType = 0;

    /// Bound to a survey control: `r` is the reward type.
    void ShowRewardedSurvey(int r);
    /// Called by name by the survey SDK when the user completes a survey.
    void SurveyCompleted();

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace rs
