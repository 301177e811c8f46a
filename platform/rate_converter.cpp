#include "platform/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform {

namespace {

constexpr int kHalfTaps = 16;          // input frames on each side at full bandwidth
constexpr int kTableSteps = 512;       // table entries per input frame of distance
constexpr double kKaiserBeta = 8.6;    // about 85 dB of stopband
constexpr double kPassband = 0.92;     // of the lower rate's Nyquist frequency

// The zeroth-order modified Bessel function, for the Kaiser window.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

RateConverter::RateConverter(int inRate, int inChannels, int outRate, int outChannels)
    : inChannels_(inChannels), outChannels_(outChannels),
      values_(inChannels == outChannels ? inChannels : 1), sameRate_(inRate == outRate)
{
    const long long g = std::gcd(inRate, outRate);
    step_ = inRate / g;
    phases_ = outRate / g;
    // Going down in rate, the filter narrows to the output's band and widens in
    // time to keep its sharpness.
    cutoff_ = kPassband * std::min(1.0, static_cast<double>(outRate) / inRate);
    halfTaps_ = static_cast<int>(std::ceil(kHalfTaps * kPassband / cutoff_));
    table_.resize(static_cast<size_t>(halfTaps_) * kTableSteps + 2);
    const double i0Beta = besselI0(kKaiserBeta);
    for (size_t i = 0; i < table_.size(); ++i) {
        const double t = static_cast<double>(i) / kTableSteps;
        const double x = M_PI * cutoff_ * t;
        const double sinc = t == 0.0 ? 1.0 : std::sin(x) / x;
        const double r = std::min(1.0, t / halfTaps_);
        table_[i] = cutoff_ * sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
    }
    reset();
}

void RateConverter::reset()
{
    position_ = 0;
    remainder_ = 0;
    // Silence before the stream began.
    historyStart_ = -halfTaps_;
    history_.assign(static_cast<size_t>(halfTaps_) * values_, 0.0f);
}

double RateConverter::tap(double distance) const
{
    const double d = std::abs(distance) * kTableSteps;
    const auto i = static_cast<size_t>(d);
    if (i + 1 >= table_.size()) return 0.0;
    const double f = d - static_cast<double>(i);
    return table_[i] + (table_[i + 1] - table_[i]) * f;
}

// Appends `frames` input frames to the history, mixed down or kept as one
// value per frame: the channels differ only when both sides are stereo.
void RateConverter::pull(int frames, const Source& source)
{
    scratch_.resize(static_cast<size_t>(frames) * inChannels_);
    source(scratch_.data(), frames);
    for (int f = 0; f < frames; ++f) {
        const int16_t* frame = &scratch_[static_cast<size_t>(f) * inChannels_];
        if (values_ == inChannels_) {
            for (int c = 0; c < inChannels_; ++c) history_.push_back(frame[c]);
        } else {
            float sum = 0.0f;
            for (int c = 0; c < inChannels_; ++c) sum += frame[c];
            history_.push_back(sum / static_cast<float>(inChannels_));
        }
    }
}

void RateConverter::render(int16_t* out, int count, const Source& source)
{
    const int values = values_;
    for (int k = 0; k < count; ++k) {
        // The neighbourhood of the current position must be at hand.
        const long long newest = historyStart_ + static_cast<long long>(history_.size()) / values - 1;
        const long long needed = position_ + (sameRate_ ? 0 : halfTaps_);
        if (newest < needed) pull(static_cast<int>(needed - newest), source);

        float value[2] = {0.0f, 0.0f};
        const size_t base = static_cast<size_t>(position_ - historyStart_) * values;
        if (sameRate_) {
            for (int c = 0; c < values; ++c) value[c] = history_[base + c];
        } else {
            const double fraction = static_cast<double>(remainder_) / phases_;
            double sum[2] = {0.0, 0.0};
            for (int j = -halfTaps_ + 1; j <= halfTaps_; ++j) {
                const double h = tap(j - fraction);
                const size_t at = base + static_cast<size_t>(static_cast<long long>(j) * values);
                for (int c = 0; c < values; ++c) sum[c] += h * history_[at + c];
            }
            for (int c = 0; c < values; ++c) value[c] = static_cast<float>(sum[c]);
        }
        for (int c = 0; c < outChannels_; ++c) {
            const float v = value[values == 1 ? 0 : c];
            out[static_cast<size_t>(k) * outChannels_ + c] =
                static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
        }

        remainder_ += step_;
        position_ += remainder_ / phases_;
        remainder_ %= phases_;

        // Drop what the filter no longer reaches, now and then.
        const long long oldestNeeded = position_ - halfTaps_;
        if (oldestNeeded - historyStart_ > 4096) {
            const long long drop = oldestNeeded - historyStart_;
            history_.erase(history_.begin(), history_.begin() + drop * values);
            historyStart_ += drop;
        }
    }
}

}  // namespace platform
