// The number text against its exact reference on a few thousand seeded inputs;
// tests/fuzz runs the same comparison on millions, outside the suite.

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "tests/number_text_reference.h"
#include "window/number_text.h"

namespace {

std::string describe(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", v,
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return text;
}

TEST(NumberTextProperty, FormatMatchesTheExactReference)
{
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<int> cents(0, 100000);
    std::uniform_int_distribution<int> nudge(-3, 3);
    for (int i = 0; i < 4000; ++i) {
        double v;
        switch (i % 4) {
        case 0:  // any finite double
            do v = std::bit_cast<double>(random()); while (!std::isfinite(v));
            break;
        case 1:  // on and around the half-cent boundaries
            v = (cents(random) + 0.5) / 100.0;
            for (int k = nudge(random); k != 0; k += k > 0 ? -1 : 1) v = std::nextafter(v, k > 0 ? 10.0 : -10.0);
            break;
        case 2:  // what the panel holds
            v = std::uniform_real_distribution<double>(0.0, 2.1)(random);
            break;
        default:  // frequencies and negatives
            v = std::uniform_real_distribution<double>(-5000.0, 5000.0)(random);
            break;
        }
        ASSERT_EQ(formatFixed2(v), reference::formatFixed2(v)) << describe(v);
    }
}

TEST(NumberTextProperty, ScannerMatchesTheExactReference)
{
    std::mt19937_64 random(14122026);
    const std::string alphabet = "0123456789012345678901234567890123456789..++--eEdDxXinaf \t";
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 30);
    std::uniform_int_distribution<int> exponent(-340, 320);
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        if (i % 2 == 0) {
            for (int n = length(random); n > 0; --n) text += alphabet[letter(random)];
        } else {  // well-formed numbers across the whole range, the edges included
            for (int n = 1 + length(random) % 20; n > 0; --n) text += static_cast<char>('0' + random() % 10);
            text.insert(random() % text.size(), ".");
            text += "e" + std::to_string(exponent(random));
        }
        const double got = scanDecimal(text.c_str()), want = reference::scanDecimal(text);
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
            << '"' << text << "\" gave " << describe(got) << ", expected " << describe(want);
    }
}

TEST(NumberTextProperty, ScannerFlushesExactlyBelowTheSmallestNormal)
{
    // Just below 2^-1022 the nearest double is 2^-1022 itself, but the text's
    // value is smaller: it reads as 0.
    EXPECT_EQ(scanDecimal("2.2250738585072012e-308"), 0.0);
    EXPECT_EQ(reference::scanDecimal("2.2250738585072012e-308"), 0.0);
    EXPECT_EQ(scanDecimal("2.2250738585072014e-308"), DBL_MIN);
    EXPECT_EQ(scanDecimal("1.7976931348623158e308"), DBL_MAX);  // rounds down to the largest
    EXPECT_EQ(scanDecimal("1.7976931348623159e308"), HUGE_VAL);  // past its half-way point
}

}  // namespace
