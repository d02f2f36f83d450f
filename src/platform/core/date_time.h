// A calendar date-time as the device's local clock shows it, counted in ticks of 100 ns since the first day
// of year 1; the difference of two is a TimeSpan. Timers that run while the app is closed store one.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/core/clock.h"

namespace rs {

struct TimeSpan {
    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    std::int64_t ticks = 0;
    double TotalSeconds() const { return static_cast<double>(ticks) / kTicksPerSecond; }
};

class DateTime {
  public:
    static constexpr std::int64_t kTicksPerSecond = TimeSpan::kTicksPerSecond;
    /// Ticks of 9999-12-31 23:59:59.9999999, the largest value.
    static constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;

    /// The minimum value (ticks 0, 0001-01-01 00:00:00).
    constexpr DateTime() = default;
    /// Ticks outside [0, kMaxTicks] are clamped into it.
    explicit constexpr DateTime(std::int64_t ticks)
        : ticks_(ticks < 0 ? 0 : (ticks > kMaxTicks ? kMaxTicks : ticks)) {}
    static constexpr DateTime MinValue() { return DateTime(); }
    /// Calendar fields (a valid date) as a date-time.
    static DateTime FromFields(const LocalDateTime& fields);
    /// The current local date-time of `clock`.
    static DateTime Now(const WallClock& clock);

    constexpr std::int64_t Ticks() const { return ticks_; }
    LocalDateTime Fields() const;
    /// "HH:MM:SS" on a 24-hour clock.
    std::string ToLongTimeString() const;
    /// "YYYY-MM-DD HH:MM:SS".
    std::string ToString() const;

    TimeSpan operator-(DateTime other) const { return {ticks_ - other.ticks_}; }
    auto operator<=>(const DateTime&) const = default;

  private:
    std::int64_t ticks_ = 0;
};

}  // namespace rs
