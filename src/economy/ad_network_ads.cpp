/*
 * Keeps a rewarded video ready for the scene: one load begins at Start, and each request
 * afterwards either shows the loaded video or begins another load. The load and the readiness
 * check both take the ad unit from the network's settings, so they refer to the same unit.
 */
#include "economy/ad_network_ads.h"

#include "platform/ads/ad_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void AdNetworkAds::Reflect(TypeBuilder<AdNetworkAds>& t) {
    t.Method("ShowRewardedAd", &AdNetworkAds::ShowRewardedAd)
        .Method("LoadRewardedVideo", &AdNetworkAds::LoadRewardedVideo);
}
RS_COMPONENT(AdNetworkAds)

void AdNetworkAds::Awake() {
    world().SetInstance(this);
}

void AdNetworkAds::OnDestroy() {
    world().ClearInstance(this);
}

void AdNetworkAds::Start() {
    LoadRewardedVideo();
}

void AdNetworkAds::LoadRewardedVideo() {
    AdNetwork& network = AdNetwork::Instance(world());
    network.LoadRewardedVideo(network.settings().rewardedAdUnitId);
}

void AdNetworkAds::ShowRewardedAd() {
    AdNetwork& network = AdNetwork::Instance(world());
    const std::string& unit = network.settings().rewardedAdUnitId;
    if (network.IsRewardedVideoReady(unit)) {
        network.ShowRewardedVideo(unit);
    } else {
        // Nothing is queued here, so the caller has to ask again once the load has finished.
        LoadRewardedVideo();
    }
}

}  // namespace rs
