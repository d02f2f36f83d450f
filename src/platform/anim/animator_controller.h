// Animator controllers as designer data (content/animators/NAME.json): parameters, and per layer the
// states with their clips (length, loop, root motion over one clip) and the transitions between them.
// The file format is described in docs/anim.md.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vector3.h"

namespace rs {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultFloat = 0.0f;
    int defaultInt = 0;
    bool defaultBool = false;
};

/// An animation clip as far as the state machine needs it; the pose itself belongs to the renderer.
struct AnimationClipInfo {
    std::string name;
    float length = 1.0f;  // seconds, above 0
    bool loop = false;
    /// How far the clip carries the object over one play-through, in the object's own axes and units.
    Vector3 rootPosition;
    /// How far it turns the object over one play-through, Euler degrees about the object's own axes.
    Vector3 rootRotation;
};

struct AnimatorState {
    std::string name;
    AnimationClipInfo clip;
    float speed = 1.0f;
};

enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
    int parameter = -1;  // index into the controller's parameters
    ConditionMode mode = ConditionMode::If;
    float threshold = 0.0f;
};

struct AnimatorTransition {
    int from = -1;  // state index; -1: from any state
    int to = 0;
    /// Cross-fade length as a fraction of the source state's length.
    float duration = 0.1f;
    /// Normalized time the destination starts at.
    float offset = 0.0f;
    bool hasExitTime = false;
    float exitTime = 1.0f;
    /// Whether a from-any transition may restart the state it would leave.
    bool canTransitionToSelf = false;
    std::vector<AnimatorCondition> conditions;
};

struct AnimatorLayer {
    std::string name;
    int defaultState = 0;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;

    /// Index of the state with this name, or -1.
    int FindState(std::string_view stateName) const;
};

struct AnimatorController {
    std::string name;
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorLayer> layers;

    int FindParameter(std::string_view parameterName) const;

    /// Reads a controller document; null with `outError` naming the first fault.
    static std::shared_ptr<const AnimatorController> Parse(const nlohmann::json& doc, std::string name,
                                                           std::string& outError);
};

}  // namespace rs
