#pragma once
// Streaming conversion of 16-bit PCM between sample rates and channel counts,
// for the software mixer (its device thread).
//
// The rate is converted exactly: output frame k is taken at input position
// k * inRate / outRate, tracked as a whole index and a remainder, so a long
// stream neither drifts nor loses frames. Each output value is the band-limited
// (Kaiser-windowed sinc) interpolation of its neighbourhood.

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

    // How many input frames past the one being played the filter needs to have.
    int lookahead() const { return halfTaps_; }

private:
    double filter(double distance) const;  // the windowed sinc, exactly
    double tap(double distance) const;     // ... from the table, interpolated
    void pull(int frames, const Source& source);

    int inChannels_, outChannels_;
    int values_;          // kept per input frame: 2 only when both sides are stereo
    long long step_;      // input rate / gcd: what each output frame adds
    long long phases_;    // output rate / gcd: the remainder's modulus
    bool sameRate_;
    int halfTaps_;
    double cutoff_;       // of the input's Nyquist frequency
    std::vector<double> table_;  // the windowed sinc over [0, halfTaps], finely sampled
    // When the rates' ratio has few phases (441 from 32 000 to 44 100 Hz), the
    // exact taps of every phase, phase by phase: 2 * halfTaps_ each.
    std::vector<float> polyphase_;
    long long position_ = 0;     // the input frame at or before the current output frame
    long long remainder_ = 0;    // ... and how far past it, in 1/phases_ of a frame
    long long historyStart_ = 0; // input index of history_[0]
    std::vector<float> history_; // input frames, one value per output channel group
    std::vector<int16_t> scratch_;
};

}  // namespace platform
