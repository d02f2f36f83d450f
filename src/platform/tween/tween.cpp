// The tween operations: checking the argument table, preparing each tween for the runner, the "from"
// operations that jump to the given values first, the immediate update operations and tween control.
#include "platform/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/media/audio_source.h"
#include "platform/tween/tween_internal.h"
#include "platform/tween/tween_math.h"

namespace rs {

using namespace tweenmath;
using namespace tweenargs;

namespace {

// Seconds used when "time" is absent or unusable, and the settling time of the update operations.
constexpr float kDefaultTime = 1.0f;

// Value kinds, one bit per alternative of TweenValue, for the key table below.
constexpr unsigned Bit(std::size_t index) {
    return 1u << index;
}
// Position of T among the alternatives of TweenValue, found at compile time by recursion. A type
// that is not an alternative runs past the end and fails to compile.
template <class T, std::size_t I = 0>
constexpr std::size_t IndexOf() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, TweenValue>, T>) {
        return I;
    } else {
        return IndexOf<T, I + 1>();
    }
}
// Joins the bits of the listed types, so one mask can accept several kinds.
template <class... T>
constexpr unsigned Kinds() {
    return (Bit(IndexOf<T>()) | ...);
}

// Whole numbers and doubles are accepted wherever a float is meant, so "time" may be given as 1,
// 1.0 or 1.0f.
constexpr unsigned kNumber = Kinds<float, double, int>();
// Every bit set: the callback parameters may hold any alternative.
constexpr unsigned kAnyKind = ~0u;

// One argument key, the mask of value kinds it accepts, and the wording for the error message when
// it gets another kind.
struct KeyRule {
    const char* key;
    unsigned kinds;
    const char* expected;
};

// Sanitize looks keys up here by exact comparison. A key that is not listed is not an error and
// passes without a kind check, so a new argument needs a row to be checked.
constexpr KeyRule kRules[] = {
    {"time", kNumber, "a number"},
    {"delay", kNumber, "a number"},
    {"speed", kNumber, "a number"},
    {"x", kNumber, "a number"},
    {"y", kNumber, "a number"},
    {"z", kNumber, "a number"},
    {"r", kNumber, "a number"},
    {"g", kNumber, "a number"},
    {"b", kNumber, "a number"},
    {"a", kNumber, "a number"},
    {"alpha", kNumber, "a number"},
    {"volume", kNumber, "a number"},
    {"pitch", kNumber, "a number"},
    {"looktime", kNumber, "a number"},
    {"lookahead", kNumber, "a number"},
    {"amount", kNumber | Kinds<Vector3>(), "a number or a Vector3"},
    {"islocal", Kinds<bool>(), "true or false"},
    {"ignoretimescale", Kinds<bool>(), "true or false"},
    {"includechildren", Kinds<bool>(), "true or false"},
    {"orienttopath", Kinds<bool>(), "true or false"},
    {"movetopath", Kinds<bool>(), "true or false"},
    {"name", Kinds<std::string>(), "a string"},
    {"axis", Kinds<std::string>(), "a string"},
    {"onstart", Kinds<std::string>(), "a method name"},
    {"onupdate", Kinds<std::string>(), "a method name"},
    {"oncomplete", Kinds<std::string>(), "a method name"},
    {"easetype", Kinds<EaseType, std::string>(), "an ease type"},
    {"looptype", Kinds<LoopType, std::string>(), "a loop type"},
    {"namedcolorvalue", Kinds<NamedValueColor, std::string>(), "a named colour"},
    {"space", Kinds<Space>(), "a space"},
    {"position", Kinds<Vector3, Ref<Transform>>(), "a Vector3 or a Transform"},
    {"rotation", Kinds<Vector3, Ref<Transform>>(), "a Vector3 or a Transform"},
    {"scale", Kinds<Vector3, Ref<Transform>>(), "a Vector3 or a Transform"},
    {"looktarget", Kinds<Vector3, Ref<Transform>>(), "a Vector3 or a Transform"},
    {"path", Kinds<std::vector<Vector3>, std::vector<Ref<Transform>>>(), "a Vector3 or Transform array"},
    {"color", Kinds<Color>(), "a Color"},
    {"from", kNumber | Kinds<Vector2, Vector3, Color, UiRect>(), "a number, Vector2, Vector3, Color or Rect"},
    {"to", kNumber | Kinds<Vector2, Vector3, Color, UiRect>(), "a number, Vector2, Vector3, Color or Rect"},
    {"onstarttarget", Kinds<Ref<SceneObject>>(), "a SceneObject"},
    {"onupdatetarget", Kinds<Ref<SceneObject>>(), "a SceneObject"},
    {"oncompletetarget", Kinds<Ref<SceneObject>>(), "a SceneObject"},
    {"onstartparams", kAnyKind, ""},
    {"onupdateparams", kAnyKind, ""},
    {"oncompleteparams", kAnyKind, ""},
    {"audiosource", Kinds<Ref<Component>>(), "an AudioSource"},
    {"audioclip", Kinds<std::string>(), "an audio clip name"},
};

