#include "synth/block_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/voice_fixture.h"

namespace {

using BlockRendererTest = VoiceTableTest;

// A second, deliberately plain reading of the renderer's formulas: every step
// for every voice in the documented order, on ordinary doubles.
struct PlainVoice {
    double frequency = 440, time = 0, phase = 0, radius = 440, frequencyStep = 0, volume = 1,
           envelope = 0;
    int enabled = 1, gate = 0;
};

void plainRender(PlainVoice (&voices)[3], int16_t* out, int sampleCount)
{
    for (PlainVoice& v : voices) {
        double target = std::pow(2.0, v.radius * (1.0 / 144.0)) * 440.0;
        v.frequencyStep = (target - v.frequency) * 0.000625;
    }
    for (int i = 0; i < sampleCount; ++i) {
        for (PlainVoice& v : voices) v.phase = v.time * v.frequency * 6.283185308;
        for (PlainVoice& v : voices) v.frequency = v.frequency + v.frequencyStep;
        for (PlainVoice& v : voices) v.time = v.phase / (v.frequency * 6.283185308);
        double s[3];
        for (int k = 0; k < 3; ++k) {
            PlainVoice& v = voices[k];
            s[k] = std::sin(v.phase) * v.enabled * v.envelope * v.volume;
        }
        out[i] = static_cast<int16_t>(static_cast<int>((s[0] + s[1] + s[2]) * 4000.0));
        for (PlainVoice& v : voices) {
            if (v.gate == 1) {
                double e = v.envelope + 1.0 / 2240.0;
                v.envelope = e < 1 ? e : 1;
            } else {
                double e = v.envelope - (1.0 / 32000.0) / 1.7;
                v.envelope = e > 0 ? e : 0;
            }
        }
        for (PlainVoice& v : voices) {
            v.time = v.time + 1.0 / 32000.0;
            if (v.time > 30000.0) v.time = std::fmod(v.time, 1 / v.frequency);
        }
    }
}

void expectSameBits(double actual, double expected, const char* what, int block)
{
    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
        << what << " after block " << block << ": " << actual << " vs " << expected;
}

TEST_F(BlockRendererTest, MatchesAPlainReadingBitForBit)
{
    PlainVoice plain[3];
    std::vector<int16_t> out(kBlockSamples), expected(kBlockSamples);

    // A take: glide from the start-up pitch, a note with bent voices, a voice
    // switched off and quietened, the release, a long-running oscillator near the
    // time fold, and a short block.
    struct Step {
        double radius[3];
        double volume[3];
        int enabled[3];
        int gate;
        int samples;
        double time;  // < 0: leave as is
    } steps[] = {
        {{440, 440, 440}, {1, 1, 1}, {1, 1, 1}, 0, 1600, -1},
        {{100, 120.5, 80.25}, {1, 1.0 / 3, 1.0 / 3}, {1, 1, 1}, 1, 1600, -1},
        {{100, 120.5, 80.25}, {1, 1.0 / 3, 1.0 / 3}, {1, 1, 1}, 1, 1600, -1},
        {{-50, -143.36, 10}, {0.67, 0.33, 0.33}, {1, 0, 1}, 1, 1600, -1},
        {{-50, -143.36, 10}, {0.67, 0.33, 0.0}, {1, 0, 1}, 0, 1600, -1},
        {{300, 317, 290}, {1, 1, 1}, {1, 1, 1}, 1, 1600, 29999.99},
        {{300, 317, 290}, {1, 1, 1}, {1, 1, 1}, 1, 777, -1},
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0, 0, -1},
    };
    int block = 0;
    for (const Step& s : steps) {
        for (int k = 0; k < 3; ++k) {
            voiceTable[k].radius = plain[k].radius = s.radius[k];
            voiceTable[k].volume = plain[k].volume = s.volume[k];
            voiceTable[k].enabled = plain[k].enabled = s.enabled[k];
            voiceTable[k].gate = plain[k].gate = s.gate;
            if (s.time >= 0) voiceTable[k].time = plain[k].time = s.time;
        }
        renderBlock(voiceTable, out.data(), s.samples);
        plainRender(plain, expected.data(), s.samples);
        ++block;
        for (int i = 0; i < s.samples; ++i) ASSERT_EQ(out[i], expected[i]) << "block " << block << " sample " << i;
        for (int k = 0; k < 3; ++k) {
            expectSameBits(voiceTable[k].frequency, plain[k].frequency, "frequency", block);
            expectSameBits(voiceTable[k].time, plain[k].time, "time", block);
            expectSameBits(voiceTable[k].phase, plain[k].phase, "phase", block);
            expectSameBits(voiceTable[k].frequencyStep, plain[k].frequencyStep, "frequencyStep", block);
            expectSameBits(voiceTable[k].envelope, plain[k].envelope, "envelope", block);
        }
    }
}

