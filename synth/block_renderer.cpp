#include "synth/block_renderer.h"

#include <cmath>

namespace {

constexpr double kBaseFrequency = 440.0;
constexpr double kOctavesPerPixel = 1.0 / 144.0;
// The fraction of the way to the target covered per sample, so that a glide
// arrives there at the end of one block.
constexpr double kGlideFactor = 1.0 / kBlockSamples;
static_assert(kGlideFactor == 0.000625, "the glide factor is the double 0.000625");
// Radians per cycle, deliberately this decimal rather than 2 pi: phase and time
// are converted with it both ways, so only the fold of a very long note (see
// below) shows the difference, and the sound must keep exactly these bits.
constexpr double kPhasePerCycle = 6.283185308;
constexpr double kAttackStep = 1.0 / 2240.0;  // 0.07 s from 0 to 1
constexpr double kSampleTime = 1.0 / kSampleRate;
constexpr double kReleaseStep = kSampleTime / 1.7;  // 1.7 s from 1 to 0
constexpr double kOutputScale = 4000.0;
constexpr double kTimeWrap = 30000.0;

// The oscillators of voices 1 and 2 side by side in one SSE2 vector and voice 3
// beside them, so that two instructions step all three: each lane computes
// exactly what a scalar operation would (IEEE arithmetic rounds per lane, and no
// contraction into fused multiply-adds is allowed).
using Pair = double __attribute__((vector_size(2 * sizeof(double))));
static_assert(kVoiceCount == 3, "two voices in a pair and one beside it");

struct Oscillators {
    Pair frequency, time, frequencyStep;       // voices 1 and 2
    double frequency3, time3, frequencyStep3;  // voice 3

    double& frequencyOf(int v) { return v < 2 ? frequency[v] : frequency3; }
    double& timeOf(int v) { return v < 2 ? time[v] : time3; }
    double& frequencyStepOf(int v) { return v < 2 ? frequencyStep[v] : frequencyStep3; }

    // Steps 1 to 3 and 6 of one sample for every voice: the phase of this
    // sample, the frequency's step, the time rescaled to the new frequency (which
    // keeps the phase continuous), the time's advance and its fold. Nothing here
    // depends on the window thread's fields, so it can run ahead of the mix.
    void advance(double (&phase)[kVoiceCount])
    {
        const Pair p = time * frequency * kPhasePerCycle;
        frequency = frequency + frequencyStep;
        time = p / (frequency * kPhasePerCycle);
        time = time + kSampleTime;
        const double p3 = time3 * frequency3 * kPhasePerCycle;
        frequency3 = frequency3 + frequencyStep3;
        time3 = p3 / (frequency3 * kPhasePerCycle);
        time3 = time3 + kSampleTime;
        if (time[0] > kTimeWrap || time[1] > kTimeWrap || time3 > kTimeWrap) fold();
        phase[0] = p[0];
        phase[1] = p[1];
        phase[2] = p3;
    }

    // Folding back to less than one period keeps the phase's magnitude, and so
    // sin's accuracy, bounded over a note of any length.
    [[gnu::noinline]] void fold()
    {
        for (int v = 0; v < kVoiceCount; ++v)
            if (timeOf(v) > kTimeWrap) timeOf(v) = std::fmod(timeOf(v), 1.0 / frequencyOf(v));
    }
};

// True when sin(phase) * enabled * envelope * volume is exactly zero whatever
// sin returns: a factor is zero and none can turn the product into a NaN (sin
// of a finite phase is finite, |enabled| < 2^31, and |envelope|, |volume| <= 1
// keep every partial product finite). Such a term may be left out of the sum:
// a zero, of either sign, leaves a non-zero sum unchanged, and a sum that is
// zero truncates to the sample 0 whatever its sign.
bool termIsZero(int32_t enabled, double envelope, double volume, double phase)
{
    if (enabled != 0 && envelope != 0.0 && volume != 0.0) return false;
    return std::fabs(envelope) <= 1.0 && std::fabs(volume) <= 1.0 && std::isfinite(phase);
}

// One sample's envelope step (step 5), from the gate read for that sample.
double stepEnvelope(double envelope, int32_t gate)
{
    if (gate == 1) {
        const double e = envelope + kAttackStep;
        return e < 1.0 ? e : 1.0;
    }
    const double e = envelope - kReleaseStep;
    return e > 0.0 ? e : 0.0;
}

// A block is rendered in stretches of kChunk samples, each in two passes. The
// first takes the stretch's sines in a loop of little else, so that sin's
// unpredictable branches cost no more than in a loop of nothing else; the same
// loop steps the oscillators of the next stretch, whose divide chain is long
// and strictly serial, so that it runs in the shadow of sin's work instead of
// after it. The second pass mixes the stretch and steps its envelopes, sample
// by sample, in the documented order. Two stretches stay well inside L1.
constexpr int kChunk = 32;

struct Stretch {
    double phase[kChunk][kVoiceCount];
    double sine[kChunk][kVoiceCount];
};

// Whether a voice is likely to stay silent for a whole stretch, judged at its
// start. Only a guess that saves sin calls: the mix checks every left-out term
// with the fields it actually reads, and takes the sine there when the guess
// was wrong (a gate opened or a voice was switched on within the stretch).
bool likelySilent(const Voice& voice, double envelope)
{
    return voice.enabled.load(kRelaxed) == 0 || voice.volume.load(kRelaxed) == 0.0 ||
           (envelope == 0.0 && voice.gate.load(kRelaxed) != 1);
}

// The audio thread's own fields, held here for the length of a block and
// stored back at its end. The fields the window thread writes (volume,
// enabled, gate) are read at every sample, where the formulas use them.
struct BlockRenderer {
    VoiceTable& table;
    Oscillators osc;
    double envelope[kVoiceCount];

