#pragma once
// An output device without hardware: a thread of its own asks for a period of
// frames at a time, paced by the system's steady clock at the open sample rate,
// and throws them away. It lets a machine without a sound device run the stream
// in real time (so that a recording still gets made). Standard library only.
//
// Threads: open() and close() on the owner's thread (the software mixer's
// caller); render runs on the output's own thread. close() must not be called
// from inside render.

#include <cstdint>
#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

class SystemClockOutput final : public AudioOutput {
public:
    // SDL's own period on this machine: the mixer sees the same piece sizes.
    static constexpr int kDefaultPeriodFrames = 512;

    explicit SystemClockOutput(int periodFrames = kDefaultPeriodFrames);
    ~SystemClockOutput() override;  // closes

    // Each period's deadline is counted from open on the steady clock, so the
    // rate does not drift however late a wake-up comes.
    bool open(int sampleRate, int channels, Render render, std::string& error) override;
    void close() override;  // prompt: it does not wait out the period

    uint64_t framesRendered() const;  // since the last open; any thread

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
