// Ease curves against reference values of the standard equations, and the lookup of designer names.
#include <gtest/gtest.h>

#include <array>

#include "platform/tween/ease.h"

namespace rs {
namespace {

// Checks the ease functions against a table of known values, and the parsers that turn text into
// ease and loop types. Each row pairs a curve with its expected results at five evenly spaced
// times, and the first test walks the rows and compares them with what Ease returns. The second
// test feeds names in mixed case to the parsers and also checks what a failed parse leaves behind.
struct EaseRow {
    EaseType type;
    std::array<float, 5> at;  // t = 0, 0.25, 0.5, 0.75, 1
};

// Computed from the textbook (t, b, c, d) forms of each equation with b = 0, c = 1, d = 1.
const EaseRow kReference[] = {
    {EaseType::EaseInQuad, {0.000000f, 0.062500f, 0.250000f, 0.562500f, 1.000000f}},
    {EaseType::EaseOutQuad, {0.000000f, 0.437500f, 0.750000f, 0.937500f, 1.000000f}},
    {EaseType::EaseInOutQuad, {0.000000f, 0.125000f, 0.500000f, 0.875000f, 1.000000f}},
    {EaseType::EaseInCubic, {0.000000f, 0.015625f, 0.125000f, 0.421875f, 1.000000f}},
    {EaseType::EaseOutCubic, {0.000000f, 0.578125f, 0.875000f, 0.984375f, 1.000000f}},
    {EaseType::EaseInOutCubic, {0.000000f, 0.062500f, 0.500000f, 0.937500f, 1.000000f}},
    {EaseType::EaseInQuart, {0.000000f, 0.003906f, 0.062500f, 0.316406f, 1.000000f}},
    {EaseType::EaseOutQuart, {0.000000f, 0.683594f, 0.937500f, 0.996094f, 1.000000f}},
    {EaseType::EaseInOutQuart, {0.000000f, 0.031250f, 0.500000f, 0.968750f, 1.000000f}},
    {EaseType::EaseInQuint, {0.000000f, 0.000977f, 0.031250f, 0.237305f, 1.000000f}},
    {EaseType::EaseOutQuint, {0.000000f, 0.762695f, 0.968750f, 0.999023f, 1.000000f}},
    {EaseType::EaseInOutQuint, {0.000000f, 0.015625f, 0.500000f, 0.984375f, 1.000000f}},
    {EaseType::EaseInSine, {0.000000f, 0.076120f, 0.292893f, 0.617317f, 1.000000f}},
    {EaseType::EaseOutSine, {0.000000f, 0.382683f, 0.707107f, 0.923880f, 1.000000f}},
    {EaseType::EaseInOutSine, {0.000000f, 0.146447f, 0.500000f, 0.853553f, 1.000000f}},
    {EaseType::EaseInExpo, {0.000000f, 0.005524f, 0.031250f, 0.176777f, 1.000000f}},
    {EaseType::EaseOutExpo, {0.000000f, 0.823223f, 0.968750f, 0.994476f, 1.000000f}},
    {EaseType::EaseInOutExpo, {0.000000f, 0.015625f, 0.500000f, 0.984375f, 1.000000f}},
    {EaseType::EaseInCirc, {0.000000f, 0.031754f, 0.133975f, 0.338562f, 1.000000f}},
    {EaseType::EaseOutCirc, {0.000000f, 0.661438f, 0.866025f, 0.968246f, 1.000000f}},
    {EaseType::EaseInOutCirc, {0.000000f, 0.066987f, 0.500000f, 0.933013f, 1.000000f}},
    {EaseType::Linear, {0.000000f, 0.250000f, 0.500000f, 0.750000f, 1.000000f}},
    {EaseType::Spring, {0.000000f, 0.663337f, 1.051016f, 0.986345f, 1.000000f}},
    {EaseType::EaseInBounce, {0.000000f, 0.027344f, 0.234375f, 0.527344f, 1.000000f}},
    {EaseType::EaseOutBounce, {0.000000f, 0.472656f, 0.765625f, 0.972656f, 1.000000f}},
    {EaseType::EaseInOutBounce, {0.000000f, 0.117188f, 0.500000f, 0.882812f, 1.000000f}},
    {EaseType::EaseInBack, {0.000000f, -0.064137f, -0.087698f, 0.182590f, 1.000000f}},
    {EaseType::EaseOutBack, {0.000000f, 0.817410f, 1.087697f, 1.064137f, 1.000000f}},
    {EaseType::EaseInOutBack, {0.000000f, -0.099682f, 0.500000f, 1.099682f, 1.000000f}},
    {EaseType::EaseInElastic, {0.000000f, -0.005524f, -0.015625f, 0.088388f, 1.000000f}},
    {EaseType::EaseOutElastic, {0.000000f, 0.911612f, 1.015625f, 1.005524f, 1.000000f}},
    {EaseType::EaseInOutElastic, {0.000000f, -0.007813f, 0.500000f, 1.007812f, 1.000000f}},
    {EaseType::Punch, {0.000000f, -0.153093f, -0.027063f, 0.000000f, 0.000000f}},
};

TEST(Ease, EveryTypeMatchesItsReferenceAtFivePoints) {
    constexpr float kT[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // Ties the table to the enum's list of names: a new ease type without a row, or a row too
    // many, stops the test here, before the loop runs.
    ASSERT_EQ(std::size(kReference), EnumNames(static_cast<EaseType*>(nullptr)).size());
    for (const auto& row : kReference) {
        // Enum value used as an index, so the names must be listed in the order of the values,
        // starting at 0.
        const char* name = EnumNames(static_cast<EaseType*>(nullptr))[static_cast<int>(row.type)];
        for (int i = 0; i < 5; ++i) {
            // The table is rounded to six decimals, which the tolerance covers. It is still tight
            // enough to pin the ends: the bare formula for EaseOutExpo, 1 - 2^(-10t), gives
            // 0.823223 at 0.25 but 0.999023 at 1, where the table wants 1. Punch is the one row
            // that ends at 0 instead of 1.
            EXPECT_NEAR(Ease(row.type, kT[i]), row.at[i], 2e-5f) << name << " at t = " << kT[i];
        }
    }
}

TEST(Ease, DefaultIsEaseOutExpoAndNamesParseIgnoringCase) {
    EXPECT_EQ(kDefaultEase, EaseType::EaseOutExpo);
    const std::pair<const char*, EaseType> names[] = {{"easeOutExpo", EaseType::EaseOutExpo},
                                                      {"EASEINOUTBACK", EaseType::EaseInOutBack},
                                                      {"linear", EaseType::Linear},
                                                      {"Spring", EaseType::Spring},
                                                      {"punch", EaseType::Punch},
                                                      {"easeInElastic", EaseType::EaseInElastic}};
    for (const auto& [text, type] : names) {
        // Linear is also the expected result for "linear", so for that entry it is the return
        // value that shows the parse worked.
        EaseType parsed = EaseType::Linear;
        EXPECT_TRUE(ParseEaseType(text, parsed)) << text;
        EXPECT_EQ(parsed, type) << text;
    }
    // Begins at a value other than the first test default, so that a failed parse which wrote to
    // its output would show up. Callers can therefore preset a default and keep it when the name
    // is unknown.
    EaseType untouched = EaseType::Spring;
    EXPECT_FALSE(ParseEaseType("easeOutWobble", untouched));
    EXPECT_EQ(untouched, EaseType::Spring);

    LoopType loop = LoopType::None;
    // All lower case here, while the tween tests pass "pingPong"; both spellings must give the
    // same loop type.
    EXPECT_TRUE(ParseLoopType("pingpong", loop));
    EXPECT_EQ(loop, LoopType::PingPong);
    EXPECT_FALSE(ParseLoopType("forever", loop));
}

}  // namespace
}  // namespace rs
