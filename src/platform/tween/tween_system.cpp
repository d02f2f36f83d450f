// The tween runner: waits out delays, generates each tween's start and end values when it starts,
// applies the eased values every frame, calls the callbacks and handles loops and ping-pong.
#include "platform/tween/tween_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/tween/ease_curves.h"
#include "platform/tween/tween_internal.h"
#include "platform/tween/tween_math.h"

namespace rs {

using namespace tweenmath;
using namespace tweenargs;

namespace {

void SetPosition(Transform& t, bool local, Vector3 p) {
    if (local) {
        t.SetLocalPosition(p);
    } else {
        t.SetPosition(p);
    }
}

void SetEuler(Transform& t, bool local, Vector3 e) {
    if (local) {
        t.SetLocalRotation(Quaternion::Euler(e));
    } else {
        t.SetRotation(Quaternion::Euler(e));
    }
}

float Unclamped(float a, float b, float t) {
    return a + (b - a) * t;
}

Color Unclamped(Color a, Color b, float t) {
    return a + (b - a) * t;
}

/// Seconds for a tween given by "speed" (units, degrees or value per second) over `distance`.
void TimeFromSpeed(TweenState& t, float distance) {
    if (auto speed = t.extra->args.GetFloat("speed"); speed && *speed > 0.0f)
        t.time = std::fabs(distance) / *speed;
}

}  // namespace

const char* TweenKindName(TweenKind kind) {
    switch (kind) {
        case TweenKind::Move:
            return "move";
        case TweenKind::Rotate:
            return "rotate";
        case TweenKind::Scale:
            return "scale";
        case TweenKind::PunchPosition:
        case TweenKind::PunchRotation:
        case TweenKind::PunchScale:
            return "punch";
        case TweenKind::ShakePosition:
        case TweenKind::ShakeRotation:
        case TweenKind::ShakeScale:
            return "shake";
        case TweenKind::Color:
            return "color";
        case TweenKind::Audio:
            return "audio";
        case TweenKind::Look:
            return "look";
        case TweenKind::Value:
            return "value";
        case TweenKind::Stab:
            return "stab";
    }
    return "tween";
}

void TweenSystem::Add(TweenState state) {
    state.bornFrame = static_cast<std::uint32_t>(world_.time().frameCount());
    if (advancing_) {
        added_.push_back(std::move(state));
    } else {
        tweens_.push_back(std::move(state));
    }
}

void TweenSystem::AfterUpdate() {
    if (tweens_.empty()) return;
    const Time& time = world_.time();
    frame_ = static_cast<std::uint32_t>(time.frameCount());
    dt_ = time.deltaTime();
    unscaledDt_ = time.unscaledDeltaTime();
    advancing_ = true;
    for (std::size_t i = 0; i < tweens_.size(); ++i) {
        if (!tweens_[i].dead) Advance(tweens_[i]);
    }
    advancing_ = false;
    if (anyDead_) {
        std::erase_if(tweens_, [](const TweenState& t) { return t.dead; });
        anyDead_ = false;
    }
    for (auto& t : added_) {
        if (!t.dead) tweens_.push_back(std::move(t));
    }
    added_.clear();
}

void TweenSystem::OnObjectDestroyed(SceneObject& object) {
    for (auto* list : {&tweens_, &added_}) {
        for (auto& t : *list) {
            if (t.object == &object) {
                Kill(t);
                t.object = nullptr;
                t.transform = nullptr;
            }
        }
    }
}

int TweenSystem::StopWhere(const std::function<bool(const TweenState&)>& match) {
    int stopped = 0;
    auto visit = [&](std::vector<TweenState>& list) {
        for (auto& t : list) {
            if (!t.dead && match(t)) {
                Kill(t);
                ++stopped;
            }
        }
    };
    visit(tweens_);
    visit(added_);
    if (!advancing_ && anyDead_) {
        std::erase_if(tweens_, [](const TweenState& t) { return t.dead; });
        anyDead_ = false;
    }
    return stopped;
}

void TweenSystem::SetPaused(SceneObject& target, bool paused) {
    for (auto* list : {&tweens_, &added_}) {
        for (auto& t : *list) {
            if (t.object == &target) t.paused = paused;
        }
    }
}

int TweenSystem::Count(const SceneObject* target) const {
    int n = 0;
    for (const auto* list : {&tweens_, &added_}) {
        for (const auto& t : *list) {
            if (!t.dead && t.object && (!target || t.object == target)) ++n;
        }
    }
    return n;
}

void TweenSystem::Advance(TweenState& t) {
    if (t.paused || !t.object->activeInHierarchy()) return;
    if (t.bornFrame != frame_) t.elapsed += t.realTime ? unscaledDt_ : dt_;
    if (t.elapsed < 0.0f) return;

    if (!t.cycleStarted) {
        if (!t.begun) {
            if (!Begin(t)) {
                Kill(t);
                return;
            }
            t.begun = true;
            ConflictCheck(t);
            if (t.dead) return;
        }
        t.cycleStarted = true;
        if (t.hasCallbacks) Call(t, t.extra->onStart, t.extra->onStart.params);
        if (t.dead) return;
    }

    const bool done = t.elapsed >= t.time;
    float p = done || t.time <= 0.0f ? 1.0f : t.elapsed / t.time;
    if (t.reverse) p = 1.0f - p;
    if (t.kind == TweenKind::Move && t.method == TweenMethod::To && !t.hasPath && !t.hasLook) {
        SetPosition(
            *t.transform, t.isLocal,
            Vector3::LerpUnclamped(t.from, t.to, easecurves::Evaluate(t.easeType, p)));  // the common case
    } else {
        Apply(t, p);
    }
    if (t.dead) return;
    if (t.hasCallbacks && t.kind != TweenKind::Value) Call(t, t.extra->onUpdate, t.extra->onUpdate.params);
    if (done && !t.dead) Complete(t);
}

void TweenSystem::Complete(TweenState& t) {
    switch (t.loop) {
        case LoopType::None:
            Kill(t);
            break;
        case LoopType::Loop:
            Apply(t, 0.0f);
            t.elapsed = t.elapsed - t.time - t.delay;
            break;
        case LoopType::PingPong:
            t.reverse = !t.reverse;
            t.elapsed = t.elapsed - t.time - t.delay;
            break;
    }
    t.cycleStarted = false;
    if (t.hasCallbacks) Call(t, t.extra->onComplete, t.extra->onComplete.params);
}

void TweenSystem::Call(TweenState& t, TweenCallback& cb, const MethodArg& arg) {
    if (cb.method.empty()) return;
    SceneObject* receiver = cb.target ? cb.target.get() : t.object;
    if (!receiver) return;
    bool found = false;
    for (const auto& c : receiver->components()) {
        if (c->Type() && c->Type()->FindMethod(cb.method)) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (!cb.missingReported) {
            cb.missingReported = true;
            world_.log().Error("tween " + std::string(TweenKindName(t.kind)) + " on '" + t.object->Path() +
                               "': callback '" + cb.method + "' has no receiver on '" + receiver->Path() +
                               "'");
        }
        return;
    }
    std::string method = cb.method;  // the callback may stop this tween and free its record
    receiver->SendMessage(method, arg, SendOptions::DontRequireReceiver);
}

void TweenSystem::ConflictCheck(TweenState& t) {
    if (t.kind == TweenKind::Value) return;
    for (auto& other : tweens_) {
        if (&other == &t || other.dead || !other.begun || other.object != t.object || other.kind != t.kind ||
            other.method != t.method)
            continue;
        if (other.extra->args.SameAs(t.extra->args)) {
            Kill(t);  // the same tween is already running: keep that one
            return;
        }
        Kill(other);
    }
}

bool TweenSystem::Begin(TweenState& t) {
    Transform& tr = *t.transform;
    TweenExtra& x = *t.extra;
    const TweenArgs& args = x.args;
    switch (t.kind) {
        case TweenKind::Move:
            if (t.method == TweenMethod::To) {
                t.from = t.isLocal ? tr.localPosition() : tr.position();
                if (!x.path.empty()) {
                    std::vector<Vector3> points = x.path;
                    if (args.GetBool("movetopath").value_or(true) && points.front() != t.from)
                        points.insert(points.begin(), t.from);
                    x.path = PathControlPoints(points);
                    t.hasPath = true;
                    TimeFromSpeed(t, PathLength(x.path));
                } else {
                    t.to = TargetVector(args, "position", t.from);
                    TimeFromSpeed(t, Vector3::Distance(t.from, t.to));
                }
            } else {
                t.to = AmountArg(args, Vector3::zero());
                TimeFromSpeed(t, t.to.magnitude());
            }
            break;
        case TweenKind::Rotate:
            if (t.method == TweenMethod::To) {
                t.from = t.isLocal ? tr.localEulerAngles() : tr.eulerAngles();
                Vector3 goal = TargetVector(args, "rotation", t.from, TransformPart::EulerAngles);
                t.to = ShortestAngles(t.from, goal);
                TimeFromSpeed(t, Vector3::Distance(t.from, t.to));
            } else {
                t.to = AmountArg(args, Vector3::zero());
                TimeFromSpeed(t, t.to.magnitude());
            }
            break;
        case TweenKind::Scale:
            t.from = tr.localScale();
            switch (t.method) {
                case TweenMethod::To:
                    t.to = TargetVector(args, "scale", t.from, TransformPart::Scale);
                    break;
                case TweenMethod::By:
                    t.to = Vector3::Scale(t.from, AmountArg(args, Vector3::one()));
                    break;
                case TweenMethod::Add:
                    t.to = t.from + AmountArg(args, Vector3::zero());
                    break;
            }
            TimeFromSpeed(t, Vector3::Distance(t.from, t.to));
            break;
        case TweenKind::PunchPosition:
        case TweenKind::PunchRotation:
            t.to = AmountArg(args, Vector3::zero());
            break;
        case TweenKind::PunchScale:
            t.from = tr.localScale();
            t.to = AmountArg(args, Vector3::zero());
            break;
        case TweenKind::ShakePosition:
            t.from = t.isLocal ? tr.localPosition() : tr.position();
            t.to = AmountArg(args, Vector3::zero());
            break;
        case TweenKind::ShakeRotation:
            t.from = tr.eulerAngles();
            t.to = AmountArg(args, Vector3::zero());
            break;
        case TweenKind::ShakeScale:
            t.from = tr.localScale();
            t.to = AmountArg(args, Vector3::zero());
            break;
        case TweenKind::Color:
            if (x.colors.empty()) {
                NamedValueColor which = NamedValueColor::Color;
                if (auto* n = args.GetIf<NamedValueColor>("namedcolorvalue")) which = *n;
                x.colors =
                    CollectColorSlots(*t.object, args.GetBool("includechildren").value_or(true), which);
                for (auto& slot : x.colors)
                    slot.to = Channels(args, slot.from);
            }
            if (x.colors.empty()) {
                world_.log().Warning("tween color on '" + t.object->Path() +
                                     "': the object has no colour to change");
                return false;
            }
            break;
        case TweenKind::Audio:
            if (!x.audio) {
                auto slot = std::make_unique<AudioSlot>();
                if (!FindAudioSlot(*t.object, args, *slot)) {
                    world_.log().Error("tween audio on '" + t.object->Path() + "': no audio source");
                    return false;
                }
                t.from = {slot->getVolume(), slot->getPitch(), 0.0f};
                t.to = {args.GetFloat("volume").value_or(t.from.x), args.GetFloat("pitch").value_or(t.from.y),
                        0.0f};
                x.audio = std::move(slot);
            }
            break;
        case TweenKind::Look: {
            t.from = t.isLocal ? tr.localEulerAngles() : tr.eulerAngles();
            Vector3 point = VectorArg(args, "looktarget", tr.position() + tr.forward());
            Quaternion world = Quaternion::Euler(LookEulerAngles(tr, point));
            Vector3 goal = world.eulerAngles();
            if (t.isLocal && tr.parent())
                goal = (Quaternion::Inverse(tr.parent()->rotation()) * world).eulerAngles();
            t.to = ShortestAngles(t.from, RestrictAxis(t.from, goal, x.axis));
            break;
        }
        case TweenKind::Value: {
            float distance = 0.0f;
            for (int i = 0; i < 4; ++i)
                distance += (x.valueTo[i] - x.valueFrom[i]) * (x.valueTo[i] - x.valueFrom[i]);
            TimeFromSpeed(t, std::sqrt(distance));
            break;
        }
        case TweenKind::Stab: {
            AudioSlot& a = *x.audio;
            if (!a.life || !a.life->alive) return false;
            const std::string clip = args.GetString("audioclip").value_or("");
            if (auto pitch = args.GetFloat("pitch")) a.setPitch(*pitch);
            const float length = a.playOneShot(clip, args.GetFloat("volume").value_or(1.0f));
            if (length < 0.0f) {
                world_.log().Error("tween stab on '" + t.object->Path() + "': no audio clip '" + clip + "'");
                return false;
            }
            const float pitch = std::fabs(a.getPitch());
            t.time = pitch > 0.0f ? length / pitch : length;
            break;
        }
    }
    return true;
}

void TweenSystem::Apply(TweenState& t, float p) {
    Transform& tr = *t.transform;
    const float e = easecurves::Evaluate(t.easeType, p);
    switch (t.kind) {
        case TweenKind::Move: {
            if (t.method == TweenMethod::To) {
                SetPosition(
                    tr, t.isLocal,
                    t.hasPath ? PathPoint(t.extra->path, e) : Vector3::LerpUnclamped(t.from, t.to, e));
            } else {
                Vector3 d = t.to * e;
                tr.Translate(d - t.last, t.space);
                t.last = d;
            }
            if (t.hasLook) {
                TweenExtra& x = *t.extra;
                Vector3 point;
                if (x.hasLookTarget) {
                    point = x.lookTransform ? x.lookTransform->position() : x.lookPoint;
                } else {
                    float ahead = std::min(e + x.lookAhead, 1.0f);
                    Vector3 p2 = t.method != TweenMethod::To
                                     ? tr.position() + tr.TransformDirection(t.to * (ahead - e))
                                 : t.hasPath ? PathPoint(x.path, ahead)
                                             : Vector3::LerpUnclamped(t.from, t.to, ahead);
                    if (t.method == TweenMethod::To && t.isLocal && tr.parent())
                        p2 = tr.parent()->TransformPoint(p2);
                    point = p2;
                }
                LookStep(tr, point, x.lookTime, x.axis, world_.time().deltaTime());
            }
            break;
        }
        case TweenKind::Rotate:
            if (t.method == TweenMethod::To) {
                SetEuler(tr, t.isLocal, Vector3::LerpUnclamped(t.from, t.to, e));
            } else {
                Vector3 d = t.to * e;
                tr.Rotate(d - t.last, t.space);
                t.last = d;
            }
            break;
        case TweenKind::Scale:
            tr.SetLocalScale(Vector3::LerpUnclamped(t.from, t.to, e));
            break;
        case TweenKind::PunchPosition:
        case TweenKind::PunchRotation: {
            Vector3 d = t.to * easecurves::Punch(p);
            if (t.kind == TweenKind::PunchPosition) {
                tr.Translate(d - t.last, t.space);
            } else {
                tr.Rotate(d - t.last, t.space);
            }
            t.last = d;
            break;
        }
        case TweenKind::PunchScale:
            tr.SetLocalScale(t.from + t.to * easecurves::Punch(p));
            break;
        case TweenKind::ShakePosition:
        case TweenKind::ShakeRotation:
        case TweenKind::ShakeScale: {
            const float k = 1.0f - p;
            RandomSource& random = world_.random();
            Vector3 r;
            for (int i = 0; i < 3; ++i) {
                float a = std::fabs(t.to[i]) * k;
                r[i] = a > 0.0f ? random.Range(-a, a) : 0.0f;
            }
            if (t.kind == TweenKind::ShakePosition) {
                SetPosition(tr, t.isLocal, t.from + r);
            } else if (t.kind == TweenKind::ShakeRotation) {
                tr.SetEulerAngles(t.from);
                tr.Rotate(r, t.space);
            } else {
                tr.SetLocalScale(t.from + r);
            }
            break;
        }
        case TweenKind::Color:
            for (auto& slot : t.extra->colors) {
                if (slot.life && slot.life->alive) slot.set(Unclamped(slot.from, slot.to, e));
            }
            break;
        case TweenKind::Audio: {
            AudioSlot& a = *t.extra->audio;
            if (!a.life || !a.life->alive) {
                Kill(t);
                break;
            }
            a.setVolume(Unclamped(t.from.x, t.to.x, e));
            a.setPitch(Unclamped(t.from.y, t.to.y, e));
            break;
        }
        case TweenKind::Look:
            SetEuler(tr, t.isLocal, Vector3::LerpUnclamped(t.from, t.to, e));
            break;
        case TweenKind::Value: {
            TweenExtra& x = *t.extra;
            float v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = Unclamped(x.valueFrom[i], x.valueTo[i], e);
            MethodArg arg;
            switch (x.valueKind) {
                case TweenValueKind::Float:
                    arg = v[0];
                    break;
                case TweenValueKind::Vector2:
                    arg = RecordArg(Vector2{v[0], v[1]});
                    break;
                case TweenValueKind::Vector3:
                    arg = RecordArg(Vector3{v[0], v[1], v[2]});
                    break;
                case TweenValueKind::Color:
                    arg = RecordArg(Color{v[0], v[1], v[2], v[3]});
                    break;
                case TweenValueKind::Rect:
                    arg = RecordArg(UiRect{v[0], v[1], v[2], v[3]});
                    break;
            }
            Call(t, x.onUpdate, arg);
            break;
        }
        case TweenKind::Stab:
            break;
    }
}

}  // namespace rs