// A voice that is switched off or silent needs no sine, but only where its term
// is exactly zero: with a NaN or an infinity among its fields the term is a NaN,
// which turns the whole sample into what a NaN converts to. Voices 1 and 3 sound
// so that a term wrongly left out would show in every sample.
TEST_F(BlockRendererTest, SilentVoiceWithHostileFieldsMatchesThePlainReading)
{
    const double inf = INFINITY;
    struct {
        const char* what;
        int enabled;
        double envelope, volume, time;
        int gate;
    } cases[] = {
        {"switched off, volume infinite", 0, 1.0, inf, 0.1, 1},
        {"switched off, volume NaN", 0, 1.0, NAN, 0.1, 1},
        {"envelope 0, volume infinite", 1, 0.0, inf, 0.1, 0},
        {"volume 0, envelope huge", 2147483647, 1e300, 0.0, 0.1, 0},
        {"switched off, time infinite", 0, 1.0, 1.0, inf, 1},
        {"switched off, time NaN", 0, 1.0, 1.0, NAN, 1},
        {"switched off, negative zeros", 0, -0.0, -0.0, 0.1, 0},
        {"volume -0, envelope negative", 1, -0.5, -0.0, 0.1, 0},
        {"switched off, envelope below 0", 0, -0.75, 1.0, 0.1, 0},
    };
    std::vector<int16_t> out(kBlockSamples), expected(kBlockSamples);
    for (const auto& c : cases) {
        resetVoiceTable();
        PlainVoice plain[3];
        for (int k = 0; k < 3; ++k) {
            const bool odd = k == 1;
            voiceTable[k].radius = plain[k].radius = 100.0 + 10 * k;
            voiceTable[k].enabled = plain[k].enabled = odd ? c.enabled : 1;
            voiceTable[k].envelope = plain[k].envelope = odd ? c.envelope : 1.0;
            voiceTable[k].volume = plain[k].volume = odd ? c.volume : 1.0;
            voiceTable[k].time = plain[k].time = odd ? c.time : 0.1;
            voiceTable[k].gate = plain[k].gate = odd ? c.gate : 1;
        }
        for (int block = 1; block <= 2; ++block) {
            renderBlock(voiceTable, out.data(), kBlockSamples);
            plainRender(plain, expected.data(), kBlockSamples);
            for (int i = 0; i < kBlockSamples; ++i) ASSERT_EQ(out[i], expected[i]) << c.what << ", sample " << i;
            for (int k = 0; k < 3; ++k) {
                expectSameBits(voiceTable[k].frequency, plain[k].frequency, c.what, block);
                expectSameBits(voiceTable[k].time, plain[k].time, c.what, block);
                expectSameBits(voiceTable[k].phase, plain[k].phase, c.what, block);
                expectSameBits(voiceTable[k].envelope, plain[k].envelope, c.what, block);
            }
        }
    }
}

// The oscillator time at which a 1 Hz voice's first phase (time x 1 Hz x two
// pi, as the renderer computes it) has a sine of exactly `wanted`.
double timeWithSine(double wanted)
{
    double time = std::asin(wanted) / 6.283185308;
    for (int i = 0; i < 1000; ++i, time = std::nextafter(time, 1.0))
        if (std::sin(time * 1.0 * 6.283185308) == wanted) return time;
    return NAN;
}

// Terms built so that the written order of the arithmetic lands exactly on a
// sample value and another order lands one ulp below it, which truncates to the
// sample below: the mix is ((s1 + s2) + s3), each term ((sin x enabled) x
// envelope) x volume. Voice 1 gives exactly 0.25 (1 000 after scaling); the
// other two give -2^-56, half an ulp below 0.25, whose ties round back to 0.25
// only when added one at a time.
TEST_F(BlockRendererTest, FirstSampleRoundsInTheWrittenOrder)
{
    struct Term {
        double sine, envelope, volume;
    };
    const Term quarter{0.5, 1.0, 0.5};
    const Term halfUlp{-0.5, 0x1p-28, 0x1p-27};
    // -0.7 x e x v is -2^-56 when rounded after each product, but 2^-56 plus
    // an ulp when e x v is rounded first.
    const Term halfUlpFromThree{-0.7, 0x1.ccccccccccccdp-22, 0x1.965965965965ap-35};
    struct {
        const char* fault;
        Term terms[3];
        double wrong;  // the mix as the fault computes it
    } cases[] = {
        {"the last two voices added first", {quarter, halfUlp, halfUlp}, 0.25 + (-0x1p-56 + -0x1p-56)},
        {"envelope x volume multiplied first",
         {quarter, halfUlpFromThree, halfUlp},
         0.25 + -0.7 * (0x1.ccccccccccccdp-22 * 0x1.965965965965ap-35) + -0x1p-56},
    };
    for (const auto& c : cases) {
        resetVoiceTable();
        for (int k = 0; k < 3; ++k) {
            const double time = timeWithSine(c.terms[k].sine);
            ASSERT_FALSE(std::isnan(time)) << "no phase with sine " << c.terms[k].sine;
            voiceTable[k].frequency = 1.0;
            voiceTable[k].time = time;
            voiceTable[k].envelope = c.terms[k].envelope;
            voiceTable[k].volume = c.terms[k].volume;
        }
        ASSERT_EQ(static_cast<int>(c.wrong * 4000.0), 999) << c.fault << " would not show";
        int16_t out[1];
        renderBlock(voiceTable, out, 1);
        EXPECT_EQ(out[0], 1000) << c.fault;
    }
}

