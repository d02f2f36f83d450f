// The animator component: state playback, cross-fades, parameter-driven transitions and root motion.
#include "platform/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/animator_system.h"
#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

namespace {

// Negative infinity asks Play and CrossFade to leave a state alone if it is already the target.
// Positive infinity and NaN do not match and end up as a start time of 0.
bool IsCurrentTime(float t) {
    return std::isinf(t) && t < 0.0f;
}

/// Whether the normalized time passed the exit point of a transition in this step.
bool CrossedExitTime(float previous, float now, float exit, bool loop) {
    // Time that stands still or runs backwards crosses nothing; written as a negation so that NaN
    // is rejected as well.
    if (!(now > previous)) return false;
    // Fires once in every loop. With an exit at 0.75, a step from 1.7 to 1.8 takes the floor from
    // 0 to 1 and fires. An exit of 1 or more falls through to the test below and is crossed once,
    // at that absolute time.
    if (loop && exit < 1.0f) return std::floor(now - exit) > std::floor(previous - exit);
    // Landing exactly on the exit counts in this step, and the strict test on the previous time
    // keeps the next step from firing again.
    return previous < exit && now >= exit;
}

}  // namespace

void Animator::Reflect(TypeBuilder<Animator>& t) {
    t.Field("controller", &Animator::controller)
        .Field("applyRootMotion", &Animator::applyRootMotion)
        .Field("speed", &Animator::speed);
}

void Animator::Awake() {
    if (!controller.empty()) LoadController(controller);
}

bool Animator::LoadController(std::string_view name) {
    auto c = world().System<AnimatorSystem>().LoadController(name);
    // A failed load leaves the present controller, its states and its parameters as they were.
    if (!c) return false;
    SetController(std::move(c));
    return true;
}

void Animator::OnEnable() {
    world().System<AnimatorSystem>().Register(*this);
}

void Animator::OnDisable() {
    if (auto* sys = world().FindSystem<AnimatorSystem>()) sys->Unregister(*this);
}

// Starts over: each layer returns to its default state, parameters take their defaults, and errors
// already reported may be logged again. layers_ and params_ are filled in the controller's order,
// because the other methods use the controller's indices on them directly.
void Animator::SetController(std::shared_ptr<const AnimatorController> c) {
    controller_ = std::move(c);
    layers_.clear();
    params_.clear();
    reported_.clear();
    if (!controller_) return;
    controller = controller_->name;
    for (const auto& layer : controller_->layers) {
        LayerRun run;
        run.current.state = layer.defaultState;
        layers_.push_back(run);
    }
    for (const auto& p : controller_->parameters) {
        ParamValue v;
        v.f = p.defaultFloat;
        v.i = p.defaultInt;
        v.b = p.defaultBool;
        params_.push_back(v);
    }
}

void Animator::ReportOnce(const std::string& key, const std::string& message) const {
    // The insertion succeeds only for a new key, so an error repeated every frame is logged once
    // until the controller is set again.
    if (reported_.insert(key).second)
        world().log().Error("Animator on '" + gameObject().Path() + "': " + message);
}

// ---------------------------------------------------------------- parameters

Animator::ParamValue* Animator::Param(std::string_view name, AnimatorParameterType type, const char* op) {
    // Casting away const is allowed because this overload runs on a non-const animator, whose
    // params_ is therefore writable.
    return const_cast<ParamValue*>(static_cast<const Animator*>(this)->Param(name, type, op));
}

const Animator::ParamValue* Animator::Param(std::string_view name, AnimatorParameterType type,
                                            const char* op) const {
    // Without a controller every parameter counts as missing. The report key leaves out the
    // operation, so setting and reading the same missing name log one error together.
    const int i = controller_ ? controller_->FindParameter(name) : -1;
    if (i < 0) {
        ReportOnce("param " + std::string(name), "parameter '" + std::string(name) + "' does not exist");
        return nullptr;
    }
    const AnimatorParameterType actual = controller_->parameters[i].type;
    // Bools and triggers both live in the b member, so either kind of call works on either type.
    // Float and Int are not interchangeable: SetFloat on an Int parameter is refused.
    const bool boolLike = (type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger) &&
                          (actual == AnimatorParameterType::Bool || actual == AnimatorParameterType::Trigger);
    if (actual != type && !boolLike) {
        ReportOnce(std::string(op) + " " + std::string(name),
                   std::string(op) + ": parameter '" + std::string(name) + "' is of another type");
        return nullptr;
    }
    // The pointer is good only until SetController refills params_.
    return &params_[i];
}

void Animator::SetFloat(std::string_view name, float value) {
    if (auto* p = Param(name, AnimatorParameterType::Float, "SetFloat")) p->f = value;
}

