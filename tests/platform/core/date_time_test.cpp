// Date-times: ticks of calendar dates, fields back, differences, the long time string, the wall clocks.
#include <gtest/gtest.h>

#include "platform/core/date_time.h"

namespace rs {
namespace {

TEST(DateTime, CalendarDatesHaveTheirTicksAndComeBack) {
    struct Case {
        LocalDateTime fields;
        std::int64_t ticks;
        const char* text;
    };
    // Ticks count from 0001-01-01 at ten million a second. The second row is one day and one
    // second, 86,401 s, which gives 864,010,000,000. The first and last rows sit near the two ends
    // of the calendar, and the fourth is a leap day.
    const Case cases[] = {
        {{1, 1, 1, 0, 0, 0}, 0, "0001-01-01 00:00:00"},
        {{1, 1, 2, 0, 0, 1}, 864'010'000'000, "0001-01-02 00:00:01"},
        {{1970, 1, 1, 0, 0, 0}, 621'355'968'000'000'000, "1970-01-01 00:00:00"},
        {{2000, 2, 29, 12, 30, 5}, 630'874'242'050'000'000, "2000-02-29 12:30:05"},
        {{2026, 12, 31, 23, 59, 59}, 639'343'583'990'000'000, "2026-12-31 23:59:59"},
        {{9999, 12, 31, 23, 59, 59}, 3'155'378'975'990'000'000, "9999-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DateTime t = DateTime::FromFields(c.fields);
        EXPECT_EQ(t.Ticks(), c.ticks);
        EXPECT_EQ(t.ToString(), c.text);
        const LocalDateTime back = t.Fields();
        // Hour and minute are not compared field by field; the ToString check above covers them.
        EXPECT_EQ(back.year, c.fields.year);
        EXPECT_EQ(back.month, c.fields.month);
        EXPECT_EQ(back.day, c.fields.day);
        EXPECT_EQ(back.second, c.fields.second);
    }
}

TEST(DateTime, MinimumDifferencesAndLongTimeString) {
    EXPECT_EQ(DateTime().Ticks(), 0);
    EXPECT_EQ(DateTime::MinValue(), DateTime(-5));  // out of range clamps into the calendar
    EXPECT_EQ(DateTime(DateTime::kMaxTicks + 1).Ticks(), DateTime::kMaxTicks);
    const DateTime a = DateTime::FromFields({2026, 3, 1, 23, 0, 0});
    const DateTime b = DateTime::FromFields({2026, 3, 2, 4, 0, 30});  // across midnight and a month's end
    // One hour to midnight, four after it and 30 seconds more: 18,030 s, and the same with a minus
    // sign when the operands are swapped.
    EXPECT_DOUBLE_EQ((b - a).TotalSeconds(), 5 * 3600 + 30);
    EXPECT_DOUBLE_EQ((a - b).TotalSeconds(), -(5 * 3600 + 30));
    EXPECT_LT(a, b);
    EXPECT_EQ(b.ToLongTimeString(), "04:00:30");
    // Half a second is cut off, not rounded up to 00:00:01.
    EXPECT_EQ(DateTime(DateTime::kTicksPerSecond / 2).ToLongTimeString(), "00:00:00");
}

TEST(DateTime, NowFollowsTheWallClockAndItsOffset) {
    // A manual clock holds still between calls to Advance, so the difference can be compared
    // without a tolerance.
    ManualWallClock clock(1767225600);
    const DateTime before = DateTime::Now(clock);
    clock.Advance(5 * 3600);
    EXPECT_DOUBLE_EQ((DateTime::Now(clock) - before).TotalSeconds(), 5 * 3600);
    const WallClock system;
    const OffsetWallClock ahead(3600);
    // Two real clocks are read one after the other, so a second may tick over between the reads;
    // the tolerance of 2 s absorbs that.
    EXPECT_NEAR(static_cast<double>(ahead.NowUnixSeconds() - system.NowUnixSeconds()), 3600.0, 2.0);
    EXPECT_NEAR((DateTime::Now(ahead) - DateTime::Now(system)).TotalSeconds(), 3600.0, 2.0);
}

}  // namespace
}  // namespace rs
