#include "platform/sound/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
        std::vector<int16_t> out(2 * 441);
        double worst = 0;
        // Ten seconds in the mixer's small pieces, against the ideal output sine.
        for (long long k = 0; k < 44100 * 10; k += 441) {
            converter.render(out.data(), 441, [&](int16_t* f, int n) { sine(f, n); });
            for (int i = 0; i < 441; ++i) {
                ASSERT_EQ(out[2 * i], out[2 * i + 1]);  // mono reaches both channels alike
                const double ideal = 8000.0 * std::sin(2 * M_PI * 1000.0 * (k + i) / 44100.0);
                if (k + i > 100) worst = std::max(worst, std::abs(out[2 * i] - ideal));
            }
        }
        // Output frame k sits at input frame k * inRate / 44 100, and the filter has
        // read exactly its lookahead beyond the last one: nothing lost, nothing gained.
        const long long lastPosition = (44100LL * 10 - 1) * inRate / 44100;
        EXPECT_EQ(sine.taken, lastPosition + 1 + converter.lookahead()) << inRate;
        EXPECT_LT(worst, 3.0) << inRate;  // about -70 dB of the signal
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

}  // namespace
