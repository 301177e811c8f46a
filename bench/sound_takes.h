#pragma once
// What the sound benches convert: the program's own stream format, 32 000 Hz
// mono 16-bit, as it sounds while a note plays. Any thread; no state.

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr int kStreamRate = 32000;

// Three voices a fifth and an octave apart, gliding up and down, at the
// program's level (4 000 per voice at full volume).
inline std::vector<int16_t> soundingTake(int seconds)
{
    std::vector<int16_t> out(static_cast<size_t>(seconds) * kStreamRate);
    double phase[3] = {0, 0, 0};
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kStreamRate;
        const double base = 440.0 * std::pow(2.0, 1.5 * std::sin(t * 0.7));
        const double ratios[3] = {1.0, 1.5, 2.0};
        double sum = 0;
        for (int v = 0; v < 3; ++v) {
            phase[v] += 2 * M_PI * base * ratios[v] / kStreamRate;
            sum += std::sin(phase[v]) * (v == 0 ? 1.0 : 1.0 / 3.0);
        }
        out[i] = static_cast<int16_t>(sum * 4000.0);
    }
    return out;
}

}  // namespace bench
