// The ease table, the designer names of eases and loops, and their lookup.
#include "platform/tween/ease.h"

#include <array>
#include <cctype>

#include "platform/tween/ease_curves.h"

namespace rs {

namespace {

using namespace easecurves;

// Indexed by the numeric value of EaseType, so the order must follow the enum exactly: EaseOutExpo
// is 16 and entry 16 is OutExpo.
constexpr std::array<EaseFunction, 33> kFunctions = {
    InQuad,  OutQuad,   InOutQuad,  InCubic,    OutCubic,     InOutCubic, InQuart,   OutQuart,    InOutQuart,
    InQuint, OutQuint,  InOutQuint, InSine,     OutSine,      InOutSine,  InExpo,    OutExpo,     InOutExpo,
    InCirc,  OutCirc,   InOutCirc,  Linear,     Spring,       InBounce,   OutBounce, InOutBounce, InBack,
    OutBack, InOutBack, InElastic,  OutElastic, InOutElastic, Punch};

// Same order as kFunctions and EaseType, since ParseEaseType turns the index of a match into the
// enum value.
constexpr const char* kEaseNames[] = {
    "easeInQuad",     "easeOutQuad",      "easeInOutQuad",  "easeInCubic", "easeOutCubic",  "easeInOutCubic",
    "easeInQuart",    "easeOutQuart",     "easeInOutQuart", "easeInQuint", "easeOutQuint",  "easeInOutQuint",
    "easeInSine",     "easeOutSine",      "easeInOutSine",  "easeInExpo",  "easeOutExpo",   "easeInOutExpo",
    "easeInCirc",     "easeOutCirc",      "easeInOutCirc",  "linear",      "spring",        "easeInBounce",
    "easeOutBounce",  "easeInOutBounce",  "easeInBack",     "easeOutBack", "easeInOutBack", "easeInElastic",
    "easeOutElastic", "easeInOutElastic", "punch"};
// Catches a missing or surplus name, but not two entries in the wrong order.
static_assert(std::size(kEaseNames) == kFunctions.size());

// Follows the order of LoopType, as ParseLoopType casts the index.
constexpr const char* kLoopNames[] = {"none", "loop", "pingPong"};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower needs a value in the unsigned char range, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// The pointer only selects the overload by type and is not read, so a null pointer will do.
std::span<const char* const> EnumNames(EaseType*) {
    return kEaseNames;
}

std::span<const char* const> EnumNames(LoopType*) {
    return kLoopNames;
}

// A value outside the enum gets the default curve instead of reading past the table.
EaseFunction GetEaseFunction(EaseType type) {
    auto i = static_cast<std::size_t>(type);
    return i < kFunctions.size() ? kFunctions[i] : OutExpo;
}

// On an unknown name out keeps its old value.
bool ParseEaseType(std::string_view name, EaseType& out) {
    for (std::size_t i = 0; i < std::size(kEaseNames); ++i) {
        if (EqualsIgnoreCase(name, kEaseNames[i])) {
            out = static_cast<EaseType>(i);
            return true;
        }
    }
    return false;
}

// "pingpong" matches entry 2 and gives LoopType::PingPong; with no match out is left alone.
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
