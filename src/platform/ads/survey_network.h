// The survey-offer network's SDK, as a local provider: one per world, initialised with the API key and the
// indicator's parameters; a shown survey runs as a full-screen placeholder and, when it is completed, the
// SDK calls "SurveyCompleted" by name on the object it was initialised for.
#pragma once

#include <string>

#include "platform/ads/video_placeholder.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace rs {

struct SurveyNetworkSettings {
    std::string apiKey;
    /// Seconds the placeholder survey takes.
    float surveySeconds = 5.0f;
    /// False: the user leaves every survey unfinished.
    bool completes = true;
};

/// Where the survey indicator sits; the SDK's middle-right value is 5.
enum class SurveyIndicatorPosition { TopLeft, TopRight, BottomLeft, BottomRight, MiddleLeft, MiddleRight };

struct SurveyParams {
    bool offerwallMode = false;
    int indicatorPadding = 0;
    bool releaseMode = true;
    bool rewardMode = true;
    SurveyIndicatorPosition indicatorPosition = SurveyIndicatorPosition::MiddleRight;
};

class SurveyNetwork final : public WorldSystem {
  public:
    static constexpr const char* kCompletedMethod = "SurveyCompleted";

    /// Takes its settings from the world's outside-service settings ("survey.*").
    explicit SurveyNetwork(World& world);
    static SurveyNetwork& Instance(World& world) { return world.System<SurveyNetwork>(); }

    void Configure(SurveyNetworkSettings settings) { settings_ = std::move(settings); }
    const SurveyNetworkSettings& settings() const { return settings_; }

    /// Initialises with the API key for `receiver` (which gets "SurveyCompleted"); the local provider also
    /// runs without a key.
    void Initialize(const std::string& apiKey, const SurveyParams& params, SceneObject& receiver);
    bool initialized() const { return initialized_; }
    const SurveyParams& params() const { return params_; }
    /// Shows the survey panel.
    void ShowSurvey();
    /// The back key: leaves a running survey unfinished. True when it closed one.
    bool OnBackPressed();
    bool showing() const { return placeholder_.showing(); }

    void BeforeUpdate() override;

  private:
    World& world_;
    SurveyNetworkSettings settings_;
    SurveyParams params_;
    Ref<SceneObject> receiver_;
    bool initialized_ = false;
    VideoPlaceholder placeholder_;
};

}  // namespace rs
