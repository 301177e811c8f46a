#include <gtest/gtest.h>

#include <cstring>

#include "platform/api/kernel.h"
#include "tests/sound_fixture.h"

namespace {

using DirectSoundTest = VirtualSoundTest;

TEST_F(DirectSoundTest, RefusesDescriptionsItCannotHonour)
{
    WAVEFORMATEX good = pcm(1, 32000);
    struct Case {
        const char* what;
        DWORD size, flags, bytes;
        WAVEFORMATEX format;
        bool withFormat;
    } cases[] = {
        {"size field", 36 + 100, 0, 6400, good, true},
        {"primary with bytes", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 6400, good, false},
        {"primary with format", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, good, true},
        {"volume control", sizeof(DSBUFFERDESC), 0x80, 6400, good, true},
        {"no format", sizeof(DSBUFFERDESC), 0, 6400, good, false},
        {"not PCM", sizeof(DSBUFFERDESC), 0, 6400, {3, 1, 32000, 128000, 4, 32, 0}, true},
        {"block align", sizeof(DSBUFFERDESC), 0, 6400, {1, 1, 32000, 64000, 4, 16, 0}, true},
        {"bytes per second", sizeof(DSBUFFERDESC), 0, 6400, {1, 1, 32000, 32000, 2, 16, 0}, true},
        {"rate", sizeof(DSBUFFERDESC), 0, 6400, {1, 1, 50, 100, 2, 16, 0}, true},
        {"six channels", sizeof(DSBUFFERDESC), 0, 6400, {1, 6, 32000, 384000, 12, 16, 0}, true},
        {"bytes not whole frames", sizeof(DSBUFFERDESC), 0, 6401, good, true},
        {"too small", sizeof(DSBUFFERDESC), 0, 2, good, true},
    };
    for (Case& c : cases) {
        DSBUFFERDESC d{c.size, c.flags, c.bytes, 0, c.withFormat ? &c.format : nullptr, {}};
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_TRUE(FAILED(device->CreateSoundBuffer(&d, &buffer, nullptr))) << c.what;
        EXPECT_EQ(buffer, nullptr) << c.what;
    }
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 6400, 0, &good, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &buffer, reinterpret_cast<IUnknown*>(device)), DSERR_NOAGGREGATION);
    ASSERT_EQ(device->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
    buffer->Release();
}

TEST_F(DirectSoundTest, PrimaryFormatNeedsPriorityAndSetsTheDeviceFormat)
{
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    const WAVEFORMATEX wide = pcm(2, 48000);
    EXPECT_EQ(primary->SetFormat(&wide), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(clock->sampleRate(), 44100);
    EXPECT_EQ(clock->channels(), 2);

    ASSERT_EQ(device->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(primary->SetFormat(&wide), DS_OK);
    EXPECT_EQ(clock->sampleRate(), 48000);
    const WAVEFORMATEX cd = pcm(2, 44100);
    EXPECT_EQ(primary->SetFormat(&cd), DS_OK);
    EXPECT_EQ(clock->sampleRate(), 44100);
    primary->Release();
}

TEST_F(DirectSoundTest, NotificationsFireAsThePlayCursorReachesThem)
{
    WAVEFORMATEX format = pcm(1, 32000);
    IDirectSoundBuffer* buffer = createStream(format, 6400);
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    const DSBPOSITIONNOTIFY positions[2] = {{0, events[0]}, {3200, events[1]}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);

    clock->advance(441);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);  // not playing yet
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(2, positions), DSERR_INVALIDCALL);

    // Walk the clock in 1 ms steps over two loops and note where each event fires.
    std::vector<std::pair<DWORD, DWORD>> fired;  // (event index, cursor before the step)
    DWORD before = 0;
    for (int step = 0; step < 250; ++step) {
        clock->advance(44);
        DWORD play = 0, write = 0;
        buffer->GetCurrentPosition(&play, &write);
        const DWORD r = WaitForMultipleObjects(2, events, FALSE, 0);
        if (r != WAIT_TIMEOUT) {
            fired.emplace_back(r - WAIT_OBJECT_0, before);
            // The event came in the step whose span took in its offset.
            const DWORD offset = r == WAIT_OBJECT_0 ? 0 : 3200;
            if (offset == 0)
                EXPECT_TRUE(play < before || before == 0) << before << " -> " << play;
            else
                EXPECT_TRUE(before <= 3200 && play > 3200) << before << " -> " << play;
        }
        before = play;
    }
    ASSERT_GE(fired.size(), 4u);
    for (size_t i = 0; i < fired.size(); ++i) EXPECT_EQ(fired[i].first, i % 2) << i;

    notify->Release();
    buffer->Release();
}

TEST_F(DirectSoundTest, MonoReachesBothChannelsAlike)
{
    WAVEFORMATEX format = pcm(1, 32000);
    IDirectSoundBuffer* buffer = createStream(format, 32000 * 2);  // one second
    LPVOID region = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* samples = static_cast<int16_t*>(region);
    for (DWORD i = 0; i < bytes / 2; ++i) samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 32000.0));
    ASSERT_EQ(buffer->Unlock(region, bytes, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    clock->advance(44100 / 2);

    const std::vector<int16_t>& out = clock->played();
    int peak = 0;
    for (size_t i = 0; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        peak = std::max(peak, std::abs(int{out[2 * i]}));
    }
    EXPECT_NEAR(peak, 8000, 80);
    EXPECT_NEAR(measureFrequency(out, 2, 0, 44100, 1000, out.size() / 2), 1000.0, 0.5);
    buffer->Release();
}

TEST_F(DirectSoundTest, LockHandsOutRegionsThatUnlockMakesPlayable)
{
    WAVEFORMATEX format = pcm(1, 32000);
    IDirectSoundBuffer* buffer = createStream(format, 6400);
    LPVOID a1 = nullptr, a2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    ASSERT_EQ(buffer->Lock(6000, 1000, &a1, &b1, &a2, &b2, 0), DS_OK);
    EXPECT_EQ(b1, 400u);  // to the end of the buffer
    EXPECT_EQ(b2, 600u);  // and on from its start
    EXPECT_EQ(buffer->Lock(0, 2, &a1, &b1, nullptr, nullptr, 0), DSERR_INVALIDCALL);  // one lock at a time
    std::memset(a1, 0x11, b1);
    std::memset(a2, 0x22, b2);
    int dummy = 0;
    EXPECT_EQ(buffer->Unlock(&dummy, b1, a2, b2), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer->Unlock(a1, b1, a2, b2), DS_OK);

    ASSERT_EQ(buffer->Lock(0, 0, &a1, &b1, &a2, &b2, DSBLOCK_ENTIREBUFFER), DS_OK);
    const auto* bytes = static_cast<const uint8_t*>(a1);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[599], 0x22);
    EXPECT_EQ(bytes[600], 0x00);
    EXPECT_EQ(bytes[5999], 0x00);
    EXPECT_EQ(bytes[6000], 0x11);
    EXPECT_EQ(bytes[6399], 0x11);
    ASSERT_EQ(buffer->Unlock(a1, b1, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Lock(6400, 2, &a1, &b1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    buffer->Release();
}

}  // namespace
