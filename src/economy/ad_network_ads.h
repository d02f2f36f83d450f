// The scene's rewarded-video front: loads a video for the rewarded ad unit (a setting) when the scene starts
// and shows one on request. Reached with `world.Instance<AdNetworkAds>()`; the outcome reaches the callers
// only as rewarded-video events.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class AdNetworkAds : public Component {
  public:
    static void Reflect(TypeBuilder<AdNetworkAds>& t);

    /// Shows a rewarded video if one is loaded; otherwise starts loading one and shows nothing.
    void ShowRewardedAd();
    void LoadRewardedVideo();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
};

}  // namespace rs
