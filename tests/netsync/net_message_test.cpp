// The message text codec: real numbers exactly as printf "%.7G" writes them and strtof reads them,
// integers, field splitting, the argument encodings and routing targets.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "netsync/net_message.h"

namespace rs {
namespace {

// The reference text for the writer's checks. "%G" keeps seven significant digits, drops trailing
// zeros and switches to exponent form for exponents below -4 or from 7 upwards, so 1e-5f gives
// "1E-05" and 12345675.0f gives "1.234568E+07".
std::string Printf7G(float f) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.7G", static_cast<double>(f));
    return buf;
}

// Compares our text and reading of `f` with "%.7G" and strtof; returns a description of the first mismatch.
std::string CheckAgainstLibc(float f) {
    const std::string ours = RealText(f);
    const std::string theirs = Printf7G(f);
    if (ours != theirs) return "format " + theirs + " got " + ours;
    float parsed = 0.0f;
    if (!ParseReal(ours, parsed)) return "parse failed for " + ours;
    // The expected value is what the seven digits read back as, not `f` itself, since seven digits
    // do not identify every float: 16777215 is written "1.677722E+07" and reads as 16777220.
    const float expected = std::strtof(theirs.c_str(), nullptr);
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    if (std::bit_cast<std::uint32_t>(parsed) != std::bit_cast<std::uint32_t>(expected))
        return "parse " + ours + " got " + Printf7G(parsed);
    // Texts with more digits than ours, as other writers make them, read exactly too.
    char nine[64];
    // Nine significant digits are enough to identify any float, so this text exercises reading
    // without the loss that seven digits bring.
    std::snprintf(nine, sizeof(nine), "%.9G", static_cast<double>(f));
    if (!ParseReal(nine, parsed) ||
        std::bit_cast<std::uint32_t>(parsed) != std::bit_cast<std::uint32_t>(std::strtof(nine, nullptr)))
        return std::string("parse ") + nine + " got " + Printf7G(parsed);
    // An empty description means that all comparisons matched; the callers test for it with
    // empty().
    return {};
}

// Reading random 32-bit patterns as floats spreads the sample over all exponents, both signs and
// the subnormals, where a uniform range would give mostly large magnitudes. The second loop then
// covers everyday values.
TEST(NetRealText, MatchesPrintfOnALargeRandomSampleOfFloats) {
    std::mt19937 random(20240611);
    int checked = 0;
    for (int i = 0; i < 400'000; ++i) {
        // The cast is needed because the generator's result type may be wider than 32 bits, and
        // bit_cast demands equal sizes.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        // Infinities and NaNs take one pattern in 256, about 1,560 of the 400,000, and have their
        // own test below.
        if (!std::isfinite(f)) continue;
        const std::string problem = CheckAgainstLibc(f);
        ASSERT_TRUE(problem.empty()) << problem << " (bits " << std::bit_cast<std::uint32_t>(f) << ")";
        ++checked;
    }
    // Guards against the skip above swallowing the sample; the limit leaves ample room for the
    // non-finite patterns.
    EXPECT_GT(checked, 390'000);
    // Positions, angles and speeds of a match: the range that the common path serves.
    std::uniform_real_distribution<float> stage(-2000.0f, 2000.0f), unit(-1.0f, 1.0f);
    for (int i = 0; i < 200'000; ++i) {
        for (float f : {stage(random), unit(random)}) {
            const std::string problem = CheckAgainstLibc(f);
            ASSERT_TRUE(problem.empty()) << problem << " (bits " << std::bit_cast<std::uint32_t>(f) << ")";
        }
    }
}

TEST(NetRealText, MatchesPrintfWhereRoundingIsHardest) {
    // Around every power of ten (where the digit count and the exponent form change) and on exact ties
    // at the eighth digit, which round to even.
    std::vector<float> values = {0.0f,         -0.0f,       FLT_MIN,     FLT_MAX,    -FLT_MAX,
                                 FLT_TRUE_MIN, 12345675.0f, 12345685.0f, 9999999.0f, 9999999.5f,
                                 0.5f,         1.5f,        16777215.0f, 16777216.0f};
    for (int e = -45; e <= 38; ++e) {
        // Parsing the text gives the float nearest to the power, without the error that repeated
        // multiplication would gather. At the low end, 1E-45 gives the smallest subnormal.
        float p = std::strtof(("1E" + std::to_string(e)).c_str(), nullptr);
        // The power itself and two values just below the next one, where rounding to seven digits
        // may carry into a new leading digit.
        for (float nine : {p, p * 9.999999f, p * 9.9999995f}) {
            float x = nine;
            for (int k = 0; k < 8; ++k) {
                values.push_back(x);
                x = std::nextafter(x, 0.0f);
            }
            // Back to the start, now stepping upwards and storing the negated values, so both
            // sides of the boundary are covered and the minus sign is exercised too.
            x = nine;
            for (int k = 0; k < 8; ++k) {
                values.push_back(-x);
                x = std::nextafter(x, FLT_MAX);
            }
        }
    }
    for (float f : values) {
        // For 1E38 the products with the two factors overflow to infinity, which is skipped here.
        if (!std::isfinite(f)) continue;
        const std::string problem = CheckAgainstLibc(f);
        EXPECT_TRUE(problem.empty()) << problem;
    }
}

// With a comma format just the decimal mark changes: the digits, the rounding and the switch to
// exponent form stay as they are, and 1e7f, having no fraction, shows no mark.
TEST(NetRealText, WritesTheDevicesSeparatorAndSpellsSpecialValuesAsPrintf) {
    const NetNumberFormat comma = NetNumberFormat::WithDecimalSeparator(',');
    const std::vector<std::pair<float, std::string>> cases = {
        {0.5f, "0,5"}, {12.345678f, "12,34568"},     {1e-5f, "1E-05"}, {1e7f, "1E+07"}, {-1234.5f, "-1234,5"},
        {3.0f, "3"},   {12345675.0f, "1,234568E+07"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(RealText(value, comma), text);
    // The expected texts come from printf rather than from literals because the spelling of NaN
    // and its sign is left to the C library.
    EXPECT_EQ(RealText(std::nanf("")), Printf7G(std::nanf("")));
    EXPECT_EQ(RealText(-std::nanf("")), Printf7G(-std::nanf("")));
    EXPECT_EQ(RealText(INFINITY), Printf7G(INFINITY));
    EXPECT_EQ(RealText(-INFINITY), Printf7G(-INFINITY));
}

TEST(NetRealText, ReadsTheDeviceConventionAndRefusesWhatIsNotANumber) {
    const NetNumberFormat point;
    const NetNumberFormat comma = NetNumberFormat::WithDecimalSeparator(',');
    struct Case {
        std::string text;
        // Held by reference, so the two formats must be declared before the table and outlive it.
        const NetNumberFormat& format;
        bool ok;
        float value;
    };
    // Group marks before the decimal mark are dropped wherever they stand, so "1,,2" is 12. A text
    // in the other convention may therefore be accepted with another value: "12.5" under the comma
    // format is 125. A group mark with no digit before it or after the decimal mark is refused.
    // Too small a magnitude reads as a zero that keeps its sign, while too large a one is refused.
    const std::vector<Case> cases = {
        {" 12.5 ", point, true, 12.5f},
        {"+3", point, true, 3.0f},
        {"-0.5", point, true, -0.5f},
        {"\t7\r\n", point, true, 7.0f},
        {"1,234.5", point, true, 1234.5f},
        {"1,,2", point, true, 12.0f},
        {"5.", point, true, 5.0f},
        {".5", point, true, 0.5f},
        {"1e+3", point, true, 1000.0f},
        {"2E-2", point, true, 0.02f},
        {"1E-50", point, true, 0.0f},
        {"-1E-50", point, true, -0.0f},
        {"0,5", comma, true, 0.5f},
        {"1.234,5", comma, true, 1234.5f},
        {"0.5", comma, true, 5.0f},
        {"12.5", comma, true, 125.0f},
        {"0,5", point, true, 5.0f},
        {"", point, false, 0},
        {" ", point, false, 0},
        {".", point, false, 0},
        {",5", point, false, 0},
        {"1e", point, false, 0},
        {"1e+", point, false, 0},
        {"1.2.3", point, false, 0},
        {"1 2", point, false, 0},
        {"abc", point, false, 0},
        {"0x10", point, false, 0},
        {"--1", point, false, 0},
        {"1-", point, false, 0},
        {"1.5,0", point, false, 0},
        {"NaN", point, false, 0},
        {"nan", point, false, 0},
        {"INF", point, false, 0},
        {"Infinity", point, false, 0},
        {"1E+39", point, false, 0},
        {"-3.5E+38", point, false, 0},
        {"1e99999999999999", point, false, 0},
        {"1e-99999999999999", point, true, 0.0f},
    };
    for (const Case& c : cases) {
        // A marker value: a refused text must leave the output untouched, which the else branch
        // checks.
        float value = 42.0f;
        EXPECT_EQ(ParseReal(c.text, value, c.format), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
            // EXPECT_EQ holds for 0.0 and -0.0 alike, so the sign of "-1E-50" needs its own check.
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << "'" << c.text << "'";
        } else {
            EXPECT_EQ(value, 42.0f) << "'" << c.text << "'";
        }
    }
}

TEST(NetRealText, ReadsLongTextsExactly) {
    // More digits than a float needs, in both conventions, the comma one through the rewriting path.
    const std::string digits =
        "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899";
    const NetNumberFormat comma = NetNumberFormat::WithDecimalSeparator(',');
    std::string commaDigits = digits;
    commaDigits[1] = ',';
    float a = 0, b = 0;
    ASSERT_TRUE(ParseReal(digits, a));
    // The padding makes the text over 600 characters long, so neither the blanks nor the comma may
    // run into a length limit.
    ASSERT_TRUE(ParseReal(std::string(300, ' ') + commaDigits + std::string(300, ' '), b, comma));
    EXPECT_EQ(a, std::strtof(digits.c_str(), nullptr));
    EXPECT_EQ(b, a);
    // 1E-401 underflows to zero and is accepted; 1E+400 below overflows and is refused.
    EXPECT_TRUE(ParseReal("0." + std::string(400, '0') + "1", a));
    EXPECT_EQ(a, 0.0f);
    EXPECT_FALSE(ParseReal("1" + std::string(400, '0'), a));
}

// The accepted texts reach both ends of the 32-bit range, and one step past either end must be
// refused rather than wrapped. Digits outside ASCII are refused as well.
TEST(NetIntegerText, PlainDecimal) {
    const std::vector<std::pair<std::string, int>> good = {
        {"5", 5}, {" -7 ", -7}, {"+3", 3}, {"007", 7}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}};
    for (const auto& [text, value] : good) {
        int v = 0;
        EXPECT_TRUE(ParseInt(text, v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    for (const char* text : {"", " ", "-", "+", "2147483648", "-2147483649", "1.0", "1e3", "1 2", "0x1", "١",
                             "99999999999999999999999"}) {
        int v = 42;
        EXPECT_FALSE(ParseInt(text, v)) << text;
        EXPECT_EQ(v, 42);
    }
    std::string out;
    // INT32_MIN has no positive counterpart in an int, so an implementation that simply negates
    // the value would overflow here.
    AppendInt(out, INT32_MIN);
    EXPECT_EQ(out, "-2147483648");
}

// The number of fields is one more than the number of separators: "a||b|" has three and gives four
// fields, and the empty text still has one, empty, field.
TEST(NetFieldSplit, EmptyFieldsCountAndFieldZeroIsTheKind) {
    NetFields f = SplitNetFields("a||b|");
    ASSERT_EQ(f.count, 4u);
    EXPECT_EQ(f[0], "a");
    EXPECT_EQ(f[1], "");
    EXPECT_EQ(f[2], "b");
    EXPECT_EQ(f[3], "");
    EXPECT_EQ(SplitNetFields("").count, 1u);
    NetFields many = SplitNetFields(std::string(30, '|'));
    EXPECT_EQ(many.count, 31u);
    EXPECT_EQ(many[30], "");

    std::string_view field;
    ASSERT_TRUE(NetField("1|0_Heli|1|2", 1, field));
    EXPECT_EQ(field, "0_Heli");
    // Index 2 is past the last field, which is reported as false, unlike a field that is present
    // but empty.
    EXPECT_FALSE(NetField("1|0_Heli", 2, field));

    EXPECT_EQ(NetMessageKindOf("11|0|T|M|x"), 11);
    EXPECT_EQ(NetMessageKindOf(" 9 |x"), 9);
    EXPECT_EQ(NetMessageKindOf("hello"), kNetKindUnparsed);
    EXPECT_EQ(NetMessageKindOf(""), kNetKindUnparsed);
    EXPECT_EQ(NetMessageKindOf("|5"), kNetKindUnparsed);
}

// `hasField1` separates "1|", whose field one is present but empty, from "8", which has none;
// `field1` is empty in both. Field one is delivered even when the kind cannot be parsed, as in
// "hello|x".
TEST(NetFieldSplit, TheHeadIsTheKindAndFieldOneReadInOnePass) {
    struct Case {
        std::string_view message;
        int kind;
        bool hasField1;
        std::string_view field1;
    };
    const Case cases[] = {
        {"1|0_Heli|1|2", 1, true, "0_Heli"},
        {"8|7_Body", 8, true, "7_Body"},
        {"12|2|1|T|M|", 12, true, "2"},
        {"123|x", 123, true, "x"},  // longer than the usual two digits
        {"08|k|z", 8, true, "k"},
        {" 9 |x|y", 9, true, "x"},
        {"-3|x", -3, true, "x"},
        {"1|", 1, true, ""},
        {"1||x", 1, true, ""},
        {"8", 8, false, ""},
        {"17", 17, false, ""},
        {"hello|x", kNetKindUnparsed, true, "x"},
        {"1x|y", kNetKindUnparsed, true, "y"},
        {"", kNetKindUnparsed, false, ""},
        {"|5", kNetKindUnparsed, true, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message));
        const NetMessageHead head = ReadNetMessageHead(c.message);
        EXPECT_EQ(head.kind, c.kind);
        EXPECT_EQ(head.hasField1, c.hasField1);
        EXPECT_EQ(head.field1, c.field1);
        // The same as splitting the whole message.
        const NetFields f = SplitNetFields(c.message);
        int kind = kNetKindUnparsed;
        // The parsed number counts only on success; otherwise the head must carry the unparsed
        // marker.
        EXPECT_EQ(head.kind, ParseInt(f[0], kind) ? kind : kNetKindUnparsed);
        EXPECT_EQ(head.hasField1, f.count > 1);
        // For a message such as "8" the split holds a single field, so f[1] has to read as empty
        // although it lies past the count.
        EXPECT_EQ(head.field1, f[1]);
    }
}

// Kinds 10, 12 and 14 carry the target player in field one. Kinds 9 and 11 are refused even where
// that field is a number, since it means something else there.
TEST(NetFieldSplit, OnlyAddressedKindsHaveATarget) {
    int target = -5;
    EXPECT_TRUE(NetMessageTarget("10|2|1|T|RPC_RequestHealth", target));
    EXPECT_EQ(target, 2);
    EXPECT_TRUE(NetMessageTarget("12|0|1|T|M|", target));
    EXPECT_EQ(target, 0);
    EXPECT_TRUE(NetMessageTarget("14|1|1|T|M|a*b", target));
    EXPECT_EQ(target, 1);
    EXPECT_FALSE(NetMessageTarget("9|2|T|M", target));
    EXPECT_FALSE(NetMessageTarget("11|2|T|M|a", target));
    EXPECT_FALSE(NetMessageTarget("10|x|1|T|M", target));
    EXPECT_FALSE(NetMessageTarget("10", target));
}

TEST(NetArguments, SimpleListsAndComplexSets) {
    // Arguments are joined by '^' without escaping, so {"a^b"} and {"a", "b"} give the same text
    // and decode to two arguments.
    const std::vector<std::pair<StringArray, std::string>> simple = {
        {{}, ""}, {{"12.5"}, "12.5"}, {{"a", "b"}, "a^b"}, {{"", ""}, "^"}, {{"a^b"}, "a^b"}};
    for (const auto& [args, text] : simple)
        EXPECT_EQ(EncodeArgs(args), text);
    // The empty text decodes to one empty argument, not to none, so an empty list does not survive
    // the round trip.
    EXPECT_EQ(DecodeArgs(""), (StringArray{""}));
    EXPECT_EQ(DecodeArgs("a^b"), (StringArray{"a", "b"}));
    EXPECT_EQ(DecodeArgs("^"), (StringArray{"", ""}));

    const StringArrayList sets{{"Three", "Four"}, {"1.4", "1.5"}};
    EXPECT_EQ(EncodeArgSet(sets), "Three^Four*1.4^1.5");
    EXPECT_EQ(DecodeArgSet("Three^Four*1.4^1.5"), sets);
    EXPECT_EQ(EncodeArgSet({}), "");
    EXPECT_EQ(DecodeArgSet(""), (StringArrayList{{""}}));
    // '*' separates the lists of a set. An empty inner list keeps its place as nothing between two
    // marks and comes back as a list with one empty string.
    EXPECT_EQ(EncodeArgSet({{"a"}, {}, {"b"}}), "a**b");
    EXPECT_EQ(DecodeArgSet("a**b"), (StringArrayList{{"a"}, {""}, {"b"}}));
    EXPECT_EQ(DecodeArgSet("*"), (StringArrayList{{""}, {""}}));
}

// The kind opens the message and each later call puts a '|' before its value. A new writer on the
// same string replaces the old message instead of appending to it.
TEST(NetWriter, JoinsFieldsAndReusesItsBuffer) {
    std::string buffer;
    const NetNumberFormat format;
    NetMessageWriter(buffer, format)
        .Kind(NetMessageKind::Transform)
        .Text("0_Heli")
        .Real(1)
        .Real(2)
        .Real(3)
        .Real(0)
        .Real(90)
        .Real(0)
        .Text("null");
    EXPECT_EQ(buffer, "1|0_Heli|1|2|3|0|90|0|null");
    // The second message has 10 characters against 26 in the first, so it fits the existing
    // storage; an unchanged pointer shows that the buffer was not reallocated.
    const char* storage = buffer.data();
    NetMessageWriter(buffer, format)
        .Kind(NetMessageKind::RpcArgsComplex)
        .Text("1")
        .Text("T")
        .Text("M")
        .ArgSet({{"x"}});
    EXPECT_EQ(buffer, "13|1|T|M|x");
    EXPECT_EQ(buffer.data(), storage);
}

}  // namespace
}  // namespace rs
