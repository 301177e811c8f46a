#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/sound/rate_converter.h"
#include "tests/installed_part.h"
#include "tests/sound_fixture.h"
#include "tests/stderr_lines.h"

namespace {

using DirectSoundTest = ManualClockSoundTest;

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

// Fills a 16-bit mono buffer with a 1 kHz sine at 32 000 Hz and plays it looping.
void fillWithSineAndPlay(IDirectSoundBuffer* buffer)
{
    LPVOID region = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* samples = static_cast<int16_t*>(region);
    for (DWORD i = 0; i < bytes / 2; ++i) samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 32000.0));
    ASSERT_EQ(buffer->Unlock(region, bytes, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

TEST_F(DirectSoundTest, MonoReachesBothChannelsAlike)
{
    WAVEFORMATEX format = pcm(1, 32000);
    IDirectSoundBuffer* buffer = createStream(format, 32000 * 2);  // one second
    fillWithSineAndPlay(buffer);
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

// The stream is a 16-bit buffer with position notifications. Its tap hears its
// format as it is created, and then exactly what each Unlock wrote, in order,
// and nothing else: not the clearing of the whole buffer, not a lock that
// failed or an unlock refused, not a buffer without notifications or of 8 bits.
TEST_F(DirectSoundTest, TheStreamTapSeesWhatEachUnlockWrote)
{
    std::vector<WAVEFORMATEX> started;
    std::vector<int16_t> tapped;
    int calls = 0;
    std::optional<InstalledPart<platform::StreamTap>> tap;
    tap.emplace(&platform::Backends::streamTap,
                platform::StreamTap{
                    .starts = [&](const WAVEFORMATEX& format) { started.push_back(format); },
                    .written =
                        [&](const int16_t* samples, int count) {
                            tapped.insert(tapped.end(), samples, samples + count);
                            ++calls;
                        },
                });
    WAVEFORMATEX stream = pcm(1, 32000);
    IDirectSoundBuffer* buffer = createStream(stream, 6400);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].nSamplesPerSec, 32000u);
    EXPECT_EQ(started[0].nChannels, 1);
    EXPECT_EQ(started[0].wBitsPerSample, 16);
    WAVEFORMATEX other = pcm(2, 32000);
    IDirectSoundBuffer* stereo = createStream(other, 6400, DSBCAPS_GLOBALFOCUS);  // no notifications
    WAVEFORMATEX eightBits = pcm(1, 32000, 8);
    IDirectSoundBuffer* coarse = createStream(eightBits, 6400);
    EXPECT_EQ(started.size(), 1u);
    const auto fill = [](LPVOID region, DWORD bytes, int16_t first) {
        auto* samples = static_cast<int16_t*>(region);
        for (DWORD i = 0; i < bytes / 2; ++i) samples[i] = static_cast<int16_t>(first + i);
    };
    LPVOID a1 = nullptr, a2 = nullptr;
    DWORD b1 = 0, b2 = 0;

    ASSERT_EQ(buffer->Lock(0, 0, &a1, &b1, &a2, &b2, DSBLOCK_ENTIREBUFFER), DS_OK);
    fill(a1, b1, 7);
    ASSERT_EQ(buffer->Unlock(a1, b1, nullptr, 0), DS_OK);
    for (IDirectSoundBuffer* untapped : {stereo, coarse}) {
        ASSERT_EQ(untapped->Lock(0, 3200, &a1, &b1, &a2, &b2, 0), DS_OK);
        fill(a1, b1, 7);
        ASSERT_EQ(untapped->Unlock(a1, b1, nullptr, 0), DS_OK);
    }
    EXPECT_EQ(calls, 0);

    std::vector<int16_t> expected;
    ASSERT_EQ(buffer->Lock(3200, 3200, &a1, &b1, &a2, &b2, 0), DS_OK);
    fill(a1, b1, 1000);
    EXPECT_EQ(buffer->Lock(0, 2, &a1, &b1, nullptr, nullptr, 0), DSERR_INVALIDCALL);  // adds nothing
    int dummy = 0;
    EXPECT_EQ(buffer->Unlock(&dummy, b1, nullptr, 0), DSERR_INVALIDPARAM);             // neither
    ASSERT_EQ(buffer->Unlock(a1, b1, nullptr, 0), DS_OK);
    for (int i = 0; i < 1600; ++i) expected.push_back(static_cast<int16_t>(1000 + i));

    // Across the end: both regions, in the order they play.
    ASSERT_EQ(buffer->Lock(6000, 1000, &a1, &b1, &a2, &b2, 0), DS_OK);
    fill(a1, b1, -300);
    fill(a2, b2, 5000);
    ASSERT_EQ(buffer->Unlock(a1, b1, a2, b2), DS_OK);
    for (int i = 0; i < 200; ++i) expected.push_back(static_cast<int16_t>(-300 + i));
    for (int i = 0; i < 300; ++i) expected.push_back(static_cast<int16_t>(5000 + i));

    // Only what the caller says it wrote.
    ASSERT_EQ(buffer->Lock(0, 3200, &a1, &b1, &a2, &b2, 0), DS_OK);
    fill(a1, b1, -9);
    ASSERT_EQ(buffer->Unlock(a1, 10, nullptr, 0), DS_OK);
    for (int i = 0; i < 5; ++i) expected.push_back(static_cast<int16_t>(-9 + i));

    EXPECT_EQ(tapped, expected);
    EXPECT_EQ(calls, 4);
    // A buffer keeps the tap it was created with; a new one takes the new one.
    tap.reset();
    ASSERT_EQ(buffer->Lock(0, 3200, &a1, &b1, &a2, &b2, 0), DS_OK);
    ASSERT_EQ(buffer->Unlock(a1, b1, nullptr, 0), DS_OK);
    EXPECT_EQ(calls, 5);
    IDirectSoundBuffer* untapped = createStream(stream, 6400);
    ASSERT_EQ(untapped->Lock(0, 3200, &a1, &b1, &a2, &b2, 0), DS_OK);
    ASSERT_EQ(untapped->Unlock(a1, b1, nullptr, 0), DS_OK);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(started.size(), 1u);
    untapped->Release();
    coarse->Release();
    stereo->Release();
    buffer->Release();
}

// Polls `done` until it holds or `limit` has passed; whether it held.
template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the next few frames the output plays hold sound: once an output
// reopens, it is whether the device has handed it the mixing.
bool playsSound(platform::ManualClockOutput& output)
{
    const size_t before = output.played().size();
    output.advance(441);
    const std::vector<int16_t> out = output.played();
    return std::any_of(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), [](int16_t s) { return s != 0; });
}

