// The animation state machine of an object: plays the states of its controller (content/animators/),
// cross-fades between them, follows the controller's parameter-driven transitions and produces root
// motion. Every frame, after the components' updates, the animator advances; its position and rotation
// change of the step go to the object's OnAnimatorMove handlers when it has any, else they move the object
// when `applyRootMotion` is set. Root motion comes from layer 0.
#pragma once

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

/// Where a layer is in one of its states.
struct AnimatorStateInfo {
    /// Empty when the layer plays nothing.
    std::string name;
    /// Cycles since the state started: the integer part counts loops; above 1 a non-looping clip holds
    /// its last pose.
    float normalizedTime = 0.0f;
    /// Seconds of one cycle at the state's own speed.
    float length = 0.0f;
    float speed = 1.0f;
    bool loop = false;

    bool IsName(std::string_view stateName) const { return !name.empty() && name == stateName; }
};

struct AnimatorClipInfo {
    std::string clipName;
    float weight = 1.0f;
};

class Animator : public Component {
  public:
    /// As a normalized time: keep the state's time if it is already playing, else start from 0.
    static constexpr float kCurrentTime = -std::numeric_limits<float>::infinity();

    static void Reflect(TypeBuilder<Animator>& t);

    /// Controller name under content/animators/.
    std::string controller;
    /// Move the object by the root motion when no component handles OnAnimatorMove.
    bool applyRootMotion = false;
    /// Playback speed of every layer (0 freezes the animation).
    float speed = 1.0f;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    /// Uses the controller "animators/NAME" from now on; false (logged) when it cannot be loaded.
    bool LoadController(std::string_view name);
    /// Uses this controller from now on, starting every layer in its default state.
    void SetController(std::shared_ptr<const AnimatorController> c);
    const AnimatorController* runtimeController() const { return controller_.get(); }

    // ---- parameters; a name the controller lacks is logged once and ignored
    void SetFloat(std::string_view name, float value);
    void SetInteger(std::string_view name, int value);
    void SetBool(std::string_view name, bool value);
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    float GetFloat(std::string_view name) const;
    int GetInteger(std::string_view name) const;
    bool GetBool(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    // ---- playback; a state the controller lacks logs an error and changes nothing
    /// Plays a state from a normalized time on (the frame's step then advances it); layer -1 is the first
    /// layer that has the state.
    void Play(std::string_view stateName, int layer = -1, float normalizedTime = kCurrentTime);
    /// Blends from the current state into another over `normalizedTransitionDuration` × the current
    /// state's length. Asking for the state already playing or already being faded to changes nothing.
    void CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer = -1,
                   float normalizedTimeOffset = kCurrentTime);
    bool HasState(int layer, std::string_view stateName) const;
    /// Playback mode: the state machine stands still until StopPlayback. Outside playback mode
    /// StopPlayback changes nothing.
    void StartPlayback();
    void StopPlayback();
    bool IsInPlayback() const { return playback_; }

    int layerCount() const { return static_cast<int>(layers_.size()); }
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    /// The state being faded to; empty name when the layer is not in a transition.
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    /// The clips of the current state (during a transition, the source state's).
    std::vector<AnimatorClipInfo> GetCurrentAnimatorClipInfo(int layer) const;
    /// Name of the first current clip on the layer; empty if none.
    std::string CurrentClipName(int layer = 0) const;

    // ---- root motion of the last step, in world space
    Vector3 deltaPosition() const { return deltaPosition_; }
    /// Turn of the last step: the new rotation is deltaRotation × the old one.
    Quaternion deltaRotation() const { return deltaRotation_; }

    /// Advances every layer by `dt` seconds of game time (the animator system calls this every frame).
    void Advance(float dt);
    /// Moves the object by the last step's root motion.
    void ApplyBuiltinRootMotion();

  private:
    struct StatePlay {
        int state = -1;
        float time = 0.0f;  // normalized
    };
    struct LayerRun {
        StatePlay current, next;
        bool inTransition = false;
        float transitionElapsed = 0.0f;
        float transitionDuration = 0.0f;  // seconds
    };
    struct ParamValue {
        float f = 0.0f;
        int i = 0;
        bool b = false;
    };

    int ResolveLayer(std::string_view stateName, int layer, const char* op) const;
    const AnimatorState& StateOf(int layer, int state) const;
    float StateSeconds(int layer, int state) const;
    AnimatorStateInfo InfoOf(int layer, const StatePlay& p) const;
    void StartTransition(int layer, int to, float normalizedDuration, float offset);
    void EvaluateTransitions(int layer, float previousTime);
    bool ConditionsHold(const AnimatorTransition& t) const;
    void RootMotionOf(int layer, const StatePlay& p, float previousTime, Vector3& outPos,
                      Quaternion& outRot) const;
    ParamValue* Param(std::string_view name, AnimatorParameterType type, const char* op);
    const ParamValue* Param(std::string_view name, AnimatorParameterType type, const char* op) const;
    void ReportOnce(const std::string& key, const std::string& message) const;

    std::shared_ptr<const AnimatorController> controller_;
    std::vector<LayerRun> layers_;
    std::vector<ParamValue> params_;
    Vector3 deltaPosition_;
    Quaternion deltaRotation_;
    bool playback_ = false;
    mutable std::set<std::string> reported_;
};

}  // namespace rs
