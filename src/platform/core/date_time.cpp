/*
 * Converts between calendar fields and ticks by way of a day number counted from 0001-01-01.
 * DaysFromCivil and CivilFromDays undo each other and start their years on 1 March, which puts the
 * leap day at the end of a year. FromFields and Fields combine that with the time of day, and the
 * text methods format what Fields returns.
 */
#include "platform/core/date_time.h"

#include <cstdio>

namespace rs {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 0001-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since 1 March, with months numbered from March = 0 to February = 11. For 0001-01-01 the
    // shifted year is 0 and the month 10, so (153 * 10 + 2) / 5 = 306, and taking off 306 below
    // gives day 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    constexpr std::int64_t kDaysFrom0000_03_01To0001_01_01 = 306;
    return era * 146097 + doe - kDaysFrom0000_03_01To0001_01_01;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    const std::int64_t z = days + 306;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the last day of an
    // era: 146096 becomes 145999 and gives year 399, where 146000 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

DateTime DateTime::FromFields(const LocalDateTime& f) {
    const std::int64_t days = DaysFromCivil(f.year, f.month, f.day);
    const std::int64_t seconds = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
    return DateTime(seconds * kTicksPerSecond);
}

DateTime DateTime::Now(const WallClock& clock) {
    return FromFields(clock.NowLocal());
}

LocalDateTime DateTime::Fields() const {
    // Drops the fraction of a second. The constructor keeps ticks_ from being negative, so the
    // divisions and remainders here round down.
    const std::int64_t seconds = ticks_ / kTicksPerSecond;
    LocalDateTime f;
    CivilFromDays(seconds / kSecondsPerDay, f.year, f.month, f.day);
    const std::int64_t inDay = seconds % kSecondsPerDay;
    f.hour = static_cast<int>(inDay / 3600);
    f.minute = static_cast<int>(inDay % 3600 / 60);
    f.second = static_cast<int>(inDay % 60);
    return f;
}

std::string DateTime::ToLongTimeString() const {
    const LocalDateTime f = Fields();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", f.hour, f.minute, f.second);
    return buf;
}

std::string DateTime::ToString() const {
    const LocalDateTime f = Fields();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return buf;
}

}  // namespace rs
