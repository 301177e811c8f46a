/*
 * Tests how the audio stream starts, runs and ends against a scripted sound device and replaceable
 * kernel hooks, which the fixture installs in place of DirectSound's device factory and the
 * kernel's event, wait and sleep calls. startAudio is checked for the device calls it makes, the
 * buffer descriptions and formats it passes, and how it fails. endAudio is checked to clear every
 * handle. AudioWorkerTest runs audioThreadMain directly on the test thread, with fake events and
 * scripted wait results, to see how it answers each result. The worker reports some faults and its
 * unexpected end by posting a close request to the window, which takeCloseRequests drains and
 * counts.
 */
#include "synth/audio_stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/sound/audio_output.h"
#include "platform/core/kernel_hooks.h"
#include "platform/core/message_queue.h"
#include "tests/installed_part.h"
#include "tests/scripted_sound.h"
#include "tests/voice_fixture.h"

namespace {

// Every close request the worker posted to the window.
int takeCloseRequests(HWND window)
{
    int count = 0;
    MSG msg;
    // Drains every message queued for this thread, whatever its window, so it also empties the
    // queue; only a close request in the worker's exact form (SC_CLOSE with lParam 0, sent to
    // window) is counted.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == window && msg.message == WM_SYSCOMMAND && msg.wParam == SC_CLOSE && msg.lParam == 0)
            ++count;
    }
    return count;
}

class AudioStreamTest : public VoiceTableTest {
protected:
    void SetUp() override
    {
        VoiceTableTest::SetUp();
        // audioStream is shared state, reset before and after each test so no test sees another's
        // handles.
        audioStream = AudioStream{};
        window = platform::registerWindow(nullptr, nullptr);
        // Drops anything left in the queue, so close-request counts in this test start at zero.
        takeCloseRequests(window);
        // The factory lambda reads device at each call, so creating it after the factory is
        // installed still hands this device out.
        device = std::make_unique<ScriptedDevice>(script);
    }
    void TearDown() override
    {
        platform::unregisterWindow(window);
        audioStream = AudioStream{};
        VoiceTableTest::TearDown();
    }

    // Makes the worker that startAudio starts end at once, telling the test it ran.
    void catchWorker()
    {
        // A null event makes the worker end at its first event, before playback, as
        // SetUpFailuresEndTheWorkerBeforePlayback shows. The hook runs on the worker thread, so it
        // takes the mutex to snapshot the calls startAudio made before the worker started.
        hooks.set({.createEvent = [this]() -> HANDLE {
            std::lock_guard lock(mutex);
            callsWhenWorkerStarted = script.calls;
            workerRan = true;
            changed.notify_all();
            return nullptr;
        }});
    }
    void waitForWorker()
    {
        // Waiting on the thread handle means the worker has exited, so the flag read under the
        // mutex is final.
        ASSERT_EQ(WaitForSingleObject(audioStream.workerThread, INFINITE), WAIT_OBJECT_0);
        std::lock_guard lock(mutex);
        EXPECT_TRUE(workerRan);
    }

    SoundScript script;
    std::unique_ptr<ScriptedDevice> device;
    InstalledPart<platform::DirectSoundFactory> directSound{&platform::Backends::directSound,
                                                            [this](IDirectSound8** d) {
                                                                // Failing here comes before any device call, which
                                                                // is why that start-failure case expects zero
                                                                // recorded calls.
                                                                if (script.failCreate) return DSERR_NODRIVER;
                                                                *d = device.get();
                                                                return DS_OK;
                                                            }};
    InstalledPart<platform::KernelHooks> hooks{&platform::Backends::kernelHooks, {}};
    HWND window = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool workerRan = false;
    std::vector<std::string> callsWhenWorkerStarted;
};

