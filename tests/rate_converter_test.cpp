#include "platform/sound/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "platform/sound/rate_filter.h"
#include "rate_taps.inc"

namespace {

using platform::RateConverter;

// A 16-bit sine source that counts what it was asked for.
struct SineSource {
    double frequency, rate, amplitude;
    int channels = 1;
    long long taken = 0;
    void operator()(int16_t* frames, int count)
    {
        for (int i = 0; i < count; ++i, ++taken)
            for (int c = 0; c < channels; ++c)
                frames[i * channels + c] =
                    static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * taken / rate)));
    }
};

TEST(RateConverter, KeepsThePitchExactlyOverALongStream)
{
    // 441 phases use the exact polyphase taps; 32 001 Hz has 44 100 and uses the
    // interpolated table.
    for (const int inRate : {32000, 32001}) {
        RateConverter converter(inRate, 1, 44100, 2);
        SineSource sine{1000.0, static_cast<double>(inRate), 8000.0};
        std::vector<int16_t> out(2 * 1000);
        double worst = 0;
        // Ten seconds in pieces of several sizes, so that calls end at every
        // kind of phase, against the ideal output sine.
        constexpr int kPieces[] = {1, 441, 512, 1000};
        long long k = 0;
        for (int piece = 0; k < 44100 * 10; ++piece) {
            const int n = static_cast<int>(std::min<long long>(kPieces[piece % 4], 44100 * 10 - k));
            converter.render(out.data(), n, [&](int16_t* f, int count) { sine(f, count); });
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(out[2 * i], out[2 * i + 1]);  // mono reaches both channels alike
                const double ideal = 8000.0 * std::sin(2 * M_PI * 1000.0 * (k + i) / 44100.0);
                if (k + i > 100) worst = std::max(worst, std::abs(out[2 * i] - ideal));
            }
            k += n;
        }
        // Output frame k sits at input frame k * inRate / 44 100, and the filter has
        // read exactly its lookahead beyond the last one: nothing lost, nothing gained.
        const long long lastPosition = (44100LL * 10 - 1) * inRate / 44100;
        EXPECT_EQ(sine.taken, lastPosition + 1 + converter.lookahead()) << inRate;
        EXPECT_LT(worst, 3.0) << inRate;  // about -70 dB of the signal
    }
}

// framesFor(n) is the most render can write on n more input frames: as many
// as it says pull at most n, and one more pulls more than n. From every kind
// of state a stream leaves: after pieces of several sizes, at each rate pair
// (the same rate, the built taps, per-phase taps, the interpolated table).
TEST(RateConverter, FramesForIsTheMostThatGivenInputMakes)
{
    struct Case {
        int inRate, inChannels, outRate, outChannels;
    };
    constexpr Case kCases[] = {
        {44100, 2, 44100, 2}, {32000, 1, 44100, 2}, {32000, 1, 48000, 2}, {48000, 2, 32000, 1}, {32001, 1, 44100, 2}};
    for (const Case& c : kCases) {
        RateConverter converter(c.inRate, c.inChannels, c.outRate, c.outChannels);
        SineSource sine{440.0, static_cast<double>(c.inRate), 6000.0, c.inChannels};
        std::vector<int16_t> out(static_cast<size_t>(c.outChannels) * 4096);
        const auto source = [&](int16_t* f, int count) { sine(f, count); };
        for (const int piece : {0, 1, 7, 160, 441, 1000, 3}) {
            converter.render(out.data(), piece, source);
            for (const long long given : {0LL, 1LL, 5LL, 40LL, 128LL, 1600LL}) {
                const long long frames = converter.framesFor(given);
                ASSERT_LT(frames, 4096);
                // On a copy, so that the stream itself goes on as it was.
                RateConverter most = converter;
                const long long before = sine.taken;
                most.render(out.data(), static_cast<int>(frames), source);
                EXPECT_LE(sine.taken - before, given) << c.inRate << " to " << c.outRate << " after " << piece;
                RateConverter more = converter;
                sine.taken = before;
                more.render(out.data(), static_cast<int>(frames) + 1, source);
                EXPECT_GT(sine.taken - before, given) << c.inRate << " to " << c.outRate << " after " << piece;
                sine.taken = before;
            }
        }
    }
}