// True for kinds without numbers, such as strings and references. Colours and rectangles are
// tested through the sum of their components, as one NaN or infinity makes the sum non-finite too.
bool IsFinite(const TweenValue& v) {
    if (auto* f = std::get_if<float>(&v)) return std::isfinite(*f);
    if (auto* d = std::get_if<double>(&v)) return std::isfinite(*d);
    if (auto* v2 = std::get_if<Vector2>(&v)) return std::isfinite(v2->x) && std::isfinite(v2->y);
    if (auto* v3 = std::get_if<Vector3>(&v)) return v3->IsFinite();
    if (auto* c = std::get_if<Color>(&v)) return std::isfinite(c->r + c->g + c->b + c->a);
    if (auto* r = std::get_if<UiRect>(&v)) return std::isfinite(r->x + r->y + r->width + r->height);
    if (auto* path = std::get_if<std::vector<Vector3>>(&v)) {
        return std::all_of(path->begin(), path->end(), [](const Vector3& p) { return p.IsFinite(); });
    }
    return true;
}

// Names the operation and the object's path, for example "Tween.MoveTo on '...': ...", so that a
// designer can find the faulty call.
void ReportError(SceneObject& target, const char* op, const std::string& message) {
    target.world().log().Error(std::string("Tween.") + op + " on '" + target.Path() + "': " + message);
}

/// The table with every value of a wrong kind dropped (and logged), names of eases, loops and colours
/// turned into their enums, and transform paths turned into points.
TweenArgs Sanitize(SceneObject& target, const char* op, const TweenArgs& args) {
    // A rejected entry is simply not copied, so later code sees the key as absent and uses its
    // default; the operation itself goes on.
    TweenArgs out;
    for (const auto& [key, value] : args) {
        const KeyRule* rule = nullptr;
        for (const auto& r : kRules) {
            if (key == r.key) rule = &r;
        }
        if (key == "target") continue;  // the object itself is the target
        // value.index() is the alternative currently held. A string under "time", for example, has
        // a bit outside kNumber and is dropped.
        if (rule && !(rule->kinds & Bit(value.index()))) {
            ReportError(
                target, op,
                "'" + key + "' takes " + rule->expected + ", got " + TweenValueKindName(value) + "; ignored");
            continue;
        }
        // NaN or infinity would spread into transforms and colours, so such values stop here.
        if (!IsFinite(value)) {
            ReportError(target, op, "'" + key + "' is not a finite value; ignored");
            continue;
        }
        // Eases, loops and named colours may come as enum values or as text. Text is converted
        // here, so the code that follows needs to look only for the enum.
        if (const auto* s = std::get_if<std::string>(&value)) {
            if (key == "easetype") {
                EaseType e;
                if (!ParseEaseType(*s, e)) {
                    ReportError(target, op, "unknown ease type '" + *s + "'; using easeOutExpo");
                    // Skipping Set leaves "easetype" absent, and Prepare then picks kDefaultEase,
                    // which is what the message promises.
                    continue;
                }
                out.Set(key, e);
                continue;
            }
            if (key == "looptype") {
                LoopType l;
                if (!ParseLoopType(*s, l)) {
                    ReportError(target, op, "unknown loop type '" + *s + "'; not looping");
                    // With the key absent, Prepare leaves the loop setting of the new TweenState
                    // untouched.
                    continue;
                }
                out.Set(key, l);
                continue;
            }
            if (key == "namedcolorvalue") {
                NamedValueColor n;
                if (!ParseNamedValueColor(*s, n)) {
                    ReportError(target, op, "unknown named colour '" + *s + "'; using _Color");
                    continue;
                }
                out.Set(key, n);
                continue;
            }
        }
        // The positions are read once, now, in world space; moving those transforms later does not
        // change the path. Empty references are skipped, so the path can come out shorter, or
        // empty.
        if (const auto* ts = std::get_if<std::vector<Ref<Transform>>>(&value)) {
            std::vector<Vector3> points;
            for (const auto& t : *ts) {
                if (t) points.push_back(t->position());
            }
            out.Set(key, std::move(points));
            continue;
        }
        out.Set(key, value);
    }
    return out;
}

// Converts the value of a "...params" key into the argument for the callback method. A null
// pointer, meaning the key was not given, yields an empty argument.
MethodArg ParamsArg(const TweenValue* v) {
    if (!v) return {};
    return std::visit(
        [](const auto& x) -> MethodArg {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, TweenParams>) {
                return x.arg;
            } else if constexpr (std::is_same_v<T, double>) {
                // Narrowed to float, the same type a float parameter arrives as.
                return static_cast<float>(x);
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                                 std::is_same_v<T, float> || std::is_same_v<T, std::string>) {
                return x;
            } else {
                // The remaining kinds, such as vectors, colours and references, are wrapped by
                // RecordArg.
                return RecordArg(x);
            }
        },
        *v);
}

