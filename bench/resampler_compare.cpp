// Our rate converter beside speexdsp's resampler, on the same input, from the
// program's 32 000 Hz to the device rates the mixer meets (44 100, 48 000,
// 96 000 Hz, and 22 050 Hz down): what a player hears and what it costs.
//
// Both are driven as the mixer drives its converter: the device asks for
// pieces of output (100 to 512 frames, seeded) and the converter pulls what
// input it needs; speex's resampler, which takes input and gives output,
// through a small adapter that pulls input for the rest of the piece at the
// rates' ratio. Speex runs at several of its quality settings (0 to 10).
//
// - exact count: the input frames taken after 1 s, 60 s and LONG s of output,
//   less output frames x input rate / output rate. A constant is exact; a
//   count that drifts plays every note out of tune.
// - passband: the gain of sines from 50 Hz up, fitted at their frequency on
//   the output (least squares), as its spread in dB up to 5, 10 and 14.5 kHz
//   (for 22 050 Hz, up to 0.9 of its Nyquist frequency).
// - images (up) or aliasing (down): for each sine, all the output that is not
//   that sine, in dB below it, the worst of the sweep up to 10 and 14.5 kHz;
//   going down, the output of sines above the new Nyquist frequency, in dB
//   below their input level.
// - THD+N of a 1 kHz sine, in dB.
// - latency: input frames between a frame's being taken and its being heard:
//   the frames taken beyond the output's position, plus the output's delay
//   measured from a 20 Hz sine's phase.
// - CPU per second of sound: thread CPU time to convert fresh seconds of a
//   sounding take (and of silence) to stereo in 512-frame pieces, rounds
//   alternating the converters' order; medians with quartiles, and the ratio
//   to ours.
//
// usage: resampler_compare [LONG_SECONDS [ROUNDS]]   (1 200 and 15)

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sound/rate_converter.h"
#include "bench/bench_timing.h"
#include "bench/sound_takes.h"

namespace {

using Source = platform::RateConverter::Source;
constexpr int kInRate = bench::kStreamRate;
constexpr int kOutChannels = 2;  // the device's, as the mixer converts
constexpr int kSpeexQualities[] = {3, 5, 7, 10};

class Converter {
public:
    virtual ~Converter() = default;
    // `frames` stereo output frames, pulling input from `source`.
    virtual void render(int16_t* out, int frames, const Source& source) = 0;
    // Input frames taken for what has been rendered (not those only buffered).
    virtual long long taken() const = 0;
};

class Ours final : public Converter {
public:
    explicit Ours(int outRate) : converter_(kInRate, 1, outRate, kOutChannels) {}
    void render(int16_t* out, int frames, const Source& source) override
    {
        converter_.render(out, frames, [&](int16_t* in, int count) {
            source(in, count);
            taken_ += count;
        });
    }
    long long taken() const override { return taken_; }

private:
    platform::RateConverter converter_;
    long long taken_ = 0;
};

class Speex final : public Converter {
public:
    Speex(int outRate, int quality) : outRate_(outRate)
    {
        int error = 0;
        state_ = speex_resampler_init(1, kInRate, static_cast<spx_uint32_t>(outRate), quality, &error);
        if (!state_) {
            std::fprintf(stderr, "speex_resampler_init: %s\n", speex_resampler_strerror(error));
            std::exit(1);
        }
    }
    ~Speex() override { speex_resampler_destroy(state_); }
    Speex(const Speex&) = delete;
    Speex& operator=(const Speex&) = delete;

