// Internal helpers of the tween library: reading vectors and colours from an argument table, and what
// colour and audio tweens drive on an object (materials, sprites, interface graphics, audio sources).
#pragma once

#include <string_view>
#include <vector>

#include "platform/tween/tween_system.h"

namespace rs::tweenargs {

/// A vector key's value; a transform given instead stands for its position, local scale or Euler angles.
enum class TransformPart { Position, Scale, EulerAngles };
inline Vector3 VectorArg(const TweenArgs& args, std::string_view key, Vector3 fallback,
                         TransformPart part = TransformPart::Position) {
    if (auto* v = args.GetIf<Vector3>(key)) return *v;
    if (auto* t = args.GetIf<Ref<Transform>>(key)) {
        if (Transform* tr = t->get()) {
            switch (part) {
                case TransformPart::Position:
                    return tr->position();
                case TransformPart::Scale:
                    return tr->localScale();
                case TransformPart::EulerAngles:
                    return tr->eulerAngles();
            }
        }
    }
    return fallback;
}

/// `base` with "x", "y" and "z" applied where given.
inline Vector3 WithAxes(const TweenArgs& args, Vector3 base) {
    if (auto x = args.GetFloat("x")) base.x = *x;
    if (auto y = args.GetFloat("y")) base.y = *y;
    if (auto z = args.GetFloat("z")) base.z = *z;
    return base;
}

/// The key's vector if given, else `base` with "x"/"y"/"z" applied.
inline Vector3 TargetVector(const TweenArgs& args, std::string_view key, Vector3 base,
                            TransformPart part = TransformPart::Position) {
    return args.Has(key) ? VectorArg(args, key, base, part) : WithAxes(args, base);
}

/// "amount" as a vector (or "x"/"y"/"z" over `base`).
inline Vector3 AmountArg(const TweenArgs& args, Vector3 base) {
    if (auto* v = args.GetIf<Vector3>("amount")) return *v;
    return WithAxes(args, base);
}

/// `c` with "color" and then "r"/"g"/"b"/"a" applied where given.
inline Color Channels(const TweenArgs& args, Color c) {
    if (auto* col = args.GetIf<Color>("color")) c = *col;
    if (auto r = args.GetFloat("r")) c.r = *r;
    if (auto g = args.GetFloat("g")) c.g = *g;
    if (auto b = args.GetFloat("b")) c.b = *b;
    if (auto a = args.GetFloat("a")) c.a = *a;
    return c;
}

}  // namespace rs::tweenargs

namespace rs {

/// The colours of the object (and its descendants when asked), with `from` and `to` set to the current
/// colour.
std::vector<ColorSlot> CollectColorSlots(SceneObject& target, bool includeChildren, NamedValueColor which);

/// The audio source named by "audiosource", else the object's own; false when there is none.
bool FindAudioSlot(SceneObject& target, const TweenArgs& args, AudioSlot& out);

}  // namespace rs