// Collects the three keys that share a prefix: "onstart", "onstarttarget" and "onstartparams". An
// empty method name means there is no callback.
TweenCallback ReadCallback(const TweenArgs& args, const std::string& prefix) {
    TweenCallback cb;
    cb.method = args.GetString(prefix).value_or("");
    if (auto* t = args.GetIf<Ref<SceneObject>>(prefix + "target")) cb.target = *t;
    cb.params = ParamsArg(args.Find(prefix + "params"));
    return cb;
}

/// A tween of the given kind over sanitized arguments, ready for the runner.
TweenState Prepare(SceneObject& target, const char* op, TweenKind kind, TweenMethod method, TweenArgs args) {
    TweenState t;
    t.object = &target;
    t.kind = kind;
    t.method = method;
    t.time = args.GetFloat("time").value_or(kDefaultTime);
    // The number is checked again here, as a negative time is finite and therefore passes
    // Sanitize. Zero is allowed.
    if (t.time < 0.0f || !std::isfinite(t.time)) {
        ReportError(target, op, "'time' must be zero or more; using 1");
        t.time = kDefaultTime;
    }
    // A negative delay counts as none.
    float delay = std::fmax(0.0f, args.GetFloat("delay").value_or(0.0f));
    if (!std::isfinite(delay)) delay = 0.0f;
    // The delay is stored as negative elapsed time: a delay of 2 starts at -2, so the tween's own
    // time 0 lies two seconds ahead.
    t.elapsed = -delay;
    auto* ease = args.GetIf<EaseType>("easetype");
    t.easeType = ease ? *ease : kDefaultEase;
    if (auto* loop = args.GetIf<LoopType>("looptype")) t.loop = *loop;
    if (auto* space = args.GetIf<Space>("space")) t.space = *space;
    t.realTime = args.GetBool("ignoretimescale").value_or(false);
    t.isLocal = args.GetBool("islocal").value_or(false);

    // The TweenState holds the plain settings, while strings, callbacks, paths and the argument
    // table go into this separately allocated part, owned by the tween.
    auto extra = std::make_unique<TweenExtra>();
    extra->delay = delay;
    extra->name = args.GetString("name").value_or("");
    extra->onStart = ReadCallback(args, "onstart");
    extra->onUpdate = ReadCallback(args, "onupdate");
    extra->onComplete = ReadCallback(args, "oncomplete");
    // Sums up the three callbacks in one flag, so they need not be inspected to know whether any
    // is set.
    t.hasCallbacks = !extra->onStart.method.empty() || !extra->onUpdate.method.empty() ||
                     !extra->onComplete.method.empty();
    extra->axis = args.GetString("axis").value_or("");
    // Paths and looking along the way are read only for moves; for the other kinds these fields
    // keep their initial values.
    if (kind == TweenKind::Move) {
        if (auto* path = args.GetIf<std::vector<Vector3>>("path")) extra->path = *path;
        extra->orientToPath = args.GetBool("orienttopath").value_or(false);
        // The look target is either a Transform or a fixed point, so only one of the two lines
        // below finds a value. hasLookTarget records that one was given at all.
        extra->hasLookTarget = args.Has("looktarget");
        if (auto* lt = args.GetIf<Ref<Transform>>("looktarget")) extra->lookTransform = *lt;
        if (auto* lp = args.GetIf<Vector3>("looktarget")) extra->lookPoint = *lp;
        extra->lookTime = std::fmax(0.0f, args.GetFloat("looktime").value_or(0.0f));
        extra->lookAhead = args.GetFloat("lookahead").value_or(0.05f);
        t.hasLook = extra->orientToPath || extra->hasLookTarget;
    }
    // Must come last: the pointers returned by GetIf above point into args, and the move empties
    // it.
    extra->args = std::move(args);
    t.extra = std::move(extra);
    return t;
}

// Hands the tween to the world's TweenSystem, which owns it from then on. The object pointer is
// copied out first because t is moved away in the same statement; a tween without an object is
// dropped.
void Launch(TweenState t) {
    SceneObject* target = t.object;
    if (target) target->world().System<TweenSystem>().Add(std::move(t));
}

// Common path of the operations that change nothing at the moment of the call: clean the
// arguments, prepare the state, queue it. Operations that must first read or alter the arguments
// call Sanitize, Prepare and Launch themselves.
void Start(SceneObject& target, const char* op, TweenKind kind, TweenMethod method, const TweenArgs& args) {
    TweenState t = Prepare(target, op, kind, method, Sanitize(target, op, args));
    // A path of one point is refused only when "movetopath" is explicitly false. By default one
    // point is accepted, and an empty path passes this test.
    if (kind == TweenKind::Move && !t.extra->path.empty() && t.extra->path.size() < 2 &&
        !t.extra->args.GetBool("movetopath").value_or(true)) {
        ReportError(target, op, "a path needs at least two points");
        return;
    }
    Launch(std::move(t));
}

// For the "from" operations: x, y and z described the start and have been applied. Left in the
// table, they could be taken again as part of the goal.
void RemoveAxes(TweenArgs& a) {
    a.Remove("x");
    a.Remove("y");
    a.Remove("z");
}

