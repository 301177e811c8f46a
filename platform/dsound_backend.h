#pragma once
// Inside the platform layer and for tests: what the software mixer of dsound.h
// plays through, and how DirectSoundCreate8 obtains its device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound.h"

namespace platform {

// An output device for 16-bit PCM. It calls `render` on its own thread for every
// piece of interleaved frames it needs, from open until close.
class AudioOutput {
public:
    using Render = std::function<void(int16_t* frames, int frameCount)>;
    virtual ~AudioOutput() = default;
    virtual bool open(int sampleRate, int channels, Render render, std::string& error) = 0;
    virtual void close() = 0;  // no render call is running or follows once this returns
};

// A software mixer device over the output, which it owns.
HRESULT createSoftwareDevice(std::unique_ptr<AudioOutput> output, IDirectSound8** directSound);

// The default output: SDL's default audio device (sdl_audio.h starts SDL).
std::unique_ptr<AudioOutput> makeSdlOutput();

// What DirectSoundCreate8 calls; by default a software device over SDL's audio.
using DirectSoundFactory = std::function<HRESULT(IDirectSound8** directSound)>;
void setDirectSoundFactory(DirectSoundFactory factory);  // empty: the default again

// A device whose clock is advanced by hand: each advance renders that many frames
// at once on the caller's thread and keeps them.
class VirtualClockOutput : public AudioOutput {
public:
    bool open(int sampleRate, int channels, Render render, std::string& error) override;
    void close() override;
    void advance(int frames);

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    const std::vector<int16_t>& played() const { return played_; }  // interleaved

private:
    Render render_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::vector<int16_t> played_;
};

}  // namespace platform