TEST_F(AudioStreamTest, StartAsksForTheDocumentedBuffersAndClearsBeforeTheWorker)
{
    catchWorker();
    ASSERT_TRUE(startAudio(window));
    waitForWorker();
    // The clear is the whole-buffer lock and the 6400-byte unlock, and both come before the worker
    // creates its first event.
    const std::vector<std::string> expected = {
        "SetCooperativeLevel 2", "CreateSoundBuffer primary", "SetFormat", "CreateSoundBuffer secondary",
        "Lock entire",           "Unlock 6400"};
    EXPECT_EQ(callsWhenWorkerStarted, expected);
    EXPECT_NE(audioStream.workerThread, nullptr);
    EXPECT_TRUE(std::all_of(script.memory.begin(), script.memory.end(), [](uint8_t b) { return b == 0; }));

    ASSERT_EQ(script.descriptions.size(), 2u);
    const DSBUFFERDESC& primary = script.descriptions[0];
    EXPECT_EQ(primary.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(primary.dwFlags, 0x1u);
    EXPECT_EQ(primary.dwBufferBytes, 0u);
    EXPECT_EQ(primary.dwReserved, 0u);
    EXPECT_EQ(primary.lpwfxFormat, nullptr);
    EXPECT_EQ(primary.guid3DAlgorithm, GUID{});
    const DSBUFFERDESC& secondary = script.descriptions[1];
    EXPECT_EQ(secondary.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(secondary.dwFlags, 0x18100u);
    // 6400 bytes of mono 16-bit samples at 2 bytes each is 3200 samples, 100 ms at 32000 per
    // second.
    EXPECT_EQ(secondary.dwBufferBytes, 6400u);
    EXPECT_EQ(secondary.dwReserved, 0u);
    EXPECT_EQ(secondary.guid3DAlgorithm, GUID{});

    const auto fields = [](const WAVEFORMATEX& f) {
        return std::vector<DWORD>{f.wFormatTag, f.nChannels,     f.nSamplesPerSec, f.nAvgBytesPerSec,
                                  f.nBlockAlign, f.wBitsPerSample, f.cbSize};
    };
    ASSERT_EQ(script.formats.size(), 2u);
    // Stereo 16-bit gives a block align of 2 x 2 = 4, so 44100 x 4 = 176400 bytes per second; mono
    // gives 2, so 32000 x 2 = 64000.
    EXPECT_EQ(fields(script.formats[0]), (std::vector<DWORD>{1, 2, 44100, 176400, 4, 16, 0}));
    EXPECT_EQ(fields(script.formats[1]), (std::vector<DWORD>{1, 1, 32000, 64000, 2, 16, 0}));
}

TEST_F(AudioStreamTest, ShortHalvesMakeASmallBufferOfTheSameFormat)
{
    catchWorker();
    ASSERT_TRUE(startAudio(window, BufferHalves::Short));
    waitForWorker();
    ASSERT_EQ(script.descriptions.size(), 2u);
    EXPECT_EQ(script.descriptions[1].dwFlags, 0x18100u);
    // 512 bytes is two halves of 256 bytes, 128 samples each.
    EXPECT_EQ(script.descriptions[1].dwBufferBytes, 512u);
    ASSERT_EQ(script.formats.size(), 2u);
    EXPECT_EQ(script.formats[1].nSamplesPerSec, 32000u);
    EXPECT_EQ(script.formats[1].nChannels, 1u);
    EXPECT_EQ(audioStream.halfBytes, 256u);
}

TEST_F(AudioStreamTest, EndAudioEndsTheWorkerThenStopsAndReleasesTheSound)
{
    // The worker as it runs: started by startAudio, waiting on its real events.
    bool waiting = false;
    // Runs on the worker: it sets the flag before forwarding to the real wait, so the test calls
    // endAudio only once the worker is blocked on its real events.
    hooks.set({.wait = [&](DWORD count, const HANDLE* handles, BOOL all, DWORD ms) -> DWORD {
        {
            std::lock_guard lock(mutex);
            waiting = true;
            changed.notify_all();
        }
        return platform::realWaitForMultipleObjects(count, handles, all, ms);
    }});
    ASSERT_TRUE(startAudio(window));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting; });
    }

    endAudio();
    EXPECT_EQ(audioStream.workerThread, nullptr);
    EXPECT_EQ(audioStream.notify, nullptr);
    EXPECT_EQ(audioStream.secondaryBuffer, nullptr);
    EXPECT_EQ(audioStream.primaryBuffer, nullptr);
    EXPECT_EQ(audioStream.device, nullptr);
    EXPECT_EQ(script.notifyReleases, 1);
    EXPECT_EQ(takeCloseRequests(window), 0);  // an end, not a fault
    endAudio();                               // once is all it does
}

TEST(AudioStreamCommandLine, OnlyTheWholeWordAsksForShortHalves)
{
    struct {
        const char* commandLine;
        BufferHalves halves;
    } cases[] = {
        {nullptr, BufferHalves::Blocks},
        {"", BufferHalves::Blocks},
        {"--low-latency", BufferHalves::Short},
        {"--other --low-latency", BufferHalves::Short},
        {"--low-latency --other", BufferHalves::Short},
        {"--low-latencyX", BufferHalves::Blocks},
        {"x--low-latency", BufferHalves::Blocks},
        {"--low", BufferHalves::Blocks},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halvesFromCommandLine(c.commandLine), c.halves) << (c.commandLine ? c.commandLine : "null");
}