TEST(RateConverter, SameRateCopiesAndMixesChannels)
{
    struct {
        int inChannels, outChannels;
    } cases[] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}};
    for (const auto& c : cases) {
        RateConverter converter(44100, c.inChannels, 44100, c.outChannels);
        long long n = 0;
        std::vector<int16_t> out(100 * c.outChannels);
        converter.render(out.data(), 100, [&](int16_t* f, int count) {
            for (int i = 0; i < count; ++i, ++n)
                for (int ch = 0; ch < c.inChannels; ++ch) f[i * c.inChannels + ch] = static_cast<int16_t>(n * 10 + ch * 2);
        });
        for (int i = 0; i < 100; ++i) {
            for (int ch = 0; ch < c.outChannels; ++ch) {
                const int expected = c.inChannels == c.outChannels ? i * 10 + ch * 2
                                     : c.inChannels == 1           ? i * 10
                                                                   : i * 10 + 1;  // the average of both
                EXPECT_EQ(out[i * c.outChannels + ch], expected) << c.inChannels << "->" << c.outChannels;
            }
        }
    }
}

TEST(RateConverter, DownsamplingKeepsPitchAndRemovesWhatCannotBeRepresented)
{
    RateConverter converter(48000, 1, 16000, 1);
    SineSource low{500.0, 48000.0, 8000.0}, high{12000.0, 48000.0, 8000.0};
    std::vector<int16_t> out(16000);
    converter.render(out.data(), 16000, [&](int16_t* f, int n) { low(f, n); });
    double worst = 0;
    for (int k = 200; k < 16000; ++k)
        worst = std::max(worst, std::abs(out[k] - 8000.0 * std::sin(2 * M_PI * 500.0 * k / 16000.0)));
    EXPECT_LT(worst, 3.0);

    converter.reset();
    converter.render(out.data(), 16000, [&](int16_t* f, int n) { high(f, n); });
    int peak = 0;
    for (int k = 200; k < 16000; ++k) peak = std::max(peak, std::abs(int{out[k]}));
    EXPECT_LT(peak, 8);  // 12 kHz is above 8 kHz: filtered away, not folded back
}

// The converter's arithmetic read plainly, one output frame and one tap at a
// time, with the taps computed here from the filter's formula: four running
// float sums over the taps j = k, k + 4, ... (any taps past a multiple of four
// in sum 0), met in double as (s0 + s1) + (s2 + s3), the float of that rounded
// half away from zero and held to 16 bits. Far from the polyphase rates, the
// interpolated table, summed in double in tap order.
class PlainConverter {
public:
    PlainConverter(int inRate, int inChannels, int outRate, int outChannels)
        : inChannels_(inChannels), outChannels_(outChannels), values_(inChannels == outChannels ? inChannels : 1),
          sameRate_(inRate == outRate)
    {
        const long long g = std::gcd(inRate, outRate);
        step_ = inRate / g;
        phases_ = outRate / g;
        cutoff_ = 0.92 * std::min(1.0, static_cast<double>(outRate) / inRate);
        halfTaps_ = static_cast<int>(std::ceil(16 * 0.92 / cutoff_));
        if (phases_ <= 4096) {
            for (long long phase = 0; phase < phases_; ++phase)
                for (int j = -halfTaps_ + 1; j <= halfTaps_; ++j)
                    taps_.push_back(static_cast<float>(filter(j - static_cast<double>(phase) / phases_)));
        } else {
            for (int i = 0; i < halfTaps_ * 512 + 2; ++i) table_.push_back(filter(i / 512.0));
        }
        history_.assign(static_cast<size_t>(halfTaps_) * values_, 0.0f);  // silence before the stream
    }

