/*
 * Gives the tween enumerations their text names, both as whole lists and for single values. Each
 * enumeration has an array in which a value's number is its index, and the overloads of EnumNames
 * and EnumName pick the array by enumeration type. Numbers without a name are still given a
 * printable form, so error messages can show them.
 */
#include "presentation/tween_enums.h"

#include <string>

namespace rs {
namespace {

// Position is meaning here: moveTo stands at index 17 because its value is 17. A new name must go
// in at the same place as in the enumeration.
constexpr const char* kAnimationNames[] = {
    "audioFrom",  "audioTo",       "audioUpdate",   "cameraFadeFrom", "cameraFadeTo", "colorFrom",
    "colorTo",    "colorUpdate",   "fadeFrom",      "fadeTo",         "fadeUpdate",   "lookFrom",
    "lookTo",     "lookUpdate",    "moveAdd",       "moveBy",         "moveFrom",     "moveTo",
    "moveUpdate", "punchPosition", "punchRotation", "punchScale",     "rotateAdd",    "rotateBy",
    "rotateFrom", "rotateTo",      "rotateUpdate",  "scaleAdd",       "scaleBy",      "scaleFrom",
    "scaleTo",    "scaleUpdate",   "shakePosition", "shakeRotation",  "shakeScale",   "stab",
    "valueTo",
};
// Catches a missing or surplus name at compile time, but not two names that have changed places.
static_assert(std::size(kAnimationNames) == kAnimationTypeCount);

constexpr const char* kArgNames[] = {
    "target",
    "name",
    "amountF",
    "speed",
    "fromF",
    "from",
    "fromVector2",
    "fromColor",
    "fromRect",
    "toF",
    "to",
    "toVector2",
    "toColor",
    "toRect",
    "amountVector3",
    "rotationVector3",
    "rotationTransform",
    "scaleVector3",
    "scaleTransform",
    "lookTarget",
    "axis",
    "position",
    "path",
    "x",
    "y",
    "z",
    "lookTime",
    "lookAhead",
    "space",
    "color",
    "r",
    "g",
    "b",
    "a",
    "alpha",
    "namedColorValue",
    "time",
    "delay",
    "audioSource",
    "audioClip",
    "volume",
    "pitch",
    "easeType",
    "loopType",
    "onStart",
    "onStartTarget",
    "onStartParams",
    "onUpdate",
    "onUpdateTarget",
    "onUpdateParams",
    "onComplete",
    "onCompleteTarget",
    "onCompleteParams",
    "ignoreTimescale",
    "includeChildren",
    "orientToPath",
    "moveToPath",
    "isLocal",
};
static_assert(std::size(kArgNames) == kArgKindCount);

// Besides error texts, these spellings are what the argument writer stores as "typeOfDisplay", so
// changing one changes the saved data.
constexpr const char* kDisplayNames[] = {
    "Int",     "Float",        "Double",   "String",         "Bool",
    "Color",   "SceneObject",  "Object",   "AudioSource",    "AudioClip",
    "Vector3", "Vector3Array", "Vector2",  "Transform",      "TransformArray",
    "Rect",    "EaseType",     "LoopType", "NameColorValue", "Space",
};
static_assert(std::size(kDisplayNames) == kDisplayTypeCount);

/// Numbers outside an enumeration reach here from designer data given as numbers.
template <std::size_t N>
std::string NameOrNumber(const char* const (&names)[N], unsigned value) {
    // There are 37 animation names, so 36 gives "valueTo" and 37 gives "#37". A negative number
    // becomes a large unsigned one and also takes the second path.
    return value < N ? names[value] : "#" + std::to_string(value);
}

}  // namespace

// The unnamed pointer only selects the overload and is never read. The returned span views a
// static array, so it stays valid for the whole run.
std::span<const char* const> EnumNames(TypeOfAnimation*) {
    return kAnimationNames;
}
std::span<const char* const> EnumNames(TypeOfArg*) {
    return kArgNames;
}
std::span<const char* const> EnumNames(DisplayType*) {
    return kDisplayNames;
}

std::string EnumName(TypeOfAnimation value) {
    return NameOrNumber(kAnimationNames, static_cast<unsigned>(value));
}
std::string EnumName(TypeOfArg value) {
    return NameOrNumber(kArgNames, static_cast<unsigned>(value));
}
// Accepts any number the enumeration can hold; the bounds test is left to NameOrNumber.
std::string EnumName(DisplayType value) {
    return NameOrNumber(kDisplayNames, static_cast<unsigned>(value));
}

}  // namespace rs