TEST_F(AudioStreamTest, StartFailsWithoutDeviceLevelOrBuffers)
{
    // callsMade includes the failing call: the cooperative level fails as the first call, the
    // primary buffer as the second and the secondary as the fourth, after SetFormat.
    struct {
        bool SoundScript::*fail;
        size_t callsMade;
    } cases[] = {
        {&SoundScript::failCreate, 0},
        {&SoundScript::failCooperativeLevel, 1},
        {&SoundScript::failPrimary, 2},
        {&SoundScript::failSecondary, 4},
    };
    // A worker started by mistake would set workerRan, which the loop's end checks.
    catchWorker();
    for (const auto& c : cases) {
        script = SoundScript{};
        script.*c.fail = true;
        audioStream = AudioStream{};
        EXPECT_FALSE(startAudio(window));
        EXPECT_EQ(audioStream.workerThread, nullptr);
        EXPECT_EQ(script.calls.size(), c.callsMade);
    }
    EXPECT_FALSE(workerRan);
}

TEST_F(AudioStreamTest, FailedClearLockStillStarts)
{
    catchWorker();
    // The first lock is the clear's.
    script.failLocksLeft = 1;
    ASSERT_TRUE(startAudio(window));
    waitForWorker();
    EXPECT_EQ(callsWhenWorkerStarted.back(), "Lock entire");  // no unlock, nothing written
    // The byte still holds the scripted fill, so the clear wrote nothing.
    EXPECT_EQ(script.memory[0], kUnwrittenByte);
}

class AudioWorkerTest : public AudioStreamTest {
protected:
    void SetUp() override
    {
        AudioStreamTest::SetUp();
        // Builds the secondary buffer straight from the scripted device and stores it, with the
        // window, where audioThreadMain reads them; clearing calls leaves only the worker's own.
        IDirectSoundBuffer* secondary = nullptr;
        DSBUFFERDESC d{};
        device->CreateSoundBuffer(&d, &secondary, nullptr);
        audioStream.secondaryBuffer = secondary;
        audioStream.window = window;
        script.calls.clear();
    }
};

TEST_F(AudioWorkerTest, SetUpFailuresEndTheWorkerBeforePlayback)
{
    struct {
        const char* what;
        int eventsBeforeFailure;  // -1: events are fine
        bool SoundScript::*fail;
        int notifyReleases;
    } cases[] = {
        {"first event", 0, nullptr, 0},
        {"second event", 1, nullptr, 0},
        {"notify interface", -1, &SoundScript::failNotifyInterface, 0},
        {"notification positions", -1, &SoundScript::failNotificationPositions, 1},
    };
    for (const auto& c : cases) {
        script.calls.clear();
        script.failNotifyInterface = script.failNotificationPositions = false;
        script.notifyReleases = 0;
        if (c.fail) script.*c.fail = true;
        int made = 0;
        hooks.set({.createEvent = [&]() -> HANDLE {
            // With eventsBeforeFailure 1, the first call passes the check (made 0 to 1) and
            // returns a distinct handle (made 2); the second call fails. With -1 the check is
            // skipped and made counts up by one per call.
            if (c.eventsBeforeFailure >= 0 && made++ >= c.eventsBeforeFailure) return nullptr;
            return reinterpret_cast<HANDLE>(0x100 + made++);
        }});
        EXPECT_EQ(audioThreadMain(nullptr), 0u) << c.what;
        EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Play looping"), 0) << c.what;
        // Only the positions failure comes after the notify interface was obtained, so only it has
        // one to release.
        EXPECT_EQ(script.notifyReleases, c.notifyReleases) << c.what;
        EXPECT_EQ(takeCloseRequests(window), 0) << c.what;
    }
}

