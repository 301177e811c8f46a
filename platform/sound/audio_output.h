#pragma once
// Inside the platform layer and for tests: what the software mixer of dsound.h
// plays through, and how DirectSoundCreate8 obtains its device.
//
// Threads: the mixer calls open, close and alive from its own device thread
// only, never from the window thread, so an output may block in them for as long
// as its device or server takes. `render` runs on the output's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/api/dsound.h"

namespace platform {

// An output device for 16-bit PCM. It calls `render` on its own thread for every
// piece of interleaved frames it needs, from open until close.
class AudioOutput {
public:
    using Render = std::function<void(int16_t* frames, int frameCount)>;
    virtual ~AudioOutput() = default;
    virtual bool open(int sampleRate, int channels, Render render, std::string& error) = 0;
    virtual void close() = 0;  // no render call is running or follows once this returns
    // The rate the last open runs at, when the device would rather run another
    // than the one asked for (0: as asked); the mixer converts to it exactly.
    virtual int openedRate() const { return 0; }
    // False once an open device has stopped taking frames (its server went away or
    // no longer answers). Must not block.
    virtual bool alive() { return true; }
};

// A software mixer device over the output, which it owns. The caller waits for the
// first open at most two seconds; past that the device runs on the system clock
// and plays once the output opens. An output that fails to open in that time
// fails the creation (one line on stderr says why).
HRESULT createSoftwareDevice(std::unique_ptr<AudioOutput> output, IDirectSound8** directSound);

}  // namespace platform
