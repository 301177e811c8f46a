#pragma once
// The software device's clock: an output without hardware, whose thread asks
// for a period of frames each time one is due on the system's steady clock at
// the open sample rate, and throws them away. While the device opens its real
// output it plays on it, so the play cursors, their notifications and the
// program's rendering (and recording) keep real time; between tries of an
// output that is missing, the device keeps time without it (and without any
// thread of its own: software_device.cpp). Standard library only.
//
// Threads: open() and close() on the owner's thread (the device's keeper);
// render runs on the output's own thread. close() must not be called from
// inside render.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sound/audio_output.h"

namespace platform {

class SystemClockOutput final : public AudioOutput {
public:
    // Nobody hears the clock, so its pieces need not be short: each wakes the
    // thread once, and a piece under half of the program's buffer (its
    // position notifications' spacing) still moves the play cursors past at
    // most one of them, so the program's worker is woken as a device would.
    static constexpr std::chrono::milliseconds kDefaultPeriod{40};
    static constexpr std::chrono::milliseconds kResyncAfter{200};

    // A period of `periodFrames`, or, without one, kDefaultPeriod at the
    // rate it is opened at.
    explicit SystemClockOutput(int periodFrames = 0);
    ~SystemClockOutput() override;  // closes

    // Each period is asked for once it has passed, as a device asks once it has
    // played one: the first a period after open, so that an output that takes
    // over within a period finds the cursors where it left them. Deadlines count
    // from open, so the rate does not drift however late a wake-up comes; one
    // more than kResyncAfter late (the machine stalled, and a device would have
    // run dry) starts the count again from then, rather than render the missed
    // time in a burst that would race the program's worker.
    bool open(int sampleRate, int channels, Render render, std::string& error) override;
    void close() override;  // prompt: it does not wait out the period

    uint64_t framesRendered() const;  // since the last open; any thread
    // The time the frames rendered since the last open reach (its open's time,
    // then each period's due time; after a resync, its time); any thread, and
    // after close too.
    std::chrono::steady_clock::time_point reached() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
