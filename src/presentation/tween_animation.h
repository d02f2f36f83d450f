// Ready-configured tweens on any object: each entry of `tweenDatas` names one animation of the tween
// library with its argument list, and is handed to the library as a keyed argument table when the
// component is enabled or starts (or when `TweenStart` is called by name).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "presentation/tween_type_record.h"

namespace rs {

class TweenAnimation : public Component {
  public:
    static void Reflect(TypeBuilder<TweenAnimation>& t);

    /// The configured tweens, in order. An entry whose argument lists are left out takes them (and its
    /// name) from the project's catalog when the component wakes.
    std::vector<TweenTypeEntry> tweenDatas;
    bool playOnEnable = false;
    bool playOnStart = false;
    /// Stops every tween of this object, whoever started it, when the component is disabled.
    bool stopTweensOnDisable = false;
    /// Settings of the camera fades, which the tween library no longer supports.
    std::string cameraFadeTex;
    int cameraFadeDepth = 0;

    /// Starts every configured tween, in order, within this frame. An entry without a target object
    /// first, a second argument with the same key and an unknown animation type are logged once each and
    /// skipped; a camera fade logs an error.
    void TweenStart();

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;

  private:
    void ReportOnce(const std::string& message);
    std::set<std::string> reported_;
};

}  // namespace rs