    // The whole output for `input` (interleaved frames), `count` frames.
    std::vector<int16_t> convert(const std::vector<int16_t>& input, long long count)
    {
        for (size_t f = 0; f * inChannels_ < input.size(); ++f) {
            float sum = 0.0f;
            for (int c = 0; c < inChannels_; ++c) {
                if (values_ == inChannels_) history_.push_back(input[f * inChannels_ + c]);
                sum += input[f * inChannels_ + c];
            }
            if (values_ != inChannels_) history_.push_back(sum / static_cast<float>(inChannels_));
        }
        std::vector<int16_t> out;
        long long position = 0, remainder = 0;
        for (long long k = 0; k < count; ++k) {
            float value[2] = {0.0f, 0.0f};
            const size_t base = static_cast<size_t>(position + halfTaps_) * values_;
            for (int c = 0; c < values_; ++c) {
                if (sameRate_) {
                    value[c] = history_[base + c];
                    continue;
                }
                const size_t first = base - static_cast<size_t>(halfTaps_ - 1) * values_ + c;
                if (!taps_.empty()) {
                    const float* t = &taps_[static_cast<size_t>(remainder) * 2 * halfTaps_];
                    float s[4] = {0, 0, 0, 0};
                    const int n = 2 * halfTaps_, whole = n / 4 * 4;
                    for (int j = 0; j < whole; ++j) s[j % 4] += t[j] * history_[first + j * values_];
                    for (int j = whole; j < n; ++j) s[0] += t[j] * history_[first + j * values_];
                    value[c] = static_cast<float>((static_cast<double>(s[0]) + s[1]) + (static_cast<double>(s[2]) + s[3]));
                } else {
                    double sum = 0.0;
                    const double fraction = static_cast<double>(remainder) / phases_;
                    for (int j = 0; j < 2 * halfTaps_; ++j)
                        sum += tableTap(j - halfTaps_ + 1 - fraction) * history_[first + j * values_];
                    value[c] = static_cast<float>(sum);
                }
            }
            for (int c = 0; c < outChannels_; ++c)
                out.push_back(static_cast<int16_t>(std::clamp(std::lround(value[values_ == 1 ? 0 : c]), -32768L, 32767L)));
            remainder += step_;
            position += remainder / phases_;
            remainder %= phases_;
        }
        return out;
    }

    int lookahead() const { return halfTaps_; }

private:
    static double besselI0(double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
            if (term < sum * 1e-17) break;
        }
        return sum;
    }
    double filter(double distance) const
    {
        const double t = std::abs(distance);
        if (t >= halfTaps_) return 0.0;
        const double x = M_PI * cutoff_ * t;
        const double sinc = t == 0.0 ? 1.0 : std::sin(x) / x;
        const double r = t / halfTaps_;
        return cutoff_ * sinc * besselI0(8.6 * std::sqrt(1.0 - r * r)) / besselI0(8.6);
    }
    double tableTap(double distance) const
    {
        const double d = std::abs(distance) * 512;
        const auto i = static_cast<size_t>(d);
        if (i + 1 >= table_.size()) return 0.0;
        const double f = d - static_cast<double>(i);
        return table_[i] + (table_[i + 1] - table_[i]) * f;
    }

    int inChannels_, outChannels_, values_;
    bool sameRate_;
    long long step_, phases_;
    double cutoff_;
    int halfTaps_;
    std::vector<float> taps_;
    std::vector<double> table_;
    std::vector<float> history_;
};

enum class Signal { Noise, Sine, NotesAndSilence };

// Interleaved 16-bit frames: full-scale noise, a loud sine, or short notes
// (noise and sines) between stretches of exact silence.
std::vector<int16_t> signal(Signal kind, int channels, long long frames, int inRate, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<int16_t> out;
    for (long long f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            int16_t v = 0;
            switch (kind) {
            case Signal::Noise:
                v = static_cast<int16_t>(sample(random));
                break;
            case Signal::Sine:
                v = static_cast<int16_t>(std::lround(32000.0 * std::sin(2 * M_PI * (997.0 + 500 * c) * f / inRate)));
                break;
            case Signal::NotesAndSilence: {
                const long long note = f / 3000;  // some 0.1 s each, every other one silent
                if (note % 2 == 0) break;
                v = note % 4 == 1 ? static_cast<int16_t>(sample(random) / 4)
                                  : static_cast<int16_t>(std::lround(20000.0 * std::sin(0.05 * f + c)));
                break;
            }
            }
            out.push_back(v);
        }
    }
    return out;
}