void Animator::SetInteger(std::string_view name, int value) {
    if (auto* p = Param(name, AnimatorParameterType::Int, "SetInteger")) p->i = value;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (auto* p = Param(name, AnimatorParameterType::Bool, "SetBool")) p->b = value;
}

void Animator::SetTrigger(std::string_view name) {
    if (auto* p = Param(name, AnimatorParameterType::Trigger, "SetTrigger")) p->b = true;
}

void Animator::ResetTrigger(std::string_view name) {
    if (auto* p = Param(name, AnimatorParameterType::Trigger, "ResetTrigger")) p->b = false;
}

float Animator::GetFloat(std::string_view name) const {
    const auto* p = Param(name, AnimatorParameterType::Float, "GetFloat");
    return p ? p->f : 0.0f;
}

int Animator::GetInteger(std::string_view name) const {
    const auto* p = Param(name, AnimatorParameterType::Int, "GetInteger");
    return p ? p->i : 0;
}

bool Animator::GetBool(std::string_view name) const {
    const auto* p = Param(name, AnimatorParameterType::Bool, "GetBool");
    return p ? p->b : false;
}

bool Animator::HasParameter(std::string_view name) const {
    return controller_ && controller_->FindParameter(name) >= 0;
}

// ---------------------------------------------------------------- playback

const AnimatorState& Animator::StateOf(int layer, int state) const {
    return controller_->layers[layer].states[state];
}

// Seconds in which normalized time grows by 1 at animator speed 1: a clip of length 3 in a state
// of speed 2 gives 1.5. The lower bound on the length and the test for zero speed keep the callers
// from dividing by zero.
float Animator::StateSeconds(int layer, int state) const {
    const AnimatorState& s = StateOf(layer, state);
    const float length = std::fmax(s.clip.length, 1e-6f);  // parsed controllers have lengths above 0
    return s.speed != 0.0f ? length / std::fabs(s.speed) : length;
}

bool Animator::HasState(int layer, std::string_view stateName) const {
    return controller_ && layer >= 0 && layer < layerCount() &&
           controller_->layers[layer].FindState(stateName) >= 0;
}

// Finds the layer that holds the state; -1 as the layer searches them all and takes the first
// match. Each failure is reported once and returns -1, on which the callers leave playback
// unchanged.
int Animator::ResolveLayer(std::string_view stateName, int layer, const char* op) const {
    if (!controller_) {
        ReportOnce("no controller",
                   std::string(op) + " '" + std::string(stateName) + "': the animator has no controller");
        return -1;
    }
    if (layer >= layerCount() || layer < -1) {
        ReportOnce(std::string(op) + " layer " + std::to_string(layer),
                   std::string(op) + " '" + std::string(stateName) + "': no layer " + std::to_string(layer));
        return -1;
    }
    // With three layers, -1 visits 0, 1 and 2, while 1 visits only layer 1.
    for (int l = layer < 0 ? 0 : layer; l < (layer < 0 ? layerCount() : layer + 1); ++l) {
        if (controller_->layers[l].FindState(stateName) >= 0) return l;
    }
    ReportOnce(std::string("state ") + std::string(stateName),
               std::string(op) + ": state '" + std::string(stateName) +
                   "' could not be found in controller '" + controller_->name + "'");
    return -1;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    const int l = ResolveLayer(stateName, layer, "Play");
    if (l < 0) return;
    const int s = controller_->layers[l].FindState(stateName);
    LayerRun& run = layers_[l];
    float t = 0.0f;
    if (IsCurrentTime(normalizedTime)) {
        // Calling Play every frame without a time therefore does not restart the state. During a
        // fade it goes on, ends the fade and starts the state at 0.
        if (run.current.state == s && !run.inTransition) return;
    } else if (std::isfinite(normalizedTime)) {
        t = normalizedTime;
    }
    run.current = {s, t};
    run.next = {};
    run.inTransition = false;
}

void Animator::CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer,
                         float normalizedTimeOffset) {
    const int l = ResolveLayer(stateName, layer, "CrossFade");
    if (l < 0) return;
    const int s = controller_->layers[l].FindState(stateName);
    LayerRun& run = layers_[l];
    const bool keep = IsCurrentTime(normalizedTimeOffset);
    // Repeated calls would otherwise restart the fade each time and it would not finish. A fade
    // back to the state now fading out is still carried out, because only the incoming state is
    // compared here.
    if (keep && run.inTransition && run.next.state == s) return;
    if (keep && !run.inTransition && run.current.state == s) return;
    // A layer has room for two states, so a third one needs a free place: the outgoing state is
    // dropped at once, whatever weight it still had.
    if (run.inTransition) {
        run.current = run.next;  // the state being faded to takes over and fades out from here
        run.inTransition = false;
    }
    // Negative, infinite and NaN durations become 0, which StartTransition turns into an immediate
    // switch.
    float duration =
        std::isfinite(normalizedTransitionDuration) ? std::fmax(0.0f, normalizedTransitionDuration) : 0.0f;
    float offset = keep || !std::isfinite(normalizedTimeOffset) ? 0.0f : normalizedTimeOffset;
    StartTransition(l, s, duration, offset);
}

