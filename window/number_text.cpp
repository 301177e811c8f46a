#include "window/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSignificantDigits = 17;
constexpr std::size_t kMinWidth = 4;  // the 4 of "%4.2f"
// Every finite double's exact decimal expansion has at most 767 significant
// digits, so asking for more gives the exact value, which the rounding rule needs.
constexpr int kExactDigits = 800;

// Adds one to the decimal digit string, carrying; "99" becomes "100".
void incrementDigits(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The exact decimal expansion of a positive finite double: its digits and the
// power of ten of the first one (value = d.ddd... * 10^exponent).
struct ExactDecimal {
    std::string digits;
    int exponent;
};

ExactDecimal exactDecimal(double value)
{
    char buf[kExactDigits + 16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kExactDigits);
    const std::string exact(buf, res.ptr);  // d.ddd...e±x
    const std::size_t ePos = exact.find('e');
    return {exact.substr(0, 1) + exact.substr(2, ePos - 2), std::atoi(exact.c_str() + ePos + 1)};
}

std::string padLeft(std::string text, std::size_t width)
{
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

std::string formatFixed2(double value)
{
    if (std::isnan(value)) return padLeft(std::signbit(value) ? "-nan" : "nan", kMinWidth);
    if (std::isinf(value)) return padLeft(value < 0 ? "-inf" : "inf", kMinWidth);
    if (value == 0.0) return "0.00";

    auto [digits, exponent] = exactDecimal(std::fabs(value));

    // 17 significant digits, a 5 in the 18th rounding up.
    const bool roundUp17 = digits[kSignificantDigits] >= '5';
    digits.resize(kSignificantDigits);
    if (roundUp17) {
        incrementDigits(digits);
        if (digits.size() > kSignificantDigits) {
            digits.pop_back();
            ++exponent;
        }
    }

    // digits[i] weighs 10^(exponent - i); the hundredths digit is at exponent + 2,
    // the thousandths digit that decides the rounding at exponent + 3.
    const int hundredths = exponent + 2;
    std::string cents;
    if (hundredths >= 0) {
        for (int i = 0; i <= hundredths; ++i)
            cents += i < kSignificantDigits ? digits[i] : '0';
    } else {
        cents = "0";
    }
    const int decider = exponent + 3;
    if (decider >= 0 && decider < kSignificantDigits && digits[decider] >= '5') incrementDigits(cents);

    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    std::string text = cents.substr(0, cents.size() - 2) + "." + cents.substr(cents.size() - 2);
    if (value < 0) text.insert(0, "-");
    return padLeft(text, kMinWidth);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Exponents beyond this already overflow or underflow any double, however many
// digits the mantissa has; clamping keeps the conversion's arithmetic in range.
constexpr long kExponentClamp = 100000;

// Whether 0.digits * 10^scale (digits without leading zeros) lies below 2^-1022,
// exactly: a text just below it can round up to it, and must still read as 0.
bool belowSmallestNormal(std::string digits, long scale)
{
    auto [minDigits, minExponent] = exactDecimal(DBL_MIN);
    const long minScale = minExponent + 1;  // as 0.ddd * 10^minScale
    if (scale != minScale) return scale < minScale;
    minDigits.erase(minDigits.find_last_not_of('0') + 1);
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits < minDigits;  // same length or a prefix: the text order is the numeric one
}

}  // namespace

double scanDecimal(const char* text)
{
    const char* p = text;
    while (isSpace(*p)) ++p;

    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';

    std::string integerDigits, fractionDigits;
    while (isDigit(*p)) integerDigits += *p++;
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) fractionDigits += *p++;
    }
    if (integerDigits.empty() && fractionDigits.empty()) return 0.0;

    long exponent = 0;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
        if (isDigit(*q)) {
            while (isDigit(*q)) {
                exponent = std::min(exponent * 10 + (*q++ - '0'), kExponentClamp);
            }
            if (negativeExponent) exponent = -exponent;
        }
    }

    // Leading zeros carry no value; dropping them keeps the decimal exponent of
    // the first significant digit easy to find for the out-of-range cases.
    std::string mantissa = integerDigits + fractionDigits;
    long pointPosition = static_cast<long>(integerDigits.size());
    const std::size_t firstSignificant = mantissa.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return negative ? -0.0 : 0.0;
    mantissa.erase(0, firstSignificant);
    pointPosition -= static_cast<long>(firstSignificant);

    // The value is 0.mantissa * 10^(pointPosition + exponent).
    const long scale = pointPosition + exponent;
    double magnitude;
    if (scale > DBL_MAX_10_EXP + 1) {
        magnitude = HUGE_VAL;
    } else if (scale < DBL_MIN_10_EXP - 1) {
        magnitude = 0.0;
    } else {
        const std::string normalised = "0." + mantissa + "e" + std::to_string(scale);
        const auto res = std::from_chars(normalised.data(), normalised.data() + normalised.size(),
                                         magnitude, std::chars_format::scientific);
        if (res.ec == std::errc::result_out_of_range) magnitude = scale > 0 ? HUGE_VAL : 0.0;
    }
    if (magnitude < DBL_MIN || (magnitude == DBL_MIN && belowSmallestNormal(mantissa, scale))) magnitude = 0.0;
    return negative ? -magnitude : magnitude;
}
