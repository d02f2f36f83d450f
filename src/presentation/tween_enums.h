// The enumerations a tween animation entry is made of: which library animation runs, which argument an
// argument record is, and which kind of value it carries. Designer data names them as written here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rs {

/// The tween library's animations, one per start operation.
enum class TypeOfAnimation : std::uint8_t {
    audioFrom,
    audioTo,
    audioUpdate,
    cameraFadeFrom,
    cameraFadeTo,
    colorFrom,
    colorTo,
    colorUpdate,
    fadeFrom,
    fadeTo,
    fadeUpdate,
    lookFrom,
    lookTo,
    lookUpdate,
    moveAdd,
    moveBy,
    moveFrom,
    moveTo,
    moveUpdate,
    punchPosition,
    punchRotation,
    punchScale,
    rotateAdd,
    rotateBy,
    rotateFrom,
    rotateTo,
    rotateUpdate,
    scaleAdd,
    scaleBy,
    scaleFrom,
    scaleTo,
    scaleUpdate,
    shakePosition,
    shakeRotation,
    shakeScale,
    stab,
    valueTo,
};
inline constexpr int kAnimationTypeCount = 37;

/// Every argument an animation can take; each has its own argument class except the ten kinds that name
/// a value variant (fromF, ..., scaleTransform), which exist for old data only.
enum class TypeOfArg : std::uint8_t {
    target,
    name,
    amountF,
    speed,
    fromF,
    from,
    fromVector2,
    fromColor,
    fromRect,
    toF,
    to,
    toVector2,
    toColor,
    toRect,
    amountVector3,
    rotationVector3,
    rotationTransform,
    scaleVector3,
    scaleTransform,
    lookTarget,
    axis,
    position,
    path,
    x,
    y,
    z,
    lookTime,
    lookAhead,
    space,
    color,
    r,
    g,
    b,
    a,
    alpha,
    namedColorValue,
    time,
    delay,
    audioSource,
    audioClip,
    volume,
    pitch,
    easeType,
    loopType,
    onStart,
    onStartTarget,
    onStartParams,
    onUpdate,
    onUpdateTarget,
    onUpdateParams,
    onComplete,
    onCompleteTarget,
    onCompleteParams,
    ignoreTimescale,
    includeChildren,
    orientToPath,
    moveToPath,
    isLocal,
};
inline constexpr int kArgKindCount = 58;

/// The kind of value an argument carries; it selects the value field of the argument record.
enum class DisplayType : std::uint8_t {
    Int,
    Float,
    Double,
    String,
    Bool,
    Color,
    SceneObject,
    Object,
    AudioSource,
    AudioClip,
    Vector3,
    Vector3Array,
    Vector2,
    Transform,
    TransformArray,
    Rect,
    EaseType,
    LoopType,
    NameColorValue,
    Space,
};
inline constexpr int kDisplayTypeCount = 20;

std::span<const char* const> EnumNames(TypeOfAnimation*);
std::span<const char* const> EnumNames(TypeOfArg*);
std::span<const char* const> EnumNames(DisplayType*);

/// The enumeration name of a value, or "#N" for a number outside the enumeration.
std::string EnumName(TypeOfAnimation value);
std::string EnumName(TypeOfArg value);
std::string EnumName(DisplayType value);

}  // namespace rs