TEST(RateConverter, GivesTheSameBitsAsThePlainReading)
{
    struct Case {
        int inRate, inChannels, outRate, outChannels;
        double seconds;
    } cases[] = {
        {32000, 1, 44100, 2, 6.0},  // the program's own: 441 phases, taps built with the program
        {32000, 1, 48000, 2, 2.0},  // 3 phases
        {32000, 1, 96000, 2, 1.0},
        {32000, 1, 44100, 1, 1.0},
        {44100, 2, 48000, 2, 1.0},  // two channels kept apart
        {48000, 2, 44100, 1, 1.0},  // mixed down, and down in rate: wider taps
        {96000, 1, 44100, 2, 1.0},  // 70 taps: two past a multiple of four
        {32001, 1, 44100, 2, 0.5},  // too many phases: the interpolated table
        {44100, 2, 44100, 2, 0.5},  // same rate
        {44100, 2, 44100, 1, 0.5},
    };
    constexpr int kPieces[] = {1, 441, 512, 1000, 7};
    for (const Case& c : cases) {
        for (const Signal kind : {Signal::Noise, Signal::Sine, Signal::NotesAndSilence}) {
            const long long frames = static_cast<long long>(c.seconds * c.outRate);
            PlainConverter plain(c.inRate, c.inChannels, c.outRate, c.outChannels);
            const long long inFrames = (frames - 1) * c.inRate / c.outRate + 1 + plain.lookahead();
            const std::vector<int16_t> input = signal(kind, c.inChannels, inFrames, c.inRate, c.inRate + c.outRate);
            const std::vector<int16_t> expected = plain.convert(input, frames);

            RateConverter converter(c.inRate, c.inChannels, c.outRate, c.outChannels);
            std::vector<int16_t> out(static_cast<size_t>(frames) * c.outChannels);
            size_t taken = 0;
            long long done = 0;
            for (int piece = 0; done < frames; ++piece) {
                const int n = static_cast<int>(std::min<long long>(kPieces[piece % 5], frames - done));
                converter.render(&out[static_cast<size_t>(done) * c.outChannels], n, [&](int16_t* f, int count) {
                    const size_t values = static_cast<size_t>(count) * c.inChannels;
                    ASSERT_LE(taken + values, input.size());
                    std::memcpy(f, &input[taken], values * sizeof(int16_t));
                    taken += values;
                });
                done += n;
            }
            const auto differ = std::mismatch(out.begin(), out.end(), expected.begin());
            EXPECT_TRUE(differ.first == out.end())
                << c.inRate << "/" << c.inChannels << " -> " << c.outRate << "/" << c.outChannels << " signal "
                << static_cast<int>(kind) << ": sample " << (differ.first - out.begin()) << " is "
                << (differ.first == out.end() ? 0 : *differ.first) << ", plainly "
                << (differ.first == out.end() ? 0 : *differ.second);
        }
    }
}

TEST(RateConverter, TapsBuiltWithTheProgramAreTheFormulasOwn)
{
    namespace rf = platform::rate_filter;
    const double cutoff = rf::cutoffFor(32000, 44100);
    ASSERT_EQ(cutoff, kBuiltCutoff);
    ASSERT_EQ(rf::halfTapsFor(cutoff), kBuiltHalfTaps);
    const std::vector<float> taps = rf::polyphaseTaps(kBuiltPhases, cutoff, kBuiltHalfTaps);
    ASSERT_EQ(taps.size(), std::size(kBuiltTaps));
    size_t differing = 0;
    for (size_t i = 0; i < taps.size(); ++i) differing += std::memcmp(&taps[i], &kBuiltTaps[i], sizeof(float)) != 0;
    EXPECT_EQ(differing, 0u);
}

TEST(RateConverter, RoundsAsLroundAndHoldsTo16Bits)
{
    std::vector<float> values = {0.0f, -0.0f, 1e-30f, -1e-30f, 0.5f, -0.5f, 1e10f, -1e10f, 32767.5f, -32768.5f,
                                 32768.0f, -32769.0f, 0.49999997f, -0.49999997f};
    for (int k = -33000; k <= 33000; ++k) {
        const float half = static_cast<float>(k) + 0.5f;
        for (const float v : {half, std::nextafter(half, 1e9f), std::nextafter(half, -1e9f), static_cast<float>(k)})
            values.push_back(v);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-40000.0f, 40000.0f);
    for (int i = 0; i < 200000; ++i) values.push_back(any(random));
    for (const float v : values)
        ASSERT_EQ(platform::toSample(v), std::clamp(std::lround(v), -32768L, 32767L)) << std::hexfloat << v;
}

}  // namespace
