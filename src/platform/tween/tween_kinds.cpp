// The kind families of the tween library, one unit each: move, rotate, look, scale, punch, shake, colour,
// audio, stab and value.
#include "platform/tween/tween_kinds.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/tween/ease_curves.h"
#include "platform/tween/tween_internal.h"
#include "platform/tween/tween_math.h"

namespace rs::tweenkinds {

using namespace tweenmath;
using namespace tweenargs;

// Gives each family of tween kinds a begin function, which works out start and end values, and an
// apply function, which puts the target at a given progress. UnitOf maps a kind to its pair; the
// runner calls begin once and then apply every frame, which reads what begin left in the
// TweenState and its TweenExtra. Tweens towards a goal interpolate between from and to. Moves and
// rotations by an amount, like position and rotation punches, instead remember the offset applied
// so far in last and add only the difference. Several begin functions also replace the duration
// when a speed is given.
void SetPosition(Transform& t, bool local, Vector3 p) {
    if (local) {
        t.SetLocalPosition(p);
    } else {
        t.SetPosition(p);
    }
}

namespace {

void SetEuler(Transform& t, bool local, Vector3 e) {
    if (local) {
        t.SetLocalRotation(Quaternion::Euler(e));
    } else {
        t.SetRotation(Quaternion::Euler(e));
    }
}

// Progress is not limited to 0 to 1, so a curve that overshoots carries through: from 10 to 20 at
// 1.1 gives 21.
float Unclamped(float a, float b, float t) {
    return a + (b - a) * t;
}

Color Unclamped(Color a, Color b, float t) {
    return a + (b - a) * t;
}

float Eased(const TweenState& t, float p) {
    return easecurves::Evaluate(t.easeType, p);
}

/// Seconds for a tween given by "speed" (units, degrees or value per second) over `distance`.
void TimeFromSpeed(TweenState& t, float distance) {
    // A missing, zero or negative speed leaves the duration as it was; a distance of 10 at speed 4
    // sets it to 2.5 seconds.
    if (auto speed = t.extra->args.GetFloat("speed"); speed && *speed > 0.0f)
        t.time = std::fabs(distance) / *speed;
}

/// By and Add tweens: the amount, timed by its length.
void BeginAmount(TweenState& t) {
    // Here to holds an offset and not a destination, and axes that are not given stay at 0.
    t.to = AmountArg(t.extra->args, Vector3::zero());
    TimeFromSpeed(t, t.to.magnitude());
}

// ---------------------------------------------------------------- move

bool BeginMove(TweenSystem&, TweenState& t) {
    if (t.method != TweenMethod::To) {
        BeginAmount(t);
        return true;
    }
    Transform& tr = t.transform();
    TweenExtra& x = *t.extra;
    // The start must be read in the same space that ApplyMove writes, local or world.
    t.from = t.isLocal ? tr.localPosition() : tr.position();
    if (!x.path.empty()) {
        std::vector<Vector3> points = x.path;
        // Starting the path at the current position keeps the object from jumping to the first
        // point. The comparison avoids doubling that point when the object already stands on it.
        if (x.args.GetBool("movetopath").value_or(true) && points.front() != t.from)
            points.insert(points.begin(), t.from);
        // From here on the path holds control points, with an extra one at each end, as PathPoint
        // expects. Doing this twice would extend the path again, so it depends on begin running
        // once per tween.
        x.path = PathControlPoints(points);
        t.hasPath = true;
        TimeFromSpeed(t, PathLength(x.path));
    } else {
        // Using the start as the base leaves axes that are not given unchanged: with only "x" set,
        // y and z hold still.
        t.to = TargetVector(x.args, "position", t.from);
        TimeFromSpeed(t, Vector3::Distance(t.from, t.to));
    }
    return true;
}

/// A moving tween that also turns: towards its look target, else a little ahead along its way.
void LookAlong(TweenSystem& runner, TweenState& t, float e) {
    Transform& tr = t.transform();
    TweenExtra& x = *t.extra;
    Vector3 point;
    if (x.hasLookTarget) {
        // The transform's position is read anew on each call, so a moving look target is followed.
        point = x.lookTransform ? x.lookTransform->position() : x.lookPoint;
    } else {
        // The look-ahead is added to the eased progress and stops at the end of the way: 0.95 with
        // a look-ahead of 0.1 gives 1, not 1.05.
        float ahead = std::min(e + x.lookAhead, 1.0f);
        Vector3 p2 = t.method != TweenMethod::To ? tr.position() + tr.TransformDirection(t.to * (ahead - e))
                     : t.hasPath                 ? PathPoint(x.path, ahead)
                                                 : Vector3::LerpUnclamped(t.from, t.to, ahead);
        // LookStep needs a world point, while from, to and the path of a local tween are relative
        // to the parent. Without a parent the two spaces are the same.
        if (t.method == TweenMethod::To && t.isLocal && tr.parent()) p2 = tr.parent()->TransformPoint(p2);
        point = p2;
    }
    LookStep(tr, point, x.lookTime, x.axis, runner.world().time().deltaTime());
}

void ApplyMove(TweenSystem& runner, TweenState& t, float p) {
    Transform& tr = t.transform();
    const float e = Eased(t, p);
    if (t.method == TweenMethod::To) {
        SetPosition(tr, t.isLocal,
                    t.hasPath ? PathPoint(t.extra->path, e) : Vector3::LerpUnclamped(t.from, t.to, e));
    } else {
        Vector3 d = t.to * e;
        // Moves only by the step since the last call, so changes made to the position by other
        // code in between are kept. With an amount of 10, eased progress of 0.3 and then 0.5 moves
        // the object by 3 and then by 2.
        tr.Translate(d - t.extra->last, t.space);
        t.extra->last = d;
    }
    // Turning comes after moving, because the look direction is taken from the object's new
    // position.
    if (t.hasLook) LookAlong(runner, t, e);
}

// ---------------------------------------------------------------- rotate and look

bool BeginRotate(TweenSystem&, TweenState& t) {
    if (t.method != TweenMethod::To) {
        BeginAmount(t);
        return true;
    }
    Transform& tr = t.transform();
    t.from = t.isLocal ? tr.localEulerAngles() : tr.eulerAngles();
    Vector3 goal = TargetVector(t.extra->args, "rotation", t.from, TransformPart::EulerAngles);
    // Shifts the goal by whole turns so that plain interpolation takes the short way: from 350 to
    // 10 degrees becomes 350 to 370, a turn of 20 instead of 340 backwards.
    t.to = ShortestAngles(t.from, goal);
    // Measured after the shift, so that a speed applies to the angle really turned.
    TimeFromSpeed(t, Vector3::Distance(t.from, t.to));
    return true;
}

void ApplyRotate(TweenSystem&, TweenState& t, float p) {
    const float e = Eased(t, p);
    if (t.method == TweenMethod::To) {
        SetEuler(t.transform(), t.isLocal, Vector3::LerpUnclamped(t.from, t.to, e));
    } else {
        Vector3 d = t.to * e;
        // Same scheme as in ApplyMove: only the change in angles since the last call is added.
        t.transform().Rotate(d - t.extra->last, t.space);
        t.extra->last = d;
    }
}

bool BeginLook(TweenSystem&, TweenState& t) {
    Transform& tr = t.transform();
    TweenExtra& x = *t.extra;
    t.from = t.isLocal ? tr.localEulerAngles() : tr.eulerAngles();
    // Without a look target the point lies straight ahead. It is read once here, so a target that
    // moves later is not followed.
    Vector3 point = VectorArg(x.args, "looktarget", tr.position() + tr.forward());
    Quaternion world = Quaternion::Euler(LookEulerAngles(tr, point));
    Vector3 goal = world.eulerAngles();
    // World rotation is the parent's rotation times the local one, so the inverse of the parent's
    // rotation turns the world goal into a local goal.
    if (t.isLocal && tr.parent()) goal = (Quaternion::Inverse(tr.parent()->rotation()) * world).eulerAngles();
    // Axes that RestrictAxis holds back equal the start, so their shortest change is 0 and they
    // stay still.
    t.to = ShortestAngles(t.from, RestrictAxis(t.from, goal, x.axis));
    return true;
}

void ApplyLook(TweenSystem&, TweenState& t, float p) {
    SetEuler(t.transform(), t.isLocal, Vector3::LerpUnclamped(t.from, t.to, Eased(t, p)));
}

// ---------------------------------------------------------------- scale

bool BeginScale(TweenSystem&, TweenState& t) {
    const TweenArgs& args = t.extra->args;
    t.from = t.transform().localScale();
    // Every method ends in an absolute goal, so ApplyScale needs no running offset. From a scale
    // of 2, a value of 3 gives 3 with To, 6 with By and 5 with Add; the defaults of one and zero
    // leave axes that are not given unchanged.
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
    return true;
}

void ApplyScale(TweenSystem&, TweenState& t, float p) {
    t.transform().SetLocalScale(Vector3::LerpUnclamped(t.from, t.to, Eased(t, p)));
}

// ---------------------------------------------------------------- punch

bool BeginPunch(TweenSystem&, TweenState& t) {
    // Only a scale punch needs a start value, because it sets the scale outright; the other two
    // work through the offset in last.
    if (t.kind == TweenKind::PunchScale) t.from = t.transform().localScale();
    t.to = AmountArg(t.extra->args, Vector3::zero());
    return true;
}

void ApplyPunch(TweenSystem&, TweenState& t, float p) {
    Transform& tr = t.transform();
    if (t.kind == TweenKind::PunchScale) {
        tr.SetLocalScale(t.from + t.to * easecurves::Punch(p));
        return;
    }
    // The raw progress goes into the punch curve; the tween's ease type plays no part.
    Vector3 d = t.to * easecurves::Punch(p);
    if (t.kind == TweenKind::PunchPosition) {
        tr.Translate(d - t.extra->last, t.space);
    } else {
        tr.Rotate(d - t.extra->last, t.space);
    }
    t.extra->last = d;
}

// ---------------------------------------------------------------- shake

bool BeginShake(TweenSystem&, TweenState& t) {
    Transform& tr = t.transform();
    switch (t.kind) {
        case TweenKind::ShakePosition:
            t.from = t.isLocal ? tr.localPosition() : tr.position();
            break;
        case TweenKind::ShakeRotation:
            t.from = tr.eulerAngles();
            break;
        default:
            t.from = tr.localScale();
            break;
    }
    t.to = AmountArg(t.extra->args, Vector3::zero());
    return true;
}

void ApplyShake(TweenSystem& runner, TweenState& t, float p) {
    Transform& tr = t.transform();
    // The strength fades evenly with progress: an amount of 2 shakes within 0.5 either way at
    // 0.75. At progress 1 every offset is 0, which puts the target back on its start value.
    const float k = 1.0f - p;
    RandomSource& random = runner.world().random();
    Vector3 r;
    for (int i = 0; i < 3; ++i) {
        float a = std::fabs(t.to[i]) * k;
        // The sign of an amount does not matter, and an axis whose range is 0 draws no random
        // number.
        r[i] = a > 0.0f ? random.Range(-a, a) : 0.0f;
    }
    if (t.kind == TweenKind::ShakePosition) {
        SetPosition(tr, t.isLocal, t.from + r);
    } else if (t.kind == TweenKind::ShakeRotation) {
        // Goes back to the start angles first; otherwise the random turns would add up from frame
        // to frame.
        tr.SetEulerAngles(t.from);
        tr.Rotate(r, t.space);
    } else {
        tr.SetLocalScale(t.from + r);
    }
}

// ---------------------------------------------------------------- colour

bool BeginColor(TweenSystem& runner, TweenState& t) {
    TweenExtra& x = *t.extra;
    const TweenArgs& args = x.args;
    // Slots filled in before the start keep their own from and to; only an empty list is collected
    // here.
    if (x.colors.empty()) {
        NamedValueColor which = NamedValueColor::Color;
        if (auto* n = args.GetIf<NamedValueColor>("namedcolorvalue")) which = *n;
        x.colors = CollectColorSlots(*t.object, args.GetBool("includechildren").value_or(true), which);
        // Each slot's goal builds on its own current colour, so giving only "a" fades every slot
        // and keeps its red, green and blue.
        for (auto& slot : x.colors)
            slot.to = Channels(args, slot.from);
    }
    if (x.colors.empty()) {
        runner.world().log().Warning("tween color on '" + t.object->Path() +
                                     "': the object has no colour to change");
        return false;
    }
    return true;
}

void ApplyColor(TweenSystem&, TweenState& t, float p) {
    const float e = Eased(t, p);
    for (auto& slot : t.extra->colors) {
        // What a slot drives can go away during the tween; that slot is then skipped while the
        // others carry on.
        if (slot.life && slot.life->alive) slot.set(Unclamped(slot.from, slot.to, e));
    }
}

// ---------------------------------------------------------------- audio and stab

bool BeginAudio(TweenSystem& runner, TweenState& t) {
    TweenExtra& x = *t.extra;
    // A source that is already set is used as it is, with from and to left alone.
    if (x.audio) return true;
    auto slot = std::make_unique<AudioSlot>();
    if (!FindAudioSlot(*t.object, x.args, *slot)) {
        runner.world().log().Error("tween audio on '" + t.object->Path() + "': no audio source");
        return false;
    }
    // Volume travels in x and pitch in y. A key that is not given takes the current value as its
    // goal, so that part holds still.
    t.from = {slot->getVolume(), slot->getPitch(), 0.0f};
    t.to = {x.args.GetFloat("volume").value_or(t.from.x), x.args.GetFloat("pitch").value_or(t.from.y), 0.0f};
    x.audio = std::move(slot);
    return true;
}

void ApplyAudio(TweenSystem& runner, TweenState& t, float p) {
    AudioSlot& a = *t.extra->audio;
    if (!a.life || !a.life->alive) {
        // Once the source is gone there is nothing left to drive; Advance checks for a dead tween
        // right after apply.
        runner.Kill(t);
        return;
    }
    const float e = Eased(t, p);
    a.setVolume(Unclamped(t.from.x, t.to.x, e));
    a.setPitch(Unclamped(t.from.y, t.to.y, e));
}

bool BeginStab(TweenSystem& runner, TweenState& t) {
    const TweenArgs& args = t.extra->args;
    // Unlike BeginAudio, this does not look for a source: the slot must be set before the tween
    // starts.
    AudioSlot& a = *t.extra->audio;
    if (!a.life || !a.life->alive) return false;
    const std::string clip = args.GetString("audioclip").value_or("");
    if (auto pitch = args.GetFloat("pitch")) a.setPitch(*pitch);
    const float length = a.playOneShot(clip, args.GetFloat("volume").value_or(1.0f));
    // A negative length means the clip could not be played, and returning false makes the runner
    // drop the tween.
    if (length < 0.0f) {
        runner.world().log().Error("tween stab on '" + t.object->Path() + "': no audio clip '" + clip + "'");
        return false;
    }
    const float pitch = std::fabs(a.getPitch());
    // The tween lasts as long as the clip is heard: 3 seconds at pitch 1.5 take 2. A negative
    // pitch counts by its size, and a pitch of 0 keeps the plain length to avoid dividing by zero.
    t.time = pitch > 0.0f ? length / pitch : length;
    return true;
}

// A stab plays its clip as it starts and then only waits it out.
void ApplyStab(TweenSystem&, TweenState&, float) {}

// ---------------------------------------------------------------- value

bool BeginValue(TweenSystem&, TweenState& t) {
    const TweenExtra& x = *t.extra;
    float distance = 0.0f;
    // All four channels count whatever the value kind, so unused ones must be equal in both ends.
    // A Vector2 going from (0, 0) to (3, 4) then has a distance of 5.
    for (int i = 0; i < 4; ++i)
        distance += (x.valueTo[i] - x.valueFrom[i]) * (x.valueTo[i] - x.valueFrom[i]);
    TimeFromSpeed(t, std::sqrt(distance));
    return true;
}

void ApplyValue(TweenSystem& runner, TweenState& t, float p) {
    TweenExtra& x = *t.extra;
    const float e = Eased(t, p);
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
    // The value reaches the outside only through this callback. That is why Advance leaves out its
    // own onUpdate call for value tweens.
    runner.Call(t, x.onUpdate, arg);
}

constexpr Unit kMove{BeginMove, ApplyMove};
constexpr Unit kRotate{BeginRotate, ApplyRotate};
constexpr Unit kLook{BeginLook, ApplyLook};
constexpr Unit kScale{BeginScale, ApplyScale};
constexpr Unit kPunch{BeginPunch, ApplyPunch};
constexpr Unit kShake{BeginShake, ApplyShake};
constexpr Unit kColor{BeginColor, ApplyColor};
constexpr Unit kAudio{BeginAudio, ApplyAudio};
constexpr Unit kStab{BeginStab, ApplyStab};
constexpr Unit kValue{BeginValue, ApplyValue};

}  // namespace

// The returned reference is to a constant with static lifetime, so callers may keep it.
const Unit& UnitOf(TweenKind kind) {
    switch (kind) {
        case TweenKind::Move:
            return kMove;
        case TweenKind::Rotate:
            return kRotate;
        case TweenKind::Look:
            return kLook;
        case TweenKind::Scale:
            return kScale;
        case TweenKind::PunchPosition:
        case TweenKind::PunchRotation:
        case TweenKind::PunchScale:
            return kPunch;
        case TweenKind::ShakePosition:
        case TweenKind::ShakeRotation:
        case TweenKind::ShakeScale:
            return kShake;
        case TweenKind::Color:
            return kColor;
        case TweenKind::Audio:
            return kAudio;
        case TweenKind::Stab:
            return kStab;
        case TweenKind::Value:
            return kValue;
    }
    return kStab;
}

}  // namespace rs::tweenkinds
