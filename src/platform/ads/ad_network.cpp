/*
 * Acts as a rewarded-video network inside one world, with a single video slot shared by all ad
 * units. A load request starts a countdown that the per-frame update runs down before it fills the
 * slot or reports a failure. Showing empties the slot and hands the video to the placeholder,
 * which the same update advances. Failures and openings reach the handlers as events, but a
 * finished load is only logged, so callers learn of it by polling for readiness.
 */
#include "platform/ads/ad_network.h"

#include <algorithm>

namespace rs {

AdNetwork::AdNetwork(World& world) : world_(world) {
    const ServiceSettings& services = world.services();
    settings_.appId = services.Text("ads.app-id");
    settings_.rewardedAdUnitId = services.Text("ads.rewarded-unit-id");
    // The setting is a percentage: 25 becomes a fill of 0.25.
    settings_.fill = static_cast<double>(services.Number("ads.fill")) / 100.0;
    settings_.loadDelaySeconds = static_cast<float>(services.Number("ads.load-ms")) / 1000.0f;
    settings_.videoSeconds = static_cast<float>(services.Number("ads.video-ms")) / 1000.0f;
    const std::string outcome = services.Text("ads.outcome");
    settings_.showSucceeds = outcome != "failed";
    if (outcome != "opened" && outcome != "failed")
        world.log().Error("ads: ads.outcome '" + outcome + "' is neither opened nor failed; videos open");
}

void AdNetwork::Initialize(const std::string& appId, const AdProperties&) {
    initialized_ = true;
    // The local provider serves its videos whatever the identifier; a real network needs one.
    world_.log().Info(appId.empty() ? "ads: initialised without an application identifier"
                                    : "ads: initialised");
}

void AdNetwork::LoadRewardedVideo(const std::string& adUnitId) {
    if (!initialized_ || adUnitId.empty()) {
        Send(kLoadFailedEvent, !initialized_ ? "the ad network is not initialised" : "no ad unit identifier");
        return;
    }
    // A request for another unit is dropped here too, without an event.
    if (loading_ || !loadedUnit_.empty()) return;
    loading_ = true;
    loadLeft_ = settings_.loadDelaySeconds;
    loadingUnit_ = adUnitId;
}

bool AdNetwork::IsRewardedVideoReady(const std::string& adUnitId) const {
    return !loadedUnit_.empty() && loadedUnit_ == adUnitId;
}

void AdNetwork::ShowRewardedVideo(const std::string& adUnitId) {
    if (!IsRewardedVideoReady(adUnitId) || playing()) {
        Send(kShowFailedEvent, "no rewarded video is ready");
        return;
    }
    // Emptied before the events go out, so a handler can start the next load from inside them.
    loadedUnit_.clear();
    if (!settings_.showSucceeds) {
        Send(kShowFailedEvent, "the video could not be shown");
        return;
    }
    placeholder_.Show(world_, "Rewarded video", settings_.videoSeconds);
    Send(kOpenedEvent, "");
}

int AdNetwork::AddRewardedVideoHandler(Handler handler) {
    handlers_.push_back({nextHandlerId_, std::move(handler)});
    // Ids are not reused, so Send cannot mistake a later registration for one removed during the
    // event.
    return nextHandlerId_++;
}

void AdNetwork::RemoveRewardedVideoHandler(int id) {
    std::erase_if(handlers_, [id](const Registration& r) { return r.id == id; });
}

void AdNetwork::Send(const std::string& eventName, const std::string& message) {
    // A handler may register or remove handlers; each one registered now receives the event once.
    std::vector<int> ids;
    for (const Registration& r : handlers_)
        ids.push_back(r.id);
    for (int id : ids) {
        auto it = std::find_if(handlers_.begin(), handlers_.end(),
                               [id](const Registration& r) { return r.id == id; });
        if (it == handlers_.end()) continue;
        // Called through a copy, because the handler may remove itself or grow the vector and so
        // destroy or move the stored function.
        Handler handler = it->handler;
        handler(eventName, message);
    }
}

void AdNetwork::BeforeUpdate() {
    const float dt = world_.time().unscaledDeltaTime();
    placeholder_.Advance(dt);
    if (!loading_) return;
    loadLeft_ -= dt;
    if (loadLeft_ > 0.0f) return;
    loading_ = false;
    // At 1 or above no number is drawn, and at 0 or below no load is filled. With 0.25, a draw of
    // 0.1 fills and 0.6 does not.
    const bool filled =
        settings_.fill >= 1.0 || (settings_.fill > 0.0 && random_.Range(0.0f, 1.0f) < settings_.fill);
    if (filled) {
        loadedUnit_ = loadingUnit_;
        world_.log().Info("ads: a rewarded video is loaded");
    } else {
        Send(kLoadFailedEvent, "no fill");
    }
}

}  // namespace rs