    void render(int16_t* out, int frames, const Source& source) override
    {
        mono_.resize(static_cast<size_t>(frames));
        int done = 0;
        while (done < frames) {
            if (next_ == pending_.size()) {
                // Enough for the rest of the piece at the rates' ratio.
                const long long wanted = (static_cast<long long>(frames - done) * kInRate + outRate_ - 1) / outRate_;
                pending_.resize(static_cast<size_t>(std::max(1LL, wanted)));
                source(pending_.data(), static_cast<int>(pending_.size()));
                pulled_ += static_cast<long long>(pending_.size());
                next_ = 0;
            }
            spx_uint32_t inLength = static_cast<spx_uint32_t>(pending_.size() - next_);
            spx_uint32_t outLength = static_cast<spx_uint32_t>(frames - done);
            speex_resampler_process_int(state_, 0, &pending_[next_], &inLength, &mono_[static_cast<size_t>(done)],
                                        &outLength);
            next_ += inLength;
            done += static_cast<int>(outLength);
        }
        for (int k = 0; k < frames; ++k) out[2 * k] = out[2 * k + 1] = mono_[static_cast<size_t>(k)];
    }
    long long taken() const override { return pulled_ - static_cast<long long>(pending_.size() - next_); }

private:
    int outRate_;
    SpeexResamplerState* state_ = nullptr;
    std::vector<int16_t> pending_, mono_;
    size_t next_ = 0;
    long long pulled_ = 0;
};

struct Kind {
    std::string name;
    std::function<std::unique_ptr<Converter>(int outRate)> make;
};

std::vector<Kind> kinds()
{
    std::vector<Kind> k{{"ours", [](int rate) { return std::make_unique<Ours>(rate); }}};
    for (const int q : kSpeexQualities)
        k.push_back({"speex " + std::to_string(q), [q](int rate) { return std::make_unique<Speex>(rate, q); }});
    return k;
}

// `frames` output frames in the device's pieces of 100 to 512 frames; the
// left channel.
std::vector<int16_t> convert(Converter& converter, long long frames, const Source& source, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> piece(100, 512);
    std::vector<int16_t> out, stereo(2 * 512);
    out.reserve(static_cast<size_t>(frames));
    for (long long done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<long long>(piece(random), frames - done));
        converter.render(stereo.data(), n, source);
        for (int k = 0; k < n; ++k) out.push_back(stereo[2 * static_cast<size_t>(k)]);
        done += n;
    }
    return out;
}

// A sine from input frame 0 on, rounded to 16 bits.
Source sine(double frequency, double amplitude)
{
    return [frequency, amplitude, n = 0LL](int16_t* in, int count) mutable {
        for (int i = 0; i < count; ++i, ++n)
            in[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * n / kInRate)));
    };
}

// The least-squares fit of a sine at `frequency` to `samples` (output frame k
// at k / rate seconds): its amplitude, its phase, and the RMS of the rest.
struct Fit {
    double amplitude, phase, residual;
};
Fit fitSine(const std::vector<int16_t>& samples, size_t from, double frequency, int rate)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t k = from; k < samples.size(); ++k) {
        const double w = 2 * M_PI * frequency * static_cast<double>(k) / rate;
        const double s = std::sin(w), c = std::cos(w), y = samples[k];
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;  // a sin + b cos
    double rest = 0;
    for (size_t k = from; k < samples.size(); ++k) {
        const double w = 2 * M_PI * frequency * static_cast<double>(k) / rate;
        const double e = samples[k] - (a * std::sin(w) + b * std::cos(w));
        rest += e * e;
    }
    return {std::hypot(a, b), std::atan2(b, a), std::sqrt(rest / static_cast<double>(samples.size() - from))};
}

double dB(double ratio) { return 20 * std::log10(ratio); }

constexpr double kAmplitude = 16384;  // -6 dB of full scale
constexpr double kSweep[] = {50,   100,  200,   500,   1000,  2000,  3000,  4000,  5000,
                             6000, 8000, 10000, 11000, 12000, 13000, 14000, 14500};

struct Quality {
    double spread5 = 0, spread10 = 0, spread14 = 0;  // passband, dB
    double worst10 = 0, worst14 = 0;                 // images or aliasing, dB below the sine
    double rejection = 0;                            // going down: sines above the new Nyquist, dB
    double thdN = 0;                                 // dB
    double latency = 0;                              // input frames
};

