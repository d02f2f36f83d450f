// The ad network's SDK, as a local provider: one per world, initialised with the application identifier,
// loading rewarded videos for an ad unit (a load gets a video with the configured fill, after the configured
// delay) and showing them as a full-screen placeholder with a countdown. Every registered handler receives
// each rewarded-video event with its name and a message, on the frame thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ads/video_placeholder.h"
#include "platform/core/random_source.h"
#include "platform/core/world.h"

namespace rs {

/// Where the provider's identifiers and behaviour come from (the outside-service settings).
struct AdNetworkSettings {
    std::string appId;
    std::string rewardedAdUnitId;
    /// The share of loads that get a video, 0 to 1.
    double fill = 1.0;
    /// Seconds of real time a load takes.
    float loadDelaySeconds = 1.0f;
    /// Seconds the placeholder "video" plays.
    float videoSeconds = 5.0f;
    /// False: showing a loaded video fails.
    bool showSucceeds = true;
};

/// The ad properties the network is initialised with; the local provider keeps them only.
struct AdProperties {
    bool testMode = false;
};

class AdNetwork final : public WorldSystem {
  public:
    // Rewarded-video events.
    static constexpr const char* kOpenedEvent = "onRewardedVideoAdOpenedEvent";
    static constexpr const char* kShowFailedEvent = "onRewardedVideoAdShowFailedEvent";
    static constexpr const char* kLoadFailedEvent = "onRewardedVideoAdFailedToLoadEvent";

    using Handler = std::function<void(const std::string& eventName, const std::string& message)>;

    /// Takes its settings from the world's outside-service settings ("ads.*").
    explicit AdNetwork(World& world);
    /// The SDK's single instance of the world.
    static AdNetwork& Instance(World& world) { return world.System<AdNetwork>(); }

    void Configure(AdNetworkSettings settings) { settings_ = std::move(settings); }
    const AdNetworkSettings& settings() const { return settings_; }

    /// Initialises with the application identifier (the local provider also runs without one).
    void Initialize(const std::string& appId, const AdProperties& properties = {});
    bool initialized() const { return initialized_; }

    /// Starts loading a rewarded video for the ad unit (nothing when one is loaded or loading).
    void LoadRewardedVideo(const std::string& adUnitId);
    bool IsRewardedVideoReady(const std::string& adUnitId) const;
    /// Shows the loaded video of the ad unit; it is used up.
    void ShowRewardedVideo(const std::string& adUnitId);
    bool loading() const { return loading_; }
    bool playing() const { return placeholder_.showing(); }

    /// Registers a handler for every rewarded-video event; returns its id for removal.
    int AddRewardedVideoHandler(Handler handler);
    void RemoveRewardedVideoHandler(int id);

    void BeforeUpdate() override;

  private:
    void Send(const std::string& eventName, const std::string& message);
    World& world_;
    AdNetworkSettings settings_;
    RandomSource random_{0xad};
    bool initialized_ = false;
    bool loading_ = false;
    float loadLeft_ = 0.0f;
    std::string loadingUnit_;
    std::string loadedUnit_;  // empty: no video loaded
    VideoPlaceholder placeholder_;
    struct Registration {
        int id;
        Handler handler;
    };
    std::vector<Registration> handlers_;
    int nextHandlerId_ = 1;
};

}  // namespace rs
