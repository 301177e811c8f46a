#include "platform/sound/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/sound/rate_filter.h"
#include "rate_taps.inc"

namespace platform {

namespace {

namespace rf = rate_filter;

constexpr int kTableSteps = 512;  // table entries per input frame of distance
constexpr long long kMaxPolyphases = 4096;
constexpr long long kHistoryKept = 4096;  // frames the filter no longer reaches, before they are dropped

// Four float lanes. Each lane is one of the four running sums; a lane's
// products and additions are IEEE float operations, the same bits as the same
// operations one at a time.
using Float4 = float __attribute__((vector_size(16)));

Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The four running sums of taps[j] * samples[j]: sum k takes j = k, k + 4,
// k + 8, ... in that order, any taps past a multiple of four go to sum 0, and
// the sums meet in double as (s0 + s1) + (s2 + s3). Two products at a time,
// so that the two chains of additions overlap.
void dot2(const float* taps0, const float* samples0, const float* taps1, const float* samples1, int count,
          double& out0, double& out1)
{
    Float4 a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        a += load4(taps0 + j) * load4(samples0 + j);
        b += load4(taps1 + j) * load4(samples1 + j);
    }
    float a0 = a[0], b0 = b[0];
    for (; j < count; ++j) {
        a0 += taps0[j] * samples0[j];
        b0 += taps1[j] * samples1[j];
    }
    out0 = (static_cast<double>(a0) + a[1]) + (static_cast<double>(a[2]) + a[3]);
    out1 = (static_cast<double>(b0) + b[1]) + (static_cast<double>(b[2]) + b[3]);
}

double tableTap(const std::vector<double>& table, double distance)
{
    const double d = std::abs(distance) * kTableSteps;
    const auto i = static_cast<size_t>(d);
    if (i + 1 >= table.size()) return 0.0;
    const double f = d - static_cast<double>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

RateConverter::RateConverter(int inRate, int inChannels, int outRate, int outChannels)
    : inChannels_(inChannels), outChannels_(outChannels),
      values_(inChannels == outChannels ? inChannels : 1), sameRate_(inRate == outRate)
{
    const long long g = std::gcd(inRate, outRate);
    step_ = inRate / g;
    phases_ = outRate / g;
    stepWhole_ = step_ / phases_;
    stepRemainder_ = step_ % phases_;
    cutoff_ = rf::cutoffFor(inRate, outRate);
    halfTaps_ = rf::halfTapsFor(cutoff_);
    if (phases_ == kBuiltPhases && halfTaps_ == kBuiltHalfTaps && cutoff_ == kBuiltCutoff) {
        taps_ = kBuiltTaps;  // computed when the program was built
    } else if (phases_ <= kMaxPolyphases) {
        polyphase_ = rf::polyphaseTaps(phases_, cutoff_, halfTaps_);
    } else {
        table_.resize(static_cast<size_t>(halfTaps_) * kTableSteps + 2);
        for (size_t i = 0; i < table_.size(); ++i)
            table_[i] = rf::windowedSinc(static_cast<double>(i) / kTableSteps, cutoff_, halfTaps_);
    }
    reset();
}

void RateConverter::reset()
{
    position_ = 0;
    remainder_ = 0;
    // Silence before the stream began.
    historyStart_ = -halfTaps_;
    lastSound_ = historyStart_ - 1;
    for (int c = 0; c < 2; ++c) history_[c].assign(c < values_ ? static_cast<size_t>(halfTaps_) : 0, 0.0f);
}

// Appends `frames` input frames to the history, mixed down or kept as one
// value per frame: the channels differ only when both sides are stereo.
void RateConverter::pull(int frames, const Source& source)
{
    scratch_.resize(static_cast<size_t>(frames) * inChannels_);
    source(scratch_.data(), frames);
    const size_t at = history_[0].size();
    for (int c = 0; c < values_; ++c) history_[c].resize(at + static_cast<size_t>(frames));
    long long newestSound = -1;
    if (values_ == inChannels_) {
        for (int c = 0; c < values_; ++c) {
            float* to = &history_[c][at];
            for (int f = 0; f < frames; ++f) {
                const int16_t v = scratch_[static_cast<size_t>(f) * inChannels_ + c];
                to[f] = v;
                if (v != 0) newestSound = std::max<long long>(newestSound, f);
            }
        }
    } else {
        float* to = &history_[0][at];
        for (int f = 0; f < frames; ++f) {
            const int16_t* frame = &scratch_[static_cast<size_t>(f) * inChannels_];
            float sum = 0.0f;
            for (int c = 0; c < inChannels_; ++c) sum += frame[c];
            to[f] = sum / static_cast<float>(inChannels_);
            if (to[f] != 0.0f) newestSound = f;
        }
    }
    if (newestSound >= 0) lastSound_ = historyStart_ + static_cast<long long>(at) + newestSound;
}

// Output frames [from, count) are silence: written as zeros, and the position
// moved past them with one division.
void RateConverter::skipSilence(int16_t* out, int from, int count)
{
    std::fill(out + static_cast<size_t>(from) * outChannels_, out + static_cast<size_t>(count) * outChannels_,
              int16_t{0});
    const long long moved = remainder_ + (count - from) * step_;
    position_ += moved / phases_;
    remainder_ = moved % phases_;
}

// The output values at `position` + remainder / phases_, by the interpolated
// table: products and sums in double, one tap after the other.
void RateConverter::interpolate(long long position, long long remainder, float* value) const
{
    const size_t first = static_cast<size_t>(position - historyStart_ - (halfTaps_ - 1));
    const double fraction = static_cast<double>(remainder) / phases_;
    double sum[2] = {0.0, 0.0};
    for (int j = 0; j < 2 * halfTaps_; ++j) {
        const double h = tableTap(table_, j - halfTaps_ + 1 - fraction);
        for (int c = 0; c < values_; ++c) sum[c] += h * history_[c][first + j];
    }
    for (int c = 0; c < values_; ++c) value[c] = static_cast<float>(sum[c]);
}

long long RateConverter::framesFor(long long frames) const
{
    // Output frame k lies at position_ + (remainder_ + k step) / phases and
    // needs its position plus the filter's reach pulled: within `frames` past
    // the newest frame pulled, that is while (remainder_ + k step) / phases
    // stays at or below `room`.
    const long long newest = historyStart_ + static_cast<long long>(history_[0].size()) - 1;
    const long long room = newest + frames - (sameRate_ ? 0 : halfTaps_) - position_;
    if (room < 0) return 0;
    return ((room + 1) * phases_ - remainder_ + step_ - 1) / step_;
}

void RateConverter::render(int16_t* out, int count, const Source& source)
{
    if (count <= 0) return;
    const int values = values_;
    const int outChannels = outChannels_;
    // Everything this call reaches, in one pull: up to the last output frame's
    // neighbourhood, and not one frame further.
    const long long lastPosition = position_ + (remainder_ + (count - 1) * step_) / phases_;
    const long long newest = historyStart_ + static_cast<long long>(history_[0].size()) - 1;
    const long long needed = lastPosition + (sameRate_ ? 0 : halfTaps_);
    if (newest < needed) pull(static_cast<int>(needed - newest), source);

    const int taps = 2 * halfTaps_;
    const float* polyphase = taps_ ? taps_ : polyphase_.empty() ? nullptr : polyphase_.data();
    // The value (or the two values) of output frame k, rounded once and
    // written to every output channel that takes it.
    auto put = [&](int k, const float* value) {
        int16_t* frame = out + static_cast<size_t>(k) * outChannels;
        if (values == 1) {
            const int16_t s = toSample(value[0]);
            for (int c = 0; c < outChannels; ++c) frame[c] = s;
        } else {
            for (int c = 0; c < outChannels; ++c) frame[c] = toSample(value[c]);
        }
    };
    auto advance = [&](long long& position, long long& remainder) {
        position += stepWhole_;
        remainder += stepRemainder_;
        if (remainder >= phases_) {
            remainder -= phases_;
            ++position;
        }
    };

    if (sameRate_) {
        for (int k = 0; k < count; ++k) {
            const size_t at = static_cast<size_t>(position_ - historyStart_);
            float value[2];
            for (int c = 0; c < values; ++c) value[c] = history_[c][at];
            put(k, value);
            advance(position_, remainder_);
        }
    } else if (polyphase) {
        for (int k = 0; k < count; ++k) {
            // Nothing but silence within the filter's reach: the sums are
            // zero, and so is the sample. The position only grows, so the
            // rest of this call is silent too.
            if (lastSound_ <= position_ - halfTaps_) {
                skipSilence(out, k, count);
                break;
            }
            const size_t first = static_cast<size_t>(position_ - historyStart_ - (halfTaps_ - 1));
            const float* t0 = polyphase + static_cast<size_t>(remainder_) * taps;
            float value[2];
            if (values == 1 && k + 1 < count) {
                // Two output frames at a time.
                long long nextPosition = position_, nextRemainder = remainder_;
                advance(nextPosition, nextRemainder);
                const size_t nextFirst = static_cast<size_t>(nextPosition - historyStart_ - (halfTaps_ - 1));
                const float* t1 = polyphase + static_cast<size_t>(nextRemainder) * taps;
                double s0, s1;
                dot2(t0, &history_[0][first], t1, &history_[0][nextFirst], taps, s0, s1);
                value[0] = static_cast<float>(s0);
                put(k, value);
                value[0] = static_cast<float>(s1);
                put(k + 1, value);
                position_ = nextPosition;
                remainder_ = nextRemainder;
                advance(position_, remainder_);
                ++k;
                continue;
            }
            if (values == 1) {
                double s0, unused;
                dot2(t0, &history_[0][first], t0, &history_[0][first], taps, s0, unused);
                value[0] = static_cast<float>(s0);
            } else {
                double s0, s1;
                dot2(t0, &history_[0][first], t0, &history_[1][first], taps, s0, s1);
                value[0] = static_cast<float>(s0);
                value[1] = static_cast<float>(s1);
            }
            put(k, value);
            advance(position_, remainder_);
        }
    } else {
        for (int k = 0; k < count; ++k) {
            if (lastSound_ <= position_ - halfTaps_) {
                skipSilence(out, k, count);
                break;
            }
            float value[2];
            interpolate(position_, remainder_, value);
            put(k, value);
            advance(position_, remainder_);
        }
    }

    // Drop what the filter no longer reaches, now and then.
    const long long oldestNeeded = position_ - halfTaps_;
    if (oldestNeeded - historyStart_ > kHistoryKept) {
        const long long drop = oldestNeeded - historyStart_;
        for (int c = 0; c < values; ++c) history_[c].erase(history_[c].begin(), history_[c].begin() + drop);
        historyStart_ += drop;
    }
}

}  // namespace platform
