#include "synth/block_renderer.h"

#include <cmath>

namespace {

constexpr double kBaseFrequency = 440.0;
constexpr double kOctavesPerPixel = 1.0 / 144.0;
constexpr double kGlideFactor = 0.000625;  // 1/1600 of the distance per sample
// This decimal, not 2 * pi: phase and time are converted with it both ways, so
// only the fold of a very long note (see below) shows the difference.
constexpr double kTwoPi = 6.283185308;
constexpr double kAttackStep = 1.0 / 2240.0;              // 0.07 s from 0 to 1
constexpr double kReleaseStep = (1.0 / 32000.0) / 1.7;    // 1.7 s from 1 to 0
constexpr double kSampleTime = 1.0 / 32000.0;
constexpr double kOutputScale = 4000.0;
constexpr double kTimeWrap = 30000.0;

// The audio thread's own fields, held in registers for the length of a block and
// stored back at its end. The fields the window thread writes (volume, enabled,
// gate) are still read at every sample, so a change lands on the next sample.
struct Oscillator {
    double frequency;
    double time;
    double phase;
    double frequencyStep;
    double envelope;
};

}  // namespace

void renderBlock(VoiceTable& table, int16_t* out, int sampleCount)
{
    Oscillator osc[kVoiceCount];
    for (int v = 0; v < kVoiceCount; ++v) {
        Voice& voice = table[v];
        osc[v].frequency = voice.frequency.load(kRelaxed);
        osc[v].time = voice.time.load(kRelaxed);
        osc[v].phase = voice.phase.load(kRelaxed);
        osc[v].envelope = voice.envelope.load(kRelaxed);
        const double target =
            std::pow(2.0, voice.radius.load(kRelaxed) * kOctavesPerPixel) * kBaseFrequency;
        osc[v].frequencyStep = (target - osc[v].frequency) * kGlideFactor;
    }

    for (int i = 0; i < sampleCount; ++i) {
        double mix = 0.0;
        for (int v = 0; v < kVoiceCount; ++v) {
            Oscillator& o = osc[v];
            const Voice& voice = table[v];
            // Rescaling time to the new frequency keeps the phase continuous.
            o.phase = o.time * o.frequency * kTwoPi;
            o.frequency = o.frequency + o.frequencyStep;
            o.time = o.phase / (o.frequency * kTwoPi);
            const double s = std::sin(o.phase) * voice.enabled.load(kRelaxed) * o.envelope *
                             voice.volume.load(kRelaxed);
            mix = v == 0 ? s : mix + s;
        }
        out[i] = static_cast<int16_t>(static_cast<int32_t>(mix * kOutputScale));

        for (int v = 0; v < kVoiceCount; ++v) {
            Oscillator& o = osc[v];
            if (table[v].gate.load(kRelaxed) == 1) {
                const double e = o.envelope + kAttackStep;
                o.envelope = e < 1.0 ? e : 1.0;
            } else {
                const double e = o.envelope - kReleaseStep;
                o.envelope = e > 0.0 ? e : 0.0;
            }
            o.time = o.time + kSampleTime;
            // Folding back to less than one period keeps the phase's magnitude,
            // and so sin's accuracy, bounded over a note of any length.
            if (o.time > kTimeWrap) o.time = std::fmod(o.time, 1.0 / o.frequency);
        }
    }

    for (int v = 0; v < kVoiceCount; ++v) {
        Voice& voice = table[v];
        voice.frequency.store(osc[v].frequency, kRelaxed);
        voice.time.store(osc[v].time, kRelaxed);
        voice.phase.store(osc[v].phase, kRelaxed);
        voice.frequencyStep.store(osc[v].frequencyStep, kRelaxed);
        voice.envelope.store(osc[v].envelope, kRelaxed);
    }
}