Quality measure(const Kind& kind, int outRate)
{
    Quality q;
    const double top = std::min(14500.0, 0.9 * outRate / 2);
    const long long second = outRate;
    const size_t settled = static_cast<size_t>(outRate / 10);
    double low5 = 1e9, high5 = -1e9, low10 = 1e9, high10 = -1e9, low14 = 1e9, high14 = -1e9;
    double worst10 = -1e9, worst14 = -1e9;
    for (const double f : kSweep) {
        if (f > top) break;
        auto converter = kind.make(outRate);
        const std::vector<int16_t> out = convert(*converter, second, sine(f, kAmplitude));
        const Fit fit = fitSine(out, settled, f, outRate);
        const double gain = dB(fit.amplitude / kAmplitude), rest = dB(fit.residual / (fit.amplitude / std::sqrt(2.0)));
        auto widen = [&](double& low, double& high) { low = std::min(low, gain), high = std::max(high, gain); };
        if (f <= 5000) widen(low5, high5);
        if (f <= 10000) widen(low10, high10), worst10 = std::max(worst10, rest);
        widen(low14, high14);
        worst14 = std::max(worst14, rest);
        if (f == 1000) q.thdN = rest;
    }
    q.spread5 = high5 - low5, q.spread10 = high10 - low10, q.spread14 = high14 - low14;
    q.worst10 = worst10, q.worst14 = worst14;

    if (outRate < kInRate) {
        // Everything above the output's Nyquist frequency must go.
        double worst = -1e9;
        for (double f = outRate / 2.0 + 500; f < kInRate / 2.0; f += 500) {
            auto converter = kind.make(outRate);
            const std::vector<int16_t> out = convert(*converter, second, sine(f, kAmplitude));
            double power = 0;
            for (size_t k = settled; k < out.size(); ++k) power += static_cast<double>(out[k]) * out[k];
            const double rms = std::sqrt(power / static_cast<double>(out.size() - settled));
            worst = std::max(worst, dB(std::max(rms, 1e-3) / (kAmplitude / std::sqrt(2.0))));
        }
        q.rejection = worst;
    }

    // Latency: the input taken beyond the output's position, and how far the
    // output lags that position (a 20 Hz sine's phase: unambiguous to 25 ms).
    constexpr double kSlow = 20.0;
    auto converter = kind.make(outRate);
    const std::vector<int16_t> out = convert(*converter, second, sine(kSlow, kAmplitude));
    const Fit fit = fitSine(out, settled, kSlow, outRate);
    const double lagSeconds = std::remainder(-fit.phase, 2 * M_PI) / (2 * M_PI * kSlow);
    const double position = static_cast<double>(second) * kInRate / outRate;
    q.latency = static_cast<double>(converter->taken()) - position + lagSeconds * kInRate;
    return q;
}

// Input frames taken, less the exact count, after each of `seconds` of output.
std::vector<double> countOffsets(const Kind& kind, int outRate, const std::vector<long long>& seconds)
{
    auto converter = kind.make(outRate);
    // A quiet 1 kHz sine (its 32 frames, over and over): the content does not
    // matter to the count, but silence would take our converter's short cut.
    int16_t period[32];
    sine(1000.0, 1000.0)(period, 32);
    long long n = 0;
    const Source source = [&](int16_t* in, int count) {
        for (int i = 0; i < count; ++i) in[i] = period[n++ % 32];
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> piece(100, 512);
    std::vector<int16_t> stereo(2 * 512);
    std::vector<double> offsets;
    long long done = 0;
    for (const long long s : seconds) {
        const long long frames = s * outRate;
        while (done < frames) {
            const int p = static_cast<int>(std::min<long long>(piece(random), frames - done));
            converter->render(stereo.data(), p, source);
            done += p;
        }
        // taken - done * in / out, exactly: both sides in 1/outRate frames.
        const long long offset = converter->taken() * outRate - done * kInRate;
        offsets.push_back(static_cast<double>(offset) / outRate);
    }
    return offsets;
}

}  // namespace