TEST_F(BlockRendererTest, AttackReachesExactlyOneAtSample2240)
{
    for (Voice& v : voiceTable) v.gate = 1;
    std::vector<int16_t> out(2240);
    renderBlock(voiceTable, out.data(), 1);
    EXPECT_EQ(out[0], 0);  // the first sample still uses envelope 0
    renderBlock(voiceTable, out.data(), 2238);
    EXPECT_LT(voiceTable[0].envelope, 1.0);
    renderBlock(voiceTable, out.data(), 1);
    EXPECT_EQ(voiceTable[0].envelope, 1.0);
    renderBlock(voiceTable, out.data(), 1600);
    EXPECT_EQ(voiceTable[0].envelope, 1.0);
}

TEST_F(BlockRendererTest, ReleaseReachesZeroAtSample54401)
{
    for (Voice& v : voiceTable) v.envelope = 1.0;
    std::vector<int16_t> out(54400);
    renderBlock(voiceTable, out.data(), 54400);
    EXPECT_GT(voiceTable[0].envelope, 0.0);
    renderBlock(voiceTable, out.data(), 1);
    EXPECT_EQ(voiceTable[0].envelope, 0.0);
    renderBlock(voiceTable, out.data(), 100);
    EXPECT_EQ(voiceTable[0].envelope, 0.0);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 100, [](int16_t s) { return s == 0; }));
}

TEST_F(BlockRendererTest, EachBlockArrivesAtItsStartTarget)
{
    struct {
        double radius;
        double target;
    } cases[] = {{0, 440}, {144, 880}, {-144, 220}, {440, 3658.2}};
    std::vector<int16_t> out(kBlockSamples);
    for (const auto& c : cases) {
        for (Voice& v : voiceTable) v.radius = c.radius;
        renderBlock(voiceTable, out.data(), kBlockSamples);
        for (const Voice& v : voiceTable) {
            EXPECT_NEAR(v.frequency, c.target, c.target * 1e-5) << c.radius;
            EXPECT_NEAR(v.frequency, std::pow(2.0, c.radius / 144.0) * 440.0, 1e-9) << c.radius;
        }
    }
}

// Rendered in short blocks, a glide keeps its per-sample rule: each block start
// takes (target - frequency) / 1600 as the step for that block, so a jump is
// approached geometrically, 128/1600 of what is left per 128-sample block,
// instead of arriving at the end of one long block.
TEST_F(BlockRendererTest, ShortBlocksGlideByTheSameStepRule)
{
    constexpr int kShort = 128;
    PlainVoice plain[3];
    std::vector<int16_t> out(kShort), expected(kShort);
    for (int k = 0; k < 3; ++k) {
        voiceTable[k].radius = plain[k].radius = 0;
        voiceTable[k].gate = plain[k].gate = 1;
    }
    int block = 0;
    const auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b, ++block) {
            renderBlock(voiceTable, out.data(), kShort);
            plainRender(plain, expected.data(), kShort);
            ASSERT_EQ(out, expected) << "block " << block;
            for (int k = 0; k < 3; ++k) {
                expectSameBits(voiceTable[k].frequency, plain[k].frequency, "frequency", block);
                expectSameBits(voiceTable[k].frequencyStep, plain[k].frequencyStep, "frequencyStep", block);
                expectSameBits(voiceTable[k].phase, plain[k].phase, "phase", block);
                expectSameBits(voiceTable[k].time, plain[k].time, "time", block);
            }
        }
    };
    render(20);  // at 440 Hz, where it starts: no glide, full envelope
    ASSERT_EQ(voiceTable[0].frequency, 440.0);

    // A jump of an octave. After 12 short blocks (1 536 samples, about one long
    // block, which would have arrived) (1 - 128/1600)^12, about 37 %, of the
    // distance is left; after 25 still (1 - 128/1600)^25, about 12 %.
    for (int k = 0; k < 3; ++k) voiceTable[k].radius = plain[k].radius = 144;
    const auto left = [] { return (880.0 - voiceTable[0].frequency) / (880.0 - 440.0); };
    render(1);
    EXPECT_DOUBLE_EQ(voiceTable[0].frequencyStep, (880.0 - 440.0) / 1600);
    render(11);
    EXPECT_NEAR(left(), std::pow(1.0 - 128.0 / 1600, 12), 1e-12);
    render(13);
    EXPECT_NEAR(left(), std::pow(1.0 - 128.0 / 1600, 25), 1e-12);
    EXPECT_GT(left(), 0.1);
}

