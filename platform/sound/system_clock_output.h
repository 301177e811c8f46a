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
#include <functional>
#include <memory>
#include <string>

#include "platform/sound/audio_output.h"

namespace platform {

class SystemClockOutput final : public AudioOutput {
public:
    // The SDL output's period: the mixer sees the same piece sizes.
    static constexpr int kDefaultPeriodFrames = 1024;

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

// An output that plays on `device` when it opens and, while it never has,
// runs on the system clock instead, so that a machine without sound still
// renders (and records) in real time. Each open tries the device first. Once
// the device has played, a failed reopen fails as the device's own does: the
// mixer then keeps time itself and retries, as it does for any lost output.
// `onFallback` receives the device's error, on the thread that opens (the
// mixer's keeper), the first time an open falls back.
using FallbackReport = std::function<void(const std::string& deviceError)>;
std::unique_ptr<AudioOutput> withSystemClockFallback(std::unique_ptr<AudioOutput> device,
                                                     FallbackReport onFallback);

}  // namespace platform
