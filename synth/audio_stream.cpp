/*
 * Streams the synth through DirectSound. startAudio opens the default device and sets its mixing
 * format through the primary buffer. It then creates a looping secondary buffer of two halves,
 * clears it and starts the worker. The worker places position notifications at the buffer's start
 * and middle, starts looping playback, and on each event renders into the half not playing.
 * endAudio raises the atomic ending flag and signals an event so the worker returns, then stops
 * and releases everything. All shared handles live in the global audioStream.
 */
#include "synth/audio_stream.h"

#include <atomic>
#include <string_view>

AudioStream audioStream;

namespace {

// Set by endAudio: the worker returns at its next wake.
std::atomic<bool> ending{false};

WAVEFORMATEX pcmFormat(WORD channels, DWORD sampleRate)
{
    const WORD blockAlign = static_cast<WORD>(channels * sizeof(int16_t));
    // For mono at 32000 Hz, blockAlign is 2 bytes and the average rate 64000 bytes per second.
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, sampleRate, sampleRate * blockAlign, blockAlign, 16, 0};
}

// Posting rather than sending keeps the worker from waiting on the window thread.
void requestClose() { PostMessageA(audioStream.window, WM_SYSCOMMAND, SC_CLOSE, 0); }

// Renders one block into the half at `offset`. A failed lock skips the half
// once: it plays again what it held.
void fillHalf(DWORD offset)
{
    LPVOID region1 = nullptr, region2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    IDirectSoundBuffer* buffer = audioStream.secondaryBuffer;
    // The half never wraps, because the offset is 0 or halfBytes in a buffer of 2 * halfBytes, so
    // region2 stays unused.
    if (FAILED(buffer->Lock(offset, audioStream.halfBytes, &region1, &bytes1, &region2, &bytes2, 0))) return;
    // With full halves, 3200 bytes give 1600 samples, exactly one block. With short halves, each
    // call renders 128 samples.
    renderBlock(voiceTable, static_cast<int16_t*>(region1), static_cast<int>(bytes1 / sizeof(int16_t)));
    buffer->Unlock(region1, bytes1, nullptr, 0);
}

}  // namespace

BufferHalves halvesFromCommandLine(const char* commandLine)
{
    std::string_view rest = commandLine ? commandLine : "";
    while (!rest.empty()) {
        const size_t end = rest.find(' ');
        // With no space left, substr(0, npos) yields the whole last word. Doubled spaces produce
        // empty words, which never match.
        if (rest.substr(0, end) == kLowLatencyArgument) return BufferHalves::Short;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return BufferHalves::Blocks;
}

bool startAudio(HWND window, BufferHalves halves)
{
    AudioStream& s = audioStream;
    s.window = window;
    ending = false;
    s.halfBytes = halves == BufferHalves::Short ? kShortHalfBytes : kHalfBufferBytes;
    if (FAILED(DirectSoundCreate8(nullptr, &s.device, nullptr))) return false;
    if (FAILED(s.device->SetCooperativeLevel(window, DSSCL_PRIORITY))) return false;

    DSBUFFERDESC primary{};
    primary.dwSize = sizeof(DSBUFFERDESC);
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(s.device->CreateSoundBuffer(&primary, &s.primaryBuffer, nullptr))) return false;
    const WAVEFORMATEX deviceFormat = pcmFormat(kDeviceChannels, kDeviceSampleRate);
    // The result is not checked: a device that refuses the format keeps its own, and the secondary
    // buffer still plays.
    s.primaryBuffer->SetFormat(&deviceFormat);

    WAVEFORMATEX streamFormat = pcmFormat(kStreamChannels, kSampleRate);
    DSBUFFERDESC secondary{};
    secondary.dwSize = sizeof(DSBUFFERDESC);
    secondary.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    secondary.dwBufferBytes = 2 * s.halfBytes;
    secondary.lpwfxFormat = &streamFormat;
    if (FAILED(s.device->CreateSoundBuffer(&secondary, &s.secondaryBuffer, nullptr))) return false;

    // Silence before the worker starts playback.
    LPVOID region1 = nullptr, region2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // DSBLOCK_ENTIREBUFFER ignores the offset and size, so bytes1 spans both halves.
    if (SUCCEEDED(s.secondaryBuffer->Lock(0, 0, &region1, &bytes1, &region2, &bytes2, DSBLOCK_ENTIREBUFFER))) {
        auto* samples = static_cast<int16_t*>(region1);
        for (DWORD i = 0; i < bytes1 / sizeof(int16_t); ++i) samples[i] = 0;
        s.secondaryBuffer->Unlock(region1, bytes1, nullptr, 0);
    }

    s.workerThread = CreateThread(nullptr, 0, audioThreadMain, nullptr, 0, nullptr);
    return true;
}

void endAudio()
{
    AudioStream& s = audioStream;
    if (!s.workerThread) return;
    ending = true;
    // The worker creates this event itself. Before it exists, the worker only sees the flag after
    // its next timeout.
    if (s.events[0]) SetEvent(s.events[0]);
    // The bound covers a worker already in its stalled-device sleep: 1500 + 100 ms. On timeout,
    // nothing is released.
    if (WaitForSingleObject(s.workerThread, kNotificationWaitMs + kStalledDeviceSleepMs) != WAIT_OBJECT_0) return;
    CloseHandle(s.workerThread);
    s.workerThread = nullptr;
    if (s.secondaryBuffer) s.secondaryBuffer->Stop();
    const auto release = [](auto*& object) {
        if (object) object->Release();
        object = nullptr;
    };
    // The notify interface goes before the buffer it came from, and the buffers before the device.
    release(s.notify);
    release(s.secondaryBuffer);
    release(s.primaryBuffer);
    release(s.device);
}

DWORD WINAPI audioThreadMain(LPVOID)
{
    AudioStream& s = audioStream;
    // Auto-reset: each notification wakes one wait and then clears itself.
    s.events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    s.events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!s.events[0] || !s.events[1]) return 0;

    // Event 0 fires as playback reaches offset 0, so half 0 is playing and the half at halfBytes
    // is free to fill.
    s.positions[0] = {0, s.events[0]};
    s.positions[1] = {s.halfBytes, s.events[1]};
    if (FAILED(s.secondaryBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&s.notify))))
        return 0;
    if (FAILED(s.notify->SetNotificationPositions(2, s.positions))) {
        s.notify->Release();
        return 0;
    }

    s.secondaryBuffer->Play(0, 0, DSBPLAY_LOOPING);
    for (;;) {
        // Each event means one half has just started playing: fill the other.
        const DWORD result = WaitForMultipleObjects(2, s.events, FALSE, kNotificationWaitMs);
        // Checked before the result, so the wake from endAudio's SetEvent renders nothing.
        if (ending) return 0;
        switch (result) {
        case WAIT_OBJECT_0:
            fillHalf(s.halfBytes);
            break;
        case WAIT_OBJECT_0 + 1:
            fillHalf(0);
            break;
        case WAIT_TIMEOUT:
            // The device has paused; keep waiting without spinning.
            Sleep(kStalledDeviceSleepMs);
            break;
        case WAIT_FAILED:
            // The worker keeps looping after asking, so endAudio can still end it.
            requestClose();
            break;
        default:
            requestClose();
            return 1;
        }
    }
}