// A second of a 1 kHz sine in a looping 32 000 Hz mono buffer, playing.
IDirectSoundBuffer* playSine(IDirectSound8* device)
{
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 64000, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
    fillWithSineAndPlay(buffer);
    return buffer;
}

TEST_F(DirectSoundTest, ADeviceAtAnotherRateGetsTheExactPitch)
{
    for (const int rate : {48000, 96000}) {
        auto output = std::make_unique<platform::ManualClockOutput>();
        platform::ManualClockOutput& other = *output;
        other.preferRate(rate);  // asked for 44 100 Hz, the device runs at its own
        IDirectSound8* own = nullptr;
        ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
        IDirectSoundBuffer* buffer = playSine(own);
        for (int i = 0; i < 2 * rate / 1024; ++i) other.advance(1024);  // two seconds, as SDL asks
        const std::vector<int16_t> out = other.played();
        EXPECT_EQ(other.sampleRate(), rate);
        EXPECT_NEAR(measureFrequency(out, 2, 0, rate, 1000, out.size() / 2), 1000.0, 0.01) << rate;
        // Period by period: no frame lost or repeated anywhere.
        double previous = -1;
        int broken = 0;
        for (size_t i = 1001; i < out.size() / 2; ++i) {
            const double a = out[2 * (i - 1)], b = out[2 * i];
            if (!(a < 0 && b >= 0)) continue;
            const double t = (i - 1) + (-a) / (b - a);
            if (previous >= 0 && std::abs(t - previous - rate / 1000.0) > 0.02 * rate / 1000.0) ++broken;
            previous = t;
        }
        EXPECT_EQ(broken, 0) << rate;
        buffer->Release();
        own->Release();
    }
}