/// Seconds of one damped step of the update operations ("time" is the time to settle).
float UpdateSmoothTime(const TweenArgs& a) {
    // The other update operations scale "time" this way, so changing the factor alters how quickly
    // all of them settle.
    return a.GetFloat("time").value_or(kDefaultTime) * kUpdateTimePercentage;
}

// Keeps the choice of space in one place, so the angles are written back in the space they were
// read in.
void SetEulerAngles(Transform& tr, bool local, Vector3 e) {
    if (local) {
        tr.SetLocalEulerAngles(e);
    } else {
        tr.SetEulerAngles(e);
    }
}

/// "alpha" (or "amount") as the "a" channel of a colour tween.
TweenArgs FadeArgs(const TweenArgs& args) {
    // Works on a copy, as the caller's table is const. "alpha" wins over "amount"; both are then
    // removed, and an "a" given directly stays when neither is present.
    TweenArgs a = args;
    if (auto alpha = a.GetFloat("alpha")) {
        a.Set("a", *alpha);
    } else if (auto amount = a.GetFloat("amount")) {
        a.Set("a", *amount);
    }
    a.Remove("alpha");
    a.Remove("amount");
    return a;
}

}  // namespace

// ---------------------------------------------------------------- move

void Tween::MoveTo(SceneObject& target, const TweenArgs& args) {
    // Only queues the tween. The goal stays in the sanitized argument table that Prepare stores
    // with it.
    Start(target, "MoveTo", TweenKind::Move, TweenMethod::To, args);
}

// The short form builds a table and uses the general overload, so it passes the same checks and
// gets the same defaults.
void Tween::MoveTo(SceneObject& target, Vector3 position, float time) {
    MoveTo(target, {{"position", position}, {"time", time}});
}

// Jumps to the given place at once and queues a move back to where the object was. At x = 5 with
// "x" = 0, it is set to 0 and then travels to 5.
void Tween::MoveFrom(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "MoveFrom", args);
    Transform& tr = target.transform();
    const bool local = a.GetBool("islocal").value_or(false);
    // Read before anything is written: this position becomes the goal, and it supplies the axes
    // that were not given.
    const Vector3 current = local ? tr.localPosition() : tr.position();
    if (auto* path = a.GetIf<std::vector<Vector3>>("path")) {
        // A path is travelled from its far end: points A, B, C become C, B, A, and the object is
        // placed on C. With no points there is nowhere to jump, so nothing is started.
        std::vector<Vector3> reversed(path->rbegin(), path->rend());
        if (reversed.empty()) return;
        local ? tr.SetLocalPosition(reversed.front()) : tr.SetPosition(reversed.front());
        a.Set("path", std::move(reversed));
    } else {
        Vector3 from = TargetVector(a, "position", current);
        local ? tr.SetLocalPosition(from) : tr.SetPosition(from);
        // The start has been applied, so "position" now takes the former place as the goal.
        a.Set("position", current);
        RemoveAxes(a);
    }
    // Goes straight to Prepare, since the table has been sanitized above; Start would do it a
    // second time and log under the same name.
    Launch(Prepare(target, "MoveFrom", TweenKind::Move, TweenMethod::To, std::move(a)));
}

// Differs from MoveBy only in the TweenMethod passed along; the checks and the queueing are the
// same.
void Tween::MoveAdd(SceneObject& target, const TweenArgs& args) {
    Start(target, "MoveAdd", TweenKind::Move, TweenMethod::Add, args);
}

void Tween::MoveBy(SceneObject& target, const TweenArgs& args) {
    Start(target, "MoveBy", TweenKind::Move, TweenMethod::By, args);
}

void Tween::MoveBy(SceneObject& target, Vector3 amount, float time) {
    MoveBy(target, {{"amount", amount}, {"time", time}});
}

// Takes one damped step towards the goal during the call and queues nothing. It has to be called
// again each frame to get there, and Stop and Count do not see it.
void Tween::MoveUpdate(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "MoveUpdate", args);
    Transform& tr = target.transform();
    const float dt = target.world().time().deltaTime();
    const bool local = a.GetBool("islocal").value_or(false);
    const Vector3 current = local ? tr.localPosition() : tr.position();
    // Axes that are not given fall back to the current position and therefore do not move.
    const Vector3 goal = TargetVector(a, "position", current);
    const Vector3 next = DampStep(current, goal, UpdateSmoothTime(a), dt);
    local ? tr.SetLocalPosition(next) : tr.SetPosition(next);
    const float lookTime = std::fmax(0.0f, a.GetFloat("looktime").value_or(0.0f));
    const std::string axis = a.GetString("axis").value_or("");
    // An explicit look target takes precedence over "orienttopath". This runs after the position
    // was set, so the object looks from its new place.
    if (a.Has("looktarget")) {
        LookStep(tr, VectorArg(a, "looktarget", tr.position() + tr.forward()), lookTime, axis, dt);
    } else if (a.GetBool("orienttopath").value_or(false) && next != current) {
        // LookStep is given a world point. A step measured in local space is therefore first
        // turned into world space through the parent; without a parent the two are the same.
        Vector3 step = local && tr.parent() ? tr.parent()->TransformVector(next - current) : next - current;
        LookStep(tr, tr.position() + step, lookTime, axis, dt);
    }
}

