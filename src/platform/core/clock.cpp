/*
 * Reads the system's wall and steady clocks and splits Unix seconds into local calendar fields.
 */
#include "platform/core/clock.h"

#include <ctime>

namespace rs {

std::int64_t WallClock::NowUnixSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LocalDateTime WallClock::NowLocal() const {
    // Goes through the virtual call, so OffsetWallClock shifts local time without overriding this
    // method.
    return ToLocalDateTime(NowUnixSeconds());
}

double MonotonicClock::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

LocalDateTime ManualWallClock::NowLocal() const {
    return ToLocalDateTime(now_);
}

LocalDateTime ToLocalDateTime(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace rs