// An output whose device starts calling back inside open, as SDL's thread may
// before SDL_OpenAudioDevice returns, into a buffer with guards past its end.
class EagerOutput final : public platform::AudioOutput {
public:
    bool open(int, int channels, Render render, std::string&) override
    {
        std::vector<int16_t> buffer(static_cast<size_t>(kFrames) * channels + kGuard, kGuardValue);
        render(buffer.data(), kFrames);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool guard = i >= static_cast<size_t>(kFrames) * channels;
            if (guard ? buffer[i] != kGuardValue : buffer[i] != 0) ++wrongSamples;
        }
        render_ = std::move(render);
        return true;
    }
    void close() override { render_ = nullptr; }
    void advance(int frames, int channels)
    {
        std::vector<int16_t> buffer(static_cast<size_t>(frames) * channels);
        render_(buffer.data(), frames);
    }

    static constexpr int kFrames = 256;
    static constexpr size_t kGuard = 1024;
    static constexpr int16_t kGuardValue = 0x5A5A;
    int wrongSamples = 0;

private:
    Render render_;
};

TEST_F(DirectSoundTest, AFormatChangeRebuildsBeforeTheNewDeviceMixes)
{
    auto output = std::make_unique<EagerOutput>();
    EagerOutput& eager = *output;
    IDirectSound8* own = nullptr;
    ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
    IDirectSoundBuffer* buffer = playSine(own);
    eager.advance(441, 2);
    ASSERT_EQ(own->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(own->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    // Stereo to mono, then to another rate: a render into the new device before
    // the converters are rebuilt would write stereo frames past the mono buffer.
    for (const WAVEFORMATEX& f : {pcm(1, 44100), pcm(1, 22050), pcm(2, 48000)}) {
        ASSERT_EQ(primary->SetFormat(&f), DS_OK);
        eager.advance(441, f.nChannels);
    }
    EXPECT_EQ(eager.wrongSamples, 0);
    primary->Release();
    buffer->Release();
    own->Release();
}

TEST_F(DirectSoundTest, KeepsTimeWhileTheOutputIsGoneAndReopensItWhenItIsBack)
{
    IDirectSoundBuffer* buffer = playSine(device);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    buffer->Stop();
    notifyAt(buffer, 32000, event);  // the middle of the second
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    clock->advance(4410);
    DWORD before = 0;
    buffer->GetCurrentPosition(&before, nullptr);
    EXPECT_NEAR(before, 2 * 3200, 64);  // 100 ms of 32 000 Hz mono, and the converter's look-ahead

    StderrLines lines;
    clock->disconnect();
    // Nobody advances the clock now: the play cursor moves on real time, and the
    // notification half a second on fires.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 3000), WAIT_OBJECT_0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(waited, 0.35);  // 0.4 s of the buffer to play, on the system clock
    EXPECT_LT(waited, 1.5);   // found lost within a few polls

    // The reopened output plays the stream again, at its pitch.
    clock->reconnect();
    ASSERT_TRUE(within(std::chrono::milliseconds(3000), [&] { return playsSound(*clock); }));
    EXPECT_EQ(clock->opens(), 2);
    const size_t from = clock->played().size() / 2;
    clock->advance(44100 / 2);
    const std::vector<int16_t> out = clock->played();
    EXPECT_NEAR(measureFrequency(out, 2, 0, 44100, from + 1000, out.size() / 2), 1000.0, 0.01);
    EXPECT_TRUE(lines.waitFor("sound is back", std::chrono::milliseconds(3000))) << lines.text();
    EXPECT_EQ(lines.text().find("dsound_mixer_test: sound lost: "), 0u) << lines.text();
    EXPECT_EQ(lines.lineCount(), 2) << lines.text();
    buffer->Release();
    CloseHandle(event);
}

TEST_F(DirectSoundTest, AnOutputThatDoesNotAnswerCostsTheCallerAtMostTwoSeconds)
{
    auto output = std::make_unique<platform::ManualClockOutput>();
    platform::ManualClockOutput& hanging = *output;
    hanging.holdOpens();
    StderrLines lines;
    const auto start = std::chrono::steady_clock::now();
    IDirectSound8* own = nullptr;
    EXPECT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(waited, 1.9);
    EXPECT_LT(waited, 2.5);
    // Meanwhile the device keeps time on the system clock.
    IDirectSoundBuffer* buffer = playSine(own);
    DWORD play = 0;
    EXPECT_TRUE(within(std::chrono::milliseconds(1000), [&] {
        buffer->GetCurrentPosition(&play, nullptr);
        return play > 0;
    }));
    // A format change waits no longer either.
    ASSERT_EQ(own->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(own->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    const WAVEFORMATEX wide = pcm(2, 48000);
    const auto changed = std::chrono::steady_clock::now();
    EXPECT_EQ(primary->SetFormat(&wide), DS_OK);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count(), 2.5);

    // When the output answers, it plays in the format last asked for.
    hanging.releaseOpens();
    EXPECT_TRUE(within(std::chrono::milliseconds(3000), [&] { return hanging.isOpen() && hanging.sampleRate() == 48000; }));
    EXPECT_TRUE(lines.waitFor("sound is back", std::chrono::milliseconds(3000))) << lines.text();
    EXPECT_EQ(lines.text().find("dsound_mixer_test: no sound: the sound server does not answer"), 0u) << lines.text();
    EXPECT_EQ(lines.lineCount(), 2) << lines.text();
    primary->Release();
    buffer->Release();
    own->Release();
}

// An output that cannot be had at the start is a loss like any other: the
// device is made at once, says so in one line, plays the stream on its clock in
// real time (so the program renders, and records, on a machine without sound),
// and plays on the output once a later try finds it.
TEST_F(DirectSoundTest, AnOutputMissingAtTheStartIsALossLikeAnyOther)
{
    auto output = std::make_unique<platform::ManualClockOutput>();
    platform::ManualClockOutput& missing = *output;
    missing.disconnect();
    StderrLines lines;
    IDirectSound8* own = nullptr;
    const auto created = std::chrono::steady_clock::now();
    ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - created, std::chrono::milliseconds(500));

    WAVEFORMATEX format = pcm(1, 32000);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 6400, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(own->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
    HANDLE half = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    notifyAt(buffer, 3200, half);
    fillWithSineAndPlay(buffer);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(WaitForSingleObject(half, 2000), WAIT_OBJECT_0) << "pass " << i;
    // Four passes over the 100 ms buffer's middle take 350 ms of stream, less
    // the converter's look-ahead.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(missing.opens(), 0);

    missing.reconnect();
    EXPECT_TRUE(within(std::chrono::milliseconds(3000), [&] { return playsSound(missing); }))
        << "the stream plays on the output once it is found";
    EXPECT_TRUE(lines.waitFor("sound is back", std::chrono::milliseconds(3000))) << lines.text();
    EXPECT_EQ(lines.text().find("dsound_mixer_test: no sound: the hand-advanced device is gone\n"), 0u) << lines.text();
    EXPECT_EQ(lines.lineCount(), 2) << lines.text();
    buffer->Release();
    own->Release();
    CloseHandle(half);
}

// Whether play cursor `cursor` (bytes, `block` a frame) of a `frames`-frame loop
// is where real time has taken it: its frame is, round the loop, one of those
// between `earliest` and `latest` seconds of play at `rate`.
bool cursorWithin(DWORD cursor, DWORD block, long frames, double rate, double earliest, double latest)
{
    const auto first = static_cast<long>(std::floor(earliest * rate));
    const auto last = static_cast<long>(std::ceil(latest * rate));
    const long frame = static_cast<long>(cursor / block);
    return ((frame - first) % frames + frames) % frames <= last - first;
}

// While no output plays, nothing renders the mix, yet the stream keeps real
// time: the play cursor is where the time since Play has taken it, each
// notification comes once a pass, in order, never before the cursor reaches it,
// and an output that comes back plays the stream on from that cursor.
TEST_F(DirectSoundTest, WithNoOutputTheCursorAndNotificationsKeepRealTime)
{
    using Clock = std::chrono::steady_clock;
    auto output = std::make_unique<platform::ManualClockOutput>();
    platform::ManualClockOutput& missing = *output;
    missing.disconnect();
    StderrLines lines;
    IDirectSound8* own = nullptr;
    ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);

    // Half a second at the device's own rate, so that the output plays the
    // buffer's frames as they are; each frame holds its number from 1.
    constexpr long kFrames = 22050;
    constexpr DWORD kBlock = 4;
    WAVEFORMATEX format = pcm(2, 44100);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, kFrames * kBlock, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(own->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
    LPVOID region = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* samples = static_cast<int16_t*>(region);
    for (long f = 0; f < kFrames; ++f) samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(f + 1);
    ASSERT_EQ(buffer->Unlock(region, bytes, nullptr, 0), DS_OK);
    HANDLE halves[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    const DSBPOSITIONNOTIFY positions[2] = {{0, halves[0]}, {kFrames / 2 * kBlock, halves[1]}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    notify->Release();

    const Clock::time_point start = Clock::now();
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const double playCall = std::chrono::duration<double>(Clock::now() - start).count();
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // While the device tries the output again (once a second here), its clock
    // renders, and moves the cursor a period at a time.
    const double piece = std::chrono::duration<double>(platform::SystemClockOutput::kDefaultPeriod).count();
    // Each half's own event is waited for: a test thread woken late (a busy
    // machine) finds both set, and a wait for either would then report the
    // first by index, not by time. The order shows in the times instead.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(WaitForSingleObject(halves[i % 2], 2000), WAIT_OBJECT_0) << "notification " << i;
        EXPECT_GE(since(), 0.25 * i) << "notification " << i << " came before the cursor reached it";
        const double before = since();
        DWORD play = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_TRUE(cursorWithin(play, kBlock, kFrames, 44100, before - playCall - piece, since())) << play << " at " << before;
    }

    // The output back: it plays on from the cursor where time took it.
    const double back = since();
    missing.reconnect();
    ASSERT_TRUE(lines.waitFor("sound is back", std::chrono::milliseconds(3000))) << lines.text();
    DWORD from = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&from, nullptr), DS_OK);
    EXPECT_TRUE(cursorWithin(from, kBlock, kFrames, 44100, back - playCall - piece, since())) << from;
    const size_t before = missing.played().size();
    missing.advance(441);
    const std::vector<int16_t> out = missing.played();
    ASSERT_EQ(out.size(), before + 2 * 441);
    for (long k = 0; k < 441; ++k) {
        const auto expected = static_cast<int16_t>((from / kBlock + k) % kFrames + 1);
        ASSERT_EQ(out[before + 2 * k], expected) << "frame " << k << " of the output back";
    }
    buffer->Release();
    own->Release();
    for (HANDLE h : halves) CloseHandle(h);
}

// A buffer that does not loop, while no output plays: its notifications come in
// order as its cursor reaches them, the stop's as it ends, not before; it then
// rests at the start, and plays again when asked.
TEST_F(DirectSoundTest, WithNoOutputABufferThatDoesNotLoopEndsOnTime)
{
    using Clock = std::chrono::steady_clock;
    auto output = std::make_unique<platform::ManualClockOutput>();
    output->disconnect();
    StderrLines lines;
    IDirectSound8* own = nullptr;
    ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
    WAVEFORMATEX format = pcm(1, 32000);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 6400, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(own->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    const DSBPOSITIONNOTIFY positions[2] = {{DSBPN_OFFSETSTOP, events[1]}, {3200, events[0]}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    notify->Release();

    for (int take = 0; take < 2; ++take) {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        ASSERT_EQ(WaitForMultipleObjects(2, events, FALSE, 2000), WAIT_OBJECT_0) << take;
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50)) << take;
        ASSERT_EQ(WaitForMultipleObjects(2, events, FALSE, 2000), WAIT_OBJECT_0 + 1) << take;
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100)) << take;
        DWORD play = 1;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_EQ(play, 0u) << take;
        EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT) << take;
    }
    // Stopped before its end: the stop's notification at once, and nothing after.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 300), WAIT_TIMEOUT);
    buffer->Release();
    own->Release();
    for (HANDLE h : events) CloseHandle(h);
}

