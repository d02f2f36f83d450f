// Robert Penner's easing equations in normalized form, plus the spring and punch curves.
#include "platform/tween/ease.h"

#include <array>
#include <cctype>
#include <cmath>

#include "platform/core/mathf.h"

namespace rs {

namespace {

constexpr float kPi = Mathf::PI;
constexpr float kBack = 1.70158f;
constexpr float kElasticPeriod = 0.3f;

float Linear(float t) {
    return t;
}
float InQuad(float t) {
    return t * t;
}
float OutQuad(float t) {
    return -t * (t - 2.0f);
}
float InOutQuad(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t;
    t -= 1.0f;
    return -0.5f * (t * (t - 2.0f) - 1.0f);
}
float InCubic(float t) {
    return t * t * t;
}
float OutCubic(float t) {
    t -= 1.0f;
    return t * t * t + 1.0f;
}
float InOutCubic(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t;
    t -= 2.0f;
    return 0.5f * (t * t * t + 2.0f);
}
float InQuart(float t) {
    return t * t * t * t;
}
float OutQuart(float t) {
    t -= 1.0f;
    return -(t * t * t * t - 1.0f);
}
float InOutQuart(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t * t;
    t -= 2.0f;
    return -0.5f * (t * t * t * t - 2.0f);
}
float InQuint(float t) {
    return t * t * t * t * t;
}
float OutQuint(float t) {
    t -= 1.0f;
    return t * t * t * t * t + 1.0f;
}
float InOutQuint(float t) {
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * t * t * t * t * t;
    t -= 2.0f;
    return 0.5f * (t * t * t * t * t + 2.0f);
}
float InSine(float t) {
    return 1.0f - std::cos(t * kPi * 0.5f);
}
float OutSine(float t) {
    return std::sin(t * kPi * 0.5f);
}
float InOutSine(float t) {
    return -0.5f * (std::cos(kPi * t) - 1.0f);
}
float InExpo(float t) {
    return t <= 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f));
}
float OutExpo(float t) {
    return t >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
}
float InOutExpo(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * std::pow(2.0f, 10.0f * (t - 1.0f));
    return 0.5f * (2.0f - std::pow(2.0f, -10.0f * (t - 1.0f)));
}
float InCirc(float t) {
    return -(std::sqrt(std::fmax(0.0f, 1.0f - t * t)) - 1.0f);
}
float OutCirc(float t) {
    t -= 1.0f;
    return std::sqrt(std::fmax(0.0f, 1.0f - t * t));
}
float InOutCirc(float t) {
    t *= 2.0f;
    if (t < 1.0f) return -0.5f * (std::sqrt(std::fmax(0.0f, 1.0f - t * t)) - 1.0f);
    t -= 2.0f;
    return 0.5f * (std::sqrt(std::fmax(0.0f, 1.0f - t * t)) + 1.0f);
}
float Spring(float t) {
    t = Mathf::Clamp01(t);
    return (std::sin(t * kPi * (0.2f + 2.5f * t * t * t)) * std::pow(1.0f - t, 2.2f) + t) *
           (1.0f + 1.2f * (1.0f - t));
}
float OutBounce(float t) {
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
float InBounce(float t) {
    return 1.0f - OutBounce(1.0f - t);
}
float InOutBounce(float t) {
    if (t < 0.5f) return InBounce(t * 2.0f) * 0.5f;
    return OutBounce(t * 2.0f - 1.0f) * 0.5f + 0.5f;
}
float InBack(float t) {
    return t * t * ((kBack + 1.0f) * t - kBack);
}
float OutBack(float t) {
    t -= 1.0f;
    return t * t * ((kBack + 1.0f) * t + kBack) + 1.0f;
}
float InOutBack(float t) {
    const float s = kBack * 1.525f;
    t *= 2.0f;
    if (t < 1.0f) return 0.5f * (t * t * ((s + 1.0f) * t - s));
    t -= 2.0f;
    return 0.5f * (t * t * ((s + 1.0f) * t + s) + 2.0f);
}
float InElastic(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = kElasticPeriod / 4.0f;
    t -= 1.0f;
    return -(std::pow(2.0f, 10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod));
}
float OutElastic(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = kElasticPeriod / 4.0f;
    return std::pow(2.0f, -10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod) + 1.0f;
}
float InOutElastic(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float s = kElasticPeriod / 4.0f;
    t = t * 2.0f - 1.0f;
    if (t < 0.0f)
        return -0.5f * (std::pow(2.0f, 10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod));
    return std::pow(2.0f, -10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod) * 0.5f + 1.0f;
}
float Punch(float t) {
    if (t <= 0.0f || t >= 1.0f) return 0.0f;
    return std::pow(2.0f, -10.0f * t) * std::sin(t * (2.0f * kPi) / kElasticPeriod);
}

constexpr std::array<EaseFunction, 33> kFunctions = {
    InQuad,  OutQuad,   InOutQuad,  InCubic,    OutCubic,     InOutCubic, InQuart,   OutQuart,    InOutQuart,
    InQuint, OutQuint,  InOutQuint, InSine,     OutSine,      InOutSine,  InExpo,    OutExpo,     InOutExpo,
    InCirc,  OutCirc,   InOutCirc,  Linear,     Spring,       InBounce,   OutBounce, InOutBounce, InBack,
    OutBack, InOutBack, InElastic,  OutElastic, InOutElastic, Punch};

constexpr const char* kEaseNames[] = {
    "easeInQuad",     "easeOutQuad",      "easeInOutQuad",  "easeInCubic", "easeOutCubic",  "easeInOutCubic",
    "easeInQuart",    "easeOutQuart",     "easeInOutQuart", "easeInQuint", "easeOutQuint",  "easeInOutQuint",
    "easeInSine",     "easeOutSine",      "easeInOutSine",  "easeInExpo",  "easeOutExpo",   "easeInOutExpo",
    "easeInCirc",     "easeOutCirc",      "easeInOutCirc",  "linear",      "spring",        "easeInBounce",
    "easeOutBounce",  "easeInOutBounce",  "easeInBack",     "easeOutBack", "easeInOutBack", "easeInElastic",
    "easeOutElastic", "easeInOutElastic", "punch"};
static_assert(std::size(kEaseNames) == kFunctions.size());

constexpr const char* kLoopNames[] = {"none", "loop", "pingPong"};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::span<const char* const> EnumNames(EaseType*) {
    return kEaseNames;
}

std::span<const char* const> EnumNames(LoopType*) {
    return kLoopNames;
}

EaseFunction GetEaseFunction(EaseType type) {
    auto i = static_cast<std::size_t>(type);
    return i < kFunctions.size() ? kFunctions[i] : OutExpo;
}

bool ParseEaseType(std::string_view name, EaseType& out) {
    for (std::size_t i = 0; i < std::size(kEaseNames); ++i) {
        if (EqualsIgnoreCase(name, kEaseNames[i])) {
            out = static_cast<EaseType>(i);
            return true;
        }
    }
    return false;
}

bool ParseLoopType(std::string_view name, LoopType& out) {
    for (std::size_t i = 0; i < std::size(kLoopNames); ++i) {
        if (EqualsIgnoreCase(name, kLoopNames[i])) {
            out = static_cast<LoopType>(i);
            return true;
        }
    }
    return false;
}

}  // namespace rs
