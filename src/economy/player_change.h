// The hangar controller's reward part: coins for watching a rewarded video, at most once every 5 minutes
// (counted also while the app is closed), with the countdown on the video-coins button. Reached with
// `world.Instance<PlayerChange>()`.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;

class PlayerChange : public Component {
  public:
    static void Reflect(TypeBuilder<PlayerChange>& t);

    int videoForCoinsTimeMax = 300;
    /// Seconds since the last video reward; stored under "VideoCoinTime".
    int videoForCoinsTimeCurr = 0;
    int videoCoinReward = 400;
    Ref<Text> coinRewardText;
    Ref<Text> currCoinsText;
    bool loaded = false;

    /// Bound to the video-coins button: asks for a rewarded video once the wait is over.
    void GetCoinsForVideo();
    /// The one-second video-coin tick: counts on and writes the button's label.
    void UpdateAdTime();
    /// The rewarded-video handler: the opened event pays `videoCoinReward` coins.
    void HandleRewardedAdResult(const std::string& eventName, const std::string& msg);
    void UpdateCurrCoinsUI();
    /// The older manager's Load(), the first call only.
    void LoadVariables();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void RestoreVideoTime();
    void StoreVideoTime();
    void SaveFields();
    int handlerId_ = 0;
};

}  // namespace rs