// ---------------------------------------------------------------- rotate

void Tween::RotateTo(SceneObject& target, const TweenArgs& args) {
    Start(target, "RotateTo", TweenKind::Rotate, TweenMethod::To, args);
}

void Tween::RotateTo(SceneObject& target, Vector3 eulerAngles, float time) {
    RotateTo(target, {{"rotation", eulerAngles}, {"time", time}});
}

// Same exchange as MoveFrom, for angles: an object at y = 90 with "y" = 0 snaps to 0 and turns
// back to 90.
void Tween::RotateFrom(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "RotateFrom", args);
    Transform& tr = target.transform();
    const bool local = a.GetBool("islocal").value_or(false);
    const Vector3 current = local ? tr.localEulerAngles() : tr.eulerAngles();
    // TransformPart::EulerAngles tells TargetVector which part to read when "rotation" is a
    // Transform.
    SetEulerAngles(tr, local, TargetVector(a, "rotation", current, TransformPart::EulerAngles));
    a.Set("rotation", current);
    RemoveAxes(a);
    Launch(Prepare(target, "RotateFrom", TweenKind::Rotate, TweenMethod::To, std::move(a)));
}

void Tween::RotateAdd(SceneObject& target, const TweenArgs& args) {
    Start(target, "RotateAdd", TweenKind::Rotate, TweenMethod::Add, args);
}

void Tween::RotateBy(SceneObject& target, const TweenArgs& args) {
    Start(target, "RotateBy", TweenKind::Rotate, TweenMethod::By, args);
}

void Tween::RotateBy(SceneObject& target, Vector3 amount, float time) {
    RotateBy(target, {{"amount", amount}, {"time", time}});
}

// One damped turn per call, like MoveUpdate. Angles, goal and result all use the space chosen by
// "islocal".
void Tween::RotateUpdate(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "RotateUpdate", args);
    Transform& tr = target.transform();
    const bool local = a.GetBool("islocal").value_or(false);
    const Vector3 current = local ? tr.localEulerAngles() : tr.eulerAngles();
    const Vector3 goal = TargetVector(a, "rotation", current, TransformPart::EulerAngles);
    // Angles go through DampStepAngles, not the DampStep used for positions and scales.
    SetEulerAngles(tr, local,
                   DampStepAngles(current, goal, UpdateSmoothTime(a), target.world().time().deltaTime()));
}

// ---------------------------------------------------------------- scale

void Tween::ScaleTo(SceneObject& target, const TweenArgs& args) {
    Start(target, "ScaleTo", TweenKind::Scale, TweenMethod::To, args);
}

void Tween::ScaleTo(SceneObject& target, Vector3 scale, float time) {
    ScaleTo(target, {{"scale", scale}, {"time", time}});
}

// Works on the local scale throughout, so "islocal" is not consulted here.
void Tween::ScaleFrom(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "ScaleFrom", args);
    Transform& tr = target.transform();
    const Vector3 current = tr.localScale();
    tr.SetLocalScale(TargetVector(a, "scale", current, TransformPart::Scale));
    // The former scale becomes the goal, after the line above has applied the start.
    a.Set("scale", current);
    RemoveAxes(a);
    Launch(Prepare(target, "ScaleFrom", TweenKind::Scale, TweenMethod::To, std::move(a)));
}

void Tween::ScaleAdd(SceneObject& target, const TweenArgs& args) {
    Start(target, "ScaleAdd", TweenKind::Scale, TweenMethod::Add, args);
}

void Tween::ScaleBy(SceneObject& target, const TweenArgs& args) {
    Start(target, "ScaleBy", TweenKind::Scale, TweenMethod::By, args);
}

// One step per call on the local scale; components without a value keep their current size because
// the goal falls back to current.
void Tween::ScaleUpdate(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "ScaleUpdate", args);
    Transform& tr = target.transform();
    const Vector3 current = tr.localScale();
    const Vector3 goal = TargetVector(a, "scale", current, TransformPart::Scale);
    tr.SetLocalScale(DampStep(current, goal, UpdateSmoothTime(a), target.world().time().deltaTime()));
}

// ---------------------------------------------------------------- punch and shake

void Tween::PunchPosition(SceneObject& target, const TweenArgs& args) {
    // The punch and shake operations are told apart by their TweenKind alone. All six pass
    // TweenMethod::To, as they have no add or by form.
    Start(target, "PunchPosition", TweenKind::PunchPosition, TweenMethod::To, args);
}

void Tween::PunchRotation(SceneObject& target, const TweenArgs& args) {
    Start(target, "PunchRotation", TweenKind::PunchRotation, TweenMethod::To, args);
}

void Tween::PunchScale(SceneObject& target, const TweenArgs& args) {
    Start(target, "PunchScale", TweenKind::PunchScale, TweenMethod::To, args);
}

