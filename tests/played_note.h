#pragma once
// The real audio stream with one voice sounding at a known radius, and a watch
// on its worker, so that a test can let it fill exactly as many halves as it
// needs and then read what was played.

#include <gtest/gtest.h>

#include "platform/core/message_queue.h"
#include "synth/audio_stream.h"
#include "tests/audio_worker_watch.h"
#include "tests/sound_fixture.h"
#include "tests/voice_fixture.h"

class PlayedNoteTest : public VoiceTableTest {
protected:
    static constexpr double kRadius = 100.0;  // voice 1's; targetPitch(kRadius) is the note

    void SetUp() override
    {
        VoiceTableTest::SetUp();
        audioStream = AudioStream{};
        window = platform::registerWindow(nullptr, nullptr);
        voiceTable[0].radius = kRadius;
        voiceTable[1].enabled = 0;
        voiceTable[2].enabled = 0;
        for (Voice& v : voiceTable) v.gate = 1;
        worker.install();
    }

    void TearDown() override
    {
        platform::unregisterWindow(window);
        VoiceTableTest::TearDown();
    }

    AudioWorkerWatch worker;
    HWND window = nullptr;
};

// Asserts that a recording (interleaved stereo) holds one steady sine of the
// given frequency and peak on both channels alike, with no dropout.
inline void expectSteadyNote(const std::vector<int16_t>& out, double rate, size_t from, size_t to,
                             double frequency, double peak)
{
    ASSERT_LE(to * 2, out.size());
    int highest = 0;
    size_t quietRun = 0, longestQuietRun = 0;
    for (size_t i = from; i < to; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
        const int s = std::abs(int{out[2 * i]});
        highest = std::max(highest, s);
        quietRun = s < 100 ? quietRun + 1 : 0;
        longestQuietRun = std::max(longestQuietRun, quietRun);
    }
    EXPECT_NEAR(measureFrequency(out, 2, 0, rate, from, to), frequency, 0.05);
    EXPECT_NEAR(highest, peak, peak * 0.01);
    // A 710 Hz sine at 4000 stays under 100 for about 1.3 % of each half period:
    // a couple of frames. Anything longer is a gap in the stream.
    EXPECT_LT(longestQuietRun, 8u);
}
