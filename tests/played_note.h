#pragma once
// Starts the real audio stream with one voice sounding at a known radius, keeps
// count of the worker's wake-ups, and stops the worker again, so that a test can
// let it fill exactly as many halves as it needs and then read what was played.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/kernel_hooks.h"
#include "platform/window_registry.h"
#include "synth/audio_stream.h"
#include "tests/sound_fixture.h"
#include "tests/voice_fixture.h"

class PlayedNoteTest : public VoiceTableTest {
protected:
    static constexpr double kRadius = 100.0;  // 440 * 2^(100/144) = 709.9 Hz

    void SetUp() override
    {
        VoiceTableTest::SetUp();
        audioStream = AudioStream{};
        window = platform::registerWindow(nullptr, nullptr);
        voiceTable[0].radius = kRadius;
        voiceTable[1].enabled = 0;
        voiceTable[2].enabled = 0;
        for (Voice& v : voiceTable) v.gate = 1;
        setKernelHooks({.wait = [this](DWORD count, const HANDLE* handles, BOOL all, DWORD ms) -> DWORD {
            {
                std::lock_guard lock(mutex_);
                ++waits_;
                changed_.notify_all();
                if (stopping_) return WAIT_ABANDONED_0;
            }
            return realWaitForMultipleObjects(count, handles, all, ms);
        }});
    }

    void TearDown() override
    {
        setKernelHooks({});
        platform::unregisterWindow(window);
        VoiceTableTest::TearDown();
    }

    // The number of times the worker has come to wait: after a wake-up it comes
    // back only once the half is filled.
    void waitForWaits(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waits_ >= count; });
    }
    int waits()
    {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    // Ends the worker through an unexpected wait result and waits for its close
    // request, its last touch of shared state; then releases the sound objects.
    void stopWorker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        SetEvent(audioStream.events[0]);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0))
            if (msg.hwnd == window && msg.message == WM_SYSCOMMAND) break;
        audioStream.notify->Release();
        audioStream.secondaryBuffer->Release();
        audioStream.primaryBuffer->Release();
        audioStream.device->Release();
        audioStream = AudioStream{};
    }

    HWND window = nullptr;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waits_ = 0;
    bool stopping_ = false;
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