void Tween::ShakePosition(SceneObject& target, const TweenArgs& args) {
    Start(target, "ShakePosition", TweenKind::ShakePosition, TweenMethod::To, args);
}

void Tween::ShakeRotation(SceneObject& target, const TweenArgs& args) {
    Start(target, "ShakeRotation", TweenKind::ShakeRotation, TweenMethod::To, args);
}

void Tween::ShakeScale(SceneObject& target, const TweenArgs& args) {
    Start(target, "ShakeScale", TweenKind::ShakeScale, TweenMethod::To, args);
}

// ---------------------------------------------------------------- colour and fade

void Tween::ColorTo(SceneObject& target, const TweenArgs& args) {
    Start(target, "ColorTo", TweenKind::Color, TweenMethod::To, args);
}

void Tween::ColorTo(SceneObject& target, Color color, float time) {
    // A Color sets every channel; to change only some of them, pass "r", "g", "b" or "a" to the
    // general form.
    ColorTo(target, {{"color", color}, {"time", time}});
}

// Applies the given colour at once and queues a tween back to the colours found, separately for
// each slot.
void Tween::ColorFrom(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "ColorFrom", args);
    NamedValueColor which = NamedValueColor::Color;
    if (auto* n = a.GetIf<NamedValueColor>("namedcolorvalue")) which = *n;
    // Children are included unless "includechildren" is false, so one call can yield several slots
    // with different colours.
    std::vector<ColorSlot> slots =
        CollectColorSlots(target, a.GetBool("includechildren").value_or(true), which);
    // Only a warning, unlike the argument errors: the call was well formed, but the object has
    // nothing to tint.
    if (slots.empty()) {
        target.world().log().Warning("tween color on '" + target.Path() +
                                     "': the object has no colour to change");
        return;
    }
    // A collected slot holds the present colour in from. It becomes the goal, and the given
    // channels laid over it become the start: opaque red with "a" = 0 starts at (1, 0, 0, 0) and
    // ends at (1, 0, 0, 1).
    for (auto& slot : slots) {
        slot.to = slot.from;
        slot.from = Channels(a, slot.to);
        slot.set(slot.from);
    }
    TweenState t = Prepare(target, "ColorFrom", TweenKind::Color, TweenMethod::To, std::move(a));
    // The table still describes the start colour, so the finished slots are stored with the tween
    // to carry the real goal.
    t.extra->colors = std::move(slots);
    Launch(std::move(t));
}

void Tween::ColorUpdate(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "ColorUpdate", args);
    NamedValueColor which = NamedValueColor::Color;
    if (auto* n = a.GetIf<NamedValueColor>("namedcolorvalue")) which = *n;
    const float smooth = UpdateSmoothTime(a);
    const float dt = target.world().time().deltaTime();
    // The slots are collected anew on each call, so children added or removed between calls are
    // respected.
    for (auto& slot : CollectColorSlots(target, a.GetBool("includechildren").value_or(true), which)) {
        const Color c = slot.from;
        // Channels that are not given equal the current ones, and their damped step stays where it
        // is.
        const Color goal = Channels(a, c);
        slot.set({DampStep(c.r, goal.r, smooth, dt), DampStep(c.g, goal.g, smooth, dt),
                  DampStep(c.b, goal.b, smooth, dt), DampStep(c.a, goal.a, smooth, dt)});
    }
}

void Tween::FadeTo(SceneObject& target, const TweenArgs& args) {
    // A fade is a colour tween that names only the alpha channel. Its kind is Color, so StopByKind
    // cannot tell it from a ColorTo.
    Start(target, "FadeTo", TweenKind::Color, TweenMethod::To, FadeArgs(args));
}

void Tween::FadeTo(SceneObject& target, float alpha, float time) {
    FadeTo(target, {{"alpha", alpha}, {"time", time}});
}

// Runs through ColorFrom, so messages in the log name ColorFrom and not FadeFrom.
void Tween::FadeFrom(SceneObject& target, const TweenArgs& args) {
    ColorFrom(target, FadeArgs(args));
}

void Tween::FadeUpdate(SceneObject& target, const TweenArgs& args) {
    // Like FadeFrom, it borrows the colour operation, including its default of covering the
    // children.
    ColorUpdate(target, FadeArgs(args));
}

// ---------------------------------------------------------------- audio

void Tween::AudioTo(SceneObject& target, const TweenArgs& args) {
    Start(target, "AudioTo", TweenKind::Audio, TweenMethod::To, args);
}

// Sets the starting volume and pitch immediately and queues a tween back to the values found on
// the source.
void Tween::AudioFrom(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "AudioFrom", args);
    auto slot = std::make_unique<AudioSlot>();
    if (!FindAudioSlot(target, a, *slot)) {
        ReportError(target, "AudioFrom", "no audio source");
        return;
    }
    // The vector only carries two numbers: x is the volume, y the pitch, and z is unused.
    const Vector3 original{slot->getVolume(), slot->getPitch(), 0.0f};
    // A key that is not given keeps its present value, so start and goal are equal and it does not
    // change.
    const Vector3 from{a.GetFloat("volume").value_or(original.x), a.GetFloat("pitch").value_or(original.y),
                       0.0f};
    slot->setVolume(from.x);
    slot->setPitch(from.y);
    TweenState t = Prepare(target, "AudioFrom", TweenKind::Audio, TweenMethod::To, std::move(a));
    // The goal cannot be taken from the table, which holds the start values, so both ends are
    // filled in here together with the source.
    t.from = from;
    t.to = original;
    t.extra->audio = std::move(slot);
    Launch(std::move(t));
}

