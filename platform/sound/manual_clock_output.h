#pragma once
// An output device whose clock is advanced by hand, for tests and measurements
// that must not depend on real hardware or on real time. It is not a device a
// program plays on: nothing advances it but its caller. It renders on the thread
// that calls advance(), which therefore plays the role of the device's own
// thread; the mixer opens and closes it on the mixer's keeper thread. Every
// member may be called from any thread. Standard library only.
//
// Tests can also make it behave like a real device that goes away and comes
// back, prefers another rate, or whose opening hangs.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sound/audio_output.h"

namespace platform {

class ManualClockOutput : public AudioOutput {
public:
    bool open(int sampleRate, int channels, Render render, std::string& error) override;
    void close() override;
    bool alive() override;
    int openedRate() const override;

    // Renders `frames` frames at once on the caller's thread and keeps them; does
    // nothing while closed or gone.
    void advance(int frames);

    int sampleRate() const;
    int channels() const;
    int opens() const;  // successful opens so far
    bool isOpen() const;
    std::vector<int16_t> played() const;  // interleaved, a copy

    void preferRate(int rate);  // open at this rate whatever is asked (0: as asked)
    void disconnect();          // gone: reported dead, and opens fail
    void reconnect();
    void holdOpens();           // opens wait until releaseOpens
    void releaseOpens();

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    Render render_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int opens_ = 0;
    int preferredRate_ = 0;
    bool present_ = true;
    bool holding_ = false;
    std::vector<int16_t> played_;
};

}  // namespace platform
