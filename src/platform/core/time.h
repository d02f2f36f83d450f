// Frame time of one world: scaled and unscaled time, the fixed physics step and the time scale.
// Time is kept in double internally so that long runs do not drift; reads are 32-bit like the engine's.
#pragma once

#include <cmath>
#include <cstdint>

namespace rs {

class Time {
  public:
    static constexpr float kDefaultFixedDeltaTime = 0.02f;

    /// Seconds of game time since the world started (scaled).
    float time() const { return static_cast<float>(inFixedStep_ ? fixedTime_ : time_); }
    double timeAsDouble() const { return inFixedStep_ ? fixedTime_ : time_; }
    /// Scaled duration of this frame; inside a physics step, the fixed step.
    float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : static_cast<float>(deltaTime_); }
    float unscaledTime() const { return static_cast<float>(unscaledTime_); }
    double unscaledTimeAsDouble() const { return unscaledTime_; }
    float unscaledDeltaTime() const { return static_cast<float>(unscaledDeltaTime_); }
    float fixedDeltaTime() const { return fixedDeltaTime_; }
    float fixedTime() const { return static_cast<float>(fixedTime_); }
    float timeScale() const { return timeScale_; }
    std::uint64_t frameCount() const { return frameCount_; }
    bool InFixedStep() const { return inFixedStep_; }

    /// Negative scales stop time; a scale that is not a finite number is ignored.
    void SetTimeScale(float scale) {
        if (std::isfinite(scale)) timeScale_ = scale < 0.0f ? 0.0f : scale;
    }
    void SetFixedDeltaTime(float dt) {
        if (dt > 0.0f) fixedDeltaTime_ = dt;
    }

  private:
    friend class World;
    double time_ = 0.0;
    double deltaTime_ = 0.0;
    double unscaledTime_ = 0.0;
    double unscaledDeltaTime_ = 0.0;
    double fixedTime_ = 0.0;
    double fixedAccumulator_ = 0.0;
    float fixedDeltaTime_ = kDefaultFixedDeltaTime;
    float timeScale_ = 1.0f;
    std::uint64_t frameCount_ = 0;
    bool inFixedStep_ = false;
};

}  // namespace rs
