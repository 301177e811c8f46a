// What the software mixer adds to the stream's own latency. The audio worker
// fills a half as soon as the notification for the other half fires, and the
// design counts 50 ms from then until that half plays. Here a marker is written
// into the second half right when the start's notification fires; the device
// (a hand-advanced clock asking for 512 frames at a time, as SDL does) is advanced
// until the marker comes out, and the time past the design's 50 ms is what the
// layer adds, before the device's own period.

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/sound/manual_clock_output.h"
#include "platform/sound/software_device.h"
#include "platform/api/kernel.h"
#include "platform/core/message_queue.h"

int main()
{
    constexpr int kDeviceFrames = 512;
    auto output = std::make_unique<platform::ManualClockOutput>();
    platform::ManualClockOutput& clock = *output;
    IDirectSound8* device = nullptr;
    if (FAILED(platform::createSoftwareDevice(std::move(output), &device))) return 1;

    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 6400, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    device->CreateSoundBuffer(&d, &buffer, nullptr);
    IDirectSoundNotify* notify = nullptr;
    buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    HANDLE start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DSBPOSITIONNOTIFY position{0, start};
    notify->SetNotificationPositions(1, &position);
    buffer->Play(0, 0, DSBPLAY_LOOPING);

    // The first callback takes byte 0: the second half is free from here on.
    clock.advance(kDeviceFrames);
    if (WaitForSingleObject(start, 0) != WAIT_OBJECT_0) return 1;
    const size_t filledAt = clock.played().size() / 2;  // output frames out when the fill happens
    LPVOID region = nullptr;
    DWORD bytes = 0;
    buffer->Lock(3200, 3200, &region, &bytes, nullptr, nullptr, 0);
    static_cast<int16_t*>(region)[0] = 20000;  // the half's first sample
    buffer->Unlock(region, bytes, nullptr, 0);

    size_t markerAt = 0;
    while (!markerAt) {
        clock.advance(kDeviceFrames);
        const std::vector<int16_t>& out = clock.played();
        for (size_t i = filledAt; i < out.size() / 2 && !markerAt; ++i)
            if (out[2 * i] > 10000) markerAt = i;
    }
    const double afterFill = (markerAt - filledAt) / 44.1;  // ms
    const double devicePeriod = kDeviceFrames / 44.1;
    const double total = afterFill + devicePeriod;
    std::printf("half filled -> its first sample rendered for the device: %.2f ms; played within one device "
                "period (%.2f ms) after that: at most %.2f ms, %.2f ms over the design's 50 ms\n",
                afterFill, devicePeriod, total, total - 50.0);
    return 0;
}