    // One voice's term of the mix (step 4), with the window thread's fields as
    // they are at this sample. A left-out term is worth 0 when it is exactly
    // zero: like the term it stands for, a zero leaves the sum the same (see
    // termIsZero). Otherwise the guess was wrong and the sine is taken here.
    template <bool kMayLeaveOut>
    static double term(const Voice& voice, bool leftOut, const Stretch& s, int j, int v, double envelope)
    {
        const int32_t enabled = voice.enabled.load(kRelaxed);
        const double volume = voice.volume.load(kRelaxed);
        double sine;
        if (kMayLeaveOut && leftOut) {
            if (termIsZero(enabled, envelope, volume, s.phase[j][v])) return 0.0;
            sine = std::sin(s.phase[j][v]);
        } else {
            sine = s.sine[j][v];
        }
        return sine * enabled * envelope * volume;
    }

    template <bool kMayLeaveOut>
    void render(Stretch& s, int n, Stretch& next, int nextLength, const bool (&leftOut)[kVoiceCount], int16_t* out)
    {
        if (kMayLeaveOut && leftOut[0] && leftOut[1] && leftOut[2]) {
            // No sines at all: the oscillators stay in registers.
            for (int j = 0; j < nextLength; ++j) osc.advance(next.phase[j]);
        } else {
            for (int j = 0; j < n; ++j) {
                if (j < nextLength) osc.advance(next.phase[j]);
                if (!kMayLeaveOut || !leftOut[0]) s.sine[j][0] = std::sin(s.phase[j][0]);
                if (!kMayLeaveOut || !leftOut[1]) s.sine[j][1] = std::sin(s.phase[j][1]);
                if (!kMayLeaveOut || !leftOut[2]) s.sine[j][2] = std::sin(s.phase[j][2]);
            }
        }

        // Steps 4 and 5; the envelope used in the mix is the one from before
        // this sample's step.
        static_assert(kVoiceCount == 3, "the voices are written out below");
        const Voice& a = table[0];
        const Voice& b = table[1];
        const Voice& d = table[2];
        double ea = envelope[0], eb = envelope[1], ed = envelope[2];
        for (int j = 0; j < n; ++j) {
            const double sa = term<kMayLeaveOut>(a, leftOut[0], s, j, 0, ea);
            const double sb = term<kMayLeaveOut>(b, leftOut[1], s, j, 1, eb);
            const double sd = term<kMayLeaveOut>(d, leftOut[2], s, j, 2, ed);
            out[j] = static_cast<int16_t>(static_cast<int32_t>((sa + sb + sd) * kOutputScale));
            ea = stepEnvelope(ea, a.gate.load(kRelaxed));
            eb = stepEnvelope(eb, b.gate.load(kRelaxed));
            ed = stepEnvelope(ed, d.gate.load(kRelaxed));
        }
        envelope[0] = ea;
        envelope[1] = eb;
        envelope[2] = ed;
    }
};

}  // namespace

void renderBlock(VoiceTable& table, int16_t* out, int sampleCount)
{
    BlockRenderer r{table, {}, {}};
    double phase[kVoiceCount];
    for (int v = 0; v < kVoiceCount; ++v) {
        Voice& voice = table[v];
        r.osc.frequencyOf(v) = voice.frequency.load(kRelaxed);
        r.osc.timeOf(v) = voice.time.load(kRelaxed);
        phase[v] = voice.phase.load(kRelaxed);
        r.envelope[v] = voice.envelope.load(kRelaxed);
        const double target = std::pow(2.0, voice.radius.load(kRelaxed) * kOctavesPerPixel) * kBaseFrequency;
        r.osc.frequencyStepOf(v) = (target - r.osc.frequencyOf(v)) * kGlideFactor;
    }

    Stretch stretches[2];
    const auto length = [&](int first) { return sampleCount - first < kChunk ? sampleCount - first : kChunk; };
    for (int j = 0; j < length(0); ++j) r.osc.advance(stretches[0].phase[j]);
    for (int first = 0, k = 0; first < sampleCount; first += kChunk, k ^= 1) {
        Stretch& s = stretches[k];
        Stretch& next = stretches[k ^ 1];
        const int n = length(first);
        const int nextLength = first + kChunk < sampleCount ? length(first + kChunk) : 0;
        bool leftOut[kVoiceCount];
        for (int v = 0; v < kVoiceCount; ++v) leftOut[v] = likelySilent(table[v], r.envelope[v]);
        if (leftOut[0] || leftOut[1] || leftOut[2])
            r.render<true>(s, n, next, nextLength, leftOut, out + first);
        else
            r.render<false>(s, n, next, nextLength, leftOut, out + first);
        for (int v = 0; v < kVoiceCount; ++v) phase[v] = s.phase[n - 1][v];
    }

    for (int v = 0; v < kVoiceCount; ++v) {
        Voice& voice = table[v];
        voice.frequency.store(r.osc.frequencyOf(v), kRelaxed);
        voice.time.store(r.osc.timeOf(v), kRelaxed);
        voice.phase.store(phase[v], kRelaxed);
        voice.frequencyStep.store(r.osc.frequencyStepOf(v), kRelaxed);
        voice.envelope.store(r.envelope[v], kRelaxed);
    }
}
