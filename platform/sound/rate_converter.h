#pragma once
// Streaming conversion of 16-bit PCM between sample rates and channel counts,
// for the software mixer (on its render thread).
//
// The rate is converted exactly: output frame k is taken at input position
// k * inRate / outRate, tracked as a whole index and a remainder, so a long
// stream neither drifts nor loses frames. Each output value is the band-limited
// (Kaiser-windowed sinc) interpolation of its neighbourhood.
//
// The arithmetic is fixed, so that the output is the same bits however it is
// computed: with per-phase taps, a value is the float products of taps and
// samples gathered in four running float sums (taps j, j + 4, ... in one sum),
// which meet in double; a stretch whose filter reaches only silence is zero
// without being summed. With the interpolated table (rates whose ratio has
// too many phases), products and sums are in double, tap after tap.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class RateConverter {
public:
    // Delivers the next `count` input frames, interleaved 16-bit, into `frames`.
    using Source = std::function<void(int16_t* frames, int count)>;

    RateConverter(int inRate, int inChannels, int outRate, int outChannels);

    // Writes `count` output frames, interleaved, pulling input as it needs it.
    void render(int16_t* out, int count, const Source& source);
    // Forgets the input heard so far, as if the stream started anew.
    void reset();

    // How many output frames render could write now if the source had only
    // `frames` more input frames to give: each output frame needs its
    // neighbourhood pulled, up to lookahead() frames past its position.
    long long framesFor(long long frames) const;

    // How many input frames past the one being played the filter needs to have.
    int lookahead() const { return halfTaps_; }
    // How many input frames it has pulled past the one being played.
    long long pulledAhead() const
    {
        return std::max(0LL, historyStart_ + static_cast<long long>(history_[0].size()) - position_);
    }

private:
    void pull(int frames, const Source& source);
    void skipSilence(int16_t* out, int from, int count);
    void interpolate(long long position, long long remainder, float* value) const;

    int inChannels_, outChannels_;
    int values_;              // kept per input frame: 2 only when both sides are stereo
    long long step_;          // input rate / gcd: what each output frame adds
    long long phases_;        // output rate / gcd: the remainder's modulus
    long long stepWhole_;     // step_ as whole frames ...
    long long stepRemainder_; // ... and the rest, so that a frame's step needs no division
    bool sameRate_;
    int halfTaps_;
    double cutoff_;           // of the input's Nyquist frequency
    std::vector<double> table_;  // the windowed sinc over [0, halfTaps], finely sampled
    // When the rates' ratio has few phases (441 from 32 000 to 44 100 Hz), the
    // exact taps of every phase, phase by phase: 2 * halfTaps_ each. Either the
    // table built with the program or polyphase_.
    const float* taps_ = nullptr;
    std::vector<float> polyphase_;
    long long position_ = 0;     // the input frame at or before the current output frame
    long long remainder_ = 0;    // ... and how far past it, in 1/phases_ of a frame
    long long historyStart_ = 0; // input index of each history's element 0
    long long lastSound_ = 0;    // the newest input frame that is not silent
    // Input frames, one history per value kept (each channel apart, so that a
    // channel's samples lie side by side for the dot products).
    std::vector<float> history_[2];
    std::vector<int16_t> scratch_;
};

// What the converter writes for a filtered value: rounded to the nearest
// integer, halves away from zero (as lround rounds), and held to 16 bits.
inline int16_t toSample(float value)
{
    // Exact: a float plus one half is exact in double, and a tiny float's
    // inexact sum still lies on the right side of the next integer.
    const double v = static_cast<double>(value);
    const double r = v + std::copysign(0.5, v);  // -0 gives -0.5, which truncates to 0 as lround does
    return static_cast<int16_t>(std::max(-32768.0, std::min(r, 32767.0)));
}

}  // namespace platform
