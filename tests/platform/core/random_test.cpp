// The seeded random source: range rules, the unit shapes and determinism per seed.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <set>

#include "platform/core/random_source.h"

namespace rs {
namespace {

// Draws many values from seeded RandomSource objects and checks their bounds, shapes and
// repeatability. Fixed seeds make each run see the same draws, so a failure can be reproduced.
// Integer ranges leave out the maximum, and an empty or reversed range returns its first argument,
// as Range(5, 2) gives 5. Float ranges may return either end.
TEST(Random, IntegerMaximumIsExclusiveAndFloatMaximumInclusive) {
    RandomSource r(42);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = r.Range(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 7);
        seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(r.Range(5, 5), 5);
    EXPECT_EQ(r.Range(5, 2), 5);
    for (int i = 0; i < 100; ++i) {
        // The width of this range does not fit in an int, so a signed subtraction of the ends
        // would overflow.
        int v = r.Range(INT_MIN, INT_MAX);
        EXPECT_LT(v, INT_MAX);
    }

    // Between two neighbouring floats only the ends can come out: both do.
    const float lo = 1.0f, hi = std::nextafter(1.0f, 2.0f);
    std::set<float> ends;
    for (int i = 0; i < 200; ++i)
        ends.insert(r.Range(lo, hi));
    EXPECT_EQ(ends, (std::set<float>{lo, hi}));
    EXPECT_EQ(r.Range(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 1000; ++i) {
        float v = r.value();
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}

TEST(Random, WideFloatRangesStayInside) {
    RandomSource r(7);
    // For the first range hi - lo overflows to infinity, so scaling a fraction by the width would
    // leave the range.
    const std::pair<float, float> ranges[] = {{-FLT_MAX, FLT_MAX}, {-1e30f, 3e38f}, {1.0f, 1.0000001f}};
    for (auto [lo, hi] : ranges) {
        for (int i = 0; i < 1000; ++i) {
            float v = r.Range(lo, hi);
            ASSERT_TRUE(v >= lo && v <= hi) << v << " outside [" << lo << ", " << hi << "]";
        }
    }
}

TEST(Random, UnitShapesAndRotations) {
    RandomSource r(3);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_LE(r.insideUnitCircle().sqrMagnitude(), 1.0f);
        ASSERT_LE(r.insideUnitSphere().sqrMagnitude(), 1.0f);
        ASSERT_NEAR(r.onUnitSphere().magnitude(), 1.0f, 1e-5f);
        Quaternion q = r.rotation();
        ASSERT_NEAR(Quaternion::Dot(q, q), 1.0f, 1e-5f);
    }
}

TEST(Random, TheSameSeedGivesTheSameSequence) {
    RandomSource a(99), b(99), c(100);
    bool differs = false;
    for (int i = 0; i < 50; ++i) {
        int va = a.Range(0, 1000);
        EXPECT_EQ(va, b.Range(0, 1000));
        differs |= va != c.Range(0, 1000);
        EXPECT_EQ(a.Range(-5.0f, 5.0f), b.Range(-5.0f, 5.0f));
        // The discarded draw keeps c in step with a and b.
        c.Range(-5.0f, 5.0f);
    }
    EXPECT_TRUE(differs);
    // Reseeding must drop the state left by the hundred draws above.
    a.Seed(99);
    RandomSource fresh(99);
    EXPECT_EQ(a.Range(0, 1000000), fresh.Range(0, 1000000));
}

}  // namespace
}  // namespace rs