// One damped step per call for volume and pitch. The slot can live on the stack because no tween
// outlives the call.
void Tween::AudioUpdate(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "AudioUpdate", args);
    AudioSlot slot;
    if (!FindAudioSlot(target, a, slot)) {
        ReportError(target, "AudioUpdate", "no audio source");
        return;
    }
    const float smooth = UpdateSmoothTime(a);
    const float dt = target.world().time().deltaTime();
    const float volume = slot.getVolume(), pitch = slot.getPitch();
    slot.setVolume(DampStep(volume, a.GetFloat("volume").value_or(volume), smooth, dt));
    slot.setPitch(DampStep(pitch, a.GetFloat("pitch").value_or(pitch), smooth, dt));
}

// Plays a clip as a tween, so it can have a delay and callbacks and can be stopped like the
// others.
void Tween::Stab(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "Stab", args);
    if (a.GetString("audioclip").value_or("").empty()) {
        ReportError(target, "Stab", "needs an 'audioclip' to play");
        return;
    }
    auto slot = std::make_unique<AudioSlot>();
    // A source is added only when none was named and the object has none. The component remains on
    // the object, and later calls find it.
    if (!a.Has("audiosource") && !target.GetComponent<AudioSource>()) {
        target.AddComponent<AudioSource>().playOnAwake = false;  // a source to play the clip on
    }
    // An object without a source has just received one, so what is left to fail is an
    // "audiosource" that is some other component.
    if (!FindAudioSlot(target, a, *slot)) {
        ReportError(target, "Stab", "'audiosource' is not an audio source");
        return;
    }
    TweenState t = Prepare(target, "Stab", TweenKind::Stab, TweenMethod::To, std::move(a));
    t.extra->audio = std::move(slot);
    Launch(std::move(t));
}

// ---------------------------------------------------------------- look

void Tween::LookTo(SceneObject& target, const TweenArgs& args) {
    Start(target, "LookTo", TweenKind::Look, TweenMethod::To, args);
}

// Turns the object to face the target at once and then rotates it back. The queued tween is
// therefore of kind Rotate, not Look, which matters for StopByKind.
void Tween::LookFrom(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "LookFrom", args);
    Transform& tr = target.transform();
    const bool local = a.GetBool("islocal").value_or(false);
    // The goal is kept in the space chosen by "islocal", which the rotate tween uses too, while
    // facing a point is worked out with the world angles below.
    const Vector3 current = local ? tr.localEulerAngles() : tr.eulerAngles();
    const Vector3 world = tr.eulerAngles();
    // With "axis" given, RestrictAxis combines the present angles with the look angles. The
    // fallback point lies straight ahead, so a missing target leaves the direction as it is.
    Vector3 look =
        RestrictAxis(world, LookEulerAngles(tr, VectorArg(a, "looktarget", tr.position() + tr.forward())),
                     a.GetString("axis").value_or(""));
    tr.SetEulerAngles(look);
    a.Set("rotation", current);
    // The target has been used for the start; the tween that follows needs only "rotation".
    a.Remove("looktarget");
    Launch(Prepare(target, "LookFrom", TweenKind::Rotate, TweenMethod::To, std::move(a)));
}

// One step per call. "time" is handed to LookStep as it stands, without the scaling of
// UpdateSmoothTime, just as MoveUpdate does with "looktime".
void Tween::LookUpdate(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "LookUpdate", args);
    Transform& tr = target.transform();
    LookStep(tr, VectorArg(a, "looktarget", tr.position() + tr.forward()),
             a.GetFloat("time").value_or(kDefaultTime), a.GetString("axis").value_or(""),
             target.world().time().deltaTime());
}

// ---------------------------------------------------------------- value

