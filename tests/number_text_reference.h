#pragma once
// An exact, independent reference for the panel's number text, by big-integer
// arithmetic alone: no C library conversion or rounding anywhere. Slow, plain,
// and meant to be obviously right.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// A non-negative integer, base 2^32, least significant word first.
struct Big {
    std::vector<uint32_t> w;

    static Big of(uint64_t v)
    {
        Big b;
        while (v) {
            b.w.push_back(static_cast<uint32_t>(v));
            v >>= 32;
        }
        return b;
    }
    bool zero() const { return w.empty(); }
    void trim()
    {
        while (!w.empty() && w.back() == 0) w.pop_back();
    }
    void mulSmall(uint32_t m)
    {
        uint64_t carry = 0;
        for (uint32_t& x : w) {
            const uint64_t p = static_cast<uint64_t>(x) * m + carry;
            x = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        if (carry) w.push_back(static_cast<uint32_t>(carry));
        trim();
    }
    void addSmall(uint32_t a)
    {
        uint64_t carry = a;
        for (size_t i = 0; carry && i < w.size(); ++i) {
            const uint64_t s = static_cast<uint64_t>(w[i]) + carry;
            w[i] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
        if (carry) w.push_back(static_cast<uint32_t>(carry));
    }
    uint32_t divSmall(uint32_t d)  // gives the remainder
    {
        uint64_t r = 0;
        for (size_t i = w.size(); i-- > 0;) {
            const uint64_t cur = (r << 32) | w[i];
            w[i] = static_cast<uint32_t>(cur / d);
            r = cur % d;
        }
        trim();
        return static_cast<uint32_t>(r);
    }
    void shiftLeft(long bits)
    {
        for (; bits >= 31; bits -= 31) mulSmall(1u << 31);
        if (bits > 0) mulSmall(1u << bits);
    }
    void mulPow(uint32_t base, long exponent)
    {
        for (long i = 0; i < exponent; ++i) mulSmall(base);
    }
    std::string decimal() const
    {
        if (w.empty()) return "0";
        Big t = *this;
        std::string s;
        while (!t.zero()) s += static_cast<char>('0' + t.divSmall(10));
        std::reverse(s.begin(), s.end());
        return s;
    }
    friend int compare(const Big& a, const Big& b)
    {
        if (a.w.size() != b.w.size()) return a.w.size() < b.w.size() ? -1 : 1;
        for (size_t i = a.w.size(); i-- > 0;)
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        return 0;
    }
};

// A finite positive double as m * 2^e with an integer m.
inline void decompose(double d, uint64_t& m, long& e)
{
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    const long biased = static_cast<long>((bits >> 52) & 0x7FF);
    m = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) {
        e = -1074;
    } else {
        m |= uint64_t{1} << 52;
        e = biased - 1075;
    }
}

// The exact decimal digits of a finite positive double and the power of ten
// of the last one: value = digits * 10^scale.
inline std::string exactDigits(double d, long& scale)
{
    uint64_t m;
    long e;
    decompose(d, m, e);
    Big b = Big::of(m);
    if (e >= 0) {
        b.shiftLeft(e);
        scale = 0;
    } else {
        b.mulPow(5, -e);  // m / 2^k = m * 5^k / 10^k
        scale = e;
    }
    return b.decimal();
}

// "%4.2f" as the panel shows numbers: the 17-significant-digit form rounded half
// up at the 18th digit, then two decimals with a 5 rounding away from zero.
inline std::string formatFixed2(double value)
{
    if (std::isnan(value) || std::isinf(value)) return "";  // not compared here
    if (value == 0) return "0.00";
    long scale;
    std::string digits = exactDigits(std::fabs(value), scale);
    // Keep 17 significant digits: drop the rest, rounding half up on the first dropped.
    if (digits.size() > 17) {
        const bool up = digits[17] >= '5';
        scale += static_cast<long>(digits.size()) - 17;
        digits.resize(17);
        if (up) {
            Big b;
            for (char c : digits) {
                b.mulSmall(10);
                b.addSmall(static_cast<uint32_t>(c - '0'));
            }
            b.addSmall(1);
            digits = b.decimal();
        }
    }
    // Now value = digits * 10^scale exactly; express it in thousandths.
    std::string thousandths = digits;
    if (scale + 3 >= 0) {
        thousandths += std::string(static_cast<size_t>(scale + 3), '0');
    } else {
        const long cut = -(scale + 3);
        thousandths = cut >= static_cast<long>(digits.size()) ? "0" : digits.substr(0, digits.size() - cut);
    }
    Big t;
    for (char c : thousandths) {
        t.mulSmall(10);
        t.addSmall(static_cast<uint32_t>(c - '0'));
    }
    const uint32_t last = t.divSmall(10);
    if (last >= 5) t.addSmall(1);
    std::string cents = t.decimal();
    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    std::string text = cents.substr(0, cents.size() - 2) + "." + cents.substr(cents.size() - 2);
    if (value < 0) text = "-" + text;  // a zero has no sign here: it returned above
    return text.size() < 4 ? std::string(4 - text.size(), ' ') + text : text;
}

// Is M * 10^E (decimal) less than, equal to or greater than m * 2^e (binary)?
inline int compareExact(const std::string& M, long E, uint64_t m, long e)
{
    Big left, right = Big::of(m);
    for (char c : M) {
        left.mulSmall(10);
        left.addSmall(static_cast<uint32_t>(c - '0'));
    }
    if (E >= 0) left.mulPow(10, E);
    else right.mulPow(10, -E);
    if (e >= 0) right.shiftLeft(e);
    else left.shiftLeft(-e);
    return compare(left, right);
}

// The double nearest to M * 10^E (ties to even), by exact comparison with the
// midpoints around a first guess: an infinity past the largest double, 0 below
// 2^-1022.
inline double nearestDouble(std::string M, long E)
{
    const size_t significant = M.find_first_not_of('0');
    if (significant == std::string::npos) return 0.0;
    M.erase(0, significant);  // leading zeros would spoil the first guess
    // Far outside the range of doubles there is nothing to compare.
    const long magnitude = static_cast<long>(M.size()) + E;  // value < 10^magnitude
    if (magnitude > 310) return HUGE_VAL;
    if (magnitude < -310) return 0.0;
    if (compareExact(M, E, 1, -1022) < 0) return 0.0;

    long double guess = 0;
    for (char c : M.substr(0, 40)) guess = guess * 10 + (c - '0');
    const long exponent = E + static_cast<long>(M.size()) - static_cast<long>(std::min<size_t>(M.size(), 40));
    guess *= std::pow(10.0L, static_cast<long double>(exponent));
    double d = guess > DBL_MAX ? DBL_MAX : static_cast<double>(guess);
    if (d < DBL_MIN) d = DBL_MIN;
    for (;;) {
        uint64_t m;
        long e;
        decompose(d, m, e);
        // Midpoints (2m - 1) * 2^(e-1) below and (2m + 1) * 2^(e-1) above; the
        // one below DBL_MIN's neighbourhood is irrelevant (0 was decided above).
        const int aboveUpper = compareExact(M, E, 2 * m + 1, e - 1);
        // Below a power of two the next double down is only half as far away.
        const bool powerOfTwo = m == (uint64_t{1} << 52);
        const int belowLower = d == DBL_MIN  ? 1
                               : powerOfTwo ? compareExact(M, E, 4 * m - 1, e - 2)
                                            : compareExact(M, E, 2 * m - 1, e - 1);
        if (aboveUpper > 0 || (aboveUpper == 0 && (m & 1))) {
            if (d == DBL_MAX) return HUGE_VAL;
            d = std::nextafter(d, HUGE_VAL);
        } else if (belowLower < 0 || (belowLower == 0 && (m & 1))) {
            d = std::nextafter(d, 0.0);
        } else {
            return d;
        }
    }
}

// The field scanner's reading of `text`, by its grammar and exact rounding.
inline double scanDecimal(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::string(" \t\n\v\f\r").find(text[i]) != std::string::npos) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string M;
    long pointShift = 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            M += text[i];
            digits = true;
            if (point) --pointShift;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0.0;
    long E = pointShift;
    if (i < text.size() && std::string("eEdD").find(text[i]) != std::string::npos) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            long x = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') x = std::min(x * 10 + (text[j++] - '0'), 1000000L);
            E += negativeExponent ? -x : x;
        }
    }
    const double magnitude = nearestDouble(M, E);
    return negative ? -magnitude : magnitude;
}

}  // namespace reference
