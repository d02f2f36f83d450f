// The arithmetic of the whole-second timers that run while the app is closed: restoring a count with the
// seconds since the app was closed, counting on without overflow, and the countdown labels.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace rs::timers {

/// `a + b`, held at the int range instead of overflowing.
inline int SaturatingAdd(int a, std::int64_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : static_cast<int>(sum));
}

/// The clamping rule: the stored count plus the elapsed seconds when that is in [0, limit), else the limit.
inline int Restore(int stored, int elapsed, int limit) {
    const std::int64_t sum = static_cast<std::int64_t>(stored) + elapsed;
    return sum >= 0 && sum < limit ? static_cast<int>(sum) : limit;
}

/// At least two digits.
inline std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

/// "MM:SS" of a number of seconds.
inline std::string MinutesSeconds(int left) {
    return TwoDigits(left / 60) + ":" + TwoDigits(left % 60);
}

/// "HH:MM:SS" of a number of seconds.
inline std::string HoursMinutesSeconds(int left) {
    return TwoDigits(left / 3600) + ":" + TwoDigits(left % 3600 / 60) + ":" + TwoDigits(left % 60);
}

}  // namespace rs::timers
