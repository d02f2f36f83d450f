// Conversions between flags and the 0/1 integers that stored settings keep them as.
#pragma once

namespace rs {

struct BooleanExtensions {
    /// 1 for true, 0 for false.
    static constexpr int ToInt(bool value) { return value ? 1 : 0; }
    /// True for any non-zero value.
    static constexpr bool ToBool(int value) { return value != 0; }
};

}  // namespace rs