TEST_F(AudioWorkerTest, EveryWaitResultHasItsAnswer)
{
    // A gated voice at full envelope makes every filled half hold bytes other than the scripted
    // fill.
    voiceTable[0].gate = 1;
    voiceTable[0].envelope = 1.0;
    voiceTable[0].radius = 0;
    voiceTable[0].frequency = 440;

    // In order: first half free, second half free, a timeout, a failed wait, second half free with
    // a failing lock, first half free, then an unexpected result that ends the worker.
    const DWORD results[] = {WAIT_OBJECT_0 + 1, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_FAILED,
                             WAIT_OBJECT_0,     WAIT_OBJECT_0 + 1, WAIT_ABANDONED_0};
    size_t next = 0;
    std::vector<DWORD> sleeps;
    std::vector<int> closeRequestsSeen;
    HANDLE events[2] = {reinterpret_cast<HANDLE>(0x100), reinterpret_cast<HANDLE>(0x101)};
    int made = 0;
    hooks.set({
        .wait = [&](DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) -> DWORD {
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(handles[0], events[0]);
            EXPECT_EQ(handles[1], events[1]);
            EXPECT_EQ(waitAll, FALSE);
            EXPECT_EQ(ms, kNotificationWaitMs);
            // Draining at each wait makes each entry the close requests posted since the previous
            // wait.
            closeRequestsSeen.push_back(takeCloseRequests(window));
            // next is 4 when the fifth result is handed out, so that wake-up's lock fails.
            if (next == 4) script.failLocksLeft = 1;  // the lock of the fifth wake-up fails
            return results[next++];
        },
        .sleep = [&](DWORD ms) { sleeps.push_back(ms); },
        .createEvent = [&]() -> HANDLE { return events[made++]; },
    });

    EXPECT_EQ(audioThreadMain(nullptr), 1u);
    EXPECT_EQ(next, std::size(results));

    ASSERT_EQ(script.positions.size(), 2u);
    EXPECT_EQ(script.positions[0].dwOffset, 0u);
    EXPECT_EQ(script.positions[0].hEventNotify, events[0]);
    EXPECT_EQ(script.positions[1].dwOffset, kHalfBufferBytes);
    EXPECT_EQ(script.positions[1].hEventNotify, events[1]);
    EXPECT_EQ(script.calls[2], "Play looping");

    // E1: the first half is free; E0: the second. The failed lock skips a half.
    EXPECT_EQ(script.lockOffsets, (std::vector<DWORD>{0, kHalfBufferBytes, 0}));
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Unlock " + std::to_string(kHalfBufferBytes)), 3);
    EXPECT_EQ(sleeps, std::vector<DWORD>{kStalledDeviceSleepMs});
    // The failed wait asked once for a close and went on waiting; the
    // unexpected result asked once more and ended the worker.
    EXPECT_EQ(closeRequestsSeen, (std::vector<int>{0, 0, 0, 0, 1, 0, 0}));
    // The close request for the abandoned result is posted after the last wait, so only this drain
    // sees it.
    EXPECT_EQ(takeCloseRequests(window), 1);

    // The rendered note went where the locks pointed.
    const auto sounding = [&](size_t from) {
        return std::any_of(script.memory.begin() + from, script.memory.begin() + from + kHalfBufferBytes,
                           [](uint8_t b) { return b != kUnwrittenByte; });
    };
    EXPECT_TRUE(sounding(0));
    EXPECT_TRUE(sounding(kHalfBufferBytes));
}

TEST_F(AudioWorkerTest, ShortHalvesAreFilledOneShortBlockAtATime)
{
    voiceTable[0].gate = 1;
    voiceTable[0].envelope = 1.0;
    audioStream.halfBytes = kShortHalfBytes;
    // Three wake-ups fill three halves, at 0, 256 and 0 again, then the abandoned result ends the
    // worker.
    const DWORD results[] = {WAIT_OBJECT_0 + 1, WAIT_OBJECT_0, WAIT_OBJECT_0 + 1, WAIT_ABANDONED_0};
    size_t next = 0;
    HANDLE events[2] = {reinterpret_cast<HANDLE>(0x100), reinterpret_cast<HANDLE>(0x101)};
    int made = 0;
    hooks.set({
        .wait = [&](DWORD, const HANDLE*, BOOL, DWORD) -> DWORD { return results[next++]; },
        .createEvent = [&]() -> HANDLE { return events[made++]; },
    });
    EXPECT_EQ(audioThreadMain(nullptr), 1u);
    // Discards the close request the abandoned result posts.
    takeCloseRequests(window);

    ASSERT_EQ(script.positions.size(), 2u);
    EXPECT_EQ(script.positions[0].dwOffset, 0u);
    EXPECT_EQ(script.positions[1].dwOffset, 256u);
    EXPECT_EQ(script.lockOffsets, (std::vector<DWORD>{0, 256, 0}));
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Unlock 256"), 3);
    // Both halves written, and nothing past them.
    for (size_t from : {0, 256})
        EXPECT_TRUE(std::any_of(script.memory.begin() + from, script.memory.begin() + from + 256,
                                [](uint8_t b) { return b != kUnwrittenByte; }))
            << from;
    // With halves of 256 bytes, nothing from byte 512 on may change.
    EXPECT_TRUE(std::all_of(script.memory.begin() + 512, script.memory.end(),
                            [](uint8_t b) { return b == kUnwrittenByte; }));
}

}  // namespace
