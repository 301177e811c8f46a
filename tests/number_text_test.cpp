/*
 * Checks the panel's two number conversions against fixed tables: formatFixed2 turns a double into
 * the two-decimal text a field shows, and scanDecimal reads the longest decimal prefix of a text
 * into a double. A third test chains them as a repaint does, showing a value and reading its text
 * back, so the stored value becomes the rounded one. Every expected value is compared with
 * EXPECT_EQ, so a result one ulp off fails.
 */
#include "window/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The 17-digit step decides the cases near a half: 1.005 is stored just below it, and its 17-digit
// form 1.0049999999999999 still rounds down to 1.00, while 1.115 reaches 1.1150000000000000 and
// rounds up to 1.12.
TEST(FormatFixed2, RoundsThe17DigitFormHalfAwayFromZero)
{
    // Only "0.00" fills the width of four exactly, so the leading space shows only on " inf" and "
    // nan".
    struct {
        double value;
        std::string text;
    } cases[] = {
        {0.125, "0.13"},   // exactly half: away from zero
        {-0.125, "-0.13"},
        {0.995, "1.00"},   // double lies below 0.995, its 17-digit form does not
        {1.115, "1.12"},
        {2.675, "2.67"},   // 17-digit form 2.6749999999999998
        {1.005, "1.00"},
        {0.005, "0.01"},
        {0.00499, "0.00"},
        {0.0, "0.00"},
        {-0.0, "0.00"},    // negative zero has no sign on screen
        {1.0, "1.00"},
        {2.0 / 3.0, "0.67"},
        {1.0 / 3.0, "0.33"},
        {0.4, "0.40"},
        {2.1, "2.10"},
        {440.0, "440.00"},
        {3658.2, "3658.20"},
        {-1.5, "-1.50"},
        {99.995, "100.00"},
        {0.0049999999999999999, "0.01"},  // the double is 0.005000000000000000104
        {1e22, "10000000000000000000000.00"},
        {DBL_MAX, "17976931348623157" + std::string(292, '0') + ".00"},
        {DBL_TRUE_MIN, "0.00"},
        {std::numeric_limits<double>::infinity(), " inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), " nan"},
    };
    // Streaming the input value names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(formatFixed2(c.value), c.text) << c.value;
}

// A missing exponent after e or d leaves the mantissa, a space after the sign ends the read with
// nothing, and values below DBL_MIN, such as 2.225073858507201e-308, read as zero rather than as a
// subnormal.
TEST(ScanDecimal, ReadsTheLongestDecimalPrefix)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},          {"abc", 0},        {"1e-1", 0.1},      {"1d-1", 0.1},
        {"1E+2", 100},    {"1D2", 100},      {"inf", 0},         {"nan", 0},
        {"infinity", 0},  {"0x1", 0},        {"1e", 1},          {"1e+", 1},
        {"1e-", 1},       {".", 0},          {"-", 0},           {"+", 0},
        {"-.", 0},        {"1.5abc", 1.5},   {"2.2.3", 2.2},     {"1e-310", 0},
        {" \t\n\v\f\r1.5", 1.5},             {".5", 0.5},        {"5.", 5},
        {"+7", 7},        {"- 1", 0},        {"1 e5", 1},        {"0.125", 0.125},
        {"0.995", 0.995}, {"00000.00001e5", 1},                  {"1e400", kInf},
        {"-1e400", -kInf}, {"1e99999999999999999999", kInf},     {"1e-99999999999999999999", 0},
        {"0e99999", 0},   {"2.2250738585072014e-308", DBL_MIN},  {"2.225073858507201e-308", 0},
        {"1.7976931348623157e308", DBL_MAX}, {"1.8e308", kInf},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"2.2", 2.2},     {"2.1", 2.1},      {"1.", 1},          {"1e5x", 1e5},
    };
    for (const auto& c : cases) EXPECT_EQ(scanDecimal(c.text), c.value) << '"' << c.text << '"';
}

// A negative underflow reads as negative zero, while text with no digits reads as positive zero.
TEST(ScanDecimal, KeepsTheSignOfZero)
{
    EXPECT_TRUE(std::signbit(scanDecimal("-0")));
    EXPECT_TRUE(std::signbit(scanDecimal("-1e-310")));
    EXPECT_FALSE(std::signbit(scanDecimal("0")));
    EXPECT_FALSE(std::signbit(scanDecimal("x")));
}

// Each read-back is what the displayed text denotes, never the shown value itself: 2/3 shows as
// 0.67 and is read back as 0.67.
TEST(NumberText, ShownValuesReadBackAsTheirDisplay)
{
    // What the panel does on every repaint: show the value, read the text back.
    struct {
        double value;
        double readBack;
    } cases[] = {{2.0 / 3.0, 0.67}, {0.995, 1.0}, {0.125, 0.13}, {1.115, 1.12}, {-0.0, 0.0}};
    for (const auto& c : cases) {
        const double back = scanDecimal(formatFixed2(c.value).c_str());
        EXPECT_EQ(back, c.readBack) << c.value;
        // A negative zero is shown as "0.00", so after a round trip its sign is gone.
        EXPECT_FALSE(std::signbit(back)) << c.value;
    }
}

}  // namespace
