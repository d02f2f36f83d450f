/*
 * Runs a pretend survey as a timed placeholder and reports its completion to one receiver object.
 * Initialize supplies the receiver and must come before ShowSurvey, which otherwise only logs an
 * error. The per-frame update counts the placeholder down and sends the message when time runs
 * out, unless the settings say surveys are abandoned.
 */
#include "platform/ads/survey_network.h"

namespace rs {

SurveyNetwork::SurveyNetwork(World& world) : world_(world) {
    const ServiceSettings& services = world.services();
    settings_.apiKey = services.Text("survey.api-key");
    settings_.surveySeconds = static_cast<float>(services.Number("survey.ms")) / 1000.0f;
    const std::string outcome = services.Text("survey.outcome");
    settings_.completes = outcome != "abandoned";
    if (outcome != "completed" && outcome != "abandoned")
        world.log().Error("surveys: survey.outcome '" + outcome +
                          "' is neither completed nor abandoned; surveys complete");
}

// The local provider needs no key; a real network checks it.
void SurveyNetwork::Initialize(const std::string&, const SurveyParams& params, SceneObject& receiver) {
    params_ = params;
    receiver_ = &receiver;
    initialized_ = true;
}

void SurveyNetwork::ShowSurvey() {
    if (!initialized_) {
        world_.log().Error("surveys: the survey network is not initialised; no survey is shown");
        return;
    }
    // A call while a survey runs is ignored, so its countdown does not restart.
    if (!showing())
        placeholder_.Show(world_, params_.offerwallMode ? "Offer wall" : "Survey", settings_.surveySeconds);
}

bool SurveyNetwork::OnBackPressed() {
    if (!showing()) return false;
    // Hiding also stops the countdown, so a survey left this way sends no completion message.
    placeholder_.Hide();
    return true;
}

void SurveyNetwork::BeforeUpdate() {
    if (!placeholder_.Advance(world_.time().unscaledDeltaTime())) return;
    if (settings_.completes && receiver_) receiver_->SendMessage(kCompletedMethod);
}

}  // namespace rs
