/*
 * Provides a gtest fixture whose SetUp builds a software DirectSound device on a ManualClockOutput
 * and registers a window, and whose TearDown releases the device and unregisters the window. The
 * fixture keeps a raw pointer to the output in `clock`, so tests can move playback along by hand.
 * It also provides helpers that build PCM formats and stream buffers, set one notification
 * position, and measure a recorded tone's frequency.
 */
#pragma once
// A software DirectSound device on a hand-advanced clock, and a window handle
// for its cooperative level, for tests that play without hardware.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/sound/manual_clock_output.h"
#include "platform/sound/software_device.h"
#include "platform/core/message_queue.h"

class ManualClockSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto output = std::make_unique<platform::ManualClockOutput>();
        // The pointer is taken before the move below hands the output over.
        clock = output.get();
        ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &device), DS_OK);
        window = platform::registerWindow(nullptr, nullptr);
    }
    void TearDown() override
    {
        if (device) device->Release();
        platform::unregisterWindow(window);
    }

    static WAVEFORMATEX pcm(WORD channels, DWORD rate, WORD bits = 16)
    {
        const WORD align = static_cast<WORD>(channels * bits / 8);
        // For example, pcm(2, 44100) gives a block align of 4 and 176400 bytes per second.
        return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
    }

    IDirectSoundBuffer* createStream(WAVEFORMATEX& format, DWORD bytes,
                                     DWORD flags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS |
                                                   DSBCAPS_GETCURRENTPOSITION2)
    {
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        // This uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value. On failure the caller gets nullptr.
        EXPECT_EQ(device->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
        return buffer;
    }

    IDirectSound8* device = nullptr;
    platform::ManualClockOutput* clock = nullptr;
    HWND window = nullptr;
};

// Has `event` set whenever the play cursor of `buffer`, which is not playing,
// reaches `offset`.
inline void notifyAt(IDirectSoundBuffer* buffer, DWORD offset, HANDLE event)
{
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    const DSBPOSITIONNOTIFY position{offset, event};
    EXPECT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
    notify->Release();
}

// Frequency of a recorded channel from its rising zero crossings, interpolated.
inline double measureFrequency(const std::vector<int16_t>& interleaved, int channels, int channel,
                               double sampleRate, size_t fromFrame, size_t toFrame)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = fromFrame + 1; i < toFrame; ++i) {
        const double a = interleaved[(i - 1) * channels + channel];
        const double b = interleaved[i * channels + channel];
        if (a < 0 && b >= 0) {
            // Finds the fractional frame where the line from a to b crosses zero. For example, a =
            // -100 and b = 300 at i = 10 gives t = 9.25.
            const double t = (i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // Each gap between crossings is one cycle: 5 crossings 400 frames apart at 44100 Hz give 4 ×
    // 44100 / 400 = 441 Hz. Fewer than two crossings give 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}
