#include "platform/sound/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform {

namespace {

constexpr int kHalfTaps = 16;          // input frames on each side at full bandwidth
constexpr int kTableSteps = 512;       // table entries per input frame of distance
constexpr double kKaiserBeta = 8.6;    // about 85 dB of stopband
constexpr double kPassband = 0.92;     // of the lower rate's Nyquist frequency
constexpr long long kMaxPolyphases = 4096;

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

// Four running sums instead of one: the additions need not wait on each other.
double dot(const float* taps, const float* samples, int stride, int count)
{
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        s0 += taps[j] * samples[j * stride];
        s1 += taps[j + 1] * samples[(j + 1) * stride];
        s2 += taps[j + 2] * samples[(j + 2) * stride];
        s3 += taps[j + 3] * samples[(j + 3) * stride];
    }
    for (; j < count; ++j) s0 += taps[j] * samples[j * stride];
    return (static_cast<double>(s0) + s1) + (static_cast<double>(s2) + s3);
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
    if (phases_ <= kMaxPolyphases) {
        for (long long phase = 0; phase < phases_; ++phase) {
            const double fraction = static_cast<double>(phase) / phases_;
            for (int j = -halfTaps_ + 1; j <= halfTaps_; ++j)
                polyphase_.push_back(static_cast<float>(filter(j - fraction)));
        }
    } else {
        table_.resize(static_cast<size_t>(halfTaps_) * kTableSteps + 2);
        for (size_t i = 0; i < table_.size(); ++i) table_[i] = filter(static_cast<double>(i) / kTableSteps);
    }
    reset();
}

double RateConverter::filter(double distance) const
{
    const double t = std::abs(distance);
    if (t >= halfTaps_) return 0.0;
    const double x = M_PI * cutoff_ * t;
    const double sinc = t == 0.0 ? 1.0 : std::sin(x) / x;
    const double r = t / halfTaps_;
    static const double i0Beta = besselI0(kKaiserBeta);
    return cutoff_ * sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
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
    if (count <= 0) return;
    const int values = values_;
    // Everything this call reaches, in one pull: up to the last output frame's
    // neighbourhood, and not one frame further.
    const long long lastPosition = position_ + (remainder_ + (count - 1) * step_) / phases_;
    const long long newest = historyStart_ + static_cast<long long>(history_.size()) / values - 1;
    const long long needed = lastPosition + (sameRate_ ? 0 : halfTaps_);
    if (newest < needed) pull(static_cast<int>(needed - newest), source);

    for (int k = 0; k < count; ++k) {
        float value[2] = {0.0f, 0.0f};
        const size_t base = static_cast<size_t>(position_ - historyStart_) * values;
        if (sameRate_) {
            for (int c = 0; c < values; ++c) value[c] = history_[base + c];
        } else {
            double sum[2] = {0.0, 0.0};
            const size_t first = base - static_cast<size_t>(halfTaps_ - 1) * values;
            if (!polyphase_.empty()) {
                const float* taps = &polyphase_[static_cast<size_t>(remainder_) * 2 * halfTaps_];
                for (int c = 0; c < values; ++c) sum[c] = dot(taps, &history_[first + c], values, 2 * halfTaps_);
            } else {
                const double fraction = static_cast<double>(remainder_) / phases_;
                for (int j = 0; j < 2 * halfTaps_; ++j) {
                    const double h = tap(j - halfTaps_ + 1 - fraction);
                    for (int c = 0; c < values; ++c) sum[c] += h * history_[first + j * values + c];
                }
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