// A pushing output on a hand-advanced clock: serve(frames) is its server
// taking `frames` more, which tells the mixer how far it has got (`lead`
// frames ahead), then renders all that the mixer says is committed. The
// caller's thread plays the output's own.
class PushClock final : public platform::ManualClockOutput {
public:
    explicit PushClock(int lead) : lead_(lead) {}
    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        ++tries;
        if (!ManualClockOutput::open(sampleRate, channels, std::move(render), error)) return false;
        std::lock_guard lock(mutex_);
        taken_ = 0;  // the mixer counts each open's frames from its first
        rendered_ = 0;
        return true;
    }
    bool pushes() const override { return true; }
    void setPush(Push push) override
    {
        std::lock_guard lock(mutex_);
        push_ = std::move(push);
    }
    void wake() override { ++wakes; }

    void serve(int frames)
    {
        Push push;
        int64_t needs = 0;
        {
            std::lock_guard lock(mutex_);
            taken_ += frames;
            push = push_;
            needs = taken_ + lead_;
        }
        if (!isOpen() || !push.needs) return;
        for (;;) {  // as the pulse output does: each render may take the play cursor on
            push.needs(needs);
            const int ready = push.ready(1 << 20);
            if (ready <= 0) return;
            advance(ready);
            std::lock_guard lock(mutex_);
            rendered_ += ready;
        }
    }
    int64_t taken() const
    {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    int64_t rendered() const
    {
        std::lock_guard lock(mutex_);
        return rendered_;
    }
    int lead() const { return lead_; }

    std::atomic<int> wakes{0};
    std::atomic<int> tries{0};  // opens begun

private:
    const int lead_;
    mutable std::mutex mutex_;
    Push push_;
    int64_t taken_ = 0, rendered_ = 0;
};