int main(int argc, char** argv)
{
    const long long longSeconds = argc > 1 ? std::max(60LL, std::atoll(argv[1])) : 1200;
    const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
    const std::vector<Kind> all = kinds();
    const int outRates[] = {44100, 48000, 96000, 22050};

    std::printf("32 000 Hz mono to each rate, stereo out, in pieces of 100 to 512 frames; speex N: speexdsp's "
                "resampler at quality N\n");
    const std::vector<int16_t> sounding = bench::soundingTake(rounds + 2);
    const std::vector<int16_t> silence(sounding.size(), 0);
    for (const int outRate : outRates) {
        std::printf("\n== 32 000 -> %d Hz\n%-34s", outRate, "");
        for (const Kind& k : all) std::printf("%12s", k.name.c_str());
        std::printf("\n");
        auto row = [&](const char* what, const std::vector<double>& values, const char* format) {
            std::printf("%-34s", what);
            for (const double v : values) std::printf(format, v);
            std::printf("\n");
        };

        const std::vector<long long> checkpoints = {1, 60, longSeconds};
        std::vector<std::vector<double>> offsets;
        for (const Kind& k : all) offsets.push_back(countOffsets(k, outRate, checkpoints));
        for (size_t i = 0; i < checkpoints.size(); ++i) {
            std::vector<double> column;
            for (const auto& o : offsets) column.push_back(o[i]);
            const std::string what = "frames taken - exact, after " + std::to_string(checkpoints[i]) + " s";
            row(what.c_str(), column, "%12.3f");
        }

        std::vector<Quality> qualities;
        for (const Kind& k : all) qualities.push_back(measure(k, outRate));
        auto field = [&](double Quality::*member) {
            std::vector<double> v;
            for (const Quality& q : qualities) v.push_back(q.*member);
            return v;
        };
        const bool down = outRate < kInRate;
        row("passband spread to 5 kHz, dB", field(&Quality::spread5), "%12.4f");
        row(down ? "passband spread to 9.9 kHz, dB" : "passband spread to 10 kHz, dB", field(&Quality::spread10),
            "%12.4f");
        if (!down) row("passband spread to 14.5 kHz, dB", field(&Quality::spread14), "%12.4f");
        row("all but the sine, worst to 10 kHz", field(&Quality::worst10), "%12.1f");
        if (!down) row("all but the sine, worst to 14.5 kHz", field(&Quality::worst14), "%12.1f");
        if (down) row("above 11 025 Hz: output, worst dB", field(&Quality::rejection), "%12.1f");
        row("THD+N at 1 kHz, dB", field(&Quality::thdN), "%12.1f");
        row("latency, input frames", field(&Quality::latency), "%12.1f");

        // Cost: fresh seconds, rounds alternating the order.
        for (const auto* take : {&sounding, &silence}) {
            std::vector<std::unique_ptr<Converter>> converters;
            std::vector<size_t> at(all.size(), 0);
            for (const Kind& k : all) converters.push_back(k.make(outRate));
            std::vector<std::vector<double>> cost(all.size()), ratio(all.size());
            std::vector<int16_t> stereo(2 * 512);
            auto second = [&](size_t i) {
                const Source source = [&, i](int16_t* in, int count) {
                    std::copy_n(&(*take)[at[i]], count, in);
                    at[i] += static_cast<size_t>(count);
                };
                const double start = bench::threadSeconds();
                for (int done = 0; done < outRate; done += 512)
                    converters[i]->render(stereo.data(), std::min(512, outRate - done), source);
                return (bench::threadSeconds() - start) * 1e6;
            };
            for (size_t i = 0; i < all.size(); ++i) second(i);  // warm up
            for (int r = 0; r < rounds; ++r) {
                std::vector<double> t(all.size());
                for (size_t j = 0; j < all.size(); ++j) {
                    const size_t i = r % 2 ? all.size() - 1 - j : j;
                    t[i] = second(i);
                }
                for (size_t i = 0; i < all.size(); ++i) cost[i].push_back(t[i]), ratio[i].push_back(t[i] / t[0]);
            }
            std::vector<double> medians, low, high, ratios;
            for (size_t i = 0; i < all.size(); ++i) {
                medians.push_back(bench::quartile(cost[i], 2));
                low.push_back(bench::quartile(cost[i], 1));
                high.push_back(bench::quartile(cost[i], 3));
                ratios.push_back(bench::quartile(ratio[i], 2));
            }
            const bool playing = take == &sounding;
            row(playing ? "CPU per s playing, us (median)" : "CPU per s of silence, us (median)", medians, "%12.1f");
            row("  lower quartile", low, "%12.1f");
            row("  upper quartile", high, "%12.1f");
            row("  : ours (median of rounds)", ratios, "%12.2f");
        }
    }
    return 0;
}