void Tween::ValueTo(SceneObject& target, const TweenArgs& args) {
    TweenArgs a = Sanitize(target, "ValueTo", args);
    // The interpolated values are delivered only through this callback, so without it the tween
    // would have no effect.
    if (a.GetString("onupdate").value_or("").empty()) {
        ReportError(target, "ValueTo", "needs an 'onupdate' method to receive the values");
        return;
    }
    // These pointers lead into a, so both values must be read before a is moved into Prepare.
    const TweenValue* from = a.Find("from");
    const TweenValue* to = a.Find("to");
    if (!from || !to) {
        ReportError(target, "ValueTo", "needs both 'from' and 'to'");
        return;
    }
    // A value flattened to at most four floats, so that all kinds share one form; the places a
    // kind does not use stay 0.
    struct Read {
        TweenValueKind kind;
        float v[4] = {};
        bool ok = false;
    };
    // float, double and int all become kind Float, so "from" = 0 and "to" = 1.5 go together even
    // though one is an int.
    auto read = [](const TweenValue& value) {
        Read r{TweenValueKind::Float};
        r.ok = true;
        if (auto* f = std::get_if<float>(&value)) {
            r.v[0] = *f;
        } else if (auto* d = std::get_if<double>(&value)) {
            r.v[0] = static_cast<float>(*d);
        } else if (auto* i = std::get_if<int>(&value)) {
            r.v[0] = static_cast<float>(*i);
        } else if (auto* v2 = std::get_if<Vector2>(&value)) {
            r = {TweenValueKind::Vector2, {v2->x, v2->y, 0, 0}, true};
        } else if (auto* v3 = std::get_if<Vector3>(&value)) {
            r = {TweenValueKind::Vector3, {v3->x, v3->y, v3->z, 0}, true};
        } else if (auto* c = std::get_if<Color>(&value)) {
            r = {TweenValueKind::Color, {c->r, c->g, c->b, c->a}, true};
        } else if (auto* rect = std::get_if<UiRect>(&value)) {
            r = {TweenValueKind::Rect, {rect->x, rect->y, rect->width, rect->height}, true};
        } else {
            // Kinds without a numeric form end here. The key table refuses them already, so this
            // is a second check.
            r.ok = false;
        }
        return r;
    };
    Read f = read(*from), t = read(*to);
    // Comparing the count of numbers would not be enough: a Color and a Rect both have four, yet
    // do not mix.
    if (!f.ok || !t.ok || f.kind != t.kind) {
        ReportError(target, "ValueTo",
                    std::string("'from' and 'to' must be of the same kind, got ") +
                        TweenValueKindName(*from) + " and " + TweenValueKindName(*to));
        return;
    }
    TweenState state = Prepare(target, "ValueTo", TweenKind::Value, TweenMethod::To, std::move(a));
    // Stored beside the numbers because the four floats alone do not tell which type the callback
    // should receive.
    state.extra->valueKind = f.kind;
    std::copy(std::begin(f.v), std::end(f.v), state.extra->valueFrom);
    std::copy(std::begin(t.v), std::end(t.v), state.extra->valueTo);
    Launch(std::move(state));
}

// ---------------------------------------------------------------- control

void Tween::Stop(SceneObject& target, bool includeChildren) {
    // FindSystem can give null, in which case the world has no tween system and there is nothing
    // to stop.
    auto* sys = target.world().FindSystem<TweenSystem>();
    if (!sys) return;
    std::vector<SceneObject*> targets{&target};
    if (includeChildren) {
        // The list grows while it is walked, which reaches every descendant level by level: A with
        // children B and C, and D under B, gives A, B, C, D. The loop uses an index because
        // push_back can invalidate iterators.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            for (Transform* child : targets[i]->transform().children())
                targets.push_back(&child->gameObject());
        }
    }
    // Stopping begins only once the list is complete, so the walk over the children is already
    // finished.
    for (SceneObject* o : targets)
        sys->StopWhere(*o, [](const TweenState&) { return true; });
}

// The text must equal TweenKindName exactly, including case. Only this object is searched, not its
// children.
void Tween::StopByKind(SceneObject& target, std::string_view kind) {
    if (auto* sys = target.world().FindSystem<TweenSystem>()) {
        sys->StopWhere(target, [&](const TweenState& t) { return kind == TweenKindName(t.kind); });
    }
}

// Searches the whole world. Tweens started without "name" carry an empty one, so an empty argument
// matches all of those.
void Tween::StopByName(World& world, std::string_view name) {
    if (auto* sys = world.FindSystem<TweenSystem>()) {
        sys->StopWhere([&](const TweenState& t) { return t.extra && t.extra->name == name; });
    }
}

// The same test limited to the tweens of one object; names need not be unique, and each match is
// stopped.
void Tween::StopByName(SceneObject& target, std::string_view name) {
    if (auto* sys = target.world().FindSystem<TweenSystem>()) {
        sys->StopWhere(target, [&](const TweenState& t) { return t.extra && t.extra->name == name; });
    }
}

void Tween::StopAll(World& world) {
    if (auto* sys = world.FindSystem<TweenSystem>()) sys->StopWhere([](const TweenState&) { return true; });
}

// Pause and Resume differ only in the flag and address this object alone; unlike Stop, they offer
// no way to include children.
void Tween::Pause(SceneObject& target) {
    target.world().System<TweenSystem>().SetPaused(target, true);
}

void Tween::Resume(SceneObject& target) {
    target.world().System<TweenSystem>().SetPaused(target, false);
}

// Counts this object's tweens; without a tween system the answer is 0.
int Tween::Count(SceneObject& target) {
    auto* sys = target.world().FindSystem<TweenSystem>();
    return sys ? sys->Count(&target) : 0;
}

int Tween::Count(World& world) {
    auto* sys = world.FindSystem<TweenSystem>();
    // A null object asks for the tweens of the whole world.
    return sys ? sys->Count(nullptr) : 0;
}

}  // namespace rs