void Animator::StartTransition(int layer, int to, float normalizedDuration, float offset) {
    LayerRun& run = layers_[layer];
    // The duration is a share of the outgoing state's play time: 0.25 of a state lasting 2 seconds
    // fades for 0.5 seconds. It has to be worked out before run.current is replaced.
    const float seconds = normalizedDuration * StateSeconds(layer, run.current.state);
    // Switching at once also means that no fade is stored with a duration of zero, by which
    // Advance would divide.
    if (seconds <= 0.0f) {
        run.current = {to, offset};
        run.next = {};
        run.inTransition = false;
        return;
    }
    run.next = {to, offset};
    run.inTransition = true;
    run.transitionElapsed = 0.0f;
    run.transitionDuration = seconds;
}

// Only Advance is held: parameters can still be set, and Play and CrossFade still change the
// states.
void Animator::StartPlayback() {
    playback_ = true;
}

void Animator::StopPlayback() {
    playback_ = false;
}

AnimatorStateInfo Animator::InfoOf(int layer, const StatePlay& p) const {
    AnimatorStateInfo info;
    // A negative state marks an empty place, for which the default info is returned.
    if (!controller_ || p.state < 0) return info;
    const AnimatorState& s = StateOf(layer, p.state);
    info.name = s.name;
    info.normalizedTime = p.time;
    info.length = StateSeconds(layer, p.state);
    info.speed = s.speed;
    info.loop = s.clip.loop;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (layer < 0 || layer >= layerCount()) return {};
    return InfoOf(layer, layers_[layer].current);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    if (layer < 0 || layer >= layerCount() || !layers_[layer].inTransition) return {};
    return InfoOf(layer, layers_[layer].next);
}

bool Animator::IsInTransition(int layer) const {
    return layer >= 0 && layer < layerCount() && layers_[layer].inTransition;
}

std::vector<AnimatorClipInfo> Animator::GetCurrentAnimatorClipInfo(int layer) const {
    std::vector<AnimatorClipInfo> clips;
    if (layer < 0 || layer >= layerCount() || layers_[layer].current.state < 0) return clips;
    const LayerRun& run = layers_[layer];
    // Only the outgoing clip is listed during a fade, with its falling weight: 0.2 seconds into a
    // fade of 0.5 gives 0.6.
    float weight = 1.0f;
    if (run.inTransition && run.transitionDuration > 0.0f)
        weight = 1.0f - Mathf::Clamp01(run.transitionElapsed / run.transitionDuration);
    clips.push_back({StateOf(layer, run.current.state).clip.name, weight});
    return clips;
}

std::string Animator::CurrentClipName(int layer) const {
    auto clips = GetCurrentAnimatorClipInfo(layer);
    return clips.empty() ? std::string() : clips.front().clipName;
}

// ---------------------------------------------------------------- stepping

