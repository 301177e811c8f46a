#pragma once
// Watches the real audio worker through the kernel's wait: counts how often it
// comes to wait (after a wake-up it comes back only once its half is filled),
// lets a hand-advanced clock run in step with it, and stops it again.

#include <atomic>
#include <memory>
#include <optional>

#include "platform/core/kernel_hooks.h"
#include "platform/sound/manual_clock_output.h"
#include "platform/sound/software_device.h"
#include "synth/audio_stream.h"
#include "tests/installed_part.h"

// While it lives, DirectSoundCreate8 gives a software device on a hand-advanced
// clock, which it leaves in `clock`.
struct ManualClockDevice {
    explicit ManualClockDevice(platform::ManualClockOutput*& clock)
        : factory(&platform::Backends::directSound, [&clock](IDirectSound8** d) {
              auto output = std::make_unique<platform::ManualClockOutput>();
              clock = output.get();
              return platform::createSoftwareDevice(std::move(output), d);
          })
    {
    }
    InstalledPart<platform::DirectSoundFactory> factory;
};

class AudioWorkerWatch {
public:
    static constexpr int kStepsPerSecond = 100;  // runClock's step: 10 ms

    void install()
    {
        // Lock-free: the worker runs ahead of every ordinary thread (as the
        // program runs it), and a lock shared with the test's own thread would
        // make it wait whenever a busy machine preempted that thread holding it:
        // the worker late, and a half played again.
        const auto watch = [this](DWORD count, const HANDLE* handles, BOOL all, DWORD ms) -> DWORD {
            waits_.fetch_add(1);
            waits_.notify_all();
            if (stopping_.load()) return WAIT_ABANDONED_0;
            return platform::realWaitForMultipleObjects(count, handles, all, ms);
        };
        hooks_.emplace(&platform::Backends::kernelHooks, platform::KernelHooks{.wait = watch});
    }

    void waitForWaits(int count)
    {
        for (int seen = waits_.load(); seen < count; seen = waits_.load()) waits_.wait(seen);
    }
    int waits() { return waits_.load(); }

    // As waitForWaits, for a thread that goes on while the worker ends: false,
    // at once, once stop has begun.
    bool waitForWaitsUnlessStopped(int count)
    {
        for (int seen = waits_.load(); seen < count; seen = waits_.load()) {
            if (stopping_.load()) return false;
            waits_.wait(seen);
        }
        return true;
    }

    // Advances the clock in 10 ms steps; whenever a step takes the play cursor
    // over the start or the middle of the buffer, waits for the worker to have
    // filled the other half.
    void runClock(platform::ManualClockOutput& clock, int steps)
    {
        IDirectSoundBuffer* buffer = audioStream.secondaryBuffer;
        DWORD before = 0;
        buffer->GetCurrentPosition(&before, nullptr);
        for (int step = 0; step < steps; ++step) {
            const int waited = waits();
            clock.advance(clock.sampleRate() / kStepsPerSecond);
            DWORD play = 0;
            buffer->GetCurrentPosition(&play, nullptr);
            // The step took in the bytes before, before + 1, ... up to play.
            const DWORD taken = (play - before + kOutputBufferBytes) % kOutputBufferBytes;
            const auto tookIn = [&](DWORD offset) {
                return (offset - before + kOutputBufferBytes) % kOutputBufferBytes < taken;
            };
            if (tookIn(0) || tookIn(kHalfBufferBytes)) waitForWaits(waited + 1);
            before = play;
        }
    }

    // Ends the worker through an unexpected wait result and waits, dispatching
    // whatever else comes, for its close request to `window`: its last touch of
    // shared state. Then releases the sound objects.
    void stop(HWND window)
    {
        stopping_.store(true);
        // Wakes a waitForWaitsUnlessStopped that looked before the store: the
        // worker's own last wait may have come before it.
        waits_.fetch_add(1);
        waits_.notify_all();
        SetEvent(audioStream.events[0]);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            if (msg.hwnd == window && msg.message == WM_SYSCOMMAND) break;
            DispatchMessageA(&msg);
        }
        audioStream.notify->Release();
        audioStream.secondaryBuffer->Release();
        audioStream.primaryBuffer->Release();
        audioStream.device->Release();
        audioStream = AudioStream{};
    }

private:
    std::atomic<int> waits_{0};
    std::atomic<bool> stopping_{false};
    std::optional<InstalledPart<platform::KernelHooks>> hooks_;  // last: uninstalled first
};
