// The flag/integer conversions and the linear map that the settings panel and stage code use.
#include <gtest/gtest.h>

#include <cmath>

#include "arstage/boolean_extensions.h"
#include "arstage/math_helper.h"

namespace rs {
namespace {

// Truth here means non-zero. The case 2 has its lowest bit clear and the negative cases have the
// sign bit set, so neither a low-bit test nor a greater-than-zero test would pass the table.
TEST(BooleanExtensions, FlagsBecomeZeroOrOneAndAnyNonZeroIsTrue) {
    EXPECT_EQ(BooleanExtensions::ToInt(true), 1);
    EXPECT_EQ(BooleanExtensions::ToInt(false), 0);
    struct Case {
        int value;
        bool expected;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{-3, true}, Case{2, true}, Case{INT32_MIN, true}}) {
        EXPECT_EQ(BooleanExtensions::ToBool(c.value), c.expected) << c.value;
    }
    // The round trip normalises rather than restores: -3 becomes true and comes back as 1.
    EXPECT_EQ(BooleanExtensions::ToInt(BooleanExtensions::ToBool(-3)), 1);
}

TEST(MathHelper, MapsLinearlyWithoutClamping) {
    struct Case {
        float x, inMin, inMax, outMin, outMax, expected;
    };
    // The case 15 runs past the output range to 150. Either range may descend: 0.5 within 1..0 is
    // halfway, so it lands on 0 in -1..1.
    for (Case c : {Case{5, 0, 10, 0, 100, 50}, Case{0, 0, 10, 0, 100, 0}, Case{10, 0, 10, 0, 100, 100},
                   Case{15, 0, 10, 0, 100, 150}, Case{-1, -1, 1, 10, 20, 10}, Case{2, 0, 4, 100, 0, 50},
                   Case{0.5f, 1, 0, -1, 1, 0}}) {
        EXPECT_FLOAT_EQ(MathHelper::Map(c.x, c.inMin, c.inMax, c.outMin, c.outMax), c.expected)
            << c.x << " in [" << c.inMin << ", " << c.inMax << "]";
    }
    // An input range of zero width has no slope, so callers must rule out inMin == inMax
    // themselves.
    EXPECT_FALSE(std::isfinite(MathHelper::Map(1, 2, 2, 0, 1)));
}

}  // namespace
}  // namespace rs
