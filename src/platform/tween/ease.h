// Ease curves of the tween library and its loop types. Every curve maps progress t in [0, 1] to an
// interpolation factor that is 0 at t = 0 and 1 at t = 1 (punch returns to 0), overshooting in between
// for back, elastic, spring and bounce. Designer data names them in lower camel case ("easeOutExpo").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace rs {

enum class EaseType : std::uint8_t {
    EaseInQuad,
    EaseOutQuad,
    EaseInOutQuad,
    EaseInCubic,
    EaseOutCubic,
    EaseInOutCubic,
    EaseInQuart,
    EaseOutQuart,
    EaseInOutQuart,
    EaseInQuint,
    EaseOutQuint,
    EaseInOutQuint,
    EaseInSine,
    EaseOutSine,
    EaseInOutSine,
    EaseInExpo,
    EaseOutExpo,
    EaseInOutExpo,
    EaseInCirc,
    EaseOutCirc,
    EaseInOutCirc,
    Linear,
    Spring,
    EaseInBounce,
    EaseOutBounce,
    EaseInOutBounce,
    EaseInBack,
    EaseOutBack,
    EaseInOutBack,
    EaseInElastic,
    EaseOutElastic,
    EaseInOutElastic,
    Punch,
};

/// The library's default curve.
inline constexpr EaseType kDefaultEase = EaseType::EaseOutExpo;

enum class LoopType : std::uint8_t { None, Loop, PingPong };

std::span<const char* const> EnumNames(EaseType*);
std::span<const char* const> EnumNames(LoopType*);

using EaseFunction = float (*)(float t);

/// The curve of an ease type (never null).
EaseFunction GetEaseFunction(EaseType type);
inline float Ease(EaseType type, float t) {
    return GetEaseFunction(type)(t);
}

/// Ease type from its designer name, ignoring case ("easeoutexpo", "EaseOutExpo"); false if unknown.
bool ParseEaseType(std::string_view name, EaseType& out);
/// Loop type from "none", "loop" or "pingPong", ignoring case; false if unknown.
bool ParseLoopType(std::string_view name, LoopType& out);

}  // namespace rs
