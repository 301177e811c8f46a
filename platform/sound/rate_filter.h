#pragma once
// The rate converter's filter: a Kaiser-windowed sinc, and the taps of every
// phase of a polyphase converter. Shared by the converter and by the build-time
// generator of its most used table, so that both compute the same bits. Any
// thread: pure functions.

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::rate_filter {

inline constexpr int kHalfTaps = 16;        // input frames on each side at full bandwidth
inline constexpr double kKaiserBeta = 8.6;  // about 85 dB of stopband
inline constexpr double kPassband = 0.92;   // of the lower rate's Nyquist frequency

// The zeroth-order modified Bessel function, for the Kaiser window.
inline double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The filter's value `distance` input frames from its centre, for a cutoff given
// as a fraction of the input's Nyquist frequency; zero from halfTaps on.
inline double windowedSinc(double distance, double cutoff, int halfTaps)
{
    const double t = std::abs(distance);
    if (t >= halfTaps) return 0.0;
    const double x = M_PI * cutoff * t;
    const double sinc = t == 0.0 ? 1.0 : std::sin(x) / x;
    const double r = t / halfTaps;
    static const double i0Beta = besselI0(kKaiserBeta);
    return cutoff * sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
}

// Going down in rate, the filter narrows to the output's band and widens in
// time to keep its sharpness.
inline double cutoffFor(int inRate, int outRate)
{
    return kPassband * std::min(1.0, static_cast<double>(outRate) / inRate);
}
inline int halfTapsFor(double cutoff) { return static_cast<int>(std::ceil(kHalfTaps * kPassband / cutoff)); }

// Phase p (of `phases`) holds the taps for an output frame p / phases of an
// input frame past input frame n, applied to input frames n - halfTaps + 1 ..
// n + halfTaps in that order.
inline std::vector<float> polyphaseTaps(long long phases, double cutoff, int halfTaps)
{
    std::vector<float> taps;
    taps.reserve(static_cast<size_t>(phases) * 2 * halfTaps);
    for (long long phase = 0; phase < phases; ++phase) {
        const double fraction = static_cast<double>(phase) / phases;
        for (int j = -halfTaps + 1; j <= halfTaps; ++j)
            taps.push_back(static_cast<float>(windowedSinc(j - fraction, cutoff, halfTaps)));
    }
    return taps;
}

}  // namespace platform::rate_filter