TEST_F(BlockRendererTest, LongNoteFoldsTimeToLessThanOnePeriod)
{
    for (Voice& v : voiceTable) {
        v.radius = 0;
        v.frequency = 440;
        v.time = 30000.0 - 0.5 / 32000.0;
    }
    int16_t out[2];
    renderBlock(voiceTable, out, 1);
    for (const Voice& v : voiceTable) {
        EXPECT_GE(v.time, 0.0);
        EXPECT_LT(v.time, 1.0 / v.frequency);
    }
}

// Each voice's time folds when that voice passes the fold, whatever the others do.
TEST_F(BlockRendererTest, EachVoiceFoldsOnItsOwn)
{
    std::vector<int16_t> out(kBlockSamples), expected(kBlockSamples);
    for (int folding = 0; folding < 3; ++folding) {
        resetVoiceTable();
        PlainVoice plain[3];
        for (int k = 0; k < 3; ++k) {
            voiceTable[k].radius = plain[k].radius = 0;
            voiceTable[k].frequency = plain[k].frequency = 440;
            voiceTable[k].gate = plain[k].gate = 1;
            voiceTable[k].time = plain[k].time = k == folding ? 30000.0 - 100.5 / 32000.0 : 1.0;
        }
        renderBlock(voiceTable, out.data(), kBlockSamples);
        plainRender(plain, expected.data(), kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) ASSERT_EQ(out[i], expected[i]) << "voice " << folding + 1;
        for (int k = 0; k < 3; ++k) expectSameBits(voiceTable[k].time, plain[k].time, "time", folding + 1);
        EXPECT_LT(voiceTable[folding].time, 1.0 / 440.0 + 1600 / 32000.0) << "voice " << folding + 1;
    }
}

TEST_F(BlockRendererTest, ZeroSamplesOnlyRetargets)
{
    voiceTable[1].radius = 144;
    voiceTable[1].envelope = 0.5;
    voiceTable[1].gate = 1;
    renderBlock(voiceTable, nullptr, 0);
    EXPECT_EQ(voiceTable[1].frequencyStep, (880.0 - 440.0) * 0.000625);
    EXPECT_EQ(voiceTable[1].frequency, 440.0);
    EXPECT_EQ(voiceTable[1].envelope, 0.5);
    EXPECT_EQ(voiceTable[1].time, 0.0);
}

TEST_F(BlockRendererTest, ThreeFullVoicesStayWithinTwelveThousand)
{
    for (Voice& v : voiceTable) {
        v.radius = 0;
        v.frequency = 440;
        v.envelope = 1;
        v.gate = 1;
    }
    std::vector<int16_t> out(kBlockSamples);
    int peak = 0;
    for (int b = 0; b < 20; ++b) {
        renderBlock(voiceTable, out.data(), kBlockSamples);
        for (int16_t s : out) peak = std::max(peak, std::abs(int{s}));
    }
    EXPECT_LE(peak, 12000);
    EXPECT_GE(peak, 11990);  // the three in-phase voices do reach it
}

TEST_F(BlockRendererTest, SilentVoiceKeepsRunning)
{
    voiceTable[0].enabled = 0;
    voiceTable[1].volume = 0;
    voiceTable[2].enabled = 0;
    for (Voice& v : voiceTable) v.gate = 1;
    std::vector<int16_t> out(kBlockSamples);
    renderBlock(voiceTable, out.data(), kBlockSamples);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    for (const Voice& v : voiceTable) {
        EXPECT_NEAR(v.envelope, 1600.0 / 2240.0, 1e-12);
        EXPECT_NEAR(v.frequency, 3658.2, 0.1);
    }
    // Re-enabled mid-note, it sounds at once at its envelope.
    voiceTable[0].enabled = 1;
    renderBlock(voiceTable, out.data(), kBlockSamples);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 3000);
}

}  // namespace