bool Animator::ConditionsHold(const AnimatorTransition& t) const {
    // All conditions must hold, so a transition without conditions passes.
    for (const auto& c : t.conditions) {
        const ParamValue& v = params_[c.parameter];
        const AnimatorParameterType type = controller_->parameters[c.parameter].type;
        // The numeric modes see a bool or trigger as 1 or 0, so Greater with a threshold of 0.5
        // holds when it is set.
        const float value = type == AnimatorParameterType::Float ? v.f
                            : type == AnimatorParameterType::Int ? static_cast<float>(v.i)
                                                                 : (v.b ? 1.0f : 0.0f);
        bool ok = false;
        switch (c.mode) {
            case ConditionMode::If:
                ok = v.b;
                break;
            case ConditionMode::IfNot:
                ok = !v.b;
                break;
            case ConditionMode::Greater:
                ok = value > c.threshold;
                break;
            case ConditionMode::Less:
                ok = value < c.threshold;
                break;
            case ConditionMode::Equals:
                ok = value == c.threshold;
                break;
            case ConditionMode::NotEqual:
                ok = value != c.threshold;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// Starts at most one transition for the layer. previousTime is the current state's time before
// this step, from which the exit test sees what the step passed.
void Animator::EvaluateTransitions(int layer, float previousTime) {
    LayerRun& run = layers_[layer];
    const AnimatorLayer& def = controller_->layers[layer];
    const bool loop = StateOf(layer, run.current.state).clip.loop;
    // From-any transitions first, then those of the current state, each in file order.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& t : def.transitions) {
            // A from-any transition wins over the state's own even when it stands later in the
            // list.
            if (pass == 0 ? t.from != -1 : t.from != run.current.state) continue;
            // Otherwise a from-any transition whose conditions stay true would restart its own
            // target again and again.
            if (t.from == -1 && t.to == run.current.state && !t.canTransitionToSelf) continue;
            // The crossing is seen in one step only, so the conditions must hold in that same
            // step. If they come true later, a looping clip gets another chance on its next pass
            // with an exit below 1.
            if (t.hasExitTime && !CrossedExitTime(previousTime, run.current.time, t.exitTime, loop)) continue;
            if (!ConditionsHold(t)) continue;
            // Triggers are used up only by the transition that is taken; those read by rejected
            // transitions stay set for later steps.
            for (const auto& c : t.conditions) {
                if (controller_->parameters[c.parameter].type == AnimatorParameterType::Trigger)
                    params_[c.parameter].b = false;
            }
            StartTransition(layer, t.to, t.duration, t.offset);
            // An immediate switch may already have changed run.current, so the remaining
            // transitions must not be tested against it in this step.
            return;
        }
    }
}

void Animator::RootMotionOf(int layer, const StatePlay& p, float previousTime, Vector3& outPos,
                            Quaternion& outRot) const {
    const AnimationClipInfo& clip = StateOf(layer, p.state).clip;
    // The share of the clip's root motion covered by this step. From 0.9 to 1.1 a looping clip
    // covers 0.2, carrying over the wrap, while a clip that does not loop stops at its end and
    // covers 0.1.
    const float f = clip.loop ? p.time - previousTime : Mathf::Clamp01(p.time) - Mathf::Clamp01(previousTime);
    outPos = clip.rootPosition * f;
    outRot = Quaternion::Euler(clip.rootRotation * f);
}

void Animator::Advance(float dt) {
    // Cleared before the early return, so an animator that is held or has no controller reports no
    // motion instead of repeating the last step's.
    deltaPosition_ = Vector3::zero();
    deltaRotation_ = Quaternion::identity();
    if (!controller_ || playback_) return;
    for (int l = 0; l < layerCount(); ++l) {
        LayerRun& run = layers_[l];
        const float previous = run.current.time;
        const float previousNext = run.next.time;
        run.current.time += dt * speed / StateSeconds(l, run.current.state);
        if (run.inTransition) {
            run.next.time += dt * speed / StateSeconds(l, run.next.state);
            // The fade counts up even when playback runs backwards, so it still ends; at speed 0
            // it waits along with the states.
            run.transitionElapsed += dt * std::fabs(speed);
        }
        // Root motion comes from the first layer alone; the other layers only advance their
        // states.
        if (l == 0) {
            Vector3 pos;
            Quaternion rot;
            RootMotionOf(l, run.current, previous, pos, rot);
            if (run.inTransition) {
                Vector3 pos2;
                Quaternion rot2;
                RootMotionOf(l, run.next, previousNext, pos2, rot2);
                const float w = Mathf::Clamp01(run.transitionElapsed / run.transitionDuration);
                // Both states move the object during a fade, in proportion to the weight: at 0.25
                // the incoming state supplies a quarter of the movement.
                pos = Vector3::Lerp(pos, pos2, w);
                rot = Quaternion::Slerp(rot, rot2, w);
            }
            const Transform& tr = transform();
            const Quaternion r = tr.rotation();
            // Clip motion is in the object's own space, so it is scaled and then turned into world
            // space.
            deltaPosition_ = r * Vector3::Scale(pos, tr.lossyScale());
            // Expresses the local turn in world space. ApplyBuiltinRootMotion multiplies it on the
            // left of the rotation r, and the product reduces to r * rot, the turn in the object's
            // own frame.
            deltaRotation_ = (r * rot * Quaternion::Inverse(r)).normalized();
        }
        // The incoming state takes over with the time it has already played. Its transitions are
        // first tested in the next step, and none are tested while a fade is running.
        if (run.inTransition && run.transitionElapsed >= run.transitionDuration) {
            run.current = run.next;
            run.next = {};
            run.inTransition = false;
        } else if (!run.inTransition) {
            EvaluateTransitions(l, previous);
        }
    }
}

// Adds the deltas of the latest Advance, so it belongs once after each one; a second call would
// move the object again.
void Animator::ApplyBuiltinRootMotion() {
    Transform& tr = transform();
    tr.SetPositionAndRotation(tr.position() + deltaPosition_, (deltaRotation_ * tr.rotation()).normalized());
}

RS_COMPONENT(Animator)

}  // namespace rs
