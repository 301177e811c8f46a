#pragma once
// The null backend of the sound layer: an output device whose clock is advanced
// by hand, for tests and measurements that must not depend on real hardware or
// on real time. No dependencies beyond the standard library. It renders on the
// thread that calls advance(), which therefore plays the role of the device's
// own thread.

#include <cstdint>
#include <vector>

#include "platform/sound/audio_output.h"

namespace platform {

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
