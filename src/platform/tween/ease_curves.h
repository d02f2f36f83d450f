// The ease curves of the tween library, inline so that the runner's per-frame loop can use them directly:
// Robert Penner's easing equations in normalized form, plus the spring and punch curves.
#pragma once

#include <cmath>

#include "platform/core/mathf.h"
#include "platform/tween/ease.h"

namespace rs::easecurves {

inline constexpr float kPi = Mathf::PI;
// Strength of the pull past the ends in the back curves; this value gives an overshoot of about 10
// percent.
inline constexpr float kBack = 1.70158f;
// Length of one oscillation as a share of the progress: 0.3 gives a little over three swings from
// 0 to 1.
inline constexpr float kElasticPeriod = 0.3f;

inline float Linear(float t) {
    return t;
}
inline float InQuad(float t) {
    return t * t;
}
// The mirrored InQuad: at t = 0.5 it gives -0.5 * -1.5 = 0.75, where InQuad gives 0.25.
inline float OutQuad(float t) {
    return -t * (t - 2.0f);
}
// Doubling t lets each half run its own parabola, and both meet at 0.5. For t = 0.75 the doubled
// value 1.5 becomes 0.5 and the result is 0.875.
inline float InOutQuad(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t;
    t -= 1.0f;
    return -0.5f * (t * (t - 2.0f) - 1.0f);
}
inline float InCubic(float t) {
    return t * t * t;
}
inline float OutCubic(float t) {
    t -= 1.0f;
    return t * t * t + 1.0f;
}
// The second half shifts by 2 so that it ends at zero: t = 0.75 becomes -0.5 and gives 0.5 *
// (-0.125 + 2) = 0.9375.
inline float InOutCubic(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t;
    t -= 2.0f;
    return 0.5f * (t * t * t + 2.0f);
}
inline float InQuart(float t) {
    return t * t * t * t;
}
// An even power loses the sign of the shifted t, so the result is negated here, unlike in OutCubic
// and OutQuint.
inline float OutQuart(float t) {
    t -= 1.0f;
    return -(t * t * t * t - 1.0f);
}
inline float InOutQuart(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t * t;
    t -= 2.0f;
    return -0.5f * (t * t * t * t - 2.0f);
}
inline float InQuint(float t) {
    return t * t * t * t * t;
}
inline float OutQuint(float t) {
    t -= 1.0f;
    return t * t * t * t * t + 1.0f;
}
inline float InOutQuint(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t * t * t;
    t -= 2.0f;
    return 0.5f * (t * t * t * t * t + 2.0f);
}
inline float InSine(float t) {
    return 1.0f - std::cos(t * kPi * 0.5f);
}
inline float OutSine(float t) {
    return std::sin(t * kPi * 0.5f);
}
inline float InOutSine(float t) {
    return -0.5f * (std::cos(kPi * t) - 1.0f);
}
// The power is still 2^-10, about 0.001, at t = 0. The explicit test makes the curve start at
// exactly 0.
inline float InExpo(float t) {
    return t <= 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f));
}
// Without the test the curve would end at about 0.999 and a tween would stop just short of its
// goal.
inline float OutExpo(float t) {
    return t >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
}
inline float InOutExpo(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * std::pow(2.0f, 10.0f * (t - 1.0f));
    return 0.5f * (2.0f - std::pow(2.0f, -10.0f * (t - 1.0f)));
}
// fmax keeps the root's argument from going negative when t lies slightly outside 0 to 1, which
// would yield NaN.
inline float InCirc(float t) {
    return -(std::sqrt(std::fmax(0.0f, 1.0f - t * t)) - 1.0f);
}
inline float OutCirc(float t) {
    t -= 1.0f;
    return std::sqrt(std::fmax(0.0f, 1.0f - t * t));
}
inline float InOutCirc(float t) {
    t *= 2.0f;
    if (t < 1.0f) return -0.5f * (std::sqrt(std::fmax(0.0f, 1.0f - t * t)) - 1.0f);
    t -= 2.0f;
    return 0.5f * (std::sqrt(std::fmax(0.0f, 1.0f - t * t)) + 1.0f);
}
// The clamp is needed because std::pow of a negative base with exponent 2.2 is NaN. The sine term
// fades out with 1 - t, so at t = 1 the result is exactly 1.
inline float Spring(float t) {
    t = Mathf::Clamp01(t);
    return (std::sin(t * kPi * (0.2f + 2.5f * t * t * t)) * std::pow(1.0f - t, 2.2f) + t) *
           (1.0f + 1.2f * (1.0f - t));
}
// Four parabolas of the same steepness. 7.5625 is 2.75 squared, so the first reaches 1 at t = 1 /
// 2.75. The others are centred on their own t offset and dip to 0.75, 0.9375 and 0.984375, making
// each rebound smaller.
inline float OutBounce(float t) {
    if (t < 1.0f / 2.75f) return 7.5625f * t * t;
    if (t < 2.0f / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}
inline float InBounce(float t) {
    return 1.0f - OutBounce(1.0f - t);
}
// Each half is a complete bounce curve at half height: t = 0.25 takes InBounce(0.5) * 0.5.
inline float InOutBounce(float t) {
    if (t < 0.5f) return InBounce(t * 2.0f) * 0.5f;
    return OutBounce(t * 2.0f - 1.0f) * 0.5f + 0.5f;
}
// Negative while t is below kBack / (kBack + 1), about 0.63, which is the pull backwards before
// the move.
inline float InBack(float t) {
    return t * t * ((kBack + 1.0f) * t - kBack);
}
inline float OutBack(float t) {
    t -= 1.0f;
    return t * t * ((kBack + 1.0f) * t + kBack) + 1.0f;
}
inline float InOutBack(float t) {
    // Each half is drawn at half height, so the factor is raised to keep the overshoot near 10
    // percent.
    const float s = kBack * 1.525f;
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * (t * t * ((s + 1.0f) * t - s));
    t -= 2.0f;
    return 0.5f * (t * t * ((s + 1.0f) * t + s) + 2.0f);
}
// The quarter-period shift s puts the sine at -1 when t reaches 1, so the negated product arrives
// at 1. The tests at the ends remove the small remainder the power leaves at t = 0.
inline float InElastic(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = kElasticPeriod / 4.0f;
    t -= 1.0f;
    return -(std::pow(2.0f, 10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod));
}
inline float OutElastic(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = kElasticPeriod / 4.0f;
    return std::pow(2.0f, -10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod) + 1.0f;
}
// t is spread over -1 to 1, growing in the first half and dying away in the second. Both formulas
// give 0.5 at the middle, so the halves join.
inline float InOutElastic(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = kElasticPeriod / 4.0f;
    t = t * 2.0f - 1.0f;
    if (t < 0.0f)
        return -0.5f * (std::pow(2.0f, 10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod));
    return std::pow(2.0f, -10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod) * 0.5f + 1.0f;
}
// A fading swing around 0 without the phase shift of the elastic curves, so it starts at rest. The
// first peak is near t = 0.075, at about 0.59.
inline float Punch(float t) {
    if (t <= 0.0f || t >= 1.0f) return 0.0f;
    return std::pow(2.0f, -10.0f * t) * std::sin(t * (2.0f * kPi) / kElasticPeriod);
}

/// The curve of an ease type at t.
[[gnu::always_inline]] inline float Evaluate(EaseType type, float t) {
    // Must agree with the table behind GetEaseFunction. Without a default label, compilers can
    // warn when a new ease type has no case.
    switch (type) {
        case EaseType::EaseInQuad:
            return InQuad(t);
        case EaseType::EaseOutQuad:
            return OutQuad(t);
        case EaseType::EaseInOutQuad:
            return InOutQuad(t);
        case EaseType::EaseInCubic:
            return InCubic(t);
        case EaseType::EaseOutCubic:
            return OutCubic(t);
        case EaseType::EaseInOutCubic:
            return InOutCubic(t);
        case EaseType::EaseInQuart:
            return InQuart(t);
        case EaseType::EaseOutQuart:
            return OutQuart(t);
        case EaseType::EaseInOutQuart:
            return InOutQuart(t);
        case EaseType::EaseInQuint:
            return InQuint(t);
        case EaseType::EaseOutQuint:
            return OutQuint(t);
        case EaseType::EaseInOutQuint:
            return InOutQuint(t);
        case EaseType::EaseInSine:
            return InSine(t);
        case EaseType::EaseOutSine:
            return OutSine(t);
        case EaseType::EaseInOutSine:
            return InOutSine(t);
        case EaseType::EaseInExpo:
            return InExpo(t);
        case EaseType::EaseOutExpo:
            return OutExpo(t);
        case EaseType::EaseInOutExpo:
            return InOutExpo(t);
        case EaseType::EaseInCirc:
            return InCirc(t);
        case EaseType::EaseOutCirc:
            return OutCirc(t);
        case EaseType::EaseInOutCirc:
            return InOutCirc(t);
        case EaseType::Linear:
            return Linear(t);
        case EaseType::Spring:
            return Spring(t);
        case EaseType::EaseInBounce:
            return InBounce(t);
        case EaseType::EaseOutBounce:
            return OutBounce(t);
        case EaseType::EaseInOutBounce:
            return InOutBounce(t);
        case EaseType::EaseInBack:
            return InBack(t);
        case EaseType::EaseOutBack:
            return OutBack(t);
        case EaseType::EaseInOutBack:
            return InOutBack(t);
        case EaseType::EaseInElastic:
            return InElastic(t);
        case EaseType::EaseOutElastic:
            return OutElastic(t);
        case EaseType::EaseInOutElastic:
            return InOutElastic(t);
        case EaseType::Punch:
            return Punch(t);
    }
    // Reached only for a value outside the enum; the fallback matches GetEaseFunction.
    return OutExpo(t);
}

}  // namespace rs::easecurves