// The program's stream on a pushing output: a looping 32 000 Hz mono buffer of
// two halves, notifications at their starts, and a worker that fills the other
// half with the next level as each fires (here, at once, on the test's thread).
struct PushedStream {
    IDirectSoundBuffer* buffer = nullptr;
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    DWORD halfBytes = 0;
    int16_t level = 100;
    int unlocks = 0;

    PushedStream(IDirectSound8* device, DWORD half) : halfBytes(half)
    {
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 2 * half, 0, &format, {}};
        EXPECT_EQ(device->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
        IDirectSoundNotify* notify = nullptr;
        EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
        const DSBPOSITIONNOTIFY positions[2] = {{0, events[0]}, {half, events[1]}};
        EXPECT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
        notify->Release();
        fill(0, 2 * half);  // both halves at the first level, as the program clears its buffer
        EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    ~PushedStream()
    {
        buffer->Release();
        for (HANDLE h : events) CloseHandle(h);
    }
    void fill(DWORD offset, DWORD bytes)
    {
        LPVOID region = nullptr;
        DWORD locked = 0;
        ASSERT_EQ(buffer->Lock(offset, bytes, &region, &locked, nullptr, nullptr, 0), DS_OK);
        std::fill_n(static_cast<int16_t*>(region), locked / 2, level);
        ASSERT_EQ(buffer->Unlock(region, locked, nullptr, 0), DS_OK);
        ++unlocks;
    }
    // The index of the event set (-1: none), after filling the half it asks for.
    int answer()
    {
        const DWORD r = WaitForMultipleObjects(2, events, FALSE, 0);
        if (r == WAIT_TIMEOUT) return -1;
        level = static_cast<int16_t>(level + 100);
        fill(r == WAIT_OBJECT_0 ? halfBytes : 0, halfBytes);
        return static_cast<int>(r - WAIT_OBJECT_0);
    }
};

// A pushing output renders only what the program has committed, each half once
// and in order (no half the worker has not refilled, none played twice), and
// keeps the server fed as long as the worker answers; the notifications fire
// as the server's need, not the mixer's reading, reaches them.
TEST(PushingOutput, RendersEachCommittedHalfOnceAsTheServerNeedsIt)
{
    struct Case {
        DWORD halfBytes;  // the program's two kinds of halves
        int lead;         // frames at 44 100 Hz
    };
    const int lookahead = platform::RateConverter(32000, 1, 44100, 2).lookahead();
    for (const Case c : {Case{3200, 154}, Case{256, 265}, Case{256, 44}}) {
        SCOPED_TRACE(c.halfBytes);
        auto output = std::make_unique<PushClock>(c.lead);
        PushClock& clock = *output;
        IDirectSound8* own = nullptr;
        ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
        ASSERT_TRUE(within(std::chrono::milliseconds(3000), [&] { return clock.isOpen(); }));
        {
            PushedStream stream(own, c.halfBytes);
            const long long half = c.halfBytes / 2;  // frames at 32 000 Hz
            const double halfOut = half * 44100.0 / 32000.0;
            int fired = 0;
            for (int step = 0; step < 1000; ++step) {  // a second, in 1 ms steps
                const int64_t before = clock.taken() + c.lead;
                clock.serve(44);
                const int64_t needs = clock.taken() + c.lead;
                if (const int e = stream.answer(); e >= 0) {
                    ASSERT_EQ(e, fired % 2) << step;
                    // Its frame reached the server's need in this step: the
                    // play cursor stands where the mixer's was as it rendered
                    // it. (At the start a lead longer than a half finds the
                    // first halves not yet read: they fire as they are.)
                    const double due = (fired * half - lookahead) * 44100.0 / 32000.0;
                    if (fired >= 3) {
                        EXPECT_TRUE(before < due + 2 && needs + 2 >= due)
                            << fired << ": " << before << " .. " << needs << ", due " << due;
                    }
                    ++fired;
                    clock.serve(0);  // what the worker committed goes at once
                }
                ASSERT_GE(clock.rendered(), needs) << step;                 // fed, its margin kept
                ASSERT_LE(clock.rendered(), needs + 2 * halfOut + 1) << step;  // never past what is committed
            }
            EXPECT_GE(fired, static_cast<int>(1000 * 32 / half) - 1);
            EXPECT_EQ(clock.wakes, stream.unlocks + 2);  // and once as it took over, once at Play
            // In the middle of each half rendered: its level, one after the other.
            const std::vector<int16_t> out = clock.played();
            const long long halves = static_cast<long long>(out.size() / 2 / halfOut) - 1;
            ASSERT_GE(halves, fired - 1);
            for (long long k = 0; k < halves; ++k) {
                const auto at = static_cast<size_t>((k * half + half / 2) * 44100 / 32000);
                EXPECT_NEAR(out[2 * at], 100 * (k + 1), 2) << "half " << k;
            }
        }
        own->Release();
    }
}

// An output that comes back while the stream plays reads on from where the
// clock left the buffer: the half its worker refilled meanwhile is committed,
// so the mixer does not wait on an Unlock that nothing asked for.
TEST(PushingOutput, AnOutputBackWhileTheStreamPlaysKeepsItGoing)
{
    auto output = std::make_unique<PushClock>(154);
    PushClock& clock = *output;
    IDirectSound8* own = nullptr;
    ASSERT_EQ(platform::createSoftwareDevice(std::move(output), &own), DS_OK);
    ASSERT_TRUE(within(std::chrono::milliseconds(3000), [&] { return clock.isOpen(); }));
    {
        StderrLines lines;
        PushedStream stream(own, 3200);
        for (int step = 0; step < 200; ++step) {
            clock.serve(44);
            if (stream.answer() >= 0) clock.serve(0);
        }
        clock.disconnect();
        // The worker goes on answering on the device's clock.
        ASSERT_TRUE(within(std::chrono::milliseconds(3000), [&] {
            stream.answer();
            return lines.text().find("sound lost") != std::string::npos;
        })) << lines.text();
        // Back, but slow to open, as a server is: the device's clock plays
        // meanwhile, and the worker refills what its notifications ask for
        // before the output takes over.
        clock.holdOpens();
        const int tries = clock.tries;
        clock.reconnect();
        ASSERT_TRUE(within(std::chrono::milliseconds(4000), [&] {
            stream.answer();
            return clock.tries > tries;
        }));
        ASSERT_TRUE(within(std::chrono::milliseconds(2000), [&] { return stream.answer() >= 0; }));
        clock.releaseOpens();
        ASSERT_TRUE(within(std::chrono::milliseconds(2000), [&] { return clock.opens() == 2 && clock.isOpen(); }));
        int fired = 0;
        for (int step = 0; step < 500; ++step) {
            clock.serve(44);
            if (stream.answer() >= 0) {
                ++fired;
                clock.serve(0);
            }
        }
        EXPECT_GE(fired, 8);  // half a second: ten halves
        EXPECT_GE(clock.rendered(), clock.taken() + clock.lead());
        EXPECT_TRUE(lines.waitFor("sound is back", std::chrono::milliseconds(3000))) << lines.text();
    }
    own->Release();
}

// While the output keeps failing the device tries it less and less often: the
// first tries come soon enough that a server back within two seconds is found
// within a couple more, and an output gone for good is tried every few seconds,
// no more often and no less.
TEST(RetryWait, GrowsFromASecondToAFewSeconds)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(platform::retryWait(1), milliseconds(1000));
    EXPECT_LE(platform::retryWait(1) + platform::retryWait(2), milliseconds(2500));
    for (int failures = 2; failures < 40; ++failures) {
        EXPECT_GE(platform::retryWait(failures), platform::retryWait(failures - 1)) << failures;
        EXPECT_LE(platform::retryWait(failures), platform::kLongestRetryWait) << failures;
    }
    EXPECT_EQ(platform::retryWait(40), platform::kLongestRetryWait);
    EXPECT_GE(platform::kLongestRetryWait, milliseconds(4000));
    EXPECT_LE(platform::kLongestRetryWait, milliseconds(10000));
}

}  // namespace
